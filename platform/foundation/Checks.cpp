#include "platform/foundation/Checks.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/foundation/RunLoop.h"

namespace kit {

namespace {

std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}

RuleHandler& handler() {
    static RuleHandler h;
    return h;
}

}  // namespace

void ruleBroken(const std::string& message) {
    RuleHandler h;
    {
        std::lock_guard lock(handlerMutex());
        h = handler();
    }
    if (h) {
        h(message);
        return;
    }
    std::fprintf(stderr, "broken rule: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

RuleHandler setRuleHandler(RuleHandler h) {
    std::lock_guard lock(handlerMutex());
    RuleHandler old = std::move(handler());
    handler() = std::move(h);
    return old;
}

void checkMainThreadSlow(const char* what) {
    if (!RunLoop::main().isRunLoopThread()) ruleBroken(std::string(what) + " called off the main thread");
}

}  // namespace kit
