#include "platform/foundation/Clock.h"

#include <atomic>
#include <chrono>

namespace kit {
namespace {
std::atomic<bool> g_virtual{false};
std::atomic<double> g_virtualNow{0.0};
}  // namespace

double Clock::now() {
    if (g_virtual.load(std::memory_order_acquire)) return g_virtualNow.load(std::memory_order_acquire);
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

int64_t Clock::nowSeconds() { return static_cast<int64_t>(now()); }

double Clock::monotonic() {
    if (g_virtual.load(std::memory_order_acquire)) return g_virtualNow.load(std::memory_order_acquire);
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool Clock::isVirtual() { return g_virtual.load(std::memory_order_acquire); }

void Clock::useVirtual(double epochSeconds) {
    g_virtualNow.store(epochSeconds, std::memory_order_release);
    g_virtual.store(true, std::memory_order_release);
}

void Clock::useReal() { g_virtual.store(false, std::memory_order_release); }

void Clock::setVirtualNow(double epochSeconds) {
    double cur = g_virtualNow.load(std::memory_order_acquire);
    if (epochSeconds > cur) g_virtualNow.store(epochSeconds, std::memory_order_release);
}

}  // namespace kit
