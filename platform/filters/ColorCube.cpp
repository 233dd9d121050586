/*
 * Builds colour cubes from a function, a tile image or raw floats, and applies them to pictures.
 * Both image routes meet in fromTiles, which takes a pixel reader delivering premultiplied bytes,
 * so they differ only in how a pixel is fetched. Applying a cube first turns the 256 possible byte
 * values into a table of cube positions, then runs the row kernel over bands of rows in parallel,
 * all sharing that table read-only.
 */
#include "platform/filters/ColorCube.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/filters/Parallel.h"
#include "platform/filters/kernels/Kernels.h"
#include "platform/net/DecodedImage.h"

namespace kit::filters {

namespace {

// At least 2, since fromFunction divides by n - 1; at most 256, where the entries already fill 256
// MiB.
bool validDimension(int n) { return n >= 2 && n <= 256; }

// Reads the tiles through `premultiplied(x, y, rgba)`.
template <class Pixel>
std::optional<ColorCube> fromTiles(int width, int height, int n, Pixel premultiplied) {
    if (!validDimension(n) || width <= 0 || height <= 0) return std::nullopt;
    const int columns = width / n, rows = height / n;
    // For n = 64 a 512 x 512 image gives 8 x 8 = 64 tiles and passes; a width of 500 gives 7
    // columns covering 448 and fails. An image narrower than one tile fails too, so columns is
    // never 0 in the divisions below.
    if (width != n * columns || height != n * rows || columns * rows != n) return std::nullopt;
    ColorCube cube;
    cube.dimension = n;
    cube.entries.resize(size_t(n) * n * n * 4);
    uint8_t px[4];
    for (int z = 0; z < n; ++z) {
        // With n = 64 and 8 columns, slice 10 is the tile in column 2 of row 1, starting at pixel
        // (128, 64).
        const int tx = (z % columns) * n, ty = (z / columns) * n;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                premultiplied(tx + x, ty + y, px);
                float* e = cube.entries.data() + ((size_t(z) * n + y) * n + x) * 4;
                for (int c = 0; c < 4; ++c) e[c] = float(px[c]) / 255.0f;
            }
    }
    return cube;
}

}  // namespace

ColorCube ColorCube::identity(int dimension) {
    return fromFunction(dimension, [](float r, float g, float b) { return std::array<float, 3>{r, g, b}; });
}

// An unusable dimension gives an empty cube, which isValid rejects and apply treats as no change.
ColorCube ColorCube::fromFunction(int dimension,
                                  const std::function<std::array<float, 3>(float, float, float)>& f) {
    ColorCube cube;
    if (!validDimension(dimension)) return cube;
    const int n = dimension;
    cube.dimension = n;
    cube.entries.resize(size_t(n) * n * n * 4);
    float* e = cube.entries.data();
    // Entries are written in sequence through e, so red must be the innermost loop and blue the
    // outermost.
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                // Dividing by n - 1 makes the first index exactly 0 and the last exactly 1.
                auto c = f(float(r) / float(n - 1), float(g) / float(n - 1), float(b) / float(n - 1));
                for (int k = 0; k < 3; ++k) *e++ = std::clamp(c[size_t(k)], 0.f, 1.f);
                *e++ = 1.f;
            }
    return cube;
}

std::optional<ColorCube> ColorCube::fromTileImage(const RgbaImage& tiles, int dimension) {
    return fromTiles(tiles.width(), tiles.height(), dimension, [&](int x, int y, uint8_t* out) {
        const uint8_t* p = tiles.pixel(x, y);
        const unsigned a = p[3];
        // Tile pixels carry straight alpha and are premultiplied here with rounding: 200 at alpha
        // 128 becomes 100, and opaque pixels keep their value.
        for (int c = 0; c < 3; ++c) out[c] = uint8_t((p[c] * a + 127) / 255);
        out[3] = uint8_t(a);
    });
}

std::optional<ColorCube> ColorCube::fromImageData(std::string_view bytes, int dimension) {
    static const unsigned char kPng[4] = {0x89, 0x50, 0x4E, 0x47};
    static const unsigned char kJpeg[4] = {0xFF, 0xD8, 0xFF, 0xE0};
    if (bytes.size() < 5) return std::nullopt;
    // The fourth byte counts for JPEG as well: data beginning FF D8 FF E1 yields nothing.
    if (std::memcmp(bytes.data(), kPng, 4) != 0 && std::memcmp(bytes.data(), kJpeg, 4) != 0) return std::nullopt;
    // fromTiles checks this again; testing here avoids decoding an image that would be refused.
    if (!validDimension(dimension)) return std::nullopt;
    auto image = decodeImage(bytes);
    if (!image) return std::nullopt;
    return fromTiles(image->width, image->height, dimension, [&](int x, int y, uint8_t* out) {
        const uint32_t p = image->pixel(x, y);  // premultiplied ARGB32
        out[0] = uint8_t(p >> 16);
        out[1] = uint8_t(p >> 8);
        out[2] = uint8_t(p);
        out[3] = uint8_t(p >> 24);
    });
}

std::string ColorCube::data() const {
    return std::string(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(float));
}

std::optional<ColorCube> ColorCube::fromData(std::string_view data, int dimension) {
    if (!validDimension(dimension)) return std::nullopt;
    const size_t count = size_t(dimension) * dimension * dimension * 4;
    // A dimension of 2 needs 32 floats, exactly 128 bytes.
    if (data.size() != count * sizeof(float)) return std::nullopt;
    ColorCube cube;
    cube.dimension = dimension;
    cube.entries.resize(count);
    // Copied as bytes because the view may not be aligned for floats. Values are taken as they
    // are, without the clamping fromFunction does.
    std::memcpy(cube.entries.data(), data.data(), data.size());
    return cube;
}

RgbaImage ColorCube::apply(const RgbaImage& image, const Region& region, const Context& context) const {
    if (!isValid()) return image.cropped(region);
    return applyColourCube(entries.data(), dimension, image, region, context);
}

RgbaImage applyColourCube(const void* entries, int dimension, const RgbaImage& image, const Region& region,
                          const Context& context) {
    RgbaImage out;
    applyColourCube(entries, dimension, image, region, context, out);
    return out;
}

// The caller must supply dimension^3 x 4 floats, as no size is passed to check. out has to be a
// different picture from image, since it is reshaped before image is read.
void applyColourCube(const void* entries, int dimension, const RgbaImage& image, const Region& region,
                     const Context& context, RgbaImage& out) {
    const Region part = image.extent().intersection(region);
    auto lookup = std::make_unique<kernels::CubeLookup>();
    lookup->cube = static_cast<const float*>(entries);
    lookup->n = dimension;
    for (int v = 0; v < 256; ++v) {
        // With dimension 64, value 100 lies at about 24.71: index 24, fraction 0.71. Value 255
        // lands on index 63, where next is 0 so that interpolation does not step past the last
        // entry.
        const float pos = float(v) * float(dimension - 1) / 255.f;
        int index = std::min(int(pos), dimension - 1);
        lookup->index[v] = index;
        lookup->frac[v] = pos - float(index);
        lookup->next[v] = index < dimension - 1 ? 1 : 0;
    }
    // Every pixel of the part is written: the picture needs no clearing first.
    out.reshape(part);
    // Rows and columns are counted from the image's own corner, so its origin is subtracted from
    // the part's.
    const Region& extent = image.extent();
    parallelRows(part.height, context.threads(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            kernels::colourCubeRow(image.row(part.y - extent.y + y) + size_t(part.x - extent.x) * 4, out.row(y),
                                   part.width, *lookup);
    });
}

}  // namespace kit::filters
