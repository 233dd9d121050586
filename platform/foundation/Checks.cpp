#include "platform/foundation/Checks.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/RunLoop.h"

namespace kit {

namespace {

// The handler of the application context.
struct Handler {
    std::mutex mutex;
    RuleHandler handler;
};

}  // namespace

void ruleBroken(const std::string& message) {
    // Found, never made: a rule may break while the context ends (a service wanted after
    // its end), and a context that installed no handler has none.
    RuleHandler h;
    AppContext* context = AppContext::inForce();
    if (Handler* installed = context ? context->find<Handler>() : nullptr) {
        std::lock_guard lock(installed->mutex);
        h = installed->handler;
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
    Handler& installed = AppContext::current().get<Handler>();
    std::lock_guard lock(installed.mutex);
    RuleHandler old = std::move(installed.handler);
    installed.handler = std::move(h);
    return old;
}

void checkMainThreadSlow(const char* what) {
    if (!RunLoop::main().isRunLoopThread()) ruleBroken(std::string(what) + " called off the main thread");
}

}  // namespace kit
