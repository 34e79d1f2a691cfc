// The fault injection of fault_injection.h on Windows: the DLL's import
// address table gets a stand-in for each call a case can make fail, which
// counts the call and fails it when its turn comes, and otherwise calls on.
// Only the DLL's own calls meet them: the test's go through its own table.
#include "fault_injection.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "ZaVerEr3EzoRavad.h"
#include "import_table_win32.h"

namespace zaver::faults {
namespace {

// Relies on `attribute` being the last enumerator: a family added after it would index past the
// end of `families`.
constexpr int kFamilies = static_cast<int>(Family::attribute) + 1;

struct FamilyState {
    // Counts from the last reset, not from the last arming; armFault adds to it to find the
    // failing number.
    std::atomic<long> calls{0};
    std::atomic<long> failAt{0};  // the call number that fails, 0 for none
    std::atomic<Way> way{Way::whole};
    // Set once a call has truly failed, not when a half call has only done part of its work.
    std::atomic<bool> fired{false};
};

FamilyState families[kFamilies];
std::atomic<bool> staleAfterSuccess{false};

// A call that succeeded, with the last error as the case wants it after one.
template <typename Result>
Result succeeded(Result result) {
    // Callers must have checked that the result is a success, or the failure's own code would be
    // overwritten.
    if (staleAfterSuccess.load()) SetLastError(ERROR_ALREADY_EXISTS);
    return result;
}

FamilyState& state(Family family) { return families[static_cast<int>(family)]; }

// Pass: the call goes ahead. Otherwise the armed call's way, with the code
// already set as its last error: a half call does half its work and arms
// the next call to fail.
enum class Outcome { pass, fail, half, torn };

Outcome decide(Family family) {
    FamilyState& s = state(family);
    // fetch_add gives the old value, so the first call is number 1 and a failAt of 0 matches no
    // call.
    const long call = s.calls.fetch_add(1) + 1;
    if (s.failAt.load() != call) return Outcome::pass;
    SetLastError(injectedCode(family));
    switch (s.way.load()) {
        case Way::half:
            // The half call has not failed yet, so `fired` stays false. Armed at 3 with Way::half,
            // call 3 does half its work, and call 4 finds Way::whole, fails and sets `fired`.
            s.way.store(Way::whole);
            s.failAt.store(call + 1);
            return Outcome::half;
        case Way::torn:
            s.fired.store(true);
            return Outcome::torn;
        case Way::whole: break;
    }
    s.fired.store(true);
    return Outcome::fail;
}

// Views of files the DLL has mapped: a write from one is its copy inside
// the system.
std::mutex viewsMutex;
struct View {
    const BYTE* start;
    SIZE_T length;
};
std::vector<View> views;

// Tells a copy from a mapped file apart from an ordinary write by the address of its source. The
// end of a view is exclusive.
bool inView(LPCVOID buffer) {
    const auto* at = static_cast<const BYTE*>(buffer);
    std::lock_guard<std::mutex> lock(viewsMutex);
    for (const View& view : views) {
        if (at >= view.start && at < view.start + view.length) return true;
    }
    return false;
}

// Guards the target, both counters and the action below.
std::mutex openMutex;
std::wstring openTarget;
long openNth = 0;
long opensOfTarget = 0;
std::function<void()> openAction;

// Brings two spellings of one path to the same form: the four-character long-path prefix goes, the
// path is made absolute and the letters become lower case. A path too long for the buffer stays as
// it was, apart from its case.
std::wstring comparable(const wchar_t* name) {
    std::wstring path(name);
    if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
    wchar_t full[4096];
    const DWORD length = GetFullPathNameW(path.c_str(), 4096, full, nullptr);
    if (length > 0 && length < 4096) path.assign(full, length);
    for (wchar_t& c : path) c = static_cast<wchar_t>(towlower(c));
    return path;
}

void interfereBeforeOpen(const wchar_t* name) {
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(openMutex);
        // The order of the tests matters: only an open of the target raises the counter. With
        // openNth 2, the first open of the target returns here and the second goes on to the
        // action.
        if (!openAction || comparable(name) != openTarget || ++opensOfTarget != openNth) return;
        action = std::move(openAction);
        // A moved-from std::function may still hold something, so it is emptied explicitly to make
        // the action run once.
        openAction = nullptr;
    }
    // The lock is released by now, so the action may open files through the DLL or call beforeOpen
    // itself. The last error is put back so that the action leaves no trace in it.
    const DWORD error = GetLastError();
    action();
    SetLastError(error);
}

// The system's own functions, as the DLL's table held them.
struct Real {
    decltype(&CreateFileW) createFile;
    decltype(&ReadFile) readFile;
    decltype(&WriteFile) writeFile;
    decltype(&SetEndOfFile) setEndOfFile;
    decltype(&FlushFileBuffers) flushFileBuffers;
    decltype(&MapViewOfFile) mapViewOfFile;
    decltype(&UnmapViewOfFile) unmapViewOfFile;
    void* (*malloc)(std::size_t);
    void* (*calloc)(std::size_t, std::size_t);
    void* (*realloc)(void*, std::size_t);
} real;

HANDLE WINAPI createFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                         DWORD flags, HANDLE model) {
    // Runs before the open is counted, so opens the action makes through the DLL get lower call
    // numbers than this one.
    interfereBeforeOpen(name);
    // An open cannot be done by halves, so every outcome but pass is a failure.
    if (decide(Family::open) != Outcome::pass) return INVALID_HANDLE_VALUE;
    const HANDLE handle = real.createFile(name, access, share, security, disposition, flags, model);
    return handle != INVALID_HANDLE_VALUE ? succeeded(handle) : handle;
}

BOOL WINAPI readFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD got, LPOVERLAPPED overlapped) {
    const Outcome outcome = decide(Family::read);
    if (outcome == Outcome::pass) {
        const BOOL done = real.readFile(handle, buffer, count, got, overlapped);
        return done != 0 ? succeeded(done) : done;
    }
    // A read of 10 bytes becomes one of 5, and the next read fails. A count of 0 or 1 cannot be
    // halved, so it fails here, and `fired` must be set because decide did not do so for a half.
    if (outcome == Outcome::half && count >= 2) return real.readFile(handle, buffer, count / 2, got, overlapped);
    state(Family::read).fired.store(true);
    return FALSE;
}

BOOL WINAPI writeFile(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
    // The family is chosen before counting, so a write from a view never uses up a number of the
    // write family.
    const Family family = inView(buffer) ? Family::kernelCopy : Family::write;
    const Outcome outcome = decide(family);
    if (outcome == Outcome::pass) {
        const BOOL done = real.writeFile(handle, buffer, count, written, overlapped);
        return done != 0 ? succeeded(done) : done;
    }
    if (outcome == Outcome::half && count >= 2) return real.writeFile(handle, buffer, count / 2, written, overlapped);
    if (outcome == Outcome::torn && count >= 2) {
        // The real write may change the last error, so the armed code is saved and put back. The
        // first half of the bytes is in the file although the caller is told FALSE.
        const DWORD error = GetLastError();
        real.writeFile(handle, buffer, count / 2, written, overlapped);
        SetLastError(error);
    }
    state(family).fired.store(true);
    return FALSE;
}

// Lengthening the file claims its room; anything else cuts it.
BOOL WINAPI setEndOfFile(HANDLE handle) {
    LARGE_INTEGER position{};
    LARGE_INTEGER size{};
    // With the file pointer at 500 and a size of 300 the call is a reserve; at 300 or below it is
    // a truncate. If either query fails, it counts as a truncate.
    const bool lengthens = SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT) != 0 &&
                           GetFileSizeEx(handle, &size) != 0 && position.QuadPart > size.QuadPart;
    const Outcome outcome = decide(lengthens ? Family::reserve : Family::truncate);
    if (outcome == Outcome::pass) {
        const BOOL done = real.setEndOfFile(handle);
        return done != 0 ? succeeded(done) : done;
    }
    if (outcome == Outcome::torn) {
        const DWORD error = GetLastError();
        // A torn call sets the full new length here, not half of it, and still reports failure.
        real.setEndOfFile(handle);
        SetLastError(error);
    }
    return FALSE;
}

BOOL WINAPI flushFileBuffers(HANDLE handle) {
    if (decide(Family::sync) != Outcome::pass) return FALSE;
    const BOOL done = real.flushFileBuffers(handle);
    return done != 0 ? succeeded(done) : done;
}

LPVOID WINAPI mapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T count) {
    // The mapping itself is never made to fail; it is only recorded, so that writeFile can
    // recognise its addresses.
    LPVOID view = real.mapViewOfFile(mapping, access, offsetHigh, offsetLow, count);
    if (view != nullptr) {
        std::lock_guard<std::mutex> lock(viewsMutex);
        views.push_back({static_cast<const BYTE*>(view), count});
    }
    return view;
}

BOOL WINAPI unmapViewOfFile(LPCVOID view) {
    {
        std::lock_guard<std::mutex> lock(viewsMutex);
        // Removed before the unmapping: afterwards the system may give the same address to a new
        // view on another thread, and that view's entry would be erased instead.
        std::erase_if(views, [view](const View& v) { return v.start == view; });
    }
    return real.unmapViewOfFile(view);
}

void* allocate(std::size_t size) {
    if (decide(Family::allocation) != Outcome::pass) {
        // C callers look at errno, while decide has set only the last error.
        errno = ENOMEM;
        return nullptr;
    }
    return real.malloc(size);
}

void* allocateZeroed(std::size_t count, std::size_t size) {
    if (decide(Family::allocation) != Outcome::pass) {
        errno = ENOMEM;
        return nullptr;
    }
    return real.calloc(count, size);
}

void* reallocate(void* block, std::size_t size) {
    if (decide(Family::allocation) != Outcome::pass) {
        errno = ENOMEM;
        // The old block is left as it was and still belongs to the caller, as after a real realloc
        // that fails.
        return nullptr;
    }
    return real.realloc(block, size);
}

template <typename Function>
void install(HMODULE module, const char* dll, const char* name, Function replacement, Function& saved) {
    void* previous = replaceImport(module, dll, name, reinterpret_cast<void*>(replacement));
    if (previous == nullptr) std::abort();  // the DLL does not import it: the suite would test nothing
    saved = reinterpret_cast<Function>(previous);
}

void installOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // This only finds a DLL that is already loaded; it does not load it.
        HMODULE dll = GetModuleHandleW(L"ZaVerEr3EzoRavad.dll");
        if (dll == nullptr) std::abort();
        install(dll, "kernel32.dll", "CreateFileW", &createFile, real.createFile);
        install(dll, "kernel32.dll", "ReadFile", &readFile, real.readFile);
        install(dll, "kernel32.dll", "WriteFile", &writeFile, real.writeFile);
        install(dll, "kernel32.dll", "SetEndOfFile", &setEndOfFile, real.setEndOfFile);
        install(dll, "kernel32.dll", "FlushFileBuffers", &flushFileBuffers, real.flushFileBuffers);
        install(dll, "kernel32.dll", "MapViewOfFile", &mapViewOfFile, real.mapViewOfFile);
        install(dll, "kernel32.dll", "UnmapViewOfFile", &unmapViewOfFile, real.unmapViewOfFile);
        install(dll, "msvcrt.dll", "malloc", &allocate, real.malloc);
        install(dll, "msvcrt.dll", "calloc", &allocateZeroed, real.calloc);
        install(dll, "msvcrt.dll", "realloc", &reallocate, real.realloc);
    });
}

}  // namespace

std::uint32_t injectedCode(Family family) {
    switch (family) {
        case Family::open: return ERROR_ACCESS_DENIED;
        case Family::reserve: return ERROR_DISK_FULL;
        case Family::allocation: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_IO_DEVICE;
    }
}

void armFault(Family family, long nth, Way way) {
    installOnce();
    FamilyState& s = state(family);
    s.fired.store(false);
    s.way.store(way);
    // Counted on from the calls already made: after 5 calls, an nth of 2 makes call 7 fail. Stored
    // last, so that a call on another thread does not meet the new number with the old way.
    s.failAt.store(s.calls.load() + nth);
}

long faultCalls(Family family) { return state(family).calls.load(); }
bool faultFired(Family family) { return state(family).fired.load(); }

void successesLeaveAStaleLastError() {
    installOnce();
    staleAfterSuccess.store(true);
}

void resetFaults() {
    // Installed here too, so that calls are counted after a reset even when no fault is armed.
    installOnce();
    staleAfterSuccess.store(false);
    for (FamilyState& s : families) {
        s.failAt.store(0);
        s.calls.store(0);
        s.fired.store(false);
        s.way.store(Way::whole);
    }
    std::lock_guard<std::mutex> lock(openMutex);
    openAction = nullptr;
}

void beforeOpen(const std::string& path, long nth, std::function<void()> action) {
    installOnce();
    std::lock_guard<std::mutex> lock(openMutex);
    // Put through the same function as the names the DLL opens, so that the two can be compared as
    // strings.
    openTarget = comparable(std::filesystem::u8path(path).wstring().c_str());
    openNth = nth;
    // Earlier opens of the path do not count towards `nth`.
    opensOfTarget = 0;
    openAction = std::move(action);
}

Answer callTheExport(const std::string& mp3, const std::string& picture) {
    // Set right before the call, so that a code the DLL never touched can be recognised.
    SetLastError(kUntouchedCode);
    const bool result = setMp3CoverArt(mp3.c_str(), picture.c_str());
    return {result, static_cast<std::uint32_t>(GetLastError())};
}

}  // namespace zaver::faults
