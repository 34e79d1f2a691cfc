#include "failure_reason.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "console.h"
#include "platform/failure_group.h"
#include "files.h"
#include "id3/picture.h"
#include "id3/reader.h"
#include "id3/render.h"
#include "tag_file.h"
#include "system_name.h"

namespace mp3cover {
namespace {

namespace fs = std::filesystem;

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

bool isReadOnly(const std::string& mp3) {
    const DWORD attributes = ::GetFileAttributesW(SystemName(mp3).path().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Sharing violations speak of another process already.
std::string busyWords(const std::string&) { return "another program holds it"; }

#else

// strerror's words, safely from any of the batch's threads.
std::string systemWords(std::uint32_t code) { return std::generic_category().message(static_cast<int>(code)); }

std::string codeName(std::uint32_t code) { return "errno " + std::to_string(code); }

bool isReadOnly(const std::string&) { return false; }  // the system's words say so

// The library's lock refused: another program holds one on the file, or the
// file changed while it was read, which the same code reports.
std::string busyWords(const std::string& mp3) {
#ifdef F_OFD_GETLK
    const int fd = ::open(SystemName(mp3).utf8(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        const bool locked = ::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
        ::close(fd);
        if (locked) return "another program holds a lock on it";
    }
#endif
    return "another program holds a lock on it, or it changed while it was read";
}

#endif

std::string inBytes(std::uintmax_t count) { return std::to_string(count) + " bytes"; }

std::string temporaryFolderName() { return "the temporary folder " + utf8FromPath(temporaryFolder()); }

// The library names no file; the tool saw the MP3 and the cover a moment
// before the call. What is wrong with one of them now names itself; else
// the temporary folder is the one other place the call opens.
std::string concerned(Kind kind, const std::string& mp3, const std::string& cover) {
    std::string problem;  // the check's own words are not used
    if (kind == Kind::missing) {
        if (inputProblem(mp3)) return "the MP3";
        if (inputProblem(cover)) return "the cover " + cover;
    } else {
        // A read-only song refuses writing whoever asks, root under Wine too.
        if (isReadOnly(mp3) || writeOpenError(mp3)) return "the MP3";
        if (!readPrefix(cover, 1, problem)) return "the cover " + cover;
    }
    return temporaryFolderName();
}

// The length of the file an embed of `coverLength` bytes labelled
// `mimeType` makes of `mp3`: the new tag with its padding, then everything
// behind the tag it takes over.
std::optional<std::uintmax_t> newFileLength(const std::string& mp3, std::string_view mimeType, std::uintmax_t coverLength,
                                            std::uintmax_t mp3Length) {
    const std::uint64_t picture = zaver::id3::kFrameHeaderLength + zaver::id3::pictureHeaderLength(mimeType) + coverLength;
    const TagFile file = loadTag(mp3);
    if (file.finding() == TagFile::Finding::unreadable) return std::nullopt;
    if (file.finding() != TagFile::Finding::tagged) {
        return zaver::id3::kTagHeaderLength + zaver::id3::kPaddingLength + picture + mp3Length;
    }
    const zaver::id3::Tag& tag = *file.inspection.tag;
    std::uint64_t tagSize = zaver::id3::renderedTagSize(tag) + picture;
    // The frame the library gives the cover, by its own rule.
    const zaver::id3::CoverPlace place = zaver::id3::findCoverPlace(tag);
    std::size_t at = 0;
    zaver::id3::forEachFrame(tag.frames, [&](const zaver::id3::Frame& frame) {
        if (place.replaced && at++ == *place.replaced) {
            tagSize -= zaver::id3::kFrameHeaderLength + static_cast<std::uint64_t>(frame.size);
        }
    });
    const std::uint64_t takenOver = zaver::id3::takenOverLength(tag);
    if (takenOver > mp3Length) return std::nullopt;
    return zaver::id3::kTagHeaderLength + tagSize + (mp3Length - takenOver);
}

// The room a failed rewrite would have wanted, as the tool reckons it. The
// library writes the whole new file beside the song and renames it over it;
// where that cannot be (no room there, a song with several names) it builds
// the new file in the temporary folder and rewrites the song in place,
// which needs the tag's growth on the song's own disk.
std::string roomReckoning(const std::string& mp3, const std::string& cover, std::uintmax_t coverLength) {
    std::error_code error;
    const SystemName name(mp3);
    const fs::path& path = name.path();
    const std::uintmax_t mp3Length = fs::file_size(path, error);
    if (error) return {};
    const auto wholeFile = newFileLength(mp3, zaver::id3::mimeTypeForPath(cover), coverLength, mp3Length);
    if (!wholeFile) return {};
    const std::uintmax_t growth = *wholeFile > mp3Length ? *wholeFile - mp3Length : 0;
    const fs::space_info disk = fs::space(fs::absolute(path, error).parent_path(), error);
    const bool diskKnown = !error;
    if (diskKnown && disk.available < growth) {
        return "; by mp3cover's own reckoning the disk that holds the MP3 has " + inBytes(disk.available) +
               " free where the new file needs " + inBytes(growth) + " more";
    }
    const fs::space_info temporary = fs::space(temporaryFolder(), error);
    if (!error && temporary.available < *wholeFile) {
        const std::uintmax_t links = fs::hard_link_count(path, error);
        const std::string why = !error && links > 1 ? "a song with several names is rewritten in place"
                                                    : "with too little room beside the song it is rewritten in place";
        return "; by mp3cover's own reckoning " + temporaryFolderName() + " has " + inBytes(temporary.available) +
               " free where the new file needs " + inBytes(*wholeFile) + " (" + why + ", through the temporary folder)";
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
        if (who != "the MP3") return who + ": " + text;
        return kind == Kind::refused ? openFailureReason(code, mp3) : text;
    }
    case Kind::noRoom:
        return text + roomReckoning(mp3, cover, coverLength);
    case Kind::tooLarge:
        return "the cover " + cover + " and the song's other tag entries: " + text +
               "; a tag holds less than 256 MiB";
    case Kind::busy:
        return busyWords(mp3) + ": " + text + "; trying again later may work";
    case Kind::other:
        break;
    }
    return text;
}

std::string openFailureReason(std::uint32_t code, const std::string& mp3) {
    const std::string text = errorText(code);
    switch (kindOf(code)) {
    case Kind::busy:
        return busyWords(mp3) + ": " + text + "; trying again later may work";
    case Kind::refused:
        return isReadOnly(mp3) ? "it is read-only: " + text : text;
    default:
        return text;
    }
}

std::optional<std::uint32_t> writeOpenError(const std::string& utf8Path) {
#ifdef _WIN32
    // Root under Wine opens a read-only file for writing where the library cannot.
    if (isReadOnly(utf8Path)) return static_cast<std::uint32_t>(ERROR_ACCESS_DENIED);
    // As the library opens it; sharing everything, so that only a real holder refuses.
    const HANDLE file = ::CreateFileW(SystemName(utf8Path).path().c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return static_cast<std::uint32_t>(::GetLastError());
    ::CloseHandle(file);
#else
    const int fd = ::open(SystemName(utf8Path).utf8(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return static_cast<std::uint32_t>(errno);
    ::close(fd);
#endif
    return std::nullopt;
}

}  // namespace mp3cover
