#pragma once
// The most the heap held, from the moment a PeakHeap is made, above what it held at that moment.

#include <cstdint>

namespace tarvo::test {

// Counted from the blocks a sanitizer's allocator reports, for as long as the object lives, one at a time in a
// process; builds without a sanitizer have no such reports, and there Measurable() is false.
class PeakHeap {
public:
    static bool Measurable();

    PeakHeap();
    ~PeakHeap();
    PeakHeap(const PeakHeap&) = delete;
    PeakHeap& operator=(const PeakHeap&) = delete;

    // Bytes; what was allocated before the start and freed since lowers the level, as it did the heap's.
    int64_t Peak() const;
};

}  // namespace tarvo::test
