#include "heap.h"

#include <cstdlib>  // defines __GLIBC__ where it is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mp3cover {

void keepFreedBlocksForReuse() noexcept {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    // Blocks up to the largest size the C library allows (32 MiB in a 64-bit
    // process) come from the heap, not from mappings of their own, and the
    // heap's top is not trimmed after each.
    int largest = 256 << 20;
    while (largest > (1 << 20) && mallopt(M_MMAP_THRESHOLD, largest) == 0) largest /= 2;
    mallopt(M_TRIM_THRESHOLD, 4 * largest);
#endif
}

void giveFreedBlocksBack() noexcept {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    // The C library's own defaults, held fixed: with the threshold it lets
    // grow after each freed mapping a batch peaked at 9.5 MiB, with these at
    // 8.3 MiB, and no slower.
    constexpr int kDefault = 128 << 10;
    mallopt(M_MMAP_THRESHOLD, kDefault);
    mallopt(M_TRIM_THRESHOLD, kDefault);
    malloc_trim(0);
#endif
}

}  // namespace mp3cover
