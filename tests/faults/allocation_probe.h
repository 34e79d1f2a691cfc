// Records the largest single allocation made through operator new since the
// last reset, and makes chosen allocations fail. Linked into a test, it
// replaces the global operator new for the whole process, the library under
// test included.
#pragma once

#include <cstddef>

namespace zaver::faults {

void resetLargestAllocation() noexcept;
std::size_t largestAllocation() noexcept;

// The `nth` allocation from now on fails (1: the next one); 0 lets every one
// succeed. Either way the count starts again.
void failNthAllocation(std::size_t nth) noexcept;
// Allocations made since the last failNthAllocation.
std::size_t allocationsSinceArmed() noexcept;
// Every allocation of at least `bytes` fails; 0 lets them succeed.
void failAllocationsFrom(std::size_t bytes) noexcept;

}  // namespace zaver::faults
