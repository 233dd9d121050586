#pragma once
// Where filters run: on the CPU, in rows spread over up to threads() workers of the
// kit's pool. A context only reads its settings while a filter runs, so any number of
// threads may use one; a GL context would take its place behind the same interface.

#include <atomic>
#include <cstdint>

#include "platform/filters/RgbaImage.h"

namespace kit::filters {

class Context {
public:
    // threads 0: every CPU the process may run on.
    explicit Context(int threads = 0);

    // The process-wide context (every CPU), for callers that bring none.
    static Context& shared();

    int threads() const { return threads_.load(std::memory_order_relaxed); }
    void setThreads(int threads);

    // Writes the part of `image` inside `region` (in the image's working space) into a
    // BGRA buffer whose first pixel is region's top left. Pixels of the region outside
    // the image are cleared.
    void renderBGRA(const RgbaImage& image, const Region& region, uint8_t* bgra, int stride) const;

private:
    std::atomic<int> threads_;
};

}  // namespace kit::filters
