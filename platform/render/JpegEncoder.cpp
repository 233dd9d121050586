/*
 * Packs 32-bit pixels into JPEG bytes in memory through libjpeg and can put them in a file. The
 * Frame overload of encodeJpeg and writeJpeg both lead to the pixel overload, which checks the
 * picture, turns the quality into libjpeg's scale and copies the result into a string. compress
 * alone talks to the library: an error jumps back into it, leaves it as false with a message, and
 * reaches the caller as nullopt with the error text.
 */
#include "platform/render/JpegEncoder.h"

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Files.h"
#include "platform/net/JpegError.h"
#include "platform/render/Renderer.h"

namespace kit::render {

namespace {

// Kept free of objects with destructors: the library's errors arrive by longjmp. On
// success *out holds a malloc'ed buffer of *size bytes.
bool compress(const uint8_t* pixels, int width, int height, int stride, int quality, unsigned char** out,
              unsigned long* size, char* message) {
    jpeg_compress_struct info;
    jpeg::ErrorManager err;
    // Zeroed first, so that the error branch can destroy the struct even when jpeg_create_compress
    // itself fails.
    std::memset(&info, 0, sizeof info);
    jpeg::install(info, err);
    if (setjmp(err.jump)) {
        std::strncpy(message, err.message, JMSG_LENGTH_MAX);
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    // Native-endian ARGB32 lies in memory as B, G, R, A on little-endian machines.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    info.in_color_space = JCS_EXT_BGRX;
#else
    // Here the same pixel lies as A, R, G, B. In both layouts the alpha byte is skipped, not
    // blended.
    info.in_color_space = JCS_EXT_XRGB;
#endif
    // The defaults depend on in_color_space, so it is set before them; quality and sampling come
    // after, or the defaults would overwrite them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (quality >= 90) {
        // Full colour resolution at high quality, as a cover asks for.
        info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    }
    info.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(info.next_scanline) * size_t(stride));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

std::optional<std::string> encodeJpeg(const uint32_t* pixels, int width, int height, int stride, double quality,
                                      std::string* error) {
    // The limit on width is tested before width * 4, which therefore cannot overflow. The stride
    // counts bytes, not pixels.
    if (!pixels || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION ||
        stride < width * 4) {
        if (error) *error = "JPEG: no picture to encode";
        return std::nullopt;
    }
    // NaN counts as full quality and is replaced before rounding. 0.85 gives 85, 7 gives 100, and
    // 0 gives 0, which the call below raises to 1.
    const int q = int(std::lround(std::clamp(std::isnan(quality) ? 1.0 : quality, 0.0, 1.0) * 100));
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {0};
    bool ok = compress(reinterpret_cast<const uint8_t*>(pixels), width, height, stride, std::max(1, q), &buffer,
                       &size, message);
    std::optional<std::string> bytes;
    if (ok) bytes.emplace(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    if (!ok && error) *error = std::string("JPEG: ") + message;
    return bytes;
}

std::optional<std::string> encodeJpeg(const Frame& frame, double quality, std::string* error) {
    return encodeJpeg(frame.data(), frame.width(), frame.height(), frame.stride(), quality, error);
}

bool writeJpeg(const Frame& frame, const std::string& path, double quality, std::string* error) {
    auto bytes = encodeJpeg(frame, quality, error);
    if (!bytes) return false;
    if (!files::writeFileAtomic(path, *bytes)) {
        if (error) *error = "JPEG: cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace kit::render
