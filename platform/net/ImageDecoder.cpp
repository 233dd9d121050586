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

// How many times the budget a JPEG decoded at a reduced scale may declare: its decode
// holds the pixels of that scale, but still reads every block of the file.
constexpr uint64_t kScaledDeclaredBudgets = 16;

const std::string kUnsupportedSize = "Unsupported image size ";
const std::string kTooLarge = "Image too large: ";

// The header's size against the sides Cairo draws and the pixel budget. `held`: the pixels
// the decode holds at once, fewer than the header declares for a JPEG decoded at a
// reduced scale.
bool sizeAllowed(unsigned width, unsigned height, uint64_t held, std::string* error) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        setError(error, kUnsupportedSize + size);
        return false;
    }
    const uint64_t budget = imagePixelBudget(), declared = uint64_t(width) * height;
    if (held > budget) {
        setError(error, kTooLarge + size + " is over the budget of " + std::to_string(budget) + " pixels");
        return false;
    }
    if (declared / kScaledDeclaredBudgets > budget) {
        setError(error, kTooLarge + size + " is over " + std::to_string(kScaledDeclaredBudgets) +
                            " times the budget of " + std::to_string(budget) + " pixels, even decoded scaled down");
        return false;
    }
    return true;
}

// Room for the pixels; false when memory runs out (never throws: the decoders call it
// between their setjmp and a possible longjmp).
bool allocate(Bitmap& image, int width, int height) noexcept {
    try {
        image.width = width;
        image.height = height;
        // Cleared: a picture from outside never shows memory its decoder did not write.
        image.pixels.assign(size_t(width) * size_t(height), 0);
        return true;
    } catch (const std::bad_alloc&) {
        image.pixels = {};
        return false;
    }
}

const char* const kOutOfMemory = "Out of memory decoding the image";
const char* const kStopped = "Decoding stopped: the picture is no longer wanted";

// Whether the one who asked for a decode let it go (looked at before each row).
bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

constexpr std::string_view kExif("Exif\0\0", 6);  // what an Exif segment begins with

// The orientation an Exif segment (the data of an APP1 marker) gives its picture: the
// tag 0x0112 of its first directory (IFD0), 1 (as stored) to 8; 1 when the segment is not
// Exif or does not say. Every offset and count is checked against the segment: what a
// hostile file declares is read within its bytes, in at most one pass over the directory.
int exifOrientation(std::string_view segment) {
    if (!segment.starts_with(kExif)) return 1;
    const std::string_view tiff = segment.substr(kExif.size());
    if (tiff.size() < 8 || (!tiff.starts_with("II") && !tiff.starts_with("MM"))) return 1;
    const bool intel = tiff[0] == 'I';
    auto number = [&](uint64_t at, int bytes) {
        uint32_t v = 0;
        for (int k = 0; k < bytes; ++k) {
            const uint32_t byte = static_cast<unsigned char>(tiff[size_t(at) + size_t(intel ? bytes - 1 - k : k)]);
            v = (v << 8) | byte;
        }
        return v;
    };
    if (number(2, 2) != 42) return 1;
    const uint64_t directory = number(4, 4);
    if (directory + 2 > tiff.size()) return 1;
    const uint32_t entries = number(directory, 2);
    for (uint32_t k = 0; k < entries; ++k) {
        const uint64_t entry = directory + 2 + uint64_t(k) * 12;
        if (entry + 12 > tiff.size()) return 1;
        if (number(entry, 2) != 0x0112) continue;
        // One SHORT (type 3), held in the first two bytes of the entry's value.
        if (number(entry + 2, 2) != 3 || number(entry + 4, 4) != 1) return 1;
        const uint32_t orientation = number(entry + 8, 2);
        return orientation >= 1 && orientation <= 8 ? int(orientation) : 1;
    }
    return 1;
}

// Whether a picture of this orientation is turned a quarter (or mirrored across a
// diagonal): its sides are swapped.
bool transposes(int orientation) { return orientation >= 5; }

// What a header tells before anything is decoded.
struct Header {
    ImageFormat format = ImageFormat::Unknown;
    int width = 0;   // as stored in the file
    int height = 0;
    bool interlaced = false;  // a PNG in seven passes: every row is needed at once
    int orientation = 1;      // a JPEG's Exif orientation: how the stored picture is seen
};

bool readHeader(std::string_view b, Header& header) {
    auto u8 = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
    if (b.size() >= 24 && sniffImageFormat(b) == ImageFormat::Png && b.substr(12, 4) == "IHDR") {
        header.format = ImageFormat::Png;
        header.width = static_cast<int>((u8(16) << 24) | (u8(17) << 16) | (u8(18) << 8) | u8(19));
        header.height = static_cast<int>((u8(20) << 24) | (u8(21) << 16) | (u8(22) << 8) | u8(23));
        header.interlaced = b.size() > 28 && u8(28) != 0;
        return header.width > 0 && header.height > 0;
    }
    if (b.size() >= 4 && u8(0) == 0xFF && u8(1) == 0xD8) {
        // The segments up to the first frame header (SOFn), which holds the size; the first
        // Exif segment (APP1) on the way gives the orientation.
        bool exifSeen = false;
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
                header.format = ImageFormat::Jpeg;
                header.height = static_cast<int>((u8(i + 5) << 8) | u8(i + 6));
                header.width = static_cast<int>((u8(i + 7) << 8) | u8(i + 8));
                return header.width > 0 && header.height > 0;
            }
            if (len < 2) return false;
            if (marker == 0xE1 && !exifSeen && b.substr(i + 4, len - 2).starts_with(kExif)) {
                exifSeen = true;
                header.orientation = exifOrientation(b.substr(i + 4, len - 2));
            }
            i += 2 + len;
        }
    }
    return false;
}

// What libjpeg keeps of a JPEG besides its rows, as it tells once it has read the header
// up to the first scan.
struct JpegLayout {
    // Every coefficient of the picture is held until the last scan: the file has several
    // scans (progressive, or sequential with its components in scans of their own,
    // whatever its frame marker says).
    bool multiScan = false;
    uint64_t coefficientBytes = 0;  // those coefficients, at each component's sampling
    int components = 0;
};

// libjpeg reads the header (tables and frame, nothing of the picture). False when it
// cannot. Kept free of objects with destructors: the library's errors arrive by longjmp.
bool readJpegLayout(std::string_view bytes, JpegLayout& layout) {
    jpeg_decompress_struct info;
    jpeg::ErrorManager err;
    std::memset(&info, 0, sizeof info);
    jpeg::install(info, err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    layout.multiScan = jpeg_has_multiple_scans(&info);
    layout.components = info.num_components;
    // A block of 64 coefficients for every 8x8 of each component at its sampling, its
    // block columns and rows rounded up to its sampling factors, as libjpeg allocates them.
    for (int c = 0; layout.multiScan && c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        auto roundUp = [](uint64_t n, int k) { return k > 1 ? (n + uint64_t(k) - 1) / uint64_t(k) * uint64_t(k) : n; };
        layout.coefficientBytes += roundUp(component.width_in_blocks, component.h_samp_factor) *
                                   roundUp(component.height_in_blocks, component.v_samp_factor) * sizeof(JBLOCK);
    }
    jpeg_destroy_decompress(&info);
    return true;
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

// The pixels a decode for `fit` is held to: of a JPEG of one scan those of the scale it is
// decoded at; of a JPEG of several scans (which keeps the coefficients of every pixel) and
// of a PNG (whose every row is decoded at full size) those its header declares.
uint64_t heldPixels(unsigned width, unsigned height, bool scalable, ImageFit fit) {
    if (!scalable) return uint64_t(width) * height;
    const uint64_t m = jpegScale(width, height, fit);
    return ((uint64_t(width) * m + 7) / 8) * ((uint64_t(height) * m + 7) / 8);
}

// The size that keeps `width` x `height` in proportion and just covers `fit`.
std::pair<int, int> coverSize(int width, int height, ImageFit fit) {
    const double scale = std::min(1.0, std::max(double(fit.width) / width, double(fit.height) / height));
    return {std::clamp(int(std::ceil(width * scale - 1e-9)), 1, width),
            std::clamp(int(std::ceil(height * scale - 1e-9)), 1, height)};
}

// The size a decoder's `width` x `height` is handed out at for `fit`: averaged down to the
// size that covers the fit when it has more than four times its pixels, else as it is.
// Never larger than the decoder's on either side.
std::pair<int, int> outputSize(int width, int height, ImageFit fit) {
    if (!fit.isKnown()) return {width, height};
    const auto [w, h] = coverSize(width, height, fit);
    if (uint64_t(w) * h * 4 >= uint64_t(width) * height) return {width, height};
    return {w, h};
}

// Whether an interlaced picture of `width` x `height` averaged down is summed pixel by
// pixel into 32-bit sums of the whole output as its passes come (each sum stays below
// 2^32), rather than kept whole until its last pass.
bool scatters(uint64_t width, uint64_t height) { return width * height * 255 <= UINT32_MAX; }

// Where a decoder puts the rows it decodes (premultiplied ARGB32): straight into the
// picture, or, for a picture averaged down (a box filter over premultiplied pixels), into
// the sums of the output row they fall in, so that the decode holds the output and one row
// of the source instead of the whole source. An interlaced picture averaged down comes in
// passes of scattered pixels: each is added to the sums of the whole output (or, past what
// such sums hold, the whole picture is kept until its rows are summed). Its buffers live
// outside the decoders' setjmp, and nothing of it throws.
class Rows {
public:
    // Rows of `width` x `height` as the decoder makes them, handed out as `out` of
    // `outWidth` x `outHeight` (no larger on either side). False when memory runs out.
    bool begin(DecodedImage& out, int width, int height, int outWidth, int outHeight, bool interlaced) noexcept {
        if (!allocate(out, outWidth, outHeight)) return false;
        out_ = &out;
        width_ = width;
        height_ = height;
        reducing_ = outWidth < width || outHeight < height;
        if (!reducing_) return true;
        scattered_ = interlaced && scatters(uint64_t(width), uint64_t(height));
        whole_ = interlaced && !scattered_;
        try {
            scratch_.resize(size_t(width) * size_t(whole_ ? height : 1));
            // The source columns of output column i: [x0_[i], x0_[i + 1]).
            x0_.resize(size_t(outWidth) + 1);
            for (int i = 0; i <= outWidth; ++i) x0_[size_t(i)] = int(int64_t(i) * width / outWidth);
            if (scattered_) {
                cells_.assign(size_t(outWidth) * size_t(outHeight) * 4, 0);
                columnOf_.resize(size_t(width));
                for (int ox = 0; ox < outWidth; ++ox)
                    for (int x = x0_[size_t(ox)]; x < x0_[size_t(ox) + 1]; ++x) columnOf_[size_t(x)] = ox;
            } else {
                sums_.assign(size_t(outWidth) * 4, 0);
            }
        } catch (const std::bad_alloc&) {
            out.pixels = {};
            return false;
        }
        outRow_ = 0;
        rowEnd_ = rowEnd(0);
        return true;
    }

    // Whether the rows come as passes of scattered pixels (add(), then finish()).
    bool scattered() const { return scattered_; }

    // Where row `y` (`width` pixels) goes; for scattered pixels, a row of a pass.
    uint32_t* row(int y) noexcept {
        if (!reducing_) return out_->pixels.data() + size_t(y) * size_t(width_);
        return scratch_.data() + (whole_ ? size_t(y) * size_t(width_) : 0);
    }

    // Row `y` is there (rows come in order, each once).
    void done(int y) noexcept {
        if (!reducing_) return;
        const uint32_t* src = row(y);
        const int w = out_->width;
        for (int ox = 0; ox < w; ++ox) {
            uint32_t a = 0, r = 0, g = 0, b = 0;  // at most 32767 pixels of 255
            for (int x = x0_[size_t(ox)]; x < x0_[size_t(ox) + 1]; ++x) {
                const uint32_t px = src[x];
                a += px >> 24;
                r += (px >> 16) & 0xFF;
                g += (px >> 8) & 0xFF;
                b += px & 0xFF;
            }
            uint64_t* sum = sums_.data() + size_t(ox) * 4;
            sum[0] += a;
            sum[1] += r;
            sum[2] += g;
            sum[3] += b;
        }
        if (y + 1 < rowEnd_) return;
        uint32_t* out = out_->pixels.data() + size_t(outRow_) * size_t(w);
        for (int ox = 0; ox < w; ++ox) {
            uint64_t* sum = sums_.data() + size_t(ox) * 4;
            out[ox] = mean(sum, outRow_, ox);
            sum[0] = sum[1] = sum[2] = sum[3] = 0;
        }
        if (++outRow_ < out_->height) rowEnd_ = rowEnd(outRow_);
    }

    // Scattered: `count` pixels of row `y`, at columns x, x + step, x + 2 step ...
    void add(const uint32_t* px, int count, int y, int x, int step) noexcept {
        const int w = out_->width;
        // The last output row whose source rows begin at or before y.
        const int64_t h = out_->height;
        const int oy = int(((int64_t(y) + 1) * h + height_ - 1) / height_ - 1);
        uint32_t* cells = cells_.data() + size_t(oy) * size_t(w) * 4;
        for (int i = 0; i < count; ++i, x += step) {
            uint32_t* cell = cells + size_t(columnOf_[size_t(x)]) * 4;
            const uint32_t p = px[i];
            cell[0] += p >> 24;
            cell[1] += (p >> 16) & 0xFF;
            cell[2] += (p >> 8) & 0xFF;
            cell[3] += p & 0xFF;
        }
    }

    // Scattered: every pass is there.
    void finish() noexcept {
        const int w = out_->width, h = out_->height;
        for (int oy = 0; oy < h; ++oy) {
            for (int ox = 0; ox < w; ++ox) {
                const uint32_t* cell = cells_.data() + (size_t(oy) * size_t(w) + size_t(ox)) * 4;
                const uint64_t sum[4] = {cell[0], cell[1], cell[2], cell[3]};
                out_->pixels[size_t(oy) * size_t(w) + size_t(ox)] = mean(sum, oy, ox);
            }
        }
    }

private:
    // The source rows of output row `oy`: [oy * h / outHeight, (oy + 1) * h / outHeight).
    int rowStart(int oy) const { return int(int64_t(oy) * height_ / out_->height); }
    int rowEnd(int oy) const { return rowStart(oy + 1); }

    // The rounded means of the sums of the output pixel (`ox`, `oy`), as a pixel.
    uint32_t mean(const uint64_t* sum, int oy, int ox) const {
        const uint64_t n = uint64_t(rowEnd(oy) - rowStart(oy)) * uint64_t(x0_[size_t(ox) + 1] - x0_[size_t(ox)]);
        auto channel = [n](uint64_t v) { return uint32_t((v + n / 2) / n); };
        return (channel(sum[0]) << 24) | (channel(sum[1]) << 16) | (channel(sum[2]) << 8) | channel(sum[3]);
    }

    DecodedImage* out_ = nullptr;
    int width_ = 0, height_ = 0;
    bool reducing_ = false, whole_ = false, scattered_ = false;
    std::vector<uint32_t> scratch_;
    std::vector<uint64_t> sums_;     // of the output row being summed
    std::vector<uint32_t> cells_;    // scattered: of every output pixel
    std::vector<int> columnOf_;      // scattered: the output column of each source column
    std::vector<int> x0_;
    int outRow_ = 0, rowEnd_ = 0;  // the output row being summed, the end of its source rows
};

// Straight alpha to premultiplied, in place.
void premultiply(uint32_t* px, int count) noexcept {
    for (uint32_t* end = px + count; px != end; ++px) {
        const uint32_t a = *px >> 24;
        if (a != 255) *px = DecodedImage::premultiplied(uint8_t(a), uint8_t(*px >> 16), uint8_t(*px >> 8), uint8_t(*px));
    }
}

// The picture as its Exif orientation says it is seen (upright): mirrored in place, or
// turned a quarter (or mirrored across a diagonal) into a copy whose sides are swapped.
void orient(DecodedImage& image, int orientation) {
    if (orientation <= 1 || orientation > 8) return;
    const int w = image.width, h = image.height;
    auto at = [&](int x, int y) -> uint32_t& { return image.pixels[size_t(y) * size_t(w) + size_t(x)]; };
    if (orientation == 2 || orientation == 3) {  // mirrored left to right (and, for 3, turned over)
        for (int y = 0; y < h; ++y) std::reverse(&at(0, y), &at(0, y) + w);
    }
    if (orientation == 3 || orientation == 4) {  // upside down
        for (int y = 0; y < h / 2; ++y) std::swap_ranges(&at(0, y), &at(0, y) + w, &at(0, h - 1 - y));
    }
    if (!transposes(orientation)) return;
    // The seen picture is h wide and w high; its pixel (x, y) comes from the stored
    // (sx, sy): 5 mirrored across the main diagonal, 6 turned a quarter clockwise, 7 across
    // the other diagonal, 8 a quarter counter-clockwise.
    PixelVector turned(image.pixels.size());
    for (int y = 0; y < w; ++y) {
        for (int x = 0; x < h; ++x) {
            const int sx = orientation == 5 || orientation == 6 ? y : w - 1 - y;
            const int sy = orientation == 5 || orientation == 8 ? x : h - 1 - x;
            turned[size_t(y) * size_t(h) + size_t(x)] = at(sx, sy);
        }
    }
    image.pixels = std::move(turned);
    std::swap(image.width, image.height);
    std::swap(image.sourceWidth, image.sourceHeight);
}

// A PNG in memory as libpng reads it, and the message of its failure.
struct PngInput {
    const unsigned char* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    char message[160] = {};
};

void pngFail(png_structp png, png_const_charp message) {
    auto* in = static_cast<PngInput*>(png_get_error_ptr(png));
    std::snprintf(in->message, sizeof in->message, "%s", message);
    png_longjmp(png, 1);
}

void pngQuiet(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, size_t size) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (in->size - in->at < size) png_error(png, "read beyond end of data");
    std::memcpy(out, in->data + in->at, size);
    in->at += size;
}

// Read row by row with the transforms libpng's simplified reader makes for 8-bit sRGB
// with straight alpha, in the byte order of a native ARGB32 word (what it decoded before,
// whole, into the picture): palettes and low bit depths expanded, grey made colour, a
// 16-bit file without a gamma of its own taken as linear and scaled to 8 bits, gamma
// corrected to sRGB, opaque alpha added where the file has none. Each row is premultiplied
// and handed to `rows`. Kept free of objects with destructors: libpng's errors arrive by
// longjmp.
bool decodePngInto(PngInput& in, DecodedImage& image, Rows& rows, ImageFit fit, std::string* error,
                   const std::atomic<bool>* stop) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &in, pngFail, pngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        setError(error, kOutOfMemory);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        setError(error, std::string("PNG: ") + in.message);
        return false;
    }
    png_set_read_fn(png, &in, pngRead);
    png_set_benign_errors(png, 1);
    // Only the chunks that make the pixels are read.
    static const png_byte kUsed[] = {'b', 'K', 'G', 'D', 0, 'c', 'H', 'R', 'M', 0, 'g', 'A', 'M', 'A', 0,
                                     'i', 'C', 'C', 'P', 0, 's', 'B', 'I', 'T', 0, 's', 'R', 'G', 'B', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kUsed, int(sizeof kUsed / 5));
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (!sizeAllowed(width, height, uint64_t(width) * height, error)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const auto out = outputSize(int(width), int(height), fit);
    if (!rows.begin(image, int(width), int(height), out.first, out.second, interlaced)) {
        png_destroy_read_struct(&png, &info, nullptr);
        setError(error, kOutOfMemory);
        return false;
    }
    image.sourceWidth = int(width);
    image.sourceHeight = int(height);
    const int colorType = png_get_color_type(png, info);
    const bool sixteen = png_get_bit_depth(png, info) == 16;
    int transparent = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, nullptr, &transparent, nullptr);
    const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || transparent > 0;
    constexpr bool kAlphaFirst = std::endian::native != std::endian::little;  // 0xAARRGGBB in memory order
    png_set_expand(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, sixteen ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);  // the file's, unless it says
    if (sixteen) png_set_scale_16(png);
    if (!alpha) png_set_add_alpha(png, 0xFF, kAlphaFirst ? PNG_FILLER_BEFORE : PNG_FILLER_AFTER);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);  // the output's
    if (!kAlphaFirst) png_set_bgr(png);
    if (kAlphaFirst && alpha) png_set_swap_alpha(png);
    // Scattered rows come pass by pass as the file has them; otherwise libpng puts each
    // pass's pixels in place in rows kept across the passes.
    const int passes = rows.scattered() ? 1 : png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unsupported transformation");
    if (rows.scattered()) {
        for (int pass = 0; pass < 7; ++pass) {
            const int columns = int(PNG_PASS_COLS(width, pass)), count = int(PNG_PASS_ROWS(height, pass));
            if (columns == 0 || count == 0) continue;  // libpng skips an empty pass
            for (int i = 0; i < count; ++i) {
                if (stopped(stop)) png_error(png, kStopped);
                uint32_t* row = rows.row(0);
                png_read_row(png, reinterpret_cast<png_bytep>(row), nullptr);
                premultiply(row, columns);
                rows.add(row, columns, int(PNG_PASS_START_ROW(pass) + png_uint_32(i) * PNG_PASS_ROW_OFFSET(pass)),
                         int(PNG_PASS_START_COL(pass)), int(PNG_PASS_COL_OFFSET(pass)));
            }
        }
        rows.finish();
    } else {
        for (int pass = 0; pass < passes; ++pass) {
            for (int y = 0; y < int(height); ++y) {
                if (stopped(stop)) png_error(png, kStopped);
                png_read_row(png, reinterpret_cast<png_bytep>(rows.row(y)), nullptr);
                if (passes == 1) {
                    premultiply(rows.row(y), int(width));
                    rows.done(y);
                }
            }
        }
        for (int y = 0; passes > 1 && y < int(height); ++y) {
            premultiply(rows.row(y), int(width));
            rows.done(y);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    image.opaque = !alpha;
    return true;
}

// Kept free of objects with destructors: the library's errors arrive by longjmp.
bool decodeJpegInto(std::string_view bytes, DecodedImage& image, Rows& rows, std::vector<uint8_t>& row, ImageFit fit,
                    std::string* error, const std::atomic<bool>* stop) {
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
    const bool sequential = !jpeg_has_multiple_scans(&info);
    if (!sizeAllowed(info.image_width, info.image_height,
                     heldPixels(info.image_width, info.image_height, sequential, fit), error)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    info.scale_num = jpegScale(info.image_width, info.image_height, fit);
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    const int channels = info.output_components;
    const int width = int(info.output_width), height = int(info.output_height);
    const auto out = outputSize(width, height, fit);
    bool room = rows.begin(image, width, height, out.first, out.second, false);
    if (room) {
        try {
            row.resize(size_t(width) * size_t(channels));
        } catch (const std::bad_alloc&) {
            room = false;
        }
    }
    if (!room) {
        if (error) *error = kOutOfMemory;
        jpeg_destroy_decompress(&info);
        return false;
    }
    image.sourceWidth = int(info.image_width);
    image.sourceHeight = int(info.image_height);
    const bool inverted = cmyk && info.saw_Adobe_marker;  // Adobe writes CMYK inverted
    while (info.output_scanline < info.output_height) {
        if (stopped(stop)) {
            jpeg_destroy_decompress(&info);
            return false;
        }
        JSAMPROW scanline[1] = {row.data()};
        const int y = int(info.output_scanline);
        jpeg_read_scanlines(&info, scanline, 1);
        uint32_t* dst = rows.row(y);
        const uint8_t* p = row.data();
        for (int x = 0; x < width; ++x, p += channels) {
            if (cmyk) {
                int c = p[0], m = p[1], ye = p[2], k = p[3];
                if (!inverted) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
                dst[x] = DecodedImage::premultiplied(255, uint8_t(c * k / 255), uint8_t(m * k / 255), uint8_t(ye * k / 255));
            } else if (channels == 1) {
                dst[x] = DecodedImage::premultiplied(255, p[0], p[0], p[0]);
            } else {
                dst[x] = DecodedImage::premultiplied(255, p[0], p[1], p[2]);
            }
        }
        rows.done(y);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    image.opaque = true;
    return true;
}

}  // namespace

bool readImageSize(std::string_view bytes, int& width, int& height) {
    Header header;
    if (!readHeader(bytes, header)) return false;
    const bool swapped = transposes(header.orientation);
    width = swapped ? header.height : header.width;
    height = swapped ? header.width : header.height;
    return true;
}

uint64_t decodingBytes(std::string_view bytes, ImageFit fit) {
    Header header;
    if (!readHeader(bytes, header)) return 0;
    JpegLayout layout;
    if (header.format == ImageFormat::Jpeg && !readJpegLayout(bytes, layout)) return 0;
    // The fit of the picture as it is stored.
    if (transposes(header.orientation)) fit = {fit.height, fit.width};
    const bool scalable = header.format == ImageFormat::Jpeg && !layout.multiScan;
    if (!sizeAllowed(unsigned(header.width), unsigned(header.height),
                     heldPixels(unsigned(header.width), unsigned(header.height), scalable, fit), nullptr))
        return 0;  // refused once its header is read
    const uint64_t sw = uint64_t(header.width), sh = uint64_t(header.height);
    uint64_t width = sw, height = sh;  // what the decoder makes
    uint64_t codec = 0;                // what the decoder holds besides
    if (header.format == ImageFormat::Jpeg) {
        const unsigned m = jpegScale(unsigned(sw), unsigned(sh), fit);
        width = (sw * m + 7) / 8;
        height = (sh * m + 7) / 8;
        // Its scanline, and bands of up to 16 rows of the file or every coefficient of a
        // file of several scans.
        const uint64_t components = uint64_t(std::clamp(layout.components, 1, 4));
        codec = width * 4 + (layout.multiScan ? layout.coefficientBytes : sw * components * 16 * 2);
    } else {
        codec = 2 * (sw * 8 + 64);  // the row read and the one before, up to 8 bytes a pixel
    }
    const auto [w, h] = outputSize(int(width), int(height), fit);
    uint64_t total = uint64_t(w) * uint64_t(h) * 4 + codec;
    // A picture turned a quarter is copied turned.
    if (transposes(header.orientation)) total += uint64_t(w) * uint64_t(h) * 4;
    if (uint64_t(w) < width || uint64_t(h) < height) {
        // Where the output's columns begin, the row averaged, and the sums of an output row;
        // of an interlaced PNG, the sums of every output pixel and the output column of each
        // source column, or, past what those sums hold, the whole picture.
        total += (uint64_t(w) + 1) * sizeof(int) + width * 4;
        if (!header.interlaced)
            total += uint64_t(w) * 32;
        else if (scatters(width, height))
            total += uint64_t(w) * uint64_t(h) * 16 + width * sizeof(int);
        else
            total += width * height * 4;
    }
    return total;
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

bool isSizeRefusal(const std::string& error) {
    return error.starts_with(kUnsupportedSize) || error.starts_with(kTooLarge);
}

uint64_t imagePixelBudget() { return pixelBudget().pixels.load(std::memory_order_relaxed); }

void setImagePixelBudget(uint64_t pixels) {
    pixelBudget().pixels.store(pixels > 0 ? pixels : kDefaultImagePixelBudget, std::memory_order_relaxed);
}

std::shared_ptr<DecodedImage> decodeImage(std::string_view bytes, std::string* error, ImageFit fit) {
    return decodeImage(bytes, error, fit, nullptr);
}

std::shared_ptr<DecodedImage> decodeImage(std::string_view bytes, std::string* error, ImageFit fit,
                                          const std::atomic<bool>* stop) {
    const ImageFormat format = sniffImageFormat(bytes);
    if (format == ImageFormat::Unknown) {
        setError(error, "Unsupported image format (PNG and JPEG are supported)");
        return nullptr;
    }
    try {
        auto image = std::make_shared<DecodedImage>();
        Rows rows;
        bool decoded = false;
        if (format == ImageFormat::Png) {
            PngInput in;
            in.data = reinterpret_cast<const unsigned char*>(bytes.data());
            in.size = bytes.size();
            decoded = decodePngInto(in, *image, rows, fit, error, stop);
        } else {
            // Decoded as stored, for the fit of the picture as stored, then turned upright.
            Header header;
            readHeader(bytes, header);
            if (transposes(header.orientation)) fit = {fit.height, fit.width};
            std::vector<uint8_t> row;
            decoded = decodeJpegInto(bytes, *image, rows, row, fit, error, stop);
            if (decoded) orient(*image, header.orientation);
        }
        if (!decoded) {
            if (stopped(stop)) setError(error, kStopped);
            return nullptr;
        }
        return image;
    } catch (const std::bad_alloc&) {
        setError(error, kOutOfMemory);
        return nullptr;
    }
}

}  // namespace kit
