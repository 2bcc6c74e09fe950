// Global allocation that a test can make fail, for seeing what an interface does when memory runs out.
// Only executables that list failing_allocation.cpp among their sources get it: it replaces operator new.
#pragma once

#include <cstddef>

namespace testsupport {

// While one lives, operator new refuses requests with std::bad_alloc: every one of at least some size, every
// one within a range of sizes, every one after a number it lets through, or just the one after them.
class FailingAllocations {
public:
    static FailingAllocations of_at_least(std::size_t bytes) {
        return FailingAllocations(bytes, k_unlimited, k_unlimited);
    }
    static FailingAllocations of_between(std::size_t min_bytes, std::size_t max_bytes) {
        return FailingAllocations(min_bytes, max_bytes, k_unlimited);
    }
    static FailingAllocations after(std::size_t allowed) {
        return FailingAllocations(k_unlimited, k_unlimited, allowed);
    }
    static FailingAllocations just_after(std::size_t allowed) {
        return FailingAllocations(k_unlimited, k_unlimited, allowed, true);
    }
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    // The requests refused so far: a test that expects a failure can see one was forced.
    std::size_t refused() const;

private:
    static constexpr std::size_t k_unlimited = ~std::size_t{0};
    // k_unlimited: no such bound. `once`: the refusal after `allowed` is the only one.
    FailingAllocations(std::size_t min_bytes, std::size_t max_bytes, std::size_t allowed, bool once = false);
};

}  // namespace testsupport
