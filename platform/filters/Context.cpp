/*
 * Holds the thread count filters run with and copies a region of a picture into a caller's BGRA
 * buffer, row by row in parallel, clearing what the picture does not cover.
 */
#include "platform/filters/Context.h"

#include <algorithm>
#include <cstring>

#include "platform/filters/Parallel.h"
#include "platform/filters/kernels/Kernels.h"

namespace kit::filters {

Context::Context(int threads) : threads_(threads > 0 ? threads : availableCpus()) {}

Context& Context::shared() {
    static Context context;  // a setting: how many threads to use
    return context;
}

// Zero or a negative number selects the available CPUs, as in the constructor.
void Context::setThreads(int threads) { threads_.store(threads > 0 ? threads : availableCpus()); }

void Context::renderBGRA(const RgbaImage& image, const Region& region, uint8_t* bgra, int stride) const {
    if (region.isEmpty()) return;
    const Region inside = image.extent().intersection(region);
    parallelRows(region.height, this->threads(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            // The stride is in bytes; any padding after the region's width is left untouched.
            uint8_t* out = bgra + size_t(y) * size_t(stride);
            int iy = region.y + y;
            if (inside.isEmpty() || iy < inside.y || iy >= inside.maxY()) {
                std::memset(out, 0, size_t(region.width) * 4);
                continue;
            }
            // For a region spanning x 0 to 100 and a picture covering 20 to 70, left is 20 and
            // right 30.
            int left = inside.x - region.x, right = region.maxX() - inside.maxX();
            std::memset(out, 0, size_t(left) * 4);
            std::memset(out + size_t(region.width - right) * 4, 0, size_t(right) * 4);
            const uint8_t* in = image.row(iy - image.extent().y) + size_t(inside.x - image.extent().x) * 4;
            kernels::swapRedBlueRow(in, out + size_t(left) * 4, inside.width);
        }
    });
}

}  // namespace kit::filters
