// What an errno means to the POSIX layer, written once (errors_posix.cpp):
// how the tool words it, whether the system refused a step that may be done
// another way, whether the step simply does not exist here. And the one
// place that retries a call a signal interrupted.
#pragma once

#include <cerrno>
#include <cstdint>

#include "status.h"

namespace zaver::posix {

// The error of the system call that just failed; a call that failed without
// saying why still fails.
inline Status systemError() noexcept {
    return Status::fromCode(errno > 0 ? static_cast<std::uint32_t>(errno) : EIO);
}
inline Status errorCode(int error) noexcept { return Status::fromCode(static_cast<std::uint32_t>(error)); }

// The step does not exist on this file system or kernel (not an error of
// the medium): the caller does without it or goes another way.
bool unsupported(int error) noexcept;

// Calls `call` until a signal no longer interrupts it; its own result.
template <typename Call>
auto retryInterrupted(Call call) noexcept -> decltype(call()) {
    decltype(call()) rc;
    do {
        rc = call();
    } while (rc < 0 && errno == EINTR);
    return rc;
}

}  // namespace zaver::posix
