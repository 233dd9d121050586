#include "tests/support/FailingAllocations.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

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

// The allocations held (HeldAllocations). What the hold keeps is made before any hold
// begins and never destroyed: a worker may allocate as the process ends.
std::atomic<size_t> g_holdLarger{0};  // 0: nothing is held
struct Hold {
    std::mutex mutex;
    std::condition_variable through;
    std::thread::id holder;   // the test's thread, whose allocations go through
    uint64_t nextTicket = 0;  // handed to each allocation held, in the order they came
    uint64_t throughBelow = 0;  // the allocations of lower tickets go on
    std::vector<std::pair<uint64_t, size_t>> waiting;  // ticket and size
};
Hold& hold() {
    static Hold* const h = [] {
        auto* made = new Hold;
        made->waiting.reserve(64);  // a vector that grows allocates: never past the hold's size
        return made;
    }();
    return *h;
}

void holdOverLimit(size_t size) {
    const size_t limit = g_holdLarger.load(std::memory_order_acquire);
    if (limit == 0 || size <= limit) return;
    Hold& h = hold();
    std::unique_lock lock(h.mutex);
    if (g_holdLarger.load() == 0 || std::this_thread::get_id() == h.holder) return;
    const uint64_t ticket = h.nextTicket++;
    h.waiting.emplace_back(ticket, size);  // small, when it grows: not held
    h.through.wait(lock, [&] { return ticket < h.throughBelow; });
    std::erase_if(h.waiting, [&](const auto& w) { return w.first == ticket; });
}
}  // namespace

FailingAllocations::FailingAllocations(size_t largerThan) {
    g_refused = 0;
    g_limit = largerThan;
}

FailingAllocations::~FailingAllocations() { g_limit = 0; }

size_t FailingAllocations::refused() { return g_refused.load(); }

HeldAllocations::HeldAllocations(size_t largerThan) {
    Hold& h = hold();
    {
        std::lock_guard lock(h.mutex);
        h.holder = std::this_thread::get_id();
        h.throughBelow = h.nextTicket;  // those of an earlier hold still waking go on
    }
    g_holdLarger = largerThan;
}

HeldAllocations::~HeldAllocations() {
    g_holdLarger = 0;
    Hold& h = hold();
    {
        std::lock_guard lock(h.mutex);
        h.throughBelow = UINT64_MAX;
    }
    h.through.notify_all();
}

std::vector<size_t> HeldAllocations::waiting() const {
    Hold& h = hold();
    std::lock_guard lock(h.mutex);
    std::vector<size_t> sizes;
    for (const auto& [ticket, size] : h.waiting)
        if (ticket >= h.throughBelow) sizes.push_back(size);
    return sizes;
}

void HeldAllocations::letWaitingThrough() {
    Hold& h = hold();
    {
        std::lock_guard lock(h.mutex);
        h.throughBelow = h.nextTicket;
    }
    h.through.notify_all();
}

}  // namespace kit::test

// Only the throwing forms: the others (nothrow, aligned) and every operator delete stay
// the next definition's, which the memory from here belongs to.
void* operator new(size_t size) {
    kit::test::refuseOverLimit(size);
    kit::test::holdOverLimit(size);
    static const auto next = kit::test::nextNew("_Znwm");
    return next(size);
}

void* operator new[](size_t size) {
    kit::test::refuseOverLimit(size);
    kit::test::holdOverLimit(size);
    static const auto next = kit::test::nextNew("_Znam");
    return next(size);
}
