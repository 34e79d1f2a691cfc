// Win32 files: UTF-8 paths become UTF-16 before they reach the file system,
// so no character is read in the ANSI code page. Files are Win32 handles,
// read and written without a buffer of the runtime's in between; the
// temporary file; the lock against our other calls.
#include "file_win32.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "error_table_win32.h"
#include "path_win32.h"
#include "retry_win32.h"
#include "system_calls_win32.h"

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

namespace win32 {

Status errorCode(DWORD error) noexcept { return Status::fromCode(static_cast<std::uint32_t>(error)); }

Status systemError() noexcept {
    const DWORD error = ::GetLastError();
    return errorCode(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE);
}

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

// Every open of one volume gets the same kind of identity.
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

// The name goes with the last handle.
bool deletePending(HANDLE handle) noexcept {
    FILE_STANDARD_INFO standard{};
    return systemCalls.GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) != 0 &&
           standard.DeletePending != FALSE;
}

Status identityAt(const std::wstring& path, FileIdentity& identity, bool followLinks) noexcept {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = systemCalls.CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return systemError();
    const Status asked = identityOf(handle, identity);
    systemCalls.CloseHandle(handle);
    return asked;
}

HANDLE openHandle(const std::wstring& path, DWORD access, DWORD share, DWORD flags) noexcept {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int attempt = 0;
    do {
        handle = systemCalls.CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    } while (handle == INVALID_HANDLE_VALUE && waitOutSharing(attempt));
    return handle;
}

std::wstring lastPart(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool sameIgnoringCase(const std::wstring& a, const std::wstring& b) noexcept {
    return systemCalls.CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                            static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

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

}  // namespace win32

namespace {

using namespace win32;

// ReadFile and WriteFile take 32-bit counts; larger requests go in pieces.
constexpr std::size_t kMaxRequest = std::size_t{1} << 30;

// How much of a file one view of it maps for a copy (see File::copyFrom):
// 16 MiB took no longer than 64 MiB, 64 KiB six times as long.
constexpr std::uint64_t kMapWindow = std::uint64_t{16} << 20;

// How much of a view one WriteFile takes: a whole view in one request into
// a fresh file was at times several times slower (see docs/performance.md).
constexpr std::size_t kViewWrite = std::size_t{1} << 20;

std::unique_ptr<File> wrap(HANDLE handle, Status& why) noexcept {
    auto* native = new (std::nothrow) File::Native{handle, nullptr, {}, false, {}};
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

// The open for update shares no writing: a second writer meets a sharing
// violation instead of rewriting the file at the same time.
constexpr DWORD kShareForUpdate = FILE_SHARE_READ | FILE_SHARE_DELETE;

bool isDirectory(const std::wstring& path) noexcept {
    const DWORD attributes = systemCalls.GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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

namespace win32 {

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
    // fail, before anything is written (once a sharing violation has been
    // waited out).
    const DWORD access = forUpdate ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const DWORD share = forUpdate ? kShareForUpdate : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = openHandle(path, access, share, FILE_ATTRIBUTE_NORMAL);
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

void releaseLock(File::Native& native) noexcept {
    if (native.lock == nullptr) return;
    systemCalls.ReleaseMutex(native.lock);
    systemCalls.CloseHandle(native.lock);
    native.lock = nullptr;
}

HANDLE openForUpdate(const std::wstring& path, Status& why) noexcept {
    HANDLE handle = openHandle(path, GENERIC_READ | GENERIC_WRITE, kShareForUpdate, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) why = systemError();
    return handle;
}

}  // namespace win32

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

// The open for update shares no writing, but a replacement lets it go for
// its rename: a mutex named after the file keeps our other calls out until
// the replacement is done; a killed holder leaves it abandoned, which the
// next call takes. Named after the volume and the file's path as the
// system spells it from the handle (every spelling of it, case, 8.3 alias
// or prefix, gives the same), not its id: once the rename is made the old
// id is free, and a new file elsewhere may get it while the lock is still
// held. (A replacement lets go only of a file with one name.)
Status File::lockForUpdate() noexcept {
    if (native_->lock != nullptr) return {};
    // The volume by the identity, which the call asks for anyway.
    FileIdentity id;
    if (const Status asked = identity(id); !asked) return asked;
    wchar_t spelled[1024];
    const DWORD length =
        systemCalls.GetFinalPathNameByHandleW(native_->handle, spelled, sizeof spelled / sizeof spelled[0],
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_NONE);
    std::uint64_t digest[2] = {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL};
    if (length != 0 && length < sizeof spelled / sizeof spelled[0]) {
        try {
            native_->spelledName = lastPart(std::wstring(spelled, length));
        } catch (...) {
            return Cause::outOfMemory;
        }
        // FNV-1a twice over, with two seeds: a path may be longer than an
        // object's name may be.
        for (DWORD i = 0; i < length; ++i) {
            for (std::uint64_t& d : digest) {
                d ^= static_cast<std::uint16_t>(spelled[i]);
                d *= 0x100000001b3ULL;
            }
        }
    } else {
        // A path the system does not spell here (or longer than the
        // buffer): by the file's id instead.
        digest[0] = id.file[0];
        digest[1] = id.file[1];
    }
    wchar_t name[96];
    std::swprintf(name, sizeof name / sizeof name[0], L"ZaVerEr3EzoRavad-rewrite-%016llx-%016llx%016llx",
                  static_cast<unsigned long long>(id.volume), static_cast<unsigned long long>(digest[0]),
                  static_cast<unsigned long long>(digest[1]));
    // Made and taken in one step when no call has it; one that exists (held,
    // or left by a call now gone) is waited for without waiting.
    HANDLE mutex = systemCalls.CreateMutexW(nullptr, TRUE, name);
    if (mutex == nullptr) {
        // Another user's call of the same name in this session: held by it.
        const Status why = systemError();
        return why.code() == ERROR_ACCESS_DENIED ? errorCode(ERROR_SHARING_VIOLATION) : why;
    }
    const DWORD waited = ::GetLastError() == ERROR_ALREADY_EXISTS ? systemCalls.WaitForSingleObject(mutex, 0)
                                                                  : WAIT_OBJECT_0;
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        systemCalls.CloseHandle(mutex);
        return errorCode(waited == WAIT_TIMEOUT ? ERROR_SHARING_VIOLATION : ERROR_GEN_FAILURE);
    }
    native_->lock = mutex;
    return {};
}

Status File::identity(FileIdentity& identity) noexcept {
    if (!native_->identityKnown) {
        if (const Status asked = identityOf(native_->handle, native_->identity); !asked) return asked;
        native_->identityKnown = true;
    }
    identity = native_->identity;
    return {};
}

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
    // The standard information, not GetFileInformationByHandle, which also
    // asks the volume and takes Wine about 0.5 ms.
    FILE_STANDARD_INFO standard{};
    if (systemCalls.GetFileInformationByHandleEx(native_->handle, FileStandardInfo, &standard, sizeof standard) == 0) {
        return systemError();
    }
    links = standard.NumberOfLinks;
    return {};
}

bool File::isOpen() const noexcept { return native_ != nullptr && native_->handle != INVALID_HANDLE_VALUE; }

Status File::close() noexcept {
    if (native_ == nullptr) return {};
    Status closed;
    if (native_->handle != INVALID_HANDLE_VALUE && systemCalls.CloseHandle(native_->handle) == 0) closed = systemError();
    releaseLock(*native_);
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
