// Runs the built mp3cover as a user would, from a shell, and captures what it says.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

#ifndef _WIN32
#include <csignal>
#endif

namespace zaver::test {

struct ToolRun {
    int status = -1;
    std::string out;  // standard output, line ends as "\n"
    std::string err;  // standard error
    ByteVector outBytes;  // standard output exactly as written
};

// Variables set for the tool alone: name and value.
using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs mp3cover with `arguments` (UTF-8) in the folder `workDir`.
ToolRun runTool(const std::vector<std::string>& arguments, const std::filesystem::path& workDir,
                const Environment& environment = {});

// The same for another copy of the tool, at `program`.
ToolRun runToolAt(const std::string& program, const std::vector<std::string>& arguments,
                  const std::filesystem::path& workDir, const Environment& environment = {});

// Where the built tool is.
const std::string& toolPath();

#ifndef _WIN32
// Runs mp3cover with its standard output into a pipe whose reader has gone,
// as in `mp3cover ... | head -1`.
void runToolIntoClosedPipe(const std::vector<std::string>& arguments, const std::filesystem::path& workDir);

// Runs mp3cover with standard error on a terminal and standard output into
// a pipe that is left unread until it is full, so that the tool waits on
// its next line; then sends it `signal` (SIGINT, as Ctrl-C does, unless
// told) and reads the rest. Only the tasks whose lines were written before
// the stall can be done by then.
ToolRun runToolInterruptedWhenOutputStalls(const std::vector<std::string>& arguments,
                                           const std::filesystem::path& workDir, int signal = SIGINT);

// The same with the terminal (standard error, where the progress line is)
// left unread until the tool waits on it, then Ctrl-C: a run stopped in the
// middle of its opening pass, when only the progress line is written.
ToolRun runToolInterruptedWhenProgressStalls(const std::vector<std::string>& arguments,
                                             const std::filesystem::path& workDir);
#endif

}  // namespace zaver::test
