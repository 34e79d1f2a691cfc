// Win32 platform layer: UTF-8 paths become UTF-16 before they reach the file
// system, so no character is read in the ANSI code page. Files are Win32
// handles, read and written without a buffer of the runtime's in between.
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "error_table_win32.h"
#include "path_win32.h"
#include "replacement_name.h"
#include "system_calls_win32.h"
#include "volume_win32.h"

namespace zaver {

Status::Status(Cause cause) noexcept {
    switch (cause) {
    case Cause::invalidArgument: code_ = ERROR_INVALID_PARAMETER; break;
    case Cause::outOfMemory: code_ = ERROR_NOT_ENOUGH_MEMORY; break;
    case Cause::tooLarge: code_ = ERROR_FILE_TOO_LARGE; break;
    case Cause::endedEarly: code_ = ERROR_READ_FAULT; break;
    case Cause::changed: code_ = ERROR_RETRY; break;
    }
}

struct File::Native {
    HANDLE handle;
};

namespace {

using WideBuffer = std::unique_ptr<wchar_t[]>;

// ReadFile and WriteFile take 32-bit counts; larger requests go in pieces.
constexpr std::size_t kMaxRequest = std::size_t{1} << 30;

// How much of a file one view of it maps for a copy (see File::copyFrom):
// 16 MiB took no longer than 64 MiB, 64 KiB six times as long.
constexpr std::uint64_t kMapWindow = std::uint64_t{16} << 20;

// How much of a view one WriteFile takes: a whole view in one request into
// a fresh file was at times several times slower (see docs/performance.md).
constexpr std::size_t kViewWrite = std::size_t{1} << 20;

Status errorCode(DWORD error) noexcept { return Status::fromCode(static_cast<std::uint32_t>(error)); }

// The error of the call that just failed. A call that failed without
// saying why still fails.
Status systemError() noexcept {
    const DWORD error = ::GetLastError();
    return errorCode(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE);
}

// UTF-16 copy of a NUL-terminated UTF-8 string, or none. With flags 0
// ill-formed input is not refused: each bad sequence becomes U+FFFD.
WideBuffer widenUtf8(const char* text, Status& why) noexcept {
    if (text == nullptr) {
        why = Cause::invalidArgument;
        return nullptr;
    }
    const int count = systemCalls.MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (count <= 0) {
        why = systemError();
        return nullptr;
    }
    // One spare unit beyond the terminator: count * 2 + 2 bytes.
    WideBuffer wide(new (std::nothrow) wchar_t[static_cast<std::size_t>(count) + 1]);
    if (!wide) {
        why = Cause::outOfMemory;
        return nullptr;
    }
    if (systemCalls.MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.get(), count) != count) {
        why = systemError();
        return nullptr;
    }
    wide[static_cast<std::size_t>(count)] = L'\0';
    return wide;
}

std::unique_ptr<File> wrap(HANDLE handle, Status& why) noexcept {
    auto* native = new (std::nothrow) File::Native{handle};
    if (native == nullptr) {
        systemCalls.CloseHandle(handle);
        why = Cause::outOfMemory;
        return nullptr;
    }
    std::unique_ptr<File> file(new (std::nothrow) File(native));
    if (!file) {
        systemCalls.CloseHandle(handle);
        delete native;
        why = Cause::outOfMemory;
    }
    return file;
}

Status moveTo(HANDLE handle, std::uint64_t offset) noexcept {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return Cause::invalidArgument;
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return systemCalls.SetFilePointerEx(handle, distance, nullptr, FILE_BEGIN) != 0 ? Status() : systemError();
}

// Success when an open handle may be used as the MP3 or the picture, else
// why not. Only a disk file: a console, a serial port or a pipe would block
// the first read or has no length to take. (A directory never gets this
// far: it does not open without backup semantics.)
Status refusal(HANDLE handle) noexcept {
    switch (systemCalls.GetFileType(handle)) {
    case FILE_TYPE_DISK: return {};
    // No start to seek back to, as ESPIPE says on POSIX.
    case FILE_TYPE_PIPE: return errorCode(ERROR_SEEK_ON_DEVICE);
    default: return errorCode(ERROR_BAD_DEVICE);
    }
}

bool isDirectory(const std::wstring& path) noexcept {
    const DWORD attributes = systemCalls.GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Which file a handle is: the 128-bit id where the system has it (ReFS
// needs all of it), else the 64-bit index; every open of one volume gets
// the same kind.
Status identityOf(HANDLE handle, FileIdentity& identity) noexcept {
    FILE_ID_INFO id{};
    if (systemCalls.GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) != 0) {
        std::uint64_t halves[2] = {0, 0};
        std::memcpy(halves, id.FileId.Identifier, sizeof halves);
        identity = {id.VolumeSerialNumber, {halves[0], halves[1]}};
        return {};
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (systemCalls.GetFileInformationByHandle(handle, &information) == 0) return systemError();
    const std::uint64_t index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    identity = {information.dwVolumeSerialNumber, {index, 0}};
    return {};
}

// Whether another program deleted the file while it is open: the name goes
// with the last handle.
bool deletePending(HANDLE handle) noexcept {
    FILE_STANDARD_INFO standard{};
    return systemCalls.GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) != 0 &&
           standard.DeletePending != FALSE;
}

// The identity of what stands at `path` now (a link itself unless
// `followLinks`), opened with `access`, which asks nothing of other
// holders' sharing unless it asks for DELETE.
Status identityAt(const std::wstring& path, FileIdentity& identity, bool followLinks = true,
                  DWORD access = FILE_READ_ATTRIBUTES) noexcept {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = systemCalls.CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return systemError();
    const Status asked = identityOf(handle, identity);
    systemCalls.CloseHandle(handle);
    return asked;
}

std::unique_ptr<File> openExisting(const std::wstring& path, bool forUpdate, Status& why) noexcept {
    // Windows refuses to write a file marked read-only. Ask the attribute
    // ourselves so the answer does not depend on who runs us: Wine keeps the
    // mark as Unix mode bits, which a process run as root passes by.
    if (forUpdate) {
        const DWORD attributes = systemCalls.GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            why = errorCode(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    // Full sharing, delete included, so that an indexer or a sync client that
    // holds the file does not make the call fail. A holder that shares less
    // (a player that allows only reading) still makes the open for update
    // fail, before anything is written. The open for update shares no
    // writing: a second writer, our own next call included, meets a sharing
    // violation instead of rewriting the file at the same time.
    const DWORD access = forUpdate ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const DWORD share = forUpdate ? FILE_SHARE_READ | FILE_SHARE_DELETE
                                  : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = systemCalls.CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        why = systemError();
        // A directory does not open without backup semantics; say what it is.
        if (why.code() == ERROR_ACCESS_DENIED && isDirectory(path)) why = errorCode(kErrorDirectoryNotSupported);
        return nullptr;
    }
    if (const Status refused = refusal(handle); !refused) {
        systemCalls.CloseHandle(handle);
        why = refused;
        return nullptr;
    }
    return wrap(handle, why);
}

// A name in the user's temporary folder that no file has yet. Uniqueness is
// settled by CREATE_NEW; this only makes clashes unlikely.
std::wstring temporaryName(const std::wstring& folder, unsigned attempt) {
    LARGE_INTEGER ticks{};
    systemCalls.QueryPerformanceCounter(&ticks);
    wchar_t name[64];
    std::swprintf(name, sizeof name / sizeof name[0], L"zaver-%lx-%lx-%llx-%x.tmp",
                  static_cast<unsigned long>(systemCalls.GetCurrentProcessId()),
                  static_cast<unsigned long>(systemCalls.GetCurrentThreadId()),
                  static_cast<unsigned long long>(ticks.QuadPart), attempt);
    return folder + name;
}

std::wstring temporaryFolder() {
    const DWORD needed = systemCalls.GetTempPathW(0, nullptr);
    if (needed == 0) return {};
    std::wstring folder(needed, L'\0');
    const DWORD length = systemCalls.GetTempPathW(needed, folder.data());
    if (length == 0 || length >= needed) return {};
    folder.resize(length);
    return folder;
}

}  // namespace

File::~File() { close(); }

Status File::read(std::uint8_t* buffer, std::size_t count, std::size_t& got) noexcept {
    got = 0;
    while (got < count) {
        const auto want = static_cast<DWORD>(std::min(count - got, kMaxRequest));
        DWORD n = 0;
        if (systemCalls.ReadFile(native_->handle, buffer + got, want, &n, nullptr) == 0) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return systemError();
        }
        if (n == 0) break;
        got += n;
    }
    return {};
}

Status File::write(const std::uint8_t* buffer, std::size_t count) noexcept {
    std::size_t done = 0;
    while (done < count) {
        const auto want = static_cast<DWORD>(std::min(count - done, kMaxRequest));
        DWORD n = 0;
        if (systemCalls.WriteFile(native_->handle, buffer + done, want, &n, nullptr) == 0) return systemError();
        if (n == 0) return errorCode(ERROR_DISK_FULL);
        done += n;
    }
    return {};
}

Status File::seek(std::uint64_t offset) noexcept { return moveTo(native_->handle, offset); }

Status File::size(std::uint64_t& length) noexcept {
    LARGE_INTEGER n{};
    if (systemCalls.GetFileSizeEx(native_->handle, &n) == 0) return systemError();
    length = static_cast<std::uint64_t>(n.QuadPart);
    return {};
}

Status File::truncate(std::uint64_t length) noexcept {
    // SetEndOfFile cuts or grows at the file pointer; the position the caller
    // had is put back afterwards.
    LARGE_INTEGER position{};
    if (systemCalls.SetFilePointerEx(native_->handle, LARGE_INTEGER{}, &position, FILE_CURRENT) == 0) return systemError();
    if (const Status moved = moveTo(native_->handle, length); !moved) return moved;
    const Status cut = systemCalls.SetEndOfFile(native_->handle) != 0 ? Status() : systemError();
    const Status back = moveTo(native_->handle, static_cast<std::uint64_t>(position.QuadPart));
    return !cut ? cut : back;
}

Status File::reserve(std::uint64_t length) noexcept {
    std::uint64_t current = 0;
    if (const Status sized = size(current); !sized) return sized;
    if (length <= current) return {};
    // Growing the file claims its clusters now, so a full disk shows up here
    // and not in the middle of the copy back.
    return truncate(length);
}

Status File::freeOfLocks() noexcept {
    // A lock over every offset there is: refused at once when any other lock
    // overlaps it. Let go again straight away, so that other programs may go
    // on reading the file while it is rewritten.
    constexpr DWORD kWholeFile = 0xFFFFFFFF;
    OVERLAPPED from{};
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    if (systemCalls.LockFileEx(native_->handle, flags, 0, kWholeFile, kWholeFile, &from) == 0) return systemError();
    systemCalls.UnlockFileEx(native_->handle, 0, kWholeFile, kWholeFile, &from);
    return {};
}

// The open for update shares no writing (openExisting): that is the lock.
Status File::lockForUpdate() noexcept { return {}; }

Status File::identity(FileIdentity& identity) noexcept { return identityOf(native_->handle, identity); }

bool File::namedBy(const char* path) noexcept {
    // The open for update shares delete, so another program may rename this
    // file away, or delete it, and put another in its place.
    Status why;
    const WideBuffer wide = widenUtf8(path, why);
    if (!wide) return true;
    try {
        if (deletePending(native_->handle)) return false;
        FileIdentity here;
        FileIdentity there;
        if (!identity(here)) return true;
        if (const Status found = identityAt(longPathForm(wide.get()), there); !found) {
            return found.code() != ERROR_FILE_NOT_FOUND && found.code() != ERROR_PATH_NOT_FOUND;
        }
        return here == there;
    } catch (...) {
        return true;
    }
}

Status File::roomToOverwrite(std::uint64_t bytes) noexcept {
    wchar_t name[MAX_PATH + 1] = {};
    DWORD flags = 0;
    if (systemCalls.GetVolumeInformationByHandleW(native_->handle, nullptr, 0, nullptr, nullptr, &flags, name, MAX_PATH + 1) ==
        0) {
        return systemError();
    }
    try {
        if (!copiesOnWrite(name, flags)) return {};
        // The free room of the volume the file lies on, found by the file's
        // own final name, since another may stand at the path by now.
        const DWORD length = systemCalls.GetFinalPathNameByHandleW(native_->handle, nullptr, 0, FILE_NAME_NORMALIZED);
        if (length == 0) return systemError();
        std::wstring path(length, L'\0');
        if (systemCalls.GetFinalPathNameByHandleW(native_->handle, path.data(), length, FILE_NAME_NORMALIZED) == 0) {
            return systemError();
        }
        std::wstring root(path.size() + 1, L'\0');
        ULARGE_INTEGER free{};
        if (systemCalls.GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size())) == 0 ||
            systemCalls.GetDiskFreeSpaceExW(root.c_str(), &free, nullptr, nullptr) == 0) {
            return systemError();
        }
        // With room for the file system's own records of the new blocks.
        const std::uint64_t needed = bytes + bytes / 32 + (std::uint64_t{1} << 20);
        return free.QuadPart >= needed ? Status() : errorCode(ERROR_DISK_FULL);
    } catch (...) {
        return Cause::outOfMemory;
    }
}

File::KernelCopy File::copyFrom(File& source, std::uint64_t count, std::uint64_t& copied, Status& why) noexcept {
    // Win32 has no ranged copy between two handles, but WriteFile from a view
    // of the source writes straight out of the system's cache: one copy of
    // the bytes instead of two (docs/performance.md).
    copied = 0;
    if (count == 0) return KernelCopy::done;
    HANDLE from = source.native_->handle;
    LARGE_INTEGER position{};
    std::uint64_t length = 0;
    if (systemCalls.SetFilePointerEx(from, LARGE_INTEGER{}, &position, FILE_CURRENT) == 0 || !source.size(length)) {
        return KernelCopy::unsupported;
    }
    const auto start = static_cast<std::uint64_t>(position.QuadPart);
    if (start > length || length - start < count) {
        why = Cause::endedEarly;  // the source ends before `count` bytes
        return KernelCopy::failed;
    }
    // Refused for an empty file, for instance; the caller's buffer copes.
    HANDLE mapping = systemCalls.CreateFileMappingW(from, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return KernelCopy::unsupported;
    SYSTEM_INFO system{};
    systemCalls.GetSystemInfo(&system);
    const std::uint64_t granularity = system.dwAllocationGranularity;
    KernelCopy result = KernelCopy::done;
    while (copied < count) {
        // Views start on the allocation granularity and stay small enough to
        // find room in a 32-bit host's address space.
        const std::uint64_t offset = start + copied;
        const std::uint64_t base = offset - offset % granularity;
        const std::size_t skew = static_cast<std::size_t>(offset - base);
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, kMapWindow - skew));
        void* view = systemCalls.MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(base >> 32),
                                     static_cast<DWORD>(base & 0xFFFFFFFFu), skew + piece);
        if (view == nullptr) {
            result = KernelCopy::unsupported;
            break;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(view) + skew;
        Status written;
        for (std::size_t done = 0; written && done < piece;) {
            const std::size_t n = std::min(piece - done, kViewWrite);
            written = write(bytes + done, n);
            if (written) {
                done += n;
                copied += n;
            }
        }
        systemCalls.UnmapViewOfFile(view);
        if (!written) {
            why = written;
            result = KernelCopy::failed;
            break;
        }
    }
    systemCalls.CloseHandle(mapping);
    // The source moves on by what was copied, as a read would have moved it.
    if (const Status moved = moveTo(from, start + copied); !moved && result != KernelCopy::failed) {
        why = moved;
        return KernelCopy::failed;
    }
    return result;
}

// Writes go straight to the system's cache, which other handles already see;
// FlushFileBuffers (sync) waits for the disk.
Status File::flush() noexcept { return {}; }

Status File::sync() noexcept { return systemCalls.FlushFileBuffers(native_->handle) != 0 ? Status() : systemError(); }

Status File::linkCount(std::uint64_t& links) noexcept {
    BY_HANDLE_FILE_INFORMATION information{};
    if (systemCalls.GetFileInformationByHandle(native_->handle, &information) == 0) return systemError();
    links = information.nNumberOfLinks;
    return {};
}

Status File::close() noexcept {
    if (native_ == nullptr) return {};
    const Status closed = systemCalls.CloseHandle(native_->handle) != 0 ? Status() : systemError();
    delete native_;
    native_ = nullptr;
    return closed;
}

std::unique_ptr<File> openUtf8(const char* path, const char* mode, Status& why) noexcept {
    if (path == nullptr || mode == nullptr || (std::strcmp(mode, "rb") != 0 && std::strcmp(mode, "r+b") != 0)) {
        why = Cause::invalidArgument;
        return nullptr;
    }
    const WideBuffer widePath = widenUtf8(path, why);
    if (!widePath) return nullptr;
    try {
        const std::wstring wide(widePath.get());
        // Refused by name before any open: opening a port or a printer may
        // already block, or raise its lines.
        if (namesDevice(wide)) {
            why = errorCode(ERROR_BAD_DEVICE);
            return nullptr;
        }
        return openExisting(longPathForm(wide), std::strcmp(mode, "r+b") == 0, why);
    } catch (...) {
        why = Cause::outOfMemory;
        return nullptr;
    }
}

std::unique_ptr<File> openTemporaryFile(Status& why) noexcept {
    // Not the runtime's tmpfile: it puts its file in the root of the current
    // drive, which a standard user may not write.
    try {
        const std::wstring folder = temporaryFolder();
        if (folder.empty()) {
            why = systemError();
            return nullptr;
        }
        HANDLE handle = INVALID_HANDLE_VALUE;
        Status created;
        for (unsigned attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
            // Delete-on-close removes the file when it is closed and when the
            // process ends, however it ends.
            handle = systemCalls.CreateFileW(longPathForm(temporaryName(folder, attempt)).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                created = systemError();
                if (created.code() != ERROR_FILE_EXISTS && created.code() != ERROR_ALREADY_EXISTS) break;
            }
        }
        if (handle == INVALID_HANDLE_VALUE) {
            why = created;  // after 100 names already taken, ERROR_FILE_EXISTS
            return nullptr;
        }
        return wrap(handle, why);
    } catch (...) {
        why = Cause::outOfMemory;
        return nullptr;
    }
}

namespace {

// The full form of a path (ReplaceFileW wants one), long-path prefixed where
// it needs to be.
std::wstring fullPath(const std::wstring& path) {
    const std::wstring longForm = longPathForm(path);
    if (longForm.rfind(L"\\\\?\\", 0) == 0) return longForm;
    const DWORD needed = systemCalls.GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    const DWORD length = systemCalls.GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return path;
    full.resize(length);
    return longPathForm(full);
}

// The path of the new file beside `full`, in its folder.
std::wstring besidePath(const std::wstring& full) {
    const std::size_t slash = full.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : full.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? full : full.substr(slash + 1);
    // The name's rule works on UTF-8; put it together in UTF-16 the same way.
    return folder + L"." + name + L".zaver-new";
}

// Marks an open file for deletion when its last handle closes, or takes the
// mark away: so a process killed while the new file is written leaves none.
Status setDeleteOnClose(HANDLE handle, bool deleteIt) noexcept {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteIt ? TRUE : FALSE;
    return systemCalls.SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0
               ? Status()
               : systemError();
}

}  // namespace

struct Replacement::Native {
    File file;
    std::wstring path;    // the original's full path
    std::wstring hidden;  // the new file's
    FileIdentity written;
    bool replaced = false;
    bool byName = false;  // closed for ReplaceFileW: removed by its name unless it replaced
    bool keepsShortName = false;  // an 8.3 name of its own, which only ReplaceFileW carries over
    explicit Native(File::Native* open) noexcept : file(open) {}
};

namespace {

// The last part of a path.
std::wstring lastPart(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool sameIgnoringCase(const std::wstring& a, const std::wstring& b) noexcept {
    return systemCalls.CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// A path's form with every part as the folder spells it, long or 8.3.
std::wstring spelledOut(const std::wstring& path, bool shortForm, Status& why) {
    const auto get = shortForm ? systemCalls.GetShortPathNameW : systemCalls.GetLongPathNameW;
    const DWORD needed = get(path.c_str(), nullptr, 0);
    if (needed == 0) {
        why = systemError();
        return {};
    }
    std::wstring spelled(needed, L'\0');
    const DWORD length = get(path.c_str(), spelled.data(), needed);
    if (length == 0 || length >= needed) {
        why = length == 0 ? systemError() : errorCode(ERROR_INVALID_NAME);
        return {};
    }
    spelled.resize(length);
    return spelled;
}

// The owner, group and DACL of an open file as the system hands them out:
// a self-relative descriptor.
Status securityOf(HANDLE handle, std::unique_ptr<std::uint8_t[]>& descriptor, ULONG& length) noexcept {
    constexpr SECURITY_INFORMATION kWhat = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                           DACL_SECURITY_INFORMATION;
    constexpr ULONG kBufferTooSmall = 0xC0000023UL;  // STATUS_BUFFER_TOO_SMALL
    ULONG size = 1024;
    for (int attempt = 0; attempt < 3; ++attempt) {
        descriptor.reset(new (std::nothrow) std::uint8_t[size]);
        if (!descriptor) return Cause::outOfMemory;
        ULONG needed = 0;
        const LONG status = systemCalls.NtQuerySecurityObject(handle, kWhat, descriptor.get(), size, &needed);
        if (status == 0) {
            length = size;
            return {};
        }
        if (static_cast<ULONG>(status) != kBufferTooSmall || needed <= size) break;
        size = needed;
    }
    // Not known, so not taken to be the same.
    return errorCode(ERROR_NOT_SUPPORTED);
}

// One part of a self-relative descriptor (a SID or the DACL) at `offset`,
// as its bytes; none when the offset is 0 or leads out of it.
std::vector<std::uint8_t> partOf(const std::uint8_t* descriptor, ULONG length, DWORD offset, bool acl) {
    if (offset == 0 || offset >= length) return {};
    std::size_t size = 0;
    if (acl) {
        if (length - offset < sizeof(ACL)) return {};
        ACL header{};
        std::memcpy(&header, descriptor + offset, sizeof header);
        // The ACEs themselves, not the room the list was given.
        std::size_t at = sizeof(ACL);
        for (WORD ace = 0; ace < header.AceCount; ++ace) {
            if (offset + at + sizeof(ACE_HEADER) > length) return {};
            ACE_HEADER entry{};
            std::memcpy(&entry, descriptor + offset + at, sizeof entry);
            if (entry.AceSize < sizeof(ACE_HEADER)) return {};
            at += entry.AceSize;
        }
        size = at;
        if (offset + size > length) return {};
    } else {
        if (length - offset < 8) return {};
        size = 8 + std::size_t{4} * descriptor[offset + 1];
        if (offset + size > length) return {};
    }
    return {descriptor + offset, descriptor + offset + size};
}

// Whether two files hold the same owner, group and DACL, ACE for ACE.
Status sameSecurity(HANDLE one, HANDLE other, bool& same) noexcept {
    std::unique_ptr<std::uint8_t[]> a;
    std::unique_ptr<std::uint8_t[]> b;
    ULONG aLength = 0;
    ULONG bLength = 0;
    if (const Status asked = securityOf(one, a, aLength); !asked) return asked;
    if (const Status asked = securityOf(other, b, bLength); !asked) return asked;
    if (aLength < sizeof(SECURITY_DESCRIPTOR_RELATIVE) || bLength < sizeof(SECURITY_DESCRIPTOR_RELATIVE)) {
        return errorCode(ERROR_NOT_SUPPORTED);
    }
    SECURITY_DESCRIPTOR_RELATIVE x{};
    SECURITY_DESCRIPTOR_RELATIVE y{};
    std::memcpy(&x, a.get(), sizeof x);
    std::memcpy(&y, b.get(), sizeof y);
    constexpr WORD kDaclControl = SE_DACL_PRESENT | SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED | SE_DACL_DEFAULTED;
    try {
        same = (x.Control & kDaclControl) == (y.Control & kDaclControl) &&
               partOf(a.get(), aLength, x.Owner, false) == partOf(b.get(), bLength, y.Owner, false) &&
               partOf(a.get(), aLength, x.Group, false) == partOf(b.get(), bLength, y.Group, false) &&
               partOf(a.get(), aLength, x.Dacl, true) == partOf(b.get(), bLength, y.Dacl, true);
    } catch (...) {
        return Cause::outOfMemory;
    }
    return {};
}

// Whether the file at `path` holds a stream besides its unnamed one, which
// a rename of another file over it would drop.
Status hasNamedStreams(HANDLE handle, const std::wstring& path, bool& streams) noexcept {
    streams = false;
    DWORD flags = 0;
    if (systemCalls.GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) == 0) {
        return systemError();
    }
    if ((flags & FILE_NAMED_STREAMS) == 0) return {};
    WIN32_FIND_STREAM_DATA stream{};
    HANDLE found = systemCalls.FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &stream, 0);
    if (found == INVALID_HANDLE_VALUE) {
        // None at all (Wine keeps none).
        return ::GetLastError() == ERROR_HANDLE_EOF ? Status() : systemError();
    }
    Status why;
    do {
        if (std::wcscmp(stream.cStreamName, L"::$DATA") != 0) streams = true;
    } while (!streams && systemCalls.FindNextStreamW(found, &stream) != 0);
    if (!streams && ::GetLastError() != ERROR_HANDLE_EOF) why = systemError();
    systemCalls.FindClose(found);
    return why;
}

}  // namespace

Replacement::~Replacement() {
    if (native_ == nullptr) return;
    // Not put in place: it goes with its handle, never by its name, which
    // another call of ours may have taken by then.
    if (!native_->replaced && native_->file.native_ != nullptr) setDeleteOnClose(native_->file.native_->handle, true);
    native_->file.close();
    if (native_->byName && !native_->replaced) systemCalls.DeleteFileW(native_->hidden.c_str());
    delete native_;
}

File& Replacement::file() noexcept { return native_->file; }

bool Replacement::inPlace() const noexcept { return native_->replaced; }

// A rename over the original keeps nothing of it but what the new file has
// already: asked here, before any of the copy, so that a file whose
// security or streams a rename would lose is rewritten in place, and one
// with an 8.3 name of its own is put in place by ReplaceFileW, which keeps it.
Status Replacement::takeAttributesOf(File& original) noexcept {
    Native& n = *native_;
    try {
        // The descriptor the new file took from the folder must be the
        // original's: a file given its own (by a program, by a move from
        // another folder) keeps it only in place.
        bool same = false;
        if (const Status asked = sameSecurity(original.native_->handle, n.file.native_->handle, same); !asked) {
            return asked;
        }
        if (!same) return errorCode(ERROR_NOT_SUPPORTED);
        bool streams = false;
        if (const Status asked = hasNamedStreams(original.native_->handle, n.path, streams); !asked) return asked;
        if (streams) return errorCode(ERROR_NOT_SUPPORTED);
        // The name as the folder spells it, which the rename gives the new
        // file; where the volume keeps an 8.3 name apart from it, that
        // name would be made anew.
        Status why;
        const std::wstring spelled = spelledOut(n.path, false, why);
        if (spelled.empty()) return why;
        const std::wstring alias = spelledOut(n.path, true, why);
        if (alias.empty()) return why;
        const std::wstring name = lastPart(spelled);
        if (!sameIgnoringCase(lastPart(n.path), name)) return errorCode(ERROR_NOT_SUPPORTED);
        // Most long names on a system volume have one: the song still goes
        // beside, which only a rename's single step would improve on.
        n.keepsShortName = !sameIgnoringCase(lastPart(alias), name);
        n.path = n.path.substr(0, n.path.size() - lastPart(n.path).size()) + name;
        return {};
    } catch (...) {
        return Cause::outOfMemory;
    }
}

// After our rename, the path must name the new file. A look that the system
// refuses cannot tell (as namedBy takes it): the rename was ours and the new
// song is whole, so false would lie.
Status stillAtPath(const std::wstring& path, const FileIdentity& written) noexcept {
    FileIdentity atPath;
    if (const Status looked = identityAt(path, atPath); !looked) {
        const DWORD code = looked.code();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? Status(Cause::changed) : Status();
    }
    return atPath == written ? Status() : Status(Cause::changed);
}

Status Replacement::replace(File& original) noexcept {
    Native& n = *native_;
    HANDLE handle = n.file.native_->handle;
    if (const Status synced = n.file.sync(); !synced) return synced;
    if (const Status asked = identityOf(handle, n.written); !asked) return asked;
    // The original's attributes and creation time: a rename keeps the new
    // file's own, and its mark as hidden must not stay.
    FILE_BASIC_INFO basic{};
    if (systemCalls.GetFileInformationByHandleEx(original.native_->handle, FileBasicInfo, &basic, sizeof basic) == 0) {
        return systemError();
    }
    basic.LastAccessTime.QuadPart = 0;  // 0: left as they are
    basic.LastWriteTime.QuadPart = 0;
    basic.ChangeTime.QuadPart = 0;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (systemCalls.SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) == 0) return systemError();
    FileIdentity read;
    if (const Status asked = original.identity(read); !asked) return asked;
    if (deletePending(original.native_->handle)) return Cause::changed;

    // A rename never replaces an open file, ours included: the original is
    // given up for it, and asked for again, for the rewrite in place, if
    // the rename is refused; another file there by then is Cause::changed.
    const auto openAgain = [&original, &n, &read]() -> Status {
        Status why;
        std::unique_ptr<File> again = openExisting(n.path, true, why);
        FileIdentity now;
        if (!again || !again->identity(now) || !(now == read)) return Cause::changed;
        std::swap(original.native_, again->native_);
        return {};
    };
    if (const Status closed = original.close(); !closed) return closed;
    // The file at the path must still be the one read, and every holder of
    // it must share delete: asked by an open for deletion, which changes
    // nothing.
    FileIdentity there;
    const Status found = identityAt(n.path, there, false, DELETE | FILE_READ_ATTRIBUTES);
    if (!found) {
        const DWORD code = found.code();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Cause::changed;
        if (const Status again = openAgain(); !again) return again;
        return found;
    }
    if (!(there == read)) return Cause::changed;

    // The rename itself, on the new file's own handle, replacing what the
    // path names in one step. Until it the new file stays marked for
    // deletion; a kill between the two leaves it beside the song.
    if (const Status kept = setDeleteOnClose(handle, false); !kept) {
        if (const Status again = openAgain(); !again) return again;
        return kept;
    }
    if (n.keepsShortName) return replaceHeld(original, read);
    const std::size_t nameBytes = n.path.size() * sizeof(wchar_t);
    const std::size_t size = sizeof(FILE_RENAME_INFO) + nameBytes;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size]());
    if (!buffer) return Cause::outOfMemory;
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, n.path.c_str(), nameBytes);
    if (systemCalls.SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(size)) != 0) {
        n.replaced = true;
    } else if (const Status refused = systemError(); refused.code() != ERROR_ACCESS_DENIED) {
        setDeleteOnClose(handle, true);
        if (const Status again = openAgain(); !again) return again;
        return refused;
    }
    if (!n.replaced) return replaceHeld(original, read);
    // A folder cannot be synced on Windows; the new file's handle is
    // flushed once more so that the system writes what it keeps of the
    // rename (metadata and log) before true.
    if (const Status synced = n.file.sync(); !synced) return synced;
    if (const Status closed = n.file.close(); !closed) return closed;
    return stillAtPath(n.path, n.written);
}

// A rename never replaces a file that another program holds open or maps
// (a player, an indexer, all of them sharing delete by now): ReplaceFileW
// moves the old file away first and the new one to its name, in two steps.
// Taken only then, so that the holder goes on reading the old song.
Status Replacement::replaceHeld(File& original, const FileIdentity& read) noexcept {
    Native& n = *native_;
    if (const Status closed = n.file.close(); !closed) {
        n.byName = true;
        return closed;
    }
    n.byName = true;
    if (systemCalls.ReplaceFileW(n.path.c_str(), n.hidden.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                       nullptr) == 0) {
        const Status why = systemError();
        // The original is gone and the new file still has its own name: put
        // it in place.
        if (why.code() != ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
            systemCalls.MoveFileExW(n.hidden.c_str(), n.path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
            if (why.code() == ERROR_UNABLE_TO_MOVE_REPLACEMENT) return why;
            // Nothing replaced: in place, as read, if it is still there.
            Status opened;
            std::unique_ptr<File> again = openExisting(n.path, true, opened);
            FileIdentity now;
            if (!again || !again->identity(now) || !(now == read)) return Cause::changed;
            std::swap(original.native_, again->native_);
            return why;
        }
    }
    n.replaced = true;
    return stillAtPath(n.path, n.written);
}

std::unique_ptr<Replacement> createReplacementBeside(const char* path, Status& why) noexcept {
    const WideBuffer wide = widenUtf8(path, why);
    if (!wide) return nullptr;
    try {
        const std::wstring full = fullPath(wide.get());
        const std::wstring hidden = besidePath(full);
        // A holder of the file that does not share delete would refuse the
        // replacement at the end: asked now, before any of the copy.
        FileIdentity ignored;
        if (const Status shares = identityAt(full, ignored, false, DELETE | FILE_READ_ATTRIBUTES); !shares) {
            const DWORD code = shares.code();
            // Nothing at the path: renamed away or deleted since it was opened.
            why = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? Status(Cause::changed) : shares;
            return nullptr;
        }
        HANDLE handle = systemCalls.CreateFileW(hidden.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            why = systemError();
            return nullptr;
        }
        if (const Status marked = setDeleteOnClose(handle, true); !marked) {
            systemCalls.CloseHandle(handle);
            systemCalls.DeleteFileW(hidden.c_str());
            why = marked;
            return nullptr;
        }
        auto* open = new (std::nothrow) File::Native{handle};
        auto* native = open != nullptr ? new (std::nothrow) Replacement::Native(open) : nullptr;
        std::unique_ptr<Replacement> replacement(native != nullptr ? new (std::nothrow) Replacement(native) : nullptr);
        if (!replacement) {
            if (native != nullptr) {
                delete native;  // closes the handle, and the file goes with it
            } else {
                delete open;
                systemCalls.CloseHandle(handle);
            }
            why = Cause::outOfMemory;
            return nullptr;
        }
        native->path = full;
        native->hidden = hidden;
        return replacement;
    } catch (...) {
        why = Cause::outOfMemory;
        return nullptr;
    }
}

Status removeLeftoverReplacement(const char* path) noexcept {
    Status why;
    const WideBuffer wide = widenUtf8(path, why);
    if (!wide) return why.code() == ERROR_NOT_ENOUGH_MEMORY ? why : Status();
    try {
        const std::wstring hidden = besidePath(fullPath(wide.get()));
        const DWORD attributes = systemCalls.GetFileAttributesW(hidden.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            systemCalls.DeleteFileW(hidden.c_str());
        }
        return {};
    } catch (...) {
        return Cause::outOfMemory;
    }
}

Status isSymbolicLink(const char* path, bool& link) noexcept {
    Status why;
    const WideBuffer wide = widenUtf8(path, why);
    if (!wide) return why;
    try {
        const DWORD attributes = systemCalls.GetFileAttributesW(longPathForm(wide.get()).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return systemError();
        link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        return {};
    } catch (...) {
        return Cause::outOfMemory;
    }
}

bool isRefusal(Status why) noexcept {
    switch (why.code()) {
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: case ERROR_NOT_SUPPORTED: case ERROR_INVALID_FUNCTION: case ERROR_INVALID_PARAMETER:
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: case ERROR_WRITE_PROTECT: case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME: case ERROR_DIRECTORY: case ERROR_NOT_SAME_DEVICE: case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_UNABLE_TO_REMOVE_REPLACED: case ERROR_PATH_NOT_FOUND: case ERROR_FILE_NOT_FOUND:
        return true;
    default:
        return false;
    }
}

Status pathExists(const char* path) noexcept {
    if (path == nullptr || *path == '\0') return Cause::invalidArgument;
    Status why;
    const WideBuffer wide = widenUtf8(path, why);
    if (!wide) return why;
    try {
        // A device by its name, before the system is asked whether it is
        // there: what that answers differs (Wine: ERROR_BAD_DEV_TYPE for
        // \\.\NUL, \\?\C: and \\.\PhysicalDrive0), what the name is does not.
        if (namesDevice(wide.get())) return errorCode(ERROR_BAD_DEVICE);
        if (systemCalls.GetFileAttributesW(longPathForm(wide.get()).c_str()) == INVALID_FILE_ATTRIBUTES) return systemError();
        return {};
    } catch (...) {
        return Cause::outOfMemory;
    }
}

void reportFailure(const char* message, Status why) noexcept {
    errno = meaningOf(why.code()).errnoValue;
    std::perror(message);
}

CallersLastError::CallersLastError() noexcept = default;

void CallersLastError::set(Status status) const noexcept { ::SetLastError(static_cast<DWORD>(status.code())); }

}  // namespace zaver
