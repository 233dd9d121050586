#pragma once
// Allocations on demand, for tests of what a worker does at a large allocation.
//
// Memory running out: while a FailingAllocations lives, every C++ allocation (operator
// new, on any thread) of more than the given size throws std::bad_alloc, as it does when
// memory is exhausted. Smaller ones go through as usual. For tests of code that must turn a
// failed allocation into a failure of its own instead of ending the process.
//
// Work held still: while a HeldAllocations lives, every C++ allocation of more than the
// given size made on another thread than the one that made it (the test's) waits before
// it is made, until the test lets it through or the HeldAllocations goes. A worker's large
// allocation (the pixels of a picture it decodes, say) is then a place where its work
// stands still for as long as the test wants, whatever the machine's speed, and the sizes
// waiting tell whose work stands there.
//
// The test executable that uses them gets its operator new from this file (the sanitizers'
// own, or the library's, is called for what does not fail), so its address-sanitizer
// checks stay as they are.

#include <cstddef>
#include <vector>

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

class HeldAllocations {
public:
    explicit HeldAllocations(size_t largerThan);
    // Lets every allocation through: those waiting, and those to come.
    ~HeldAllocations();
    HeldAllocations(const HeldAllocations&) = delete;
    HeldAllocations& operator=(const HeldAllocations&) = delete;

    // The sizes of the allocations waiting now, in the order they came.
    std::vector<size_t> waiting() const;
    // Lets the allocations waiting now through; those that come later wait.
    void letWaitingThrough();
};

}  // namespace kit::test
