// Sharing violations waited out: an antivirus or an indexer opens a file
// that was just written for a few milliseconds, and a step refused for that
// is tried again a few times over a bounded time, as Windows programs that
// save safely do. Windows only.
#pragma once

#include <cstdint>

namespace zaver::win32 {

// Eight waits of 25, 50, ... 200 ms: at most 900 ms in all (docs/windows.md).
inline constexpr int kSharingRetries = 8;
inline constexpr std::uint32_t kFirstWaitMs = 25;

// After a step failed: when the thread's last error is a sharing or lock
// violation and `attempt` (counted from 0) has waits left, sleeps (through
// the system-call table), counts the attempt and says to try again, with
// the last error as it was.
bool waitOutSharing(int& attempt) noexcept;

}  // namespace zaver::win32
