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
#include <sys/wait.h>
#endif

namespace zaver::test {
namespace {

// Resolved once, while the working folder is still the one ctest gave.
const std::string& toolPath() {
    static const std::string path = utf8Path(std::filesystem::absolute(MP3COVER_PATH));
    return path;
}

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

std::string changeFolder(const std::string& folder) { return "cd " + quote(folder) + " && "; }

std::string setVariable(const std::string& name, const std::string& value) {
    return "export " + name + "=" + quote(value) + " && ";
}

#endif

std::string toolCommand(const std::vector<std::string>& arguments, const std::filesystem::path& workDir,
                        const Environment& environment = {}) {
    std::string command;
    for (const auto& [name, value] : environment) command += setVariable(name, value);
    command += changeFolder(utf8Path(workDir)) + quote(toolPath());
    for (const std::string& argument : arguments) command += " " + quote(argument);
    return command;
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& arguments, const std::filesystem::path& workDir,
                const Environment& environment) {
    const TempDir capture;
    const std::string outPath = capture.file("stdout.txt");
    const std::string errPath = capture.file("stderr.txt");
    const std::string command =
        toolCommand(arguments, workDir, environment) + " > " + quote(outPath) + " 2> " + quote(errPath);

    ToolRun run;
    run.status = runShell(command);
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
#endif

}  // namespace zaver::test
