// A host process that makes one call of the library (kill_host, built
// beside the suites), watched through the marks it writes around the call
// and ended from outside at a chosen moment: SIGKILL on POSIX,
// TerminateProcess on Windows, as a crash or a task manager ends a host.
#pragma once

#include <memory>
#include <string>

namespace zaver::faults {

class HostProcess {
public:
    HostProcess(const std::string& mp3, const std::string& picture);
    // A host that makes `calls` calls, the first at `start` (kill_host's
    // CALLS START).
    HostProcess(const std::string& mp3, const std::string& picture, long calls, long long start);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Blocks until the host is about to call; false if it ended first.
    bool waitForCall();
    // Blocks until the call answers: 't' or 'f', 0 if the host ended first.
    char waitForAnswer();
    // Ends the host at once, wherever it is.
    void kill();
#ifndef _WIN32
    // Stops the host where it is (SIGSTOP) and lets it go on (SIGCONT).
    void pause();
    void resume();
    // Whether the call has answered, without waiting.
    bool answered();
#endif
    // Waits for the host to end; what it wrote after the call's mark, if
    // anything ('t', 'f' or 0).
    char finish();
    // Waits for the host to end; all it wrote after the call's mark.
    std::string finishAll();

    struct Handles;

private:
    void start(const std::string& mp3, const std::string& picture, const std::string& calls,
               const std::string& start);

    std::unique_ptr<Handles> handles_;
    char answer_ = 0;
};

}  // namespace zaver::faults
