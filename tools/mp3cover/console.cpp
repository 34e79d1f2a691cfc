#include "console.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/temporary_folder.h"

namespace mp3cover {

#ifdef _WIN32

namespace {

std::string utf8FromWide(const wchar_t* wide) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    utf8.pop_back();  // the terminator
    return utf8;
}

}  // namespace

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(utf8FromWide(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

bool isTerminal(std::FILE* stream) noexcept { return ::_isatty(::_fileno(stream)) != 0; }

bool writeStandardOutput(const std::uint8_t* bytes, std::size_t count) noexcept {
    std::fflush(stdout);
    if (::_setmode(::_fileno(stdout), _O_BINARY) == -1) return false;
    return std::fwrite(bytes, 1, count, stdout) == count && std::fflush(stdout) == 0;
}

std::filesystem::path temporaryFolder() {
    std::wstring folder(MAX_PATH + 1, L'\0');
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0 || length > folder.size()) return {};
    folder.resize(length);
    // Without its trailing backslash, so that a file in its place reads as a file.
    if (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    return std::filesystem::path(folder);
}

void holdOwnConsoleOpen() {
    DWORD processes[2];
    if (::GetConsoleProcessList(processes, 2) != 1 || !isTerminal(stdin)) return;
    std::fputs("mp3cover is a command-line tool: run it in cmd or PowerShell. Press Enter to close this window.\n",
               stderr);
    std::getchar();
}

Utf8Console::Utf8Console() noexcept : previousCodePage_(::GetConsoleOutputCP()) {
    if (previousCodePage_ != 0) ::SetConsoleOutputCP(CP_UTF8);
}

Utf8Console::~Utf8Console() {
    if (previousCodePage_ != 0) ::SetConsoleOutputCP(previousCodePage_);
}

#else

std::vector<std::string> utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

bool isTerminal(std::FILE* stream) noexcept { return ::isatty(::fileno(stream)) != 0; }

bool writeStandardOutput(const std::uint8_t* bytes, std::size_t count) noexcept {
    return std::fwrite(bytes, 1, count, stdout) == count && std::fflush(stdout) == 0;
}

std::filesystem::path temporaryFolder() { return zaver::temporaryDirectory(); }

void holdOwnConsoleOpen() {}

Utf8Console::Utf8Console() noexcept = default;
Utf8Console::~Utf8Console() = default;

#endif

}  // namespace mp3cover
