#pragma once
// The filter engine's picture: 8-bit RGBA with straight (not premultiplied) alpha,
// rows top to bottom, placed at an extent in the working space (x to the right,
// y downwards, one unit a pixel). A filter that moves pixels (an affine transform)
// gives an image whose extent does not start at the origin.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/foundation/Uncleared.h"

namespace kit {
struct DecodedImage;
}

namespace kit::filters {

struct Region {
    int x = 0, y = 0, width = 0, height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    int maxX() const { return x + width; }
    int maxY() const { return y + height; }
    bool contains(const Region& r) const {
        return r.x >= x && r.y >= y && r.maxX() <= maxX() && r.maxY() <= maxY();
    }
    // The common part (empty when none).
    Region intersection(const Region& r) const;
    // The smallest region holding both (an empty side counts for nothing).
    Region united(const Region& r) const;
    // Grown by `margin` on every side.
    Region inset(int margin) const { return {x + margin, y + margin, width - 2 * margin, height - 2 * margin}; }
    Region outset(int margin) const { return inset(-margin); }
    bool operator==(const Region&) const = default;
};

class RgbaImage {
public:
    RgbaImage() = default;
    // Transparent black pixels over `extent`.
    explicit RgbaImage(const Region& extent);
    RgbaImage(int width, int height) : RgbaImage(Region{0, 0, width, height}) {}
    RgbaImage(const RgbaImage& other);
    RgbaImage& operator=(const RgbaImage& other);
    RgbaImage(RgbaImage&&) noexcept = default;
    RgbaImage& operator=(RgbaImage&&) noexcept = default;

    const Region& extent() const { return extent_; }
    int width() const { return extent_.width; }
    int height() const { return extent_.height; }
    bool isEmpty() const { return extent_.isEmpty(); }
    // Bytes from one row to the next (4 x width: rows are packed).
    int stride() const { return extent_.width * 4; }
    // Row `y` counted from the top of the image (0 .. height-1), not in extent units.
    uint8_t* row(int y) { return pixels_.data() + size_t(y) * size_t(stride()); }
    const uint8_t* row(int y) const { return pixels_.data() + size_t(y) * size_t(stride()); }
    uint8_t* data() { return pixels_.data(); }
    const uint8_t* data() const { return pixels_.data(); }
    // The pixel at (x, y) of the image (0-based from its top left), as r, g, b, a.
    const uint8_t* pixel(int x, int y) const { return row(y) + size_t(x) * 4; }
    void setPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
    // Moves the image in the working space without touching its pixels.
    void setOrigin(int x, int y) {
        extent_.x = x;
        extent_.y = y;
    }

    // The part inside `region` (clipped to the extent), keeping its place.
    RgbaImage cropped(const Region& region) const;

    // Conversions from and to the layouts the rest of the kit keeps: BGRA bytes (video
    // frames; alpha straight) and premultiplied native-endian ARGB32 (Cairo, kit::Image,
    // decoded PNG/JPEG).
    static RgbaImage fromBGRA(const uint8_t* pixels, int width, int height, int stride);
    // The same into this image, placed at the origin: its memory is kept when the size
    // stays (a view refilling its copy of each new video frame makes none).
    void assignBGRA(const uint8_t* pixels, int width, int height, int stride);
    // Places the image at `extent`, keeping its memory when it has room for that many
    // pixels (making more otherwise); the pixels hold what they held: for a caller that
    // writes every one (a filter's output made again for each frame).
    void reshape(const Region& extent);
    void toBGRA(uint8_t* pixels, int stride) const;
    static RgbaImage fromPremultipliedARGB32(const uint32_t* pixels, int width, int height, int stride);
    static RgbaImage fromDecoded(const DecodedImage& image);
    std::vector<uint32_t> toPremultipliedARGB32() const;
    // The part `region` (clipped to the extent) premultiplied into native-endian ARGB32
    // rows `stride` bytes apart, its top left at `out`.
    void premultipliedARGB32(const Region& region, uint32_t* out, int stride) const;

    // Blocks of pixel memory that images made on the calling thread (made, copied, or
    // refilled at another size): what a frame of a preview costs in fresh memory.
    static uint64_t allocationsOnThisThread();

private:
    Region extent_;
    std::vector<uint8_t, kit::UnclearedAllocator<uint8_t>> pixels_;  // cleared only where asked (the constructor)
};

using ImagePtr = std::shared_ptr<const RgbaImage>;

}  // namespace kit::filters
