// Win32 platform layer: UTF-8 paths become UTF-16 before they reach the file
// system, so no character is read in the ANSI code page.
#include "platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace zaver {

struct File::Native {
    // C streams need a seek between reading and writing; the layer inserts it
    // so that callers may switch freely.
    enum class Last { none, reading, writing };
    std::FILE* stream;
    Last last = Last::none;
    bool locked = false;  // by lockWhole
};

namespace {

using WideBuffer = std::unique_ptr<wchar_t[]>;

// The errno value closest to a Win32 error, for the reader's messages.
int errnoFor(DWORD error) noexcept {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EINVAL;
    }
}

// UTF-16 copy of a NUL-terminated UTF-8 string, or none (errno set). With
// flags 0 ill-formed input is not refused: each bad sequence becomes U+FFFD.
WideBuffer widenUtf8(const char* text) noexcept {
    if (text == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (count <= 0) {
        errno = errnoFor(::GetLastError());
        return nullptr;
    }
    // One spare unit beyond the terminator: count * 2 + 2 bytes.
    WideBuffer wide(new (std::nothrow) wchar_t[static_cast<std::size_t>(count) + 1]);
    if (!wide) {
        errno = ENOMEM;
        return nullptr;
    }
    if (::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.get(), count) != count) {
        errno = errnoFor(::GetLastError());
        return nullptr;
    }
    wide[static_cast<std::size_t>(count)] = L'\0';
    return wide;
}

std::unique_ptr<File> wrap(std::FILE* stream) noexcept {
    auto* native = new (std::nothrow) File::Native{stream};
    if (native == nullptr) {
        std::fclose(stream);
        errno = ENOMEM;
        return nullptr;
    }
    std::unique_ptr<File> file(new (std::nothrow) File(native));
    if (!file) {
        std::fclose(stream);
        delete native;
        errno = ENOMEM;
    }
    return file;
}

bool isDirectory(std::FILE* stream) noexcept {
    struct _stati64 st {};
    return ::_fstati64(::_fileno(stream), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}

// Brings the stream's buffer and the handle's position into step, so that the
// next operation may go the other way or work on the handle directly.
// fflush would drop read-ahead data without moving the handle back, so a
// reading stream is settled by a seek to where it stands instead.
bool settle(File::Native& native) noexcept {
    bool ok = true;
    if (native.last == File::Native::Last::writing) {
        ok = std::fflush(native.stream) == 0;
        if (!ok) std::clearerr(native.stream);
    } else if (native.last == File::Native::Last::reading) {
        ok = ::_fseeki64(native.stream, 0, SEEK_CUR) == 0;
    }
    native.last = File::Native::Last::none;
    return ok;
}

// A lock's length, low and high half, that reaches from offset 0 to the
// largest offset there is.
constexpr DWORD kWholeFile = 0xFFFFFFFF;

HANDLE handleOf(const File::Native& native) noexcept {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(native.stream)));
}

// Sets the length through the descriptor; the stream's position stays.
bool setLength(File::Native& native, std::uint64_t length) noexcept {
    if (length > static_cast<std::uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    if (!settle(native)) return false;
    const errno_t rc = ::_chsize_s(::_fileno(native.stream), static_cast<__int64>(length));
    if (rc != 0) {
        errno = rc;
        return false;
    }
    return true;
}

// A name in the user's temporary folder that no file has yet. Uniqueness is
// settled by CREATE_NEW; this only makes clashes unlikely.
std::wstring temporaryName(const std::wstring& folder, unsigned attempt) {
    LARGE_INTEGER ticks{};
    ::QueryPerformanceCounter(&ticks);
    wchar_t name[64];
    std::swprintf(name, sizeof name / sizeof name[0], L"zaver-%lx-%lx-%llx-%x.tmp",
                  static_cast<unsigned long>(::GetCurrentProcessId()),
                  static_cast<unsigned long>(::GetCurrentThreadId()),
                  static_cast<unsigned long long>(ticks.QuadPart), attempt);
    return folder + name;
}

std::wstring temporaryFolder() {
    const DWORD needed = ::GetTempPathW(0, nullptr);
    if (needed == 0) return {};
    std::wstring folder(needed, L'\0');
    const DWORD length = ::GetTempPathW(needed, folder.data());
    if (length == 0 || length >= needed) return {};
    folder.resize(length);
    return folder;
}

}  // namespace

File::~File() { close(); }

bool File::read(std::uint8_t* buffer, std::size_t count, std::size_t& got) noexcept {
    got = 0;
    if (native_->last == Native::Last::writing && !settle(*native_)) return false;
    native_->last = Native::Last::reading;
    got = std::fread(buffer, 1, count, native_->stream);
    if (got < count && std::ferror(native_->stream)) {
        std::clearerr(native_->stream);
        return false;
    }
    return true;
}

bool File::write(const std::uint8_t* buffer, std::size_t count) noexcept {
    if (native_->last == Native::Last::reading && !settle(*native_)) return false;
    native_->last = Native::Last::writing;
    if (count == 0) return true;
    if (std::fwrite(buffer, 1, count, native_->stream) != count) {
        std::clearerr(native_->stream);
        return false;
    }
    return true;
}

bool File::seek(std::uint64_t offset) noexcept {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        errno = EINVAL;
        return false;
    }
    native_->last = Native::Last::none;
    return ::_fseeki64(native_->stream, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool File::size(std::uint64_t& length) noexcept {
    // Buffered writes count, so they go to the handle first.
    if (native_->last == Native::Last::writing && !settle(*native_)) return false;
    const __int64 n = ::_filelengthi64(::_fileno(native_->stream));
    if (n < 0) return false;
    length = static_cast<std::uint64_t>(n);
    return true;
}

bool File::truncate(std::uint64_t length) noexcept { return setLength(*native_, length); }

bool File::reserve(std::uint64_t length) noexcept {
    std::uint64_t current = 0;
    if (!size(current)) return false;
    if (length <= current) return true;
    // Growing the file with zeros claims its clusters now, so a full disk
    // shows up here and not in the middle of the copy back.
    return setLength(*native_, length);
}

bool File::lockWhole() noexcept {
    if (native_->locked) return true;
    OVERLAPPED from{};
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    if (!::LockFileEx(handleOf(*native_), flags, 0, kWholeFile, kWholeFile, &from)) {
        errno = errnoFor(::GetLastError());
        return false;
    }
    native_->locked = true;
    return true;
}

File::KernelCopy File::copyFrom(File&, std::uint64_t, std::uint64_t& copied) noexcept {
    // Win32 has no ranged copy between two open handles; the caller's buffer
    // does the work.
    copied = 0;
    return KernelCopy::Unsupported;
}

bool File::flush() noexcept {
    // Only writes are buffered for the handle; see settle().
    if (native_->last != Native::Last::writing) return true;
    return settle(*native_);
}

bool File::close() noexcept {
    if (native_ == nullptr) return true;
    bool ok = true;
    if (native_->locked) {
        // Our buffered writes go in while the range is still ours; Windows
        // asks for locks to be let go before the handle closes.
        ok = std::fflush(native_->stream) == 0;
        OVERLAPPED from{};
        ::UnlockFileEx(handleOf(*native_), 0, kWholeFile, kWholeFile, &from);
    }
    const int rc = std::fclose(native_->stream);
    delete native_;
    native_ = nullptr;
    return ok && rc == 0;
}

std::unique_ptr<File> openUtf8(const char* path, const char* mode) noexcept {
    if (path == nullptr || mode == nullptr || (std::strcmp(mode, "rb") != 0 && std::strcmp(mode, "r+b") != 0)) {
        errno = EINVAL;
        return nullptr;
    }
    const WideBuffer widePath = widenUtf8(path);
    if (!widePath) return nullptr;
    const WideBuffer wideMode = widenUtf8(mode);
    if (!wideMode) return nullptr;
    // Windows refuses to write a file marked read-only. Ask the attribute
    // ourselves so the answer does not depend on who runs us: Wine keeps the
    // mark as Unix mode bits, which a process run as root passes by.
    if (std::strcmp(mode, "r+b") == 0) {
        const DWORD attributes = ::GetFileAttributesW(widePath.get());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            errno = EACCES;
            return nullptr;
        }
    }
    // The runtime's default sharing lets others go on reading and writing.
    std::FILE* stream = ::_wfopen(widePath.get(), wideMode.get());
    if (stream == nullptr) return nullptr;
    // Windows refuses to open a directory this way already; this keeps the
    // promise should a file system think otherwise.
    if (isDirectory(stream)) {
        std::fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return wrap(stream);
}

std::unique_ptr<File> openTemporaryFile() noexcept {
    // Not the runtime's tmpfile: it puts its file in the root of the current
    // drive, which a standard user may not write.
    try {
        const std::wstring folder = temporaryFolder();
        if (folder.empty()) {
            errno = errnoFor(::GetLastError());
            return nullptr;
        }
        HANDLE handle = INVALID_HANDLE_VALUE;
        for (unsigned attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
            // Delete-on-close removes the file when it is closed and when the
            // process ends, however it ends.
            handle = ::CreateFileW(temporaryName(folder, attempt).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                const DWORD error = ::GetLastError();
                if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
                    errno = errnoFor(error);
                    return nullptr;
                }
            }
        }
        if (handle == INVALID_HANDLE_VALUE) {
            errno = EEXIST;
            return nullptr;
        }
        const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR | _O_BINARY);
        if (fd < 0) {
            ::CloseHandle(handle);
            return nullptr;
        }
        std::FILE* stream = ::_fdopen(fd, "w+b");
        if (stream == nullptr) {
            ::_close(fd);
            return nullptr;
        }
        return wrap(stream);
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
}

bool pathExists(const char* path) noexcept {
    if (path == nullptr || *path == '\0') return false;
    const WideBuffer wide = widenUtf8(path);
    return wide && ::GetFileAttributesW(wide.get()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace zaver
