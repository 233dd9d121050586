#pragma once
// Rows of a picture spread over the kit's worker pool (the global dispatch queue).
//
// The rows are cut into chunks of 16; the calling thread and up to threads - 1 pool
// workers take chunks in turn until none is left, and the caller then blocks (no
// spinning) until every chunk taken has finished. The caller works too, so a call made
// from a pool worker completes even when no other worker is free. A spinning wait
// collapses on a loaded machine: OpenMP's default fell from 349 to 8 frames a second.

#include <functional>

namespace kit::filters {

constexpr int kRowChunk = 16;

// Calls body(firstRow, endRow) for consecutive chunks covering [0, rows). Each chunk is
// handed to exactly one call; chunks run concurrently, so body must only write rows of
// its own chunk. threads <= 1 runs everything on the calling thread, in order.
void parallelRows(int rows, int threads, const std::function<void(int, int)>& body);

// The number of CPUs this process may run on (its affinity mask), at least 1.
int availableCpus();

}  // namespace kit::filters
