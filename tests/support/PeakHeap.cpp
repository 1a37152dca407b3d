/*
 * Measures how far the heap grows through sanitizer allocator hooks. CountMalloc adds each block's
 * size to a shared level and raises peak. CountFree subtracts the size the allocator reports for
 * the block. The counting flag gates both: the constructor sets it after zeroing the totals, and
 * the destructor clears it. Without a sanitizer no hooks exist, so Peak stays 0.
 */
#include "tests/support/PeakHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARVO_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARVO_SANITIZER_HEAP 1
#endif
#endif

#ifdef TARVO_SANITIZER_HEAP
// g++ 12 ships the runtime's allocator calls without their header.
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif
#endif

namespace tarvo::test {

namespace {

std::atomic<bool> counting{false};
std::atomic<int64_t> level{0};
std::atomic<int64_t> peak{0};

[[maybe_unused]] void CountMalloc(const volatile void*, size_t size) {
    if (!counting.load(std::memory_order_relaxed))
        return;
    // fetch_add returns the old level, so adding size gives the level after this block: level 100
    // and size 50 give 150.
    const int64_t now = level.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t highest = peak.load();
    // On failure compare_exchange_weak reloads highest, so the loop ends once peak is at least
    // now, even when threads race.
    while (now > highest && !peak.compare_exchange_weak(highest, now)) {
    }
}

#ifdef TARVO_SANITIZER_HEAP
void CountFree(const volatile void* p) {
    if (counting.load(std::memory_order_relaxed) && p)
        level.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)));
}
#endif

}  // namespace

bool PeakHeap::Measurable() {
#ifdef TARVO_SANITIZER_HEAP
    return true;
#else
    return false;
#endif
}

PeakHeap::PeakHeap() {
#ifdef TARVO_SANITIZER_HEAP
    // Hooks cannot be taken out again: installed once, then switched on and off.
    static std::once_flag installed;
    std::call_once(installed, [] { __sanitizer_install_malloc_and_free_hooks(CountMalloc, CountFree); });
#endif
    EXPECT_FALSE(counting.load()) << "one PeakHeap at a time";
    // These are zeroed before counting is switched on, so no hook adds to the previous object's
    // totals.
    level = 0;
    peak = 0;
    counting = true;
}

PeakHeap::~PeakHeap() {
    counting = false;
}

int64_t PeakHeap::Peak() const {
    return peak.load();
}

}  // namespace tarvo::test
