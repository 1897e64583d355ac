// Replaces the global operator new and delete of the test program (every
// form, so that no other definition is paired with these).

#include "tests/gather/FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Size in bytes from which every allocation fails; 0 turns failing off. Relaxed ordering is enough
// because only the value itself is read.
std::atomic<std::size_t> g_failFrom{0};

void* Allocate(std::size_t size, std::size_t alignment) {
    const std::size_t limit = g_failFrom.load(std::memory_order_relaxed);
    // Requests at or above the limit fail: with a limit of 4096, a 4096-byte request fails and a
    // 4095-byte one succeeds.
    if (limit != 0 && size >= limit)
        return nullptr;
    // malloc(0) may return null, which would look like a failure here, so at least one byte is
    // requested.
    if (size == 0)
        size = 1;
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at alignment 64 becomes (100+63)/64*64 = 128.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    if (void* p = Allocate(size, alignment))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void FailAllocationsFrom(std::size_t bytes) { g_failFrom.store(bytes, std::memory_order_relaxed); }

void* operator new(std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
    return AllocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return AllocateOrThrow(size, static_cast<std::size_t>(a));
}
// The nothrow forms return the null from Allocate instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(a));
}

// Every delete form calls free, which releases both malloc and aligned_alloc memory; the size and
// alignment arguments are not needed.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
