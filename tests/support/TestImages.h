#pragma once
// Pictures for image tests, encoded in memory, hostile ones included. Header-only; the
// test program links libpng and libjpeg through kit_net.

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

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
    std::vector<uint8_t> rgba(size_t(std::max(0, width * height)) * 4, 255);
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = r, rgba[i + 1] = g, rgba[i + 2] = b;
    return pngBytes(width, height, rgba);
}

// How a JPEG's frame is written: one sequential scan of every component (libjpeg's
// default, chroma at half size), progressive scans, or, as `cjpeg -sample 1x1 -scans`
// makes it, sequential (baseline) scans of one full-size component each.
enum class JpegScans { One, Progressive, OnePerComponent };

// A picture encoded as JPEG: `row` fills row y (width x 3 bytes, RGB).
inline std::string jpegPicture(int width, int height, const std::function<void(int y, uint8_t* rgb)>& row,
                               int quality = 95, JpegScans scans = JpegScans::One) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (scans == JpegScans::Progressive) jpeg_simple_progression(&info);
    jpeg_scan_info perComponent[3] = {};
    if (scans == JpegScans::OnePerComponent) {
        for (int c = 0; c < 3; ++c) {
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
            perComponent[c].comps_in_scan = 1;
            perComponent[c].component_index[0] = c;
            perComponent[c].Se = 63;
        }
        info.scan_info = perComponent;
        info.num_scans = 3;
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> pixels(size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        row(int(info.next_scanline), pixels.data());
        JSAMPROW rows[1] = {pixels.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// A picture of one colour encoded as JPEG (quality 95).
inline std::string jpegBytes(int width, int height, uint8_t r, uint8_t g, uint8_t b,
                             JpegScans scans = JpegScans::One) {
    return jpegPicture(
        width, height,
        [&](int y, uint8_t* rgb) {
            if (y > 0) return;  // every row the same
            for (int x = 0; x < width; ++x) {
                rgb[size_t(x) * 3] = r;
                rgb[size_t(x) * 3 + 1] = g;
                rgb[size_t(x) * 3 + 2] = b;
            }
        },
        95, scans);
}

// A JPEG of a few hundred bytes whose header declares `width` x `height`: a 16x16
// picture with the sizes of its frame header changed (a decoder that trusts them
// allocates for the declared size).
inline std::string jpegDeclaring(int width, int height) {
    std::string bytes = jpegBytes(16, 16, 90, 90, 90);
    const size_t sof = bytes.find("\xFF\xC0");
    if (sof == std::string::npos) return {};
    // Marker, length (2), precision (1), height (2), width (2).
    bytes[sof + 5] = char(height >> 8), bytes[sof + 6] = char(height & 0xFF);
    bytes[sof + 7] = char(width >> 8), bytes[sof + 8] = char(width & 0xFF);
    return bytes;
}

// `jpeg` with an Exif segment (APP1) right after its start marker whose first picture's
// entries (IFD0) are `entries` (tag, type, count, value), in Intel ("II") or Motorola
// ("MM") byte order; `orientation` alone makes the one entry a phone writes (tag 0x0112,
// a SHORT: 1 as stored, 6 to be turned a quarter clockwise ...).
struct ExifEntry {
    uint16_t tag, type;
    uint32_t count, value;
};
inline std::string withExif(const std::string& jpeg, const std::vector<ExifEntry>& entries, bool intel = false) {
    std::string tiff = intel ? std::string("II\x2A\0\x08\0\0\0", 8) : std::string("MM\0\x2A\0\0\0\x08", 8);
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) tiff += char(intel ? (v >> (8 * i)) & 0xFF : (v >> (8 * (bytes - 1 - i))) & 0xFF);
    };
    put(uint32_t(entries.size()), 2);
    for (const auto& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        if (e.type == 3 && e.count == 1) {
            put(e.value, 2);  // a SHORT lies in the first two bytes of the value
            put(0, 2);
        } else {
            put(e.value, 4);
        }
    }
    put(0, 4);  // no next directory
    const std::string data = std::string("Exif\0\0", 6) + tiff;
    const size_t length = data.size() + 2;
    std::string segment = "\xFF\xE1";
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    return jpeg.substr(0, 2) + segment + data + jpeg.substr(2);
}
inline std::string withExifOrientation(const std::string& jpeg, int orientation, bool intel = false) {
    return withExif(jpeg, {{0x0112, 3, 1, uint32_t(orientation)}}, intel);
}

// Has `png` write into `out`.
inline void writePngInto(png_structp png, std::string& out) {
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t size) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), size);
        },
        nullptr);
}

// A black PNG of `width` x `height` with one bit per pixel: compressed, 30000 x 30000 is
// about 110 KB, decoded as 32-bit pixels 3.6 GB.
inline std::string blackPng(int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::string out;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    writePngInto(png, out);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    std::vector<png_byte> row((size_t(width) + 7) / 8, 0);
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A PNG of any of its kinds: `colorType` and `bitDepth` as the format allows them, its
// samples (a palette index for a palette picture) from `sample(x, y, channel)`, masked to
// the bit depth; with `palette` (RGBA entries: a tRNS chunk when one is not opaque),
// `transparent` (a grey or RGB value written as the tRNS chunk), `gamma` (a gAMA chunk)
// and Adam7 interlacing when asked.
struct PngKind {
    int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    int bitDepth = 8;
    bool interlaced = false;
    double gamma = 0;  // 0: no gAMA chunk
    std::vector<std::vector<uint8_t>> palette;
    std::vector<uint16_t> transparent;  // grey, or red, green, blue
};
inline std::string pngOfKind(int width, int height, const PngKind& kind,
                             const std::function<unsigned(int x, int y, int channel)>& sample) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::string out;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    writePngInto(png, out);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), kind.bitDepth, kind.colorType,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    for (const auto& entry : kind.palette) {
        colours.push_back({entry[0], entry[1], entry[2]});
        alphas.push_back(entry[3]);
    }
    if (!colours.empty()) png_set_PLTE(png, info, colours.data(), int(colours.size()));
    if (!alphas.empty()) png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    if (!kind.transparent.empty()) {
        png_color_16 value{};
        value.gray = kind.transparent[0];
        if (kind.transparent.size() == 3) {
            value.red = kind.transparent[0];
            value.green = kind.transparent[1];
            value.blue = kind.transparent[2];
        }
        png_set_tRNS(png, info, nullptr, 0, &value);
    }
    if (kind.gamma > 0) png_set_gAMA(png, info, kind.gamma);
    png_write_info(png, info);
    const int channels = kind.colorType == PNG_COLOR_TYPE_GRAY || kind.colorType == PNG_COLOR_TYPE_PALETTE ? 1
                         : kind.colorType == PNG_COLOR_TYPE_GRAY_ALPHA                                       ? 2
                         : kind.colorType == PNG_COLOR_TYPE_RGB                                              ? 3
                                                                                                             : 4;
    const unsigned mask = (1u << kind.bitDepth) - 1;
    const size_t rowBytes = (size_t(width) * size_t(channels) * size_t(kind.bitDepth) + 7) / 8;
    std::vector<std::vector<png_byte>> rows(size_t(height), std::vector<png_byte>(rowBytes, 0));
    for (int y = 0; y < height; ++y) {
        png_byte* row = rows[size_t(y)].data();
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const unsigned v = sample(x, y, c) & mask;
                const size_t i = size_t(x) * size_t(channels) + size_t(c);
                if (kind.bitDepth == 16) {
                    row[i * 2] = png_byte(v >> 8);  // big-endian, as PNG stores it
                    row[i * 2 + 1] = png_byte(v & 0xFF);
                } else if (kind.bitDepth == 8) {
                    row[i] = png_byte(v);
                } else {
                    const size_t bit = i * size_t(kind.bitDepth);
                    row[bit / 8] = png_byte(row[bit / 8] | (v << (8 - kind.bitDepth - bit % 8)));
                }
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace kit::test
