// How an operation ended, in the platform's own terms: success, or the code
// of the system call that failed (an errno value on POSIX, a Win32 error
// code on Windows), taken where it failed and carried up unchanged. The
// library's one vocabulary for failure: only the export turns it into what
// a host reads.
#pragma once

#include <cstdint>

namespace zaver {

// Causes the library decides itself, with no system call that failed. Each
// platform gives each its own code (platform_posix.cpp, platform_win32.cpp).
enum class Cause {
    invalidArgument,  // a null or empty path, a mode or an offset out of range
    outOfMemory,
    tooLarge,         // more than a tag's size field can hold
    endedEarly,       // a file ended before the bytes it was to hold
    changed,          // a file changed while it was read: try again
};

class Status {
public:
    constexpr Status() noexcept = default;  // success
    // The platform's code for `cause`.
    Status(Cause cause) noexcept;
    // The platform's own code; 0 is success on both.
    static constexpr Status fromCode(std::uint32_t code) noexcept {
        Status status;
        status.code_ = code;
        return status;
    }

    constexpr bool ok() const noexcept { return code_ == 0; }
    constexpr explicit operator bool() const noexcept { return ok(); }
    constexpr std::uint32_t code() const noexcept { return code_; }
    friend constexpr bool operator==(Status, Status) noexcept = default;

private:
    std::uint32_t code_ = 0;
};

}  // namespace zaver
