#include "tool_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zaver::faults {

ToolProcess::ToolProcess(const std::vector<std::string>& arguments, const std::string& preload) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {MP3COVER_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings;
    std::string sanitizer = "ASAN_OPTIONS=";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string setting = *entry;
        if (setting.rfind("ASAN_OPTIONS=", 0) == 0) {
            sanitizer = setting + ":";
        } else if (setting.rfind("LD_PRELOAD=", 0) != 0) {
            settings.push_back(setting);
        }
    }
    if (!preload.empty()) {
        settings.push_back("LD_PRELOAD=" + preload);
        // A sanitized build's runtime must come first otherwise; the shim
        // stands in front of the C library all the same.
        sanitizer += "verify_asan_link_order=0";
    }
    if (sanitizer != "ASAN_OPTIONS=") settings.push_back(sanitizer);
    std::vector<char*> envp;
    for (std::string& setting : settings) envp.push_back(setting.data());
    envp.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    output_ = ends[0];
    if (spawned != 0) {
        ::close(output_);
        throw std::runtime_error("cannot start mp3cover");
    }
}

ToolProcess::~ToolProcess() {
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        finish();
    }
    ::close(output_);
}

void ToolProcess::kill() { ::kill(pid_, SIGKILL); }
void ToolProcess::pause() { ::kill(pid_, SIGSTOP); }
void ToolProcess::resume() { ::kill(pid_, SIGCONT); }

void ToolProcess::drain(bool wait) {
    for (;;) {
        pollfd ready{output_, POLLIN, 0};
        if (!wait && ::poll(&ready, 1, 0) <= 0) return;
        char buffer[4096];
        const ssize_t got = ::read(output_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        partial_.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
            lines_.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
    }
}

const std::vector<std::string>& ToolProcess::lines() {
    drain(false);
    return lines_;
}

int ToolProcess::finish() {
    if (!reaped_) {
        drain(true);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return status_;
}

std::vector<std::string> embeddedIn(const std::vector<std::string>& lines) {
    static const std::string kMark = "embedded  ";
    std::vector<std::string> songs;
    for (const std::string& line : lines) {
        if (line.rfind(kMark, 0) == 0) songs.push_back(line.substr(kMark.size()));
    }
    return songs;
}

}  // namespace zaver::faults
