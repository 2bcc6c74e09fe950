// A replacement operator new that refuses requests while a FailingAllocations lives.
#include "support/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t k_off = ~std::size_t{0};
std::atomic<std::size_t> g_min_bytes{k_off}, g_max_bytes{k_off};  // sizes refused, both ends included
std::atomic<std::size_t> g_allowed{k_off};  // requests still let through
std::atomic<bool> g_once{false};
std::atomic<std::size_t> g_refused{0};

bool refuse(std::size_t size) {
    if (size >= g_min_bytes.load(std::memory_order_relaxed) && size <= g_max_bytes.load(std::memory_order_relaxed))
        return true;
    std::size_t allowed = g_allowed.load(std::memory_order_relaxed);
    while (allowed != k_off) {
        if (allowed == 0 && !g_once.load(std::memory_order_relaxed)) return true;
        // The one refusal of `once` stops all that follow.
        const std::size_t next = allowed == 0 ? k_off : allowed - 1;
        if (g_allowed.compare_exchange_weak(allowed, next, std::memory_order_relaxed)) return allowed == 0;
    }
    return false;
}

void* allocate(std::size_t size) {
    if (refuse(size)) {
        g_refused.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    // A zero-byte request must still give a unique pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* try_allocate(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// Every form but the over-aligned ones, so that each pairs malloc with free: a sanitizer's own forms
// would otherwise see memory they did not hand out. The aligned forms stay the library's (or the
// sanitizer's), paired among themselves, and are never refused.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return try_allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return try_allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace testsupport {

FailingAllocations::FailingAllocations(std::size_t min_bytes, std::size_t max_bytes, std::size_t allowed, bool once) {
    g_refused = 0;
    g_once = once;
    g_allowed = allowed;
    g_max_bytes = max_bytes;
    g_min_bytes = min_bytes;
}

FailingAllocations::~FailingAllocations() {
    g_min_bytes = k_off;
    g_max_bytes = k_off;
    g_once = false;
    g_allowed = k_off;
}

std::size_t FailingAllocations::refused() const { return g_refused.load(); }

}  // namespace testsupport
