#include "platform/foundation/Log.h"

#include <cstdio>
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
        s.sink(text);
        return;
    }
    std::fprintf(stderr, "quvela: %.*s\n", int(text.size()), text.data());
}

Sink setSink(Sink sink) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::swap(s.sink, sink);
    return sink;
}

}  // namespace kit::log
