#pragma once
// Memory running out, on demand: while a FailingAllocations lives, every C++ allocation
// (operator new, on any thread) of more than the given size throws std::bad_alloc, as it
// does when memory is exhausted. Smaller ones go through as usual. For tests of code that
// must turn a failed allocation into a failure of its own instead of ending the process.
//
// The test executable that uses it gets its operator new from this file (the sanitizers'
// own, or the library's, is called for what does not fail), so its address-sanitizer
// checks stay as they are.

#include <cstddef>

namespace kit::test {

class FailingAllocations {
public:
    explicit FailingAllocations(size_t largerThan);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    // Allocations refused since this one was made.
    static size_t refused();
};

}  // namespace kit::test
