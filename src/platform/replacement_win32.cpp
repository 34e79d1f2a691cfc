// The replacement on Windows: the new file beside the MP3 under a name of
// the call's own, held open without delete sharing from its creation until
// its rename (so no other call takes it for a leftover, and it goes with its
// handle if the process dies), given what a rename would not carry, and
// renamed over the MP3 on its own handle in one step.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "file_win32.h"
#include "replacement_name.h"
#include "retry_win32.h"
#include "security_win32.h"
#include "system_calls_win32.h"

namespace zaver {

using namespace win32;

struct Replacement::Native {
    File file;
    std::wstring path;       // the original's full path, its name as the folder spells it
    std::wstring hidden;     // the new file's
    std::wstring shortName;  // the original's 8.3 name where it has one of its own
    bool replaced = false;
    explicit Native(File::Native* open) noexcept : file(open) {}
};

namespace {

// What the call holds of the original when it lets it go: another
// program's save in the meantime changes at least one (a new file by
// rename or by delete and create, a write in place).
struct Held {
    FileIdentity identity;
    std::uint64_t length = 0;
    std::uint64_t lastWrite = 0;
    bool operator==(const Held&) const = default;
};

// Its length and last-write time; the identity is asked apart.
Status lengthAndWriteOf(HANDLE handle, Held& held) noexcept {
    FILE_STANDARD_INFO standard{};
    FILE_BASIC_INFO basic{};
    if (systemCalls.GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) == 0 ||
        systemCalls.GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) == 0) {
        return systemError();
    }
    held.length = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    held.lastWrite = static_cast<std::uint64_t>(basic.LastWriteTime.QuadPart);
    return {};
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

// A path's form with every part as the folder spells it, long or 8.3.
// Asked once where the answer fits the first guess: Wine reads the whole
// folder for each answer (about 1.2 ms in a small folder).
std::wstring spelledOut(const std::wstring& path, bool shortForm, Status& why) {
    const auto get = shortForm ? systemCalls.GetShortPathNameW : systemCalls.GetLongPathNameW;
    std::wstring spelled(path.size() + MAX_PATH, L'\0');
    DWORD length = get(path.c_str(), spelled.data(), static_cast<DWORD>(spelled.size()));
    if (length >= spelled.size()) {
        // Too small: the answer is the length it needs.
        spelled.assign(length, L'\0');
        const DWORD needed = length;
        length = get(path.c_str(), spelled.data(), needed);
        if (length >= needed) {
            why = errorCode(ERROR_INVALID_NAME);
            return {};
        }
    }
    if (length == 0) {
        why = systemError();
        return {};
    }
    spelled.resize(length);
    return spelled;
}

// Whether a name is a valid 8.3 name itself, so that no volume keeps
// another apart from it: only plain ASCII letters, digits and the marks
// allowed there, one base of at most eight and an extension of at most
// three. Others (a code page's letters among them) are asked.
bool isItsOwnShortName(const std::wstring& name) noexcept {
    std::size_t base = 0;
    std::size_t extension = 0;
    bool dot = false;
    for (const wchar_t c : name) {
        if (c == L'.') {
            if (dot || base == 0) return false;
            dot = true;
            continue;
        }
        const bool plain = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
                           (c != 0 && std::wcschr(L"!#$%&'()-@^_`{}~", c) != nullptr);
        if (!plain) return false;
        ++(dot ? extension : base);
    }
    return base >= 1 && base <= 8 && extension <= 3 && (!dot || extension >= 1);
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

// The folder part of a full path, with its separator.
std::wstring folderOf(const std::wstring& full) {
    return full.substr(0, full.size() - lastPart(full).size());
}

// A token for the new file's name, different for every call: settled by
// CREATE_NEW, this only makes clashes unlikely.
std::uint64_t callToken(unsigned attempt) noexcept {
    LARGE_INTEGER ticks{};
    systemCalls.QueryPerformanceCounter(&ticks);
    std::uint64_t x = static_cast<std::uint64_t>(ticks.QuadPart) ^
                      (static_cast<std::uint64_t>(systemCalls.GetCurrentProcessId()) << 32) ^
                      (static_cast<std::uint64_t>(systemCalls.GetCurrentThreadId()) << 48) ^
                      (static_cast<std::uint64_t>(attempt) << 24);
    // splitmix64's finaliser: neighbouring inputs, unrelated names.
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// The original, let go for the rename, opened for update again for the
// rewrite in place: the same native keeps the lock. A holder that shares no
// writing keeps it out (its sharing violation is the answer, as it would
// have been at the call's first open); another file there by then, or none,
// is Cause::changed: the song is as the other program left it.
Status openAgain(File::Native& original, const std::wstring& path, const Held& held) noexcept {
    Status why;
    HANDLE handle = openForUpdate(path, why);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = why.code();
        return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ? why : Status(Cause::changed);
    }
    FileIdentity now;
    if (!identityOf(handle, now) || !(now == held.identity)) {
        systemCalls.CloseHandle(handle);
        return Cause::changed;
    }
    original.handle = handle;
    return {};
}

// The last look before the rename, by a handle that shares nothing: no
// other program holds the file while it is open, and the file it opens is
// still the one the call held, as long and as last written. Closed by the
// caller just before the rename.
Status lastLook(const std::wstring& path, const Held& held, HANDLE& look) noexcept {
    look = systemCalls.CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (look == INVALID_HANDLE_VALUE) return systemError();
    Held there;
    Status asked = identityOf(look, there.identity);
    if (asked) asked = lengthAndWriteOf(look, there);
    if (asked && there == held) return {};
    systemCalls.CloseHandle(look);
    look = INVALID_HANDLE_VALUE;
    return asked ? Status(Cause::changed) : asked;
}

// The rename itself, on the new file's own handle, replacing what the path
// names in one step.
Status renameOver(HANDLE handle, const std::wstring& path) noexcept {
    const std::size_t nameBytes = path.size() * sizeof(wchar_t);
    // Room for the name and its terminator behind the structure, zeroed.
    const std::size_t size = sizeof(FILE_RENAME_INFO) + nameBytes + sizeof(wchar_t);
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size]());
    if (!buffer) return Cause::outOfMemory;
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, path.c_str(), nameBytes);
    return systemCalls.SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(size)) != 0
               ? Status()
               : systemError();
}

// After the rename, with the new file still held (sharing no delete, so
// nobody renames over it meanwhile): the path names it. A look that the
// system refuses cannot tell: the rename was ours, and false would lie.
Status stillAtPath(const std::wstring& path, HANDLE written) noexcept {
    FileIdentity ours;
    FileIdentity atPath;
    if (!identityOf(written, ours)) return {};
    if (const Status looked = identityAt(path, atPath); !looked) {
        const DWORD code = looked.code();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? Status(Cause::changed) : Status();
    }
    return atPath == ours ? Status() : Status(Cause::changed);
}

// The original's 8.3 name given to the new file, where a rename made
// another: only with the privilege to restore files, so at best.
void keepShortName(HANDLE handle, const std::wstring& path, const std::wstring& shortName) noexcept {
    try {
        Status why;
        const std::wstring now = spelledOut(path, true, why);
        if (now.empty() || sameIgnoringCase(lastPart(now), shortName)) return;
        systemCalls.SetFileShortNameW(handle, shortName.c_str());
    } catch (...) {
    }
}

}  // namespace

Replacement::~Replacement() {
    if (native_ == nullptr) return;
    // Not put in place: it goes with its handle, never by its name.
    if (!native_->replaced && native_->file.native_ != nullptr) setDeleteOnClose(native_->file.native_->handle, true);
    native_->file.close();
    delete native_;
}

File& Replacement::file() noexcept { return native_->file; }

bool Replacement::inPlace() const noexcept { return native_->replaced; }

// Nothing comes after the content here, and the steps keep their own
// flushes: batches made durable together are POSIX only.
Status Replacement::finishContent(File&, ReplacementFacts&) noexcept { return {}; }

void Replacement::leaveSyncsToCaller() noexcept {}

// A rename over the original keeps nothing of it but what the new file has
// already: asked here, before any of the copy, so that a file whose
// security or streams a rename would lose is rewritten in place.
Status Replacement::takeAttributesOf(File& original, ReplacementFacts& facts) noexcept {
    Native& n = *native_;
    try {
        // The descriptor the new file took from the folder must be the
        // original's: a file given its own (by a program, by a move from
        // another folder) keeps it only in place.
        bool same = false;
        if (const Status asked = sameSecurity(original.native_->handle, n.file.native_->handle, same); !asked) {
            if (asked.code() != ERROR_NOT_SUPPORTED) return asked;
        }
        bool streams = false;
        if (const Status asked = hasNamedStreams(original.native_->handle, n.path, streams); !asked) return asked;
        facts.attributesCarried = same && !streams;
        // The name as the folder spells it, case and all, which the rename
        // gives the new file; where the volume keeps an 8.3 name apart from
        // it, the rename makes that anew.
        // The lock asked the handle for it already; the folder is asked
        // only where that answer names another name (an 8.3 alias given,
        // or none given back).
        Status why;
        std::wstring name = original.native_->spelledName;
        if (name.empty() || !sameIgnoringCase(name, lastPart(n.path))) {
            const std::wstring spelled = spelledOut(n.path, false, why);
            if (spelled.empty()) return why;
            name = lastPart(spelled);
        }
        std::wstring alias = name;
        if (!isItsOwnShortName(name)) {
            alias = spelledOut(n.path, true, why);
            if (alias.empty()) return why;
        }
        facts.shortNameOfItsOwn = !sameIgnoringCase(lastPart(alias), name);
        if (facts.shortNameOfItsOwn) n.shortName = lastPart(alias);
        n.path = folderOf(n.path) + name;
        return {};
    } catch (...) {
        return Cause::outOfMemory;
    }
}

Status Replacement::replaceByExchange(File&, ReplacementFacts& facts) noexcept {
    facts.exchangeAvailable = false;
    return errorCode(ERROR_NOT_SUPPORTED);
}

// Windows replaces no file that is open, ours included: the original is let
// go for the rename (the lock stays), and opened again, for the rewrite in
// place, if the rename cannot be made.
Status Replacement::replaceByRename(File& original, ReplacementFacts& facts) noexcept {
    Native& n = *native_;
    HANDLE handle = n.file.native_->handle;
    File::Native& held = *original.native_;
    if (const Status synced = n.file.sync(); !synced) return synced;
    // The original's attributes and creation time: a rename keeps the new
    // file's own, and its mark as hidden must not stay.
    FILE_BASIC_INFO basic{};
    if (systemCalls.GetFileInformationByHandleEx(held.handle, FileBasicInfo, &basic, sizeof basic) == 0) {
        return systemError();
    }
    basic.LastAccessTime.QuadPart = 0;  // 0: left as they are
    basic.LastWriteTime.QuadPart = 0;
    basic.ChangeTime.QuadPart = 0;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (systemCalls.SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) == 0) return systemError();
    Held read;
    if (const Status asked = original.identity(read.identity); !asked) return asked;
    if (const Status asked = lengthAndWriteOf(held.handle, read); !asked) return asked;
    if (deletePending(held.handle)) return Cause::changed;

    const Status closed = systemCalls.CloseHandle(held.handle) != 0 ? Status() : systemError();
    held.handle = INVALID_HANDLE_VALUE;
    if (!closed) return closed;
    // From here to the rename, another program may save over the song: the
    // look catches what it did before the look, and nothing but the rename
    // comes after it. A holder that opens it meanwhile (an indexer, our own
    // next call meeting the lock) is waited out.
    Status why;
    int attempt = 0;
    for (;;) {
        HANDLE look = INVALID_HANDLE_VALUE;
        why = lastLook(n.path, read, look);
        if (why) {
            if (const Status kept = setDeleteOnClose(handle, false); !kept) {
                systemCalls.CloseHandle(look);
                why = kept;
                break;
            }
            systemCalls.CloseHandle(look);
            why = renameOver(handle, n.path);
            if (why) break;
            setDeleteOnClose(handle, true);
        }
        if (why == Status(Cause::changed)) break;
        ::SetLastError(why.code());
        if (!waitOutSharing(attempt)) break;
    }
    if (!why) {
        const DWORD code = why.code();
        if (why == Status(Cause::changed) || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            return Cause::changed;
        }
        // Another program holds it, past the waits: the look, which shares
        // nothing, is refused, and so is a rename over a file that is open
        // (ERROR_ACCESS_DENIED, whatever the holder shares).
        if (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED) {
            facts.heldByOthers = true;
            facts.renameOverHeld = false;
        }
        if (const Status again = openAgain(held, n.path, read); !again) return again;
        return why;
    }
    n.replaced = true;
    // The old file is gone, and the new one is held without write sharing
    // until it is closed: the lock has nothing left to keep out. Let go at
    // once, since the old file's id is free now and a new file elsewhere
    // may get it, and with it the lock's name.
    releaseLock(held);
    if (facts.shortNameOfItsOwn) keepShortName(handle, n.path, n.shortName);
    // A folder cannot be synced on Windows; the new file's handle is
    // flushed once more so that the system writes what it keeps of the
    // rename (metadata and log) before true.
    if (const Status synced = n.file.sync(); !synced) return synced;
    const Status there = stillAtPath(n.path, handle);
    if (const Status closedNew = n.file.close(); !closedNew) return closedNew;
    return there;
}

std::unique_ptr<Replacement> createReplacementBeside(const char* path, Status& why) noexcept {
    const WideBuffer wide = widenUtf8(path, why);
    if (!wide) return nullptr;
    try {
        const std::wstring full = fullPath(wide.get());
        // A holder of the file that does not share delete would refuse the
        // replacement at the end: asked now, before any of the copy, once
        // (a holder met here only sends the rewrite in place).
        HANDLE shares = systemCalls.CreateFileW(full.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                                nullptr);
        if (shares == INVALID_HANDLE_VALUE) {
            why = systemError();
            const DWORD code = why.code();
            // Nothing at the path: renamed away or deleted since it was opened.
            if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) why = Cause::changed;
            return nullptr;
        }
        systemCalls.CloseHandle(shares);
        const std::wstring folder = folderOf(full);
        const std::wstring name = lastPart(full);
        std::wstring hidden;
        HANDLE handle = INVALID_HANDLE_VALUE;
        // Held from here to the rename: no delete sharing, and backup
        // semantics for the short name it may be given after it.
        for (unsigned attempt = 0; attempt < 8 && handle == INVALID_HANDLE_VALUE; ++attempt) {
            hidden = folder + replacementName(std::wstring_view(name), callToken(attempt));
            handle = systemCalls.CreateFileW(hidden.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS,
                                             nullptr);
            if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
        }
        if (handle == INVALID_HANDLE_VALUE) {
            why = systemError();
            return nullptr;
        }
        // Marked for deletion at once: a kill before the mark leaves an
        // empty file that the next call takes away, so nothing else comes
        // between (the hidden mark, which Wine keeps in an extended
        // attribute, only after it).
        Status marked = setDeleteOnClose(handle, true);
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = FILE_ATTRIBUTE_HIDDEN;
        if (marked && systemCalls.SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) == 0) {
            marked = systemError();
        }
        if (!marked) {
            // Removed by its name while still held: no other call can own it.
            systemCalls.DeleteFileW(hidden.c_str());
            systemCalls.CloseHandle(handle);
            why = marked;
            return nullptr;
        }
        auto* open = new (std::nothrow) File::Native{handle, nullptr, {}, false, {}};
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

// A live call holds its new file open without delete sharing until the
// rename, so a delete refused for sharing (or, while its delete-on-close
// mark stands, for access) is one that is not a leftover.
Status removeLeftoverReplacement(const char* path) noexcept {
    Status why;
    const WideBuffer wide = widenUtf8(path, why);
    if (!wide) return why.code() == ERROR_NOT_ENOUGH_MEMORY ? why : Status();
    try {
        const std::wstring full = fullPath(wide.get());
        const std::wstring folder = folderOf(full);
        const std::wstring name = lastPart(full);
        WIN32_FIND_DATAW found{};
        HANDLE find = systemCalls.FindFirstFileW((folder + L"." + name + L".zaver-*.new").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return {};
        const auto sameName = [](std::wstring_view a, std::wstring_view b) {
            return sameIgnoringCase(std::wstring(a), std::wstring(b));
        };
        do {
            if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
            if (!isReplacementName(std::wstring_view(found.cFileName), std::wstring_view(name), sameName)) continue;
            systemCalls.DeleteFileW((folder + found.cFileName).c_str());
        } while (systemCalls.FindNextFileW(find, &found) != 0);
        systemCalls.FindClose(find);
        return {};
    } catch (...) {
        return Cause::outOfMemory;
    }
}

Status replacementFacts(File& file, const char* path, ReplacementFacts& facts) noexcept {
    if (const Status counted = file.linkCount(facts.links); !counted) return counted;
    if (const Status asked = isSymbolicLink(path, facts.symbolicLink); !asked) return asked;
    facts.renameOverHeld = false;
    return {};
}

}  // namespace zaver
