#pragma once
// Pictures for image tests, encoded in memory. Header-only; the test program links
// libpng through kit_net.

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kit::test {

// Straight RGBA pixels (four bytes each, row by row) encoded as PNG.
inline std::string pngBytes(int width, int height, const std::vector<uint8_t>& rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = unsigned(width);
    image.height = unsigned(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// A PNG of one opaque colour.
inline std::string pngBytes(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
    return pngBytes(width, height, rgba);
}

}  // namespace kit::test
