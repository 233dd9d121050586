#pragma once
// Pictures in memory: 32-bit pixels, premultiplied alpha, in the native-endian layout of
// Cairo's CAIRO_FORMAT_ARGB32 (alpha in the top byte), rows top to bottom, no padding
// between rows (stride = width * 4, as Cairo computes it for this format).
//
// A Bitmap is what the UI kit draws; a DecodedImage is a bitmap decoded from a PNG or
// JPEG file, which also knows the size of the picture in the file. Images share a
// decoded picture without copying its pixels.
//
// Pictures come from outside (covers, avatars, photos), so decoding has a budget: a
// picture whose decode would hold more pixels than the budget is refused, as its header
// tells, before anything is allocated for it, and running out of memory while decoding is
// a failed decode. A JPEG decoded at a reduced scale for the size it is shown at holds the
// pixels of that scale, so a photo of a modern camera fits; a PNG or a JPEG of several
// scans (progressive, or sequential with a scan for each component, as libjpeg tells once
// it has read the header) holds what its header declares.
//
// A JPEG comes upright, as its Exif orientation tag says it is seen (a phone's portrait
// photo is stored sideways with the tag 6): its pixels, its sizes and those
// readImageSize() gives are of the upright picture, and a fit is of the upright picture.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Uncleared.h"

namespace kit {

// A picture's pixels: a resize leaves new ones as the memory holds them (UnclearedAllocator),
// for whoever makes a picture writes every pixel or asks for a value.
using PixelVector = std::vector<uint32_t, UnclearedAllocator<uint32_t>>;

struct Bitmap {
    int width = 0;
    int height = 0;
    PixelVector pixels;  // width * height entries
    // Every pixel's alpha is 255, as whoever made the pixels knows (a JPEG, a PNG without
    // transparency, a video picture); false when not known.
    bool opaque = false;

    int stride() const { return width * 4; }
    uint32_t pixel(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // Bytes held by the pixels (the cost of keeping it in a memory cache).
    size_t byteSize() const { return pixels.size() * sizeof(uint32_t); }
};

struct DecodedImage : Bitmap {
    // The size of the picture in the file: larger than width x height when it was
    // decoded scaled down.
    int sourceWidth = 0;
    int sourceHeight = 0;

    bool isReduced() const { return width < sourceWidth || height < sourceHeight; }
    // Pixels per pixel of the source (1 when decoded at full size).
    double reduction() const { return sourceWidth > 0 ? double(width) / sourceWidth : 1.0; }

    // Premultiplied ARGB32 from straight (non-premultiplied) components.
    static uint32_t premultiplied(uint8_t a, uint8_t r, uint8_t g, uint8_t b);
};

// The size in pixels a picture will be shown at; 0 on a side when it is not known.
struct ImageFit {
    int width = 0;
    int height = 0;

    bool isKnown() const { return width > 0 && height > 0; }
    // Whether `image` is good for this fit: decoded at full size, or at least this large.
    bool coveredBy(const DecodedImage& image) const {
        return !image.isReduced() || (isKnown() && image.width >= width && image.height >= height);
    }
    // A fit good for both (an unknown one asks for the full size).
    static ImageFit unite(const ImageFit& a, const ImageFit& b);
};

enum class ImageFormat { Unknown, Png, Jpeg };

// Recognises PNG and JPEG by their first bytes.
ImageFormat sniffImageFormat(std::string_view bytes);

// The most pixels a decode may hold: of a PNG or a JPEG of several scans width x height
// as the header declares them, of a JPEG of one scan those of the scale it is decoded at
// for its fit (see decodeImage()), whose header may then declare up to 16 times the budget. A
// setting of the application context (kit::AppContext); 4096 x 4096 unless set. Any
// thread.
uint64_t imagePixelBudget();
void setImagePixelBudget(uint64_t pixels);
inline constexpr uint64_t kDefaultImagePixelBudget = 4096ull * 4096ull;

// The pixel size a PNG or JPEG header declares (of a JPEG, upright as its orientation tag
// says); false when it is neither or unreadable.
bool readImageSize(std::string_view bytes, int& width, int& height);
// The bytes decodeImage() holds at most at once for these bytes and `fit`, read from the
// header: the picture it hands out and what it decodes with (rows of the decoder, the sums
// of the averaging, every coefficient of a JPEG of several scans at its components'
// sampling, whatever the scale it is decoded at, the copy of a picture turned upright). 0
// when the header cannot be read or its size is refused.
uint64_t decodingBytes(std::string_view bytes, ImageFit fit = {});

// Whether an error of decodeImage() is about the picture's size: over the budget, or more
// than 32767 on a side.
bool isSizeRefusal(const std::string& error);

// Decodes PNG or JPEG bytes. Null with `error` set when the bytes are of another format,
// damaged, would hold more pixels than the budget or declare more than 32767 on a side
// (the largest surface Cairo draws), or when memory runs out. With a known `fit`, a
// larger JPEG is decoded at the smallest of libjpeg's scales (1/8 to 8/8) that still covers it, and a
// picture still more than four times the pixels of the size that covers the fit (a large
// PNG) is averaged down to that size, keeping its proportions, as its rows are decoded:
// the decode holds the smaller picture, a row of the larger one and the sums of an output
// row (of every output pixel for an interlaced PNG, whose passes scatter its pixels).
std::shared_ptr<DecodedImage> decodeImage(std::string_view bytes, std::string* error = nullptr,
                                          ImageFit fit = {});
// The same, stopped once `stop` is set (it is looked at before each row is decoded): a
// decode no one waits for any more gives its worker back within a row. Null then, with
// `error` saying so.
std::shared_ptr<DecodedImage> decodeImage(std::string_view bytes, std::string* error, ImageFit fit,
                                          const std::atomic<bool>* stop);

}  // namespace kit
