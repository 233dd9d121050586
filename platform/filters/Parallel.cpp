#include "platform/filters/Parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/foundation/Dispatch.h"

namespace kit::filters {

namespace {

// Shared with the helpers: a helper that starts after the work is over finds no chunk
// left and returns without touching `body`, which may be gone by then.
struct RowJob {
    const std::function<void(int, int)>* body = nullptr;
    int rows = 0;
    int chunks = 0;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;  // chunks finished, under mutex

    // Takes chunks until none is left.
    void work() {
        int ran = 0;
        for (;;) {
            int chunk = next.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks) break;
            int first = chunk * kRowChunk;
            (*body)(first, std::min(rows, first + kRowChunk));
            ++ran;
        }
        if (ran == 0) return;
        std::lock_guard lock(mutex);
        done += ran;
        if (done == chunks) finished.notify_all();
    }
};

}  // namespace

void parallelRows(int rows, int threads, const std::function<void(int, int)>& body) {
    if (rows <= 0) return;
    const int chunks = (rows + kRowChunk - 1) / kRowChunk;
    const int helpers = std::min(threads, chunks) - 1;
    if (helpers <= 0) {
        for (int first = 0; first < rows; first += kRowChunk) body(first, std::min(rows, first + kRowChunk));
        return;
    }
    auto job = std::make_shared<RowJob>();
    job->body = &body;
    job->rows = rows;
    job->chunks = chunks;
    for (int i = 0; i < helpers; ++i) dispatch::global(dispatch::Priority::High).async([job] { job->work(); });
    job->work();
    std::unique_lock lock(job->mutex);
    job->finished.wait(lock, [&] { return job->done == job->chunks; });
}

int availableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace kit::filters
