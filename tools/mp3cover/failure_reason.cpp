#include "failure_reason.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "console.h"
#include "platform/failure_group.h"
#include "files.h"

namespace mp3cover {
namespace {

namespace fs = std::filesystem;

// A new tag holds the picture, some bytes around it and 2048 of padding;
// this much beyond the picture is plenty.
constexpr std::uintmax_t kTagAllowance = 64 * 1024;

// The library's causes as its table groups them (docs/library.md).
using Kind = zaver::FailureGroup;

Kind kindOf(std::uint32_t code) { return zaver::failureGroup(code); }

#ifdef _WIN32

std::string systemWords(std::uint32_t code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words(text != nullptr ? text : L"", length);
    if (text != nullptr) ::LocalFree(text);
    return utf8FromPath(fs::path(words));
}

std::string codeName(std::uint32_t code) { return "error " + std::to_string(code); }

#else

// strerror's words, safely from any of the batch's threads.
std::string systemWords(std::uint32_t code) { return std::generic_category().message(static_cast<int>(code)); }

std::string codeName(std::uint32_t code) { return "errno " + std::to_string(code); }

#endif

std::string inBytes(std::uintmax_t count) { return std::to_string(count) + " bytes"; }

std::string temporaryFolderName() { return "the temporary folder " + utf8FromPath(temporaryFolder()); }

// The library names no file; the tool saw the MP3 and the cover a moment
// before the call. What is wrong with one of them now names itself; else
// the temporary folder is the one other place the call opens.
std::string concerned(Kind kind, const std::string& mp3, const std::string& cover) {
    std::string problem;
    if (kind == Kind::missing) {
        if (inputProblem(mp3)) return "the MP3";
        if (inputProblem(cover)) return "the cover " + cover;
    } else {
        if (!canOpenForWriting(mp3, problem)) return "the MP3";
        if (!readPrefix(cover, 1, problem)) return "the cover " + cover;
    }
    return temporaryFolderName();
}

// The room a failed rewrite would have wanted, as the tool reckons it: the
// whole new file in the temporary folder, the new tag's growth on the MP3's
// disk.
std::string roomReckoning(const std::string& mp3, std::uintmax_t coverLength) {
    std::error_code error;
    const fs::path path = pathFromUtf8(mp3);
    const std::uintmax_t mp3Length = fs::file_size(path, error);
    if (error) return {};
    const std::uintmax_t wholeFile = mp3Length + coverLength + kTagAllowance;
    const fs::space_info temporary = fs::space(temporaryFolder(), error);
    if (!error && temporary.available < wholeFile) {
        return "; by mp3cover's own reckoning " + temporaryFolderName() + " has " + inBytes(temporary.available) +
               " free where the new file needs about " + inBytes(wholeFile);
    }
    const std::uintmax_t growth = coverLength + kTagAllowance;
    const fs::space_info disk = fs::space(fs::absolute(path, error).parent_path(), error);
    if (!error && disk.available < growth) {
        return "; by mp3cover's own reckoning the disk that holds the MP3 has " + inBytes(disk.available) +
               " free where the new file needs about " + inBytes(growth) + " more";
    }
    return {};
}

}  // namespace

std::uint32_t libraryError() noexcept {
#ifdef _WIN32
    return ::GetLastError();
#else
    return static_cast<std::uint32_t>(errno);
#endif
}

std::string errorText(std::uint32_t code) {
    std::string words = systemWords(code);
    // Windows ends its messages with a full stop and a line break.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.')) {
        words.pop_back();
    }
    return words.empty() ? codeName(code) : words + " (" + codeName(code) + ")";
}

std::string failureReason(std::uint32_t code, const std::string& mp3, const std::string& cover,
                          std::uintmax_t coverLength) {
    const Kind kind = kindOf(code);
    const std::string text = errorText(code);
    switch (kind) {
    case Kind::missing:
    case Kind::refused: {
        const std::string who = concerned(kind, mp3, cover);
        // The line names the MP3 already.
        return who == "the MP3" ? text : who + ": " + text;
    }
    case Kind::noRoom:
        return text + roomReckoning(mp3, coverLength);
    case Kind::tooLarge:
        return "the cover " + cover + " and the song's other tag entries: " + text +
               "; a tag holds less than 256 MiB";
    case Kind::busy:
        return text + "; trying again later may work";
    case Kind::other:
        break;
    }
    return text;
}

}  // namespace mp3cover
