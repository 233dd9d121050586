#pragma once
// A decoded picture in memory: 32-bit pixels, premultiplied alpha, in the native-endian
// layout of Cairo's CAIRO_FORMAT_ARGB32 (alpha in the top byte), rows top to bottom,
// no padding between rows (stride = width * 4, as Cairo computes it for this format).
// The same layout as the UI kit's Bitmap; decodeImage() can serve as its decoder.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // width * height entries

    int stride() const { return width * 4; }
    uint32_t pixel(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // Bytes held by the pixels (the cost of keeping it in a memory cache).
    size_t byteSize() const { return pixels.size() * sizeof(uint32_t); }

    // Premultiplied ARGB32 from straight (non-premultiplied) components.
    static uint32_t premultiplied(uint8_t a, uint8_t r, uint8_t g, uint8_t b);
};

enum class ImageFormat { Unknown, Png, Jpeg };

// Recognises PNG and JPEG by their first bytes.
ImageFormat sniffImageFormat(std::string_view bytes);

// Decodes PNG or JPEG bytes. Null with `error` set when the bytes are of another
// format, damaged, or larger than 32767 pixels on a side (the largest surface Cairo
// can draw).
std::shared_ptr<DecodedImage> decodeImage(std::string_view bytes, std::string* error = nullptr);

}  // namespace kit
