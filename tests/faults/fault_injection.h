// Faults injected into the shipped library's own calls into the system, the
// same way on every platform, so that one table of cases runs against the
// Linux library and each Windows DLL. On Linux the fault shim stands in
// front of the C library for the library's calls (fault_shim.h); on Windows
// the library's import address table is patched (import_table_win32.h), so
// the DLL under test is the very file that ships. Codes are the platform's
// (errno values, Win32 errors).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zaver::faults {

// The kinds of call a case makes fail, each counted apart.
enum class Family {
    open,        // opening any file: the MP3, the picture, the temporary file
    read,
    write,       // from the library's own buffer
    kernelCopy,  // a copy inside the system (copy_file_range; on Windows a write from a view of the source)
    reserve,     // room claimed for a longer file
    truncate,    // a file cut to its length
    allocation,  // memory from the heap
    sync,        // a file (or its folder) made durable
    rename,      // the new file put in the MP3's place
    attribute,   // the MP3's owner, mode, extended attributes or flags given to the new file
};
inline constexpr Family kEveryFamily[] = {Family::open,     Family::read,       Family::write, Family::kernelCopy,
                                          Family::reserve,  Family::truncate,   Family::allocation,
                                          Family::sync,     Family::rename,     Family::attribute};
std::string familyName(Family family);
// Whether the platform's library has such a step to fail: Windows gives the
// new file its attributes in the replacement itself, and its replacement
// step is not yet one the stand-ins see.
bool platformHas(Family family);

// How the armed call fails: at once; after half its work, the next call
// failing (reads, writes, copies); or after half its work itself (writes and
// copies, as network file systems can), or after all of it (a reserve that
// lengthened the file before it failed).
enum class Way { whole, half, torn };
bool canFail(Family family, Way way);

// The code a case gives a failing call of `family`, as the host reads it
// after the call.
std::uint32_t injectedCode(Family family);

// The `nth` call of `family` from now on fails (1: the next one).
void armFault(Family family, long nth, Way way);
// Calls of `family` since the last reset, and whether the armed one came.
long faultCalls(Family family);
bool faultFired(Family family);
// Clears every armed fault, action and counter.
void resetFaults();

// What another program does between two steps of a call: `action` runs
// once, on the calling thread, just before the `nth` open of `path` (the
// UTF-8 path the call was given) from now on.
void beforeOpen(const std::string& path, long nth, std::function<void()> action);

#ifdef _WIN32
// Every call of the DLL's that the stand-ins see and that succeeds leaves
// ERROR_ALREADY_EXISTS as the last error, as some Win32 calls do after a
// success (Wine's mostly leave ERROR_SUCCESS): what the host reads after
// true must be the DLL's own ERROR_SUCCESS. Undone by resetFaults.
void successesLeaveAStaleLastError();
#endif

// The export's answer and the code the host reads right after it (errno,
// GetLastError()), set to a value the library never gives before the call.
struct Answer {
    bool result = false;
    std::uint32_t code = 0;
};
Answer callTheExport(const std::string& mp3, const std::string& picture);
inline constexpr std::uint32_t kUntouchedCode = 0x2000'1234;

}  // namespace zaver::faults
