#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <png.h>

#include "platform/net/DecodedImage.h"
#include "platform/net/JpegError.h"

namespace kit {

namespace {

constexpr int kMaxSide = 32767;

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

bool sizeAllowed(unsigned width, unsigned height, std::string* error) {
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        setError(error, "Unsupported image size " + std::to_string(width) + "x" + std::to_string(height));
        return false;
    }
    return true;
}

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
    png.format = PNG_FORMAT_RGBA;  // 8 bits per channel, straight alpha
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
        setError(error, std::string("PNG: ") + png.message);
        png_image_free(&png);
        return nullptr;
    }
    auto image = std::make_shared<DecodedImage>();
    image->width = int(png.width);
    image->height = int(png.height);
    image->pixels.resize(size_t(png.width) * png.height);
    const uint8_t* p = rgba.data();
    for (uint32_t& px : image->pixels) {
        px = DecodedImage::premultiplied(p[3], p[0], p[1], p[2]);
        p += 4;
    }
    return image;
}

// Kept free of objects with destructors: the library's errors arrive by longjmp.
bool decodeJpegInto(std::string_view bytes, DecodedImage& image, std::vector<uint8_t>& row, std::string* error) {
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
    jpeg_start_decompress(&info);
    const int channels = info.output_components;
    image.width = int(info.output_width);
    image.height = int(info.output_height);
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    row.resize(size_t(image.width) * size_t(channels));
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

}  // namespace

uint32_t DecodedImage::premultiplied(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    if (a != 255) {
        r = uint8_t((r * a + 127) / 255);
        g = uint8_t((g * a + 127) / 255);
        b = uint8_t((b * a + 127) / 255);
    }
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

ImageFormat sniffImageFormat(std::string_view bytes) {
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::Png;
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0) return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

std::shared_ptr<DecodedImage> decodeImage(std::string_view bytes, std::string* error) {
    switch (sniffImageFormat(bytes)) {
        case ImageFormat::Png:
            return decodePng(bytes, error);
        case ImageFormat::Jpeg: {
            auto image = std::make_shared<DecodedImage>();
            std::vector<uint8_t> row;
            if (!decodeJpegInto(bytes, *image, row, error)) return nullptr;
            return image;
        }
        case ImageFormat::Unknown:
            break;
    }
    setError(error, "Unsupported image format (PNG and JPEG are supported)");
    return nullptr;
}

}  // namespace kit
