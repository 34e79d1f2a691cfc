#include "tool_runner.h"

#include <cstdlib>
#include <stdexcept>

#include "support/files.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

namespace zaver::test {

// Resolved once, while the working folder is still the one ctest gave.
const std::string& toolPath() {
    static const std::string path = utf8Path(std::filesystem::absolute(MP3COVER_PATH));
    return path;
}

namespace {

std::string readText(const std::string& path) {
    const ByteVector bytes = readFile(path);
    std::string text;
    for (const std::uint8_t byte : bytes) {
        if (byte != '\r') text.push_back(static_cast<char>(byte));  // Windows writes "\r\n"
    }
    return text;
}

#ifdef _WIN32

std::string quote(const std::string& argument) { return "\"" + argument + "\""; }

int runShell(const std::string& command) {
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, wide.data(), length);
    // cmd.exe takes off the outermost quotes of a command that has more than two.
    return ::_wsystem((L"\"" + std::wstring(wide.c_str()) + L"\"").c_str());
}

// Under Wine, starting a process now and then fails, one run in a few
// hundred, with or without load beside it: cmd itself does not start (no
// redirected output appears), or it cannot start the program it was given
// by its full path ("Can't recognize ...", exit 9009). Either way nothing
// ran, so the command is tried again.
bool neverRan(int status, const std::string& outPath) {
    constexpr int kNotStarted = 9009;
    return status == kNotStarted || !std::filesystem::exists(std::filesystem::u8path(outPath));
}
constexpr int kAttempts = 3;

std::string changeFolder(const std::string& folder) { return "cd /d " + quote(folder) + " && "; }

std::string setVariable(const std::string& name, const std::string& value) {
    return "set " + quote(name + "=" + value) + " && ";
}

#else

std::string quote(const std::string& argument) {
    std::string quoted = "'";
    for (const char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int runShell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool neverRan(int, const std::string&) { return false; }
constexpr int kAttempts = 1;

std::string changeFolder(const std::string& folder) { return "cd " + quote(folder) + " && "; }

std::string setVariable(const std::string& name, const std::string& value) {
    return "export " + name + "=" + quote(value) + " && ";
}

#endif

std::string toolCommand(const std::vector<std::string>& arguments, const std::filesystem::path& workDir,
                        const Environment& environment = {}, const std::string& program = toolPath()) {
    std::string command;
    for (const auto& [name, value] : environment) command += setVariable(name, value);
    command += changeFolder(utf8Path(workDir)) + quote(program);
    for (const std::string& argument : arguments) command += " " + quote(argument);
    return command;
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& arguments, const std::filesystem::path& workDir,
                const Environment& environment) {
    return runToolAt(toolPath(), arguments, workDir, environment);
}

ToolRun runToolAt(const std::string& program, const std::vector<std::string>& arguments,
                  const std::filesystem::path& workDir, const Environment& environment) {
    const TempDir capture;
    const std::string outPath = capture.file("stdout.txt");
    const std::string errPath = capture.file("stderr.txt");
    const std::string command =
        toolCommand(arguments, workDir, environment, program) + " > " + quote(outPath) + " 2> " + quote(errPath);

    ToolRun run;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        run.status = runShell(command);
        if (!neverRan(run.status, outPath)) break;
    }
    run.outBytes = readFile(outPath);
    run.out = readText(outPath);
    run.err = readText(errPath);
    return run;
}

#ifndef _WIN32
void runToolIntoClosedPipe(const std::vector<std::string>& arguments, const std::filesystem::path& workDir) {
    // The reader ends at once; the tool's lines go nowhere.
    runShell("(" + toolCommand(arguments, workDir) + " 2> /dev/null) | :");
}

namespace {

// Everything that comes out of `fd` until its writers have gone.
std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return text;  // a terminal whose other side closed says EIO
        }
    }
}

}  // namespace

namespace {

enum class Stall { output, terminal };

// Whether the bytes waiting in `fd` have stopped growing for a while: the
// tool is stuck on its next write.
bool stopsGrowing(int fd, int& waiting, int& unchangedFor) {
    int now = 0;
    if (::ioctl(fd, FIONREAD, &now) != 0) return true;
    unchangedFor = now == waiting ? unchangedFor + 1 : 0;
    waiting = now;
    return now > 0 && unchangedFor >= 60;  // 300 ms
}

ToolRun runInterrupted(const std::vector<std::string>& arguments, const std::filesystem::path& workDir, int signal,
                       Stall stall) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    int terminal = -1, terminalSide = -1;
    if (::openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    const std::string folder = utf8Path(workDir);
    std::vector<std::string> argv = {toolPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(terminalSide, 2);
        ::close(out[0]);
        ::close(out[1]);
        ::close(terminal);
        ::close(terminalSide);
        if (::chdir(folder.c_str()) == 0) ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(terminalSide);
    // The other stream is read all along: only the one chosen may stall.
    std::string err, text;
    std::thread reader;
    if (stall == Stall::output) {
        reader = std::thread([&] { err = drain(terminal); });
    } else {
        reader = std::thread([&] { text = drain(out[0]); });
    }

    const int capacity = ::fcntl(out[0], F_GETPIPE_SZ);
    // A pipe fills page by page; the last page may never be taken.
    constexpr int kPage = 4096;
    int waiting = 0, unchangedFor = 0;
    int status = 0;
    bool ended = false;  // before the stream stalled
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         !ended && std::chrono::steady_clock::now() < deadline;) {
        if (stall == Stall::output) {
            if (::ioctl(out[0], FIONREAD, &waiting) != 0 || waiting > capacity - kPage) break;
        } else if (stopsGrowing(terminal, waiting, unchangedFor)) {
            break;
        }
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) ::kill(pid, signal);
    ToolRun run;
    if (stall == Stall::output) {
        run.out = drain(out[0]);
    } else {
        err = drain(terminal);
    }
    if (!ended) ::waitpid(pid, &status, 0);
    reader.join();
    if (stall == Stall::terminal) run.out = text;
    ::close(out[0]);
    ::close(terminal);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.outBytes.assign(run.out.begin(), run.out.end());
    run.err = err;  // with the progress line's carriage returns
    return run;
}

}  // namespace

ToolRun runToolInterruptedWhenOutputStalls(const std::vector<std::string>& arguments,
                                           const std::filesystem::path& workDir, int signal) {
    return runInterrupted(arguments, workDir, signal, Stall::output);
}

ToolRun runToolInterruptedWhenProgressStalls(const std::vector<std::string>& arguments,
                                             const std::filesystem::path& workDir) {
    return runInterrupted(arguments, workDir, SIGINT, Stall::terminal);
}
#endif

}  // namespace zaver::test
