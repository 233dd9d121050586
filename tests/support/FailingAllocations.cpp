#include "tests/support/FailingAllocations.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace kit::test {

namespace {
std::atomic<size_t> g_limit{0};  // 0: nothing fails
std::atomic<size_t> g_refused{0};

// The operator new this one stands in front of: the next definition after the
// executable's (the address sanitizer's, or the C++ library's).
using NewFunction = void* (*)(size_t);
NewFunction nextNew(const char* name) {
    auto next = reinterpret_cast<NewFunction>(::dlsym(RTLD_NEXT, name));
    if (!next) std::abort();
    return next;
}

void refuseOverLimit(size_t size) {
    const size_t limit = g_limit.load(std::memory_order_relaxed);
    if (limit != 0 && size > limit) {
        g_refused.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
}
}  // namespace

FailingAllocations::FailingAllocations(size_t largerThan) {
    g_refused = 0;
    g_limit = largerThan;
}

FailingAllocations::~FailingAllocations() { g_limit = 0; }

size_t FailingAllocations::refused() { return g_refused.load(); }

}  // namespace kit::test

// Only the throwing forms: the others (nothrow, aligned) and every operator delete stay
// the next definition's, which the memory from here belongs to.
void* operator new(size_t size) {
    kit::test::refuseOverLimit(size);
    static const auto next = kit::test::nextNew("_Znwm");
    return next(size);
}

void* operator new[](size_t size) {
    kit::test::refuseOverLimit(size);
    static const auto next = kit::test::nextNew("_Znam");
    return next(size);
}
