/*
 * Gathers stateless helpers for prompts, images, attributed text and cell feedback. The two image
 * functions first turn any kind of image into premultiplied 32-bit pixels, work on those and wrap
 * the result as a new image, leaving the source untouched. The text functions attach attributes to
 * character ranges, with negative positions and lengths raised to zero. Several fonts are scaled
 * from a 320-point-wide layout to the current screen.
 */
#include "shell/util/ICAlert_Views.h"

#include <algorithm>
#include <cmath>

#include "UtilHelper/Other/UIColor_Extension.h"
#include "platform/media/audio/AudioRoute.h"
#include "platform/net/DecodedImage.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "shell/base/QvProgressHUD.h"

using namespace kit;

void ICAlert_Views::prompt(const std::string& text, const ViewPtr& view) {
    auto hud = QvProgressHUD::showHUDAddedTo(view, true);
    if (!hud) return;
    hud->setMode(HUDMode::Text);
    hud->setLabelText(text);
    hud->margin = 10;
    hud->removeFromSuperViewOnHide = true;
    hud->hide(true, 1.0);
}

namespace {

// The image's pixels: through the installed decoder, else decoded here.
std::shared_ptr<const Bitmap> pixelsOf(const Image& image) {
    // The sources are tried from cheapest to dearest: a plain colour is filled in, a ready bitmap
    // is shared, and only then are encoded bytes decoded. Null means there is nothing to draw, and
    // callers must check for it.
    if (image.isEmpty()) return nullptr;
    if (const Color* c = image.solidColor()) {
        auto bm = std::make_shared<Bitmap>();
        // A colour image without a pixel size still yields one pixel.
        bm->width = std::max(1, image.pixelWidth());
        bm->height = std::max(1, image.pixelHeight());
        bm->pixels.assign(size_t(bm->width) * size_t(bm->height),
                          DecodedImage::premultiplied(uint8_t(std::lround(c->a * 255)), uint8_t(std::lround(c->r * 255)),
                                                      uint8_t(std::lround(c->g * 255)), uint8_t(std::lround(c->b * 255))));
        return bm;
    }
    if (auto bm = image.bitmap()) return bm;
    if (image.encoded().empty()) return nullptr;
    return kit::render::decodeBitmap(image.encoded());
}

inline uint32_t channel(uint32_t p, int shift) { return (p >> shift) & 0xFF; }

// Source-over of premultiplied pixels.
uint32_t over(uint32_t dst, uint32_t src) {
    // Alpha sits in the top byte. The two early returns skip the arithmetic for opaque and fully
    // transparent source pixels.
    uint32_t sa = channel(src, 24);
    if (sa == 255) return src;
    if (sa == 0) return dst;
    uint32_t out = 0;
    for (int shift = 0; shift <= 24; shift += 8) {
        // Adding 127 rounds the division to nearest. With source alpha 128, a source channel of
        // 128 over 200 gives 128 + (200 * 127 + 127) / 255 = 228. Alpha goes through the same
        // formula as the colours.
        uint32_t v = channel(src, shift) + (channel(dst, shift) * (255 - sa) + 127) / 255;
        out |= std::min<uint32_t>(v, 255) << shift;
    }
    return out;
}

}  // namespace

// If A has no pixels the result is empty; if B has none, it is a copy of A.
Image ICAlert_Views::addImage(const Image& a, const Image& b) {
    auto pa = pixelsOf(a);
    if (!pa) return Image();
    // The bitmap may be shared with the image, so drawing happens on a copy.
    Bitmap out = *pa;
    double scale = a.scale() > 0 ? a.scale() : 1;
    if (auto pb = pixelsOf(b)) {
        // B at its own size in points, drawn at A's scale.
        double ratio = scale / (b.scale() > 0 ? b.scale() : 1);
        // For B 40 pixels wide at scale 2 on an A at scale 1, the ratio is 0.5 and B covers 20
        // pixels.
        int bw = int(std::lround(pb->width * ratio)), bh = int(std::lround(pb->height * ratio));
        for (int y = 0; y < std::min(bh, out.height); ++y) {
            // Nearest-pixel sampling: at ratio 0.5, row 19 reads source row 38. The min guards
            // against rounding past the last row.
            int sy = std::min(pb->height - 1, int(y / ratio));
            for (int x = 0; x < std::min(bw, out.width); ++x) {
                int sx = std::min(pb->width - 1, int(x / ratio));
                uint32_t& d = out.pixels[size_t(y) * size_t(out.width) + size_t(x)];
                d = over(d, pb->pixels[size_t(sy) * size_t(pb->width) + size_t(sx)]);
            }
        }
    }
    return Image::fromBitmap(std::move(out), scale);
}

Image ICAlert_Views::vagueImage(const Image& image) {
    auto src = pixelsOf(image);
    if (!src || src->width == 0 || src->height == 0) return Image();
    const double sigma = 8.0;
    // Three sigmas hold nearly all of the Gaussian's weight. Here that is 24 pixels each way, so
    // the kernel has 49 entries.
    const int spread = int(std::ceil(3 * sigma));
    std::vector<double> kernel(size_t(2 * spread + 1));
    double sum = 0;
    for (int i = -spread; i <= spread; ++i) sum += kernel[size_t(i + spread)] = std::exp(-(i * i) / (2 * sigma * sigma));
    // Weights that sum to 1 keep the overall brightness unchanged.
    for (double& k : kernel) k /= sum;

    // A 100 by 50 source becomes 148 by 98, which leaves room for the blur to fade out on every
    // side.
    const int w = src->width + 2 * spread, h = src->height + 2 * spread;
    // Four premultiplied channels as doubles, the source centred in the larger extent.
    std::vector<double> a(size_t(w) * size_t(h) * 4, 0.0), t(a.size(), 0.0);
    for (int y = 0; y < src->height; ++y)
        for (int x = 0; x < src->width; ++x) {
            uint32_t p = src->pixels[size_t(y) * size_t(src->width) + size_t(x)];
            size_t i = (size_t(y + spread) * size_t(w) + size_t(x + spread)) * 4;
            // Blurring premultiplied values keeps transparent pixels from bleeding their colour
            // into the edges.
            for (int c = 0; c < 4; ++c) a[i + size_t(c)] = channel(p, c * 8);
        }
    // A Gaussian separates into a horizontal and a vertical pass, so each pixel costs 2 * 49
    // samples instead of 49 * 49. The input and output must be different buffers, since later
    // pixels still read the original neighbours.
    auto pass = [&](const std::vector<double>& in, std::vector<double>& out, bool horizontal) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double acc[4] = {0, 0, 0, 0};
                for (int k = -spread; k <= spread; ++k) {
                    int sx = horizontal ? x + k : x, sy = horizontal ? y : y + k;
                    // Samples outside count as transparent: they are skipped without rescaling the
                    // remaining weights.
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
                    size_t i = (size_t(sy) * size_t(w) + size_t(sx)) * 4;
                    double kv = kernel[size_t(k + spread)];
                    for (int c = 0; c < 4; ++c) acc[c] += in[i + size_t(c)] * kv;
                }
                size_t o = (size_t(y) * size_t(w) + size_t(x)) * 4;
                for (int c = 0; c < 4; ++c) out[o + size_t(c)] = acc[c];
            }
    };
    pass(a, t, true);
    // The second pass writes back into the first buffer, which is no longer needed as input.
    pass(t, a, false);
    Bitmap out;
    out.width = w;
    out.height = h;
    out.pixels.resize(size_t(w) * size_t(h));
    for (size_t p = 0; p < out.pixels.size(); ++p) {
        uint32_t v = 0;
        for (int c = 0; c < 4; ++c) v |= uint32_t(std::clamp(std::lround(a[p * 4 + size_t(c)]), 0L, 255L)) << (c * 8);
        out.pixels[p] = v;
    }
    // At scale 1 the result measures as many points as it has pixels, whatever the scale of the
    // source.
    return Image::fromBitmap(std::move(out), 1.0);
}

Size ICAlert_Views::sizeWithString(const std::string& text, const Font& font, double width) {
    TextLayoutOptions options;
    options.maxWidth = std::max(0.0, width - 50);
    options.lineBreakMode = LineBreakMode::WordWrap;
    auto& measurer = textMeasurer();
    // The height limit becomes a line count: a line height of 20 allows 400 lines. The inner max
    // avoids dividing by zero, and at least one line is always measured.
    options.maxLines = std::max(1, int(8000 / std::max(1.0, measurer.lineHeight(font))));
    Size s = measurer.measure(AttributedString(text), font, options);
    // Rounding up keeps a label of this size from clipping a fractional last point.
    return {std::ceil(s.width), std::ceil(s.height)};
}

namespace {
// A negative start moves to 0 without shortening the length, so (-2, 5) becomes (0, 5). Clamping
// comes before the cast, which would turn a negative value into a huge one.
TextRange rangeOf(long start, long length) {
    return {size_t(std::max(0L, start)), size_t(std::max(0L, length))};
}
}  // namespace

AttributedString ICAlert_Views::addLineString(const std::string& text, long began, long lenth,
                                              const std::string& stringColor, long linSpace) {
    AttributedString s(text);
    TextAttributes underline;
    underline.underline = true;
    s.addAttributes(rangeOf(began, lenth), underline);
    if (!stringColor.empty()) {
        TextAttributes colour;
        colour.color = UIColor_Extension::colorWithHexString(stringColor);
        // A string that yields no colour leaves the underline in place and the text colour alone.
        if (colour.color) s.addAttributes(rangeOf(began, lenth), colour);
    }
    if (linSpace != 0) s.lineSpacing = double(linSpace);
    return s;
}

AttributedString ICAlert_Views::addLineString(const std::string& text, long linSpace) {
    AttributedString s(text);
    s.lineSpacing = double(linSpace);
    return s;
}

AttributedString ICAlert_Views::changeText(const std::string& text, long textLengh) {
    // The size is 18 on a screen 320 wide and 22.5 on one 400 wide.
    const double size = Screen::width() * 18 / 320;
    AttributedString s(text);
    TextAttributes whole;
    whole.color = UIColor_Extension::colorWithHexString("#595757");
    whole.font = Font::named("FZYaSongS-M-GB", size);
    s.addAttributes({0, s.length()}, whole);
    long from = std::max(0L, textLengh);
    // A position at or past the end leaves no tail, and the check also keeps the unsigned
    // subtraction below from wrapping. A negative position restyles the whole text.
    if (size_t(from) < s.length()) {
        TextAttributes tail;
        tail.font = Font::named("AgfaRotisSemiSerif", size);
        s.addAttributes({size_t(from), s.length() - size_t(from)}, tail);
    }
    return s;
}

AttributedString ICAlert_Views::changeRText(const std::string& text, const std::vector<long>& needChange,
                                            long linSpace) {
    AttributedString s(text);
    TextAttributes f;
    f.font = Font::named("MicrosoftYaHeiUI", Screen::width() * 12 / 320);
    // Repeated positions do no harm, as they set the same font again.
    for (long at : needChange) s.addAttributes(rangeOf(at, 1), f);
    if (linSpace != 0) s.lineSpacing = double(linSpace);
    return s;
}

AttributedString ICAlert_Views::changeNumberText(const std::string& text, const std::map<long, long>& needChange,
                                                 long linSpace, double fontsize) {
    AttributedString s(text);
    TextAttributes f;
    f.font = Font::named("Times New Roman", fontsize * Screen::width() / 320);
    for (auto [start, length] : needChange) s.addAttributes(rangeOf(start, length), f);
    if (linSpace != 0) s.lineSpacing = double(linSpace);
    return s;
}

void ICAlert_Views::clickCell(const TableViewCellPtr& cell, const Color& cellBackViewColor) {
    if (!cell) return;
    auto content = cell->contentView();
    if (!content) return;
    std::weak_ptr<View> weak = content;
    // The second fade starts from the first one's completion, so the two run in turn. That
    // completion holds the view weakly and does nothing if the view has gone by then.
    ViewAnimation::animate(0.1, [content] { content->setBackgroundColor(Color(0, 0, 0, 0.5)); },
                           [weak, cellBackViewColor](bool) {
                               auto v = weak.lock();
                               if (!v) return;
                               ViewAnimation::animate(0.1, [v, cellBackViewColor] { v->setBackgroundColor(cellBackViewColor); });
                           });
}

void ICAlert_Views::changeSexImage(const ImageViewPtr& sexImage, const std::string& sexStr,
                                   const ImageViewPtr& sexImageBack, const std::string& backImageStr) {
    // Either view may be null, and the other is still updated.
    if (sexImage) sexImage->setImage(Image::named(sexStr));
    if (sexImageBack) sexImageBack->setImage(Image::named(backImageStr));
}

bool ICAlert_Views::isHeadsetPluggedIn() {
    auto route = media::AudioRoute::shared().currentRoute();
    return route.hasPort(media::AVAudioSessionPortHeadphones) || route.hasPort(media::AVAudioSessionPortBuiltInReceiver);
}
