// mp3cover run as a user runs it, its lines read as they come, and ended or
// stopped from outside at a chosen moment (SIGKILL, SIGSTOP): for the kill
// and power-cut rows of a batch. POSIX only.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace zaver::faults {

class ToolProcess {
public:
    // Starts mp3cover (MP3COVER_PATH) with `arguments`; `preload`, when
    // given, goes to LD_PRELOAD.
    explicit ToolProcess(const std::vector<std::string>& arguments, const std::string& preload = {});
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    void kill();
    void pause();
    void resume();
    // Every whole line it has printed so far, without waiting.
    const std::vector<std::string>& lines();
    // Waits for it to end: its exit status, or -1 when a signal ended it.
    int finish();

private:
    void drain(bool wait);
    pid_t pid_ = -1;
    int output_ = -1;
    bool reaped_ = false;
    int status_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
};

// The songs a run's lines say were embedded ("embedded  PATH").
std::vector<std::string> embeddedIn(const std::vector<std::string>& lines);

}  // namespace zaver::faults
