#include "allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace zaver::faults {
namespace {

std::atomic<std::size_t> largest{0};
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> failingAllocation{0};
std::atomic<std::size_t> failingSize{0};

// Notes the allocation; false when it is to fail.
bool note(std::size_t size) noexcept {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    const std::size_t number = allocations.fetch_add(1) + 1;
    const std::size_t limit = failingSize.load();
    return number != failingAllocation.load() && (limit == 0 || size < limit);
}

void* allocate(std::size_t size) noexcept {
    if (!note(size)) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    if (!note(size)) return nullptr;
    const auto align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size + align - 1) / align * align;
    return std::aligned_alloc(align, rounded == 0 ? align : rounded);
}

}  // namespace

void resetLargestAllocation() noexcept { largest.store(0); }
std::size_t largestAllocation() noexcept { return largest.load(); }

void failNthAllocation(std::size_t nth) noexcept {
    failingAllocation.store(0);
    allocations.store(0);
    failingAllocation.store(nth);
}
std::size_t allocationsSinceArmed() noexcept { return allocations.load(); }
void failAllocationsFrom(std::size_t bytes) noexcept { failingSize.store(bytes); }

}  // namespace zaver::faults

using zaver::faults::allocate;
using zaver::faults::allocateAligned;

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = allocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* p = allocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
