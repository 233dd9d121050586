#pragma once
// A colour cube: n^3 RGBA entries (floats 0..1), red varying fastest, then green, then
// blue; a colour is looked up with trilinear interpolation between the entries.
//
// A cube is usually drawn as a tile image: a grid of rows x columns tiles of n x n
// pixels, the tile in row r and column c holding blue slice r x columns + c, its pixel
// column the red index and its pixel row (from the top) the green index. The image is
// read as premultiplied 8-bit RGBA, each byte / 255.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filters/Context.h"
#include "platform/filters/RgbaImage.h"

namespace kit::filters {

struct ColorCube {
    int dimension = 0;
    std::vector<float> entries;  // dimension^3 x 4

    bool isValid() const {
        return dimension >= 2 && entries.size() == size_t(dimension) * dimension * dimension * 4;
    }
    // Entry (r, g, b) as four floats.
    const float* entry(int r, int g, int b) const {
        return entries.data() + (size_t(b) * dimension * dimension + size_t(g) * dimension + size_t(r)) * 4;
    }

    static ColorCube identity(int dimension);
    // Each entry from a colour function of (r, g, b) in 0..1; alpha 1.
    static ColorCube fromFunction(int dimension, const std::function<std::array<float, 3>(float, float, float)>& f);

    // From a tile image; nothing when the image does not fit the dimension: n = 0, a
    // width or height that is not a whole number of tiles, or a tile count other than n.
    static std::optional<ColorCube> fromTileImage(const RgbaImage& tiles, int dimension);
    // From the bytes of a PNG or JPEG tile image. The bytes must be more than four and
    // begin with the PNG signature 89 50 4E 47 or the JPEG one FF D8 FF E0; nothing
    // when they do not, when they do not decode or when the image does not fit.
    static std::optional<ColorCube> fromImageData(std::string_view bytes, int dimension);

    // The raw form a colour cube filter takes: the entries as native 32-bit floats.
    std::string data() const;
    // Nothing unless `data` holds exactly dimension^3 x 16 bytes.
    static std::optional<ColorCube> fromData(std::string_view data, int dimension);

    // The cube applied to the part of `image` inside `region` (alpha multiplied by the
    // entry's alpha).
    RgbaImage apply(const RgbaImage& image, const Region& region, const Context& context = Context::shared()) const;
};

// The same over raw entries (n^3 x 4 floats, any alignment), so that a filter can apply
// the bytes it was handed without copying them.
RgbaImage applyColourCube(const void* entries, int dimension, const RgbaImage& image, const Region& region,
                          const Context& context);
// The same into `out`, placed at the part of `image` inside `region`: its memory is kept
// when it has room (a filter that hands out the same picture again for each frame).
void applyColourCube(const void* entries, int dimension, const RgbaImage& image, const Region& region,
                     const Context& context, RgbaImage& out);

}  // namespace kit::filters
