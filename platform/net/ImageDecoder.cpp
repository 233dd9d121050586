#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <new>
#include <png.h>

#include "platform/foundation/AppContext.h"
#include "platform/net/DecodedImage.h"
#include "platform/net/JpegError.h"

namespace kit {

namespace {

constexpr int kMaxSide = 32767;

// The budget of the application context (pictures are decoded on its workers).
struct PixelBudget {
    std::atomic<uint64_t> pixels{kDefaultImagePixelBudget};
};
PixelBudget& pixelBudget() { return AppContext::current().get<PixelBudget>(); }

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// The header's size against the sides Cairo draws and the pixel budget.
bool sizeAllowed(unsigned width, unsigned height, std::string* error) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        setError(error, "Unsupported image size " + size);
        return false;
    }
    const uint64_t budget = imagePixelBudget();
    if (uint64_t(width) * height > budget) {
        setError(error, "Image too large: " + size + " is over the budget of " + std::to_string(budget) + " pixels");
        return false;
    }
    return true;
}

// Room for the pixels; false when memory runs out (never throws: the JPEG decoder
// calls it between its setjmp and a possible longjmp).
bool allocate(Bitmap& image, int width, int height, std::vector<uint8_t>* row = nullptr, int rowBytes = 0) noexcept {
    try {
        image.width = width;
        image.height = height;
        image.pixels.resize(size_t(width) * size_t(height));
        if (row) row->resize(size_t(rowBytes));
        return true;
    } catch (const std::bad_alloc&) {
        image.pixels = {};
        return false;
    }
}

const char* const kOutOfMemory = "Out of memory decoding the image";

// Decoded straight into the picture's own pixels (4 bytes in the order of a native
// ARGB32 word), then premultiplied in place: one copy of the picture, never two.
std::shared_ptr<DecodedImage> decodePng(std::string_view bytes, std::string* error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        setError(error, std::string("PNG: ") + png.message);
        return nullptr;
    }
    if (!sizeAllowed(png.width, png.height, error)) {
        png_image_free(&png);
        return nullptr;
    }
    auto image = std::make_shared<DecodedImage>();
    if (!allocate(*image, int(png.width), int(png.height))) {
        png_image_free(&png);
        setError(error, kOutOfMemory);
        return nullptr;
    }
    image->sourceWidth = image->width;
    image->sourceHeight = image->height;
    // 8 bits per channel, straight alpha, laid out as a native-endian 0xAARRGGBB word.
    png.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    if (!png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr)) {
        setError(error, std::string("PNG: ") + png.message);
        png_image_free(&png);
        return nullptr;
    }
    for (uint32_t& px : image->pixels) {
        const uint32_t a = px >> 24;
        if (a != 255) px = DecodedImage::premultiplied(uint8_t(a), uint8_t(px >> 16), uint8_t(px >> 8), uint8_t(px));
    }
    return image;
}

// The numerator (over 8) of the smallest of libjpeg's scales whose output still covers
// `fit`; 8 (full size) when the fit is not known.
unsigned jpegScale(unsigned width, unsigned height, ImageFit fit) {
    if (!fit.isKnown()) return 8;
    for (unsigned m = 1; m < 8; ++m) {
        const uint64_t w = (uint64_t(width) * m + 7) / 8, h = (uint64_t(height) * m + 7) / 8;
        if (w >= uint64_t(fit.width) && h >= uint64_t(fit.height)) return m;
    }
    return 8;
}

// Kept free of objects with destructors: the library's errors arrive by longjmp.
bool decodeJpegInto(std::string_view bytes, DecodedImage& image, std::vector<uint8_t>& row, ImageFit fit,
                    std::string* error) {
    jpeg_decompress_struct info;
    jpeg::ErrorManager err;
    std::memset(&info, 0, sizeof info);
    jpeg::install(info, err);
    if (setjmp(err.jump)) {
        if (error) *error = std::string("JPEG: ") + err.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    if (!sizeAllowed(info.image_width, info.image_height, error)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    info.scale_num = jpegScale(info.image_width, info.image_height, fit);
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    const int channels = info.output_components;
    if (!allocate(image, int(info.output_width), int(info.output_height), &row, int(info.output_width) * channels)) {
        if (error) *error = kOutOfMemory;
        jpeg_destroy_decompress(&info);
        return false;
    }
    image.sourceWidth = int(info.image_width);
    image.sourceHeight = int(info.image_height);
    const bool inverted = cmyk && info.saw_Adobe_marker;  // Adobe writes CMYK inverted
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        const size_t y = info.output_scanline;
        jpeg_read_scanlines(&info, rows, 1);
        uint32_t* out = image.pixels.data() + y * size_t(image.width);
        const uint8_t* p = row.data();
        for (int x = 0; x < image.width; ++x, p += channels) {
            if (cmyk) {
                int c = p[0], m = p[1], ye = p[2], k = p[3];
                if (!inverted) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
                out[x] = DecodedImage::premultiplied(255, uint8_t(c * k / 255), uint8_t(m * k / 255), uint8_t(ye * k / 255));
            } else if (channels == 1) {
                out[x] = DecodedImage::premultiplied(255, p[0], p[0], p[0]);
            } else {
                out[x] = DecodedImage::premultiplied(255, p[0], p[1], p[2]);
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// The size that keeps `width` x `height` in proportion and just covers `fit`.
std::pair<int, int> coverSize(int width, int height, ImageFit fit) {
    const double scale = std::min(1.0, std::max(double(fit.width) / width, double(fit.height) / height));
    return {std::clamp(int(std::ceil(width * scale - 1e-9)), 1, width),
            std::clamp(int(std::ceil(height * scale - 1e-9)), 1, height)};
}

// `image` averaged down to cover `fit` (box filter over premultiplied pixels), when it has
// more than four times the pixels of that size; else itself. Null when memory runs out.
std::shared_ptr<DecodedImage> reduced(std::shared_ptr<DecodedImage> image, ImageFit fit) {
    if (!fit.isKnown()) return image;
    const auto [w, h] = coverSize(image->width, image->height, fit);
    if (uint64_t(w) * h * 4 >= uint64_t(image->width) * image->height) return image;
    auto out = std::make_shared<DecodedImage>();
    if (!allocate(*out, w, h)) return nullptr;
    out->sourceWidth = image->sourceWidth;
    out->sourceHeight = image->sourceHeight;
    const int sw = image->width, sh = image->height;
    // The source columns of each output column: [x0[i], x0[i + 1]).
    std::vector<int> x0(size_t(w) + 1);
    for (int i = 0; i <= w; ++i) x0[size_t(i)] = int(int64_t(i) * sw / w);
    std::vector<uint64_t> sums(size_t(w) * 4);
    for (int oy = 0; oy < h; ++oy) {
        const int y0 = int(int64_t(oy) * sh / h), y1 = std::max(y0 + 1, int(int64_t(oy + 1) * sh / h));
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = y0; y < y1; ++y) {
            const uint32_t* row = image->pixels.data() + size_t(y) * size_t(sw);
            for (int ox = 0; ox < w; ++ox) {
                uint64_t* sum = sums.data() + size_t(ox) * 4;
                const int end = std::max(x0[size_t(ox)] + 1, x0[size_t(ox) + 1]);
                for (int x = x0[size_t(ox)]; x < end; ++x) {
                    const uint32_t px = row[x];
                    sum[0] += px >> 24;
                    sum[1] += (px >> 16) & 0xFF;
                    sum[2] += (px >> 8) & 0xFF;
                    sum[3] += px & 0xFF;
                }
            }
        }
        uint32_t* out_row = out->pixels.data() + size_t(oy) * size_t(w);
        for (int ox = 0; ox < w; ++ox) {
            const uint64_t n = uint64_t(y1 - y0) * uint64_t(std::max(1, x0[size_t(ox) + 1] - x0[size_t(ox)]));
            const uint64_t* sum = sums.data() + size_t(ox) * 4;
            auto mean = [n](uint64_t v) { return uint32_t((v + n / 2) / n); };
            out_row[ox] = (mean(sum[0]) << 24) | (mean(sum[1]) << 16) | (mean(sum[2]) << 8) | mean(sum[3]);
        }
    }
    return out;
}

}  // namespace

bool readImageSize(std::string_view b, int& w, int& h) {
    auto u8 = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
    if (b.size() >= 24 && sniffImageFormat(b) == ImageFormat::Png && b.substr(12, 4) == "IHDR") {
        w = static_cast<int>((u8(16) << 24) | (u8(17) << 16) | (u8(18) << 8) | u8(19));
        h = static_cast<int>((u8(20) << 24) | (u8(21) << 16) | (u8(22) << 8) | u8(23));
        return w > 0 && h > 0;
    }
    if (b.size() >= 4 && u8(0) == 0xFF && u8(1) == 0xD8) {
        // The segments up to the first frame header (SOFn), which holds the size.
        size_t i = 2;
        while (i + 9 < b.size()) {
            if (u8(i) != 0xFF) return false;
            unsigned marker = u8(i + 1);
            if (marker == 0xFF) {
                ++i;
                continue;
            }
            if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
                i += 2;
                continue;
            }
            size_t len = (u8(i + 2) << 8) | u8(i + 3);
            bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (sof) {
                h = static_cast<int>((u8(i + 5) << 8) | u8(i + 6));
                w = static_cast<int>((u8(i + 7) << 8) | u8(i + 8));
                return w > 0 && h > 0;
            }
            if (len < 2) return false;
            i += 2 + len;
        }
    }
    return false;
}

uint64_t decodingBytes(std::string_view bytes, ImageFit fit) {
    int w = 0, h = 0;
    if (!readImageSize(bytes, w, h)) return 0;
    if (sniffImageFormat(bytes) == ImageFormat::Jpeg) {
        const unsigned m = jpegScale(unsigned(w), unsigned(h), fit);
        return ((uint64_t(w) * m + 7) / 8) * ((uint64_t(h) * m + 7) / 8) * 4;
    }
    return uint64_t(w) * uint64_t(h) * 4;
}

uint32_t DecodedImage::premultiplied(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    if (a != 255) {
        r = uint8_t((r * a + 127) / 255);
        g = uint8_t((g * a + 127) / 255);
        b = uint8_t((b * a + 127) / 255);
    }
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

ImageFit ImageFit::unite(const ImageFit& a, const ImageFit& b) {
    if (!a.isKnown() || !b.isKnown()) return {};
    return {std::max(a.width, b.width), std::max(a.height, b.height)};
}

ImageFormat sniffImageFormat(std::string_view bytes) {
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::Png;
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0) return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

uint64_t imagePixelBudget() { return pixelBudget().pixels.load(std::memory_order_relaxed); }

void setImagePixelBudget(uint64_t pixels) {
    pixelBudget().pixels.store(pixels > 0 ? pixels : kDefaultImagePixelBudget, std::memory_order_relaxed);
}

std::shared_ptr<DecodedImage> decodeImage(std::string_view bytes, std::string* error, ImageFit fit) {
    try {
        switch (sniffImageFormat(bytes)) {
            case ImageFormat::Png:
            case ImageFormat::Jpeg: {
                std::shared_ptr<DecodedImage> image;
                if (sniffImageFormat(bytes) == ImageFormat::Png) {
                    image = decodePng(bytes, error);
                } else {
                    image = std::make_shared<DecodedImage>();
                    std::vector<uint8_t> row;
                    if (!decodeJpegInto(bytes, *image, row, fit, error)) image = nullptr;
                }
                if (!image) return nullptr;
                image = reduced(std::move(image), fit);
                if (!image) setError(error, kOutOfMemory);
                return image;
            }
            case ImageFormat::Unknown:
                break;
        }
    } catch (const std::bad_alloc&) {
        setError(error, kOutOfMemory);
        return nullptr;
    }
    setError(error, "Unsupported image format (PNG and JPEG are supported)");
    return nullptr;
}

}  // namespace kit
