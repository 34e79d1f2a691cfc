// The process's side of the console: arguments, terminals, the output code
// page, standard output as bytes and the temporary folder. The one place
// where the tool differs between platforms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace mp3cover {

// The command-line arguments as UTF-8, program name first. On Windows `argv`
// is in the ANSI code page, so the wide command line is used instead.
std::vector<std::string> utf8Arguments(int argc, char** argv);

bool isTerminal(std::FILE* stream) noexcept;

// Writes `count` bytes to standard output unchanged (no line-end
// translation on Windows) and flushes them; false when that fails.
bool writeStandardOutput(const std::uint8_t* bytes, std::size_t count) noexcept;

// The folder where the library makes its temporary file: TMPDIR or /tmp on
// POSIX systems, what GetTempPathW says on Windows (TMP, then TEMP, ...).
std::filesystem::path temporaryFolder();

// When the tool has a Windows console of its own (mp3cover.exe started
// from Explorer, whose window would close at once), asks for Enter before
// it goes; nothing in a shell, or elsewhere.
void holdOwnConsoleOpen();

// While alive, a Windows console shows the tool's UTF-8 output as UTF-8;
// the console's own code page comes back when it goes. Nothing elsewhere.
class Utf8Console {
public:
    Utf8Console() noexcept;
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    [[maybe_unused]] unsigned previousCodePage_ = 0;
};

}  // namespace mp3cover
