/*
 * Formats log lines and passes them, one at a time under a shared mutex, to the sink if one is set
 * or else to standard error.
 */
#include "platform/foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <mutex>

namespace kit::log {

namespace {
struct State {
    std::mutex mutex;
    Sink sink;
};
// Never destroyed: a worker (a decoder) may write a line while the process ends.
State& state() {
    static auto* s = new State;
    return *s;
}
}  // namespace

void line(std::string_view text) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.sink) {
        // The mutex is held here, so a sink must not call back into this log.
        s.sink(text);
        return;
    }
    std::fprintf(stderr, "quvela: %.*s\n", int(text.size()), text.data());
}

void format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list again;
    // The measuring pass uses up `args`; the writing pass needs its own copy.
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string text;
    if (size > 0) {
        text.resize(size_t(size));
        std::vsnprintf(text.data(), text.size() + 1, pattern, again);
    }
    va_end(again);
    line(text);
}

Sink setSink(Sink sink) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::swap(s.sink, sink);
    return sink;
}

}  // namespace kit::log
