/*
 * Stores straight-alpha RGBA pictures in packed rows and converts them to and from BGRA and
 * premultiplied ARGB32, one row kernel call per row. Regions are in working-space units while rows
 * count from the top of the image, so code that takes a region clips it to the extent and then
 * subtracts the extent's origin. An empty size becomes zero width and height with no pixels, which
 * makes the row loops run zero times. Constructors, copies and refills share a per-thread count of
 * fresh pixel blocks.
 */
#include "platform/filters/RgbaImage.h"

#include <algorithm>
#include <cstring>

#include "platform/filters/kernels/Kernels.h"
#include "platform/net/DecodedImage.h"

namespace kit::filters {

namespace {
thread_local uint64_t t_allocations = 0;
}

uint64_t RgbaImage::allocationsOnThisThread() { return t_allocations; }

Region Region::intersection(const Region& r) const {
    int x0 = std::max(x, r.x), y0 = std::max(y, r.y);
    int x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
    // Right and bottom ends are exclusive, so regions that only touch share nothing: x 0..10 and
    // 10..20 give x0 = x1 = 10, and the result is the empty region at the origin.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Region Region::united(const Region& r) const {
    if (isEmpty()) return r;
    if (r.isEmpty()) return *this;
    int x0 = std::min(x, r.x), y0 = std::min(y, r.y);
    return {x0, y0, std::max(maxX(), r.maxX()) - x0, std::max(maxY(), r.maxY()) - y0};
}

RgbaImage::RgbaImage(const Region& extent) : extent_(extent) {
    if (extent_.isEmpty()) {
        extent_.width = extent_.height = 0;
        return;
    }
    // The sizes are widened before multiplying so that a large picture does not overflow int.
    pixels_.assign(size_t(extent_.width) * size_t(extent_.height) * 4, 0);
    ++t_allocations;
}

RgbaImage::RgbaImage(const RgbaImage& other) : extent_(other.extent_), pixels_(other.pixels_) {
    if (!pixels_.empty()) ++t_allocations;
}

RgbaImage& RgbaImage::operator=(const RgbaImage& other) {
    if (this == &other) return *this;
    // Tested before the assignment, which may change the capacity; pixels that fit reuse the
    // present block and are not counted.
    if (other.pixels_.size() > pixels_.capacity()) ++t_allocations;
    extent_ = other.extent_;
    pixels_ = other.pixels_;
    return *this;
}

void RgbaImage::setPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint8_t* p = row(y) + size_t(x) * 4;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

RgbaImage RgbaImage::cropped(const Region& region) const {
    Region part = extent_.intersection(region);
    RgbaImage out(part);
    for (int y = 0; y < part.height; ++y)
        std::memcpy(out.row(y), row(part.y - extent_.y + y) + size_t(part.x - extent_.x) * 4, size_t(part.width) * 4);
    return out;
}

RgbaImage RgbaImage::fromBGRA(const uint8_t* pixels, int width, int height, int stride) {
    RgbaImage out;
    out.assignBGRA(pixels, width, height, stride);
    return out;
}

void RgbaImage::assignBGRA(const uint8_t* pixels, int width, int height, int stride) {
    extent_ = Region{0, 0, width, height};
    if (extent_.isEmpty()) {
        extent_.width = extent_.height = 0;
        pixels_.clear();
        return;
    }
    const size_t bytes = size_t(width) * size_t(height) * 4;
    if (bytes > pixels_.capacity()) ++t_allocations;
    // Old pixels may remain here, but the loop below overwrites every row in full.
    pixels_.resize(bytes);
    for (int y = 0; y < height; ++y) kernels::swapRedBlueRow(pixels + size_t(y) * size_t(stride), row(y), width);
}

// Shrinking keeps the capacity, so growing back within it counts no new block.
void RgbaImage::reshape(const Region& extent) {
    extent_ = extent;
    if (extent_.isEmpty()) {
        extent_.width = extent_.height = 0;
        pixels_.clear();
        return;
    }
    const size_t bytes = size_t(extent_.width) * size_t(extent_.height) * 4;
    if (bytes > pixels_.capacity()) ++t_allocations;
    pixels_.resize(bytes);
}

void RgbaImage::toBGRA(uint8_t* pixels, int stride) const {
    for (int y = 0; y < height(); ++y) kernels::swapRedBlueRow(row(y), pixels + size_t(y) * size_t(stride), width());
}

RgbaImage RgbaImage::fromPremultipliedARGB32(const uint32_t* pixels, int width, int height, int stride) {
    RgbaImage out(width, height);
    // Takes the height from `out`, not the argument: for width 0 and height 5 it is 0, so no
    // source row is read.
    for (int y = 0; y < out.height(); ++y)
        kernels::unpremultiplyArgbRow(
            reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) + size_t(y) * size_t(stride)),
            out.row(y), out.width());
    return out;
}

RgbaImage RgbaImage::fromDecoded(const DecodedImage& image) {
    return fromPremultipliedARGB32(image.pixels.data(), image.width, image.height, image.stride());
}

std::vector<uint32_t> RgbaImage::toPremultipliedARGB32() const {
    std::vector<uint32_t> out(size_t(width()) * size_t(height()));
    premultipliedARGB32(extent_, out.data(), width() * 4);
    return out;
}

void RgbaImage::premultipliedARGB32(const Region& region, uint32_t* out, int stride) const {
    const Region part = extent_.intersection(region);
    // Output rows start at the clipped part: if `region` begins 5 pixels left of the extent, the
    // extent's first column still lands at `out`.
    for (int y = 0; y < part.height; ++y)
        kernels::premultiplyArgbRow(row(part.y - extent_.y + y) + size_t(part.x - extent_.x) * 4,
                                    reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + size_t(y) * size_t(stride)),
                                    part.width);
}

}  // namespace kit::filters
