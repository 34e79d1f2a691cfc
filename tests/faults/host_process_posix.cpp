#include "host_process.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zaver::faults {

struct HostProcess::Handles {
    pid_t pid = -1;
    int output = -1;  // the host's standard output
    bool reaped = false;
};

namespace {

// One byte of the host's output; 0 at its end.
char readMark(int fd) {
    char mark = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &mark, 1);
        if (n == 1) return mark;
        if (n < 0 && errno == EINTR) continue;
        return 0;
    }
}

}  // namespace

HostProcess::HostProcess(const std::string& mp3, const std::string& picture) : handles_(std::make_unique<Handles>()) {
    start(mp3, picture, {}, {});
}

HostProcess::HostProcess(const std::string& mp3, const std::string& picture, long calls, long long start)
    : handles_(std::make_unique<Handles>()) {
    this->start(mp3, picture, std::to_string(calls), std::to_string(start));
}

void HostProcess::start(const std::string& mp3, const std::string& picture, const std::string& calls,
                        const std::string& start) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    const char* program = ZAVER_KILL_HOST;
    std::vector<char*> argv = {const_cast<char*>(program), const_cast<char*>(mp3.c_str()),
                               const_cast<char*>(picture.c_str())};
    if (!calls.empty()) {
        argv.push_back(const_cast<char*>(calls.c_str()));
        argv.push_back(const_cast<char*>(start.c_str()));
    }
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&handles_->pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    handles_->output = pipeEnds[0];
    if (spawned != 0) {
        ::close(handles_->output);
        handles_->reaped = true;
        throw std::runtime_error("cannot start kill_host");
    }
}

HostProcess::~HostProcess() {
    if (!handles_->reaped) {
        ::kill(handles_->pid, SIGKILL);
        finish();
    }
    ::close(handles_->output);
}

bool HostProcess::waitForCall() { return readMark(handles_->output) == 'c'; }

char HostProcess::waitForAnswer() {
    if (answer_ == 0) answer_ = readMark(handles_->output);
    return answer_;
}

void HostProcess::kill() { ::kill(handles_->pid, SIGKILL); }

void HostProcess::pause() { ::kill(handles_->pid, SIGSTOP); }

void HostProcess::resume() { ::kill(handles_->pid, SIGCONT); }

bool HostProcess::answered() {
    if (answer_ != 0) return true;
    pollfd ready{handles_->output, POLLIN, 0};
    if (::poll(&ready, 1, 0) == 1) answer_ = readMark(handles_->output);
    return answer_ != 0;
}

char HostProcess::finish() {
    if (!handles_->reaped) {
        int status = 0;
        while (::waitpid(handles_->pid, &status, 0) < 0 && errno == EINTR) {
        }
        handles_->reaped = true;
        if (answer_ == 0) answer_ = readMark(handles_->output);
    }
    return answer_;
}

std::string HostProcess::finishAll() {
    std::string output;
    for (char mark = readMark(handles_->output); mark != 0; mark = readMark(handles_->output)) output += mark;
    finish();
    return output;
}

}  // namespace zaver::faults
