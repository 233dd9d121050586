#include "platform/render/CairoCanvas.h"

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/render/TextEngine.h"

namespace kit::render {

namespace {

// ---- blurred shadow masks -------------------------------------------------------------

// Three box blurs approximate a Gaussian of `sigma` pixels; each pass has radius r.
int boxRadius(double sigma) {
    if (sigma <= 0.01) return 0;
    double w = std::sqrt(4 * sigma * sigma + 1);
    return std::max(1, static_cast<int>(std::lround((w - 1) / 2)));
}

void boxBlurLine(uint8_t* data, int count, int step, int r, std::vector<uint8_t>& tmp) {
    tmp.resize(static_cast<size_t>(count));
    int window = 2 * r + 1;
    int sum = 0;
    // Values outside the line are 0.
    for (int i = -r; i <= r; ++i)
        if (i >= 0 && i < count) sum += data[static_cast<size_t>(i) * step];
    for (int i = 0; i < count; ++i) {
        tmp[static_cast<size_t>(i)] = static_cast<uint8_t>((sum + window / 2) / window);
        int add = i + r + 1, drop = i - r;
        if (add < count) sum += data[static_cast<size_t>(add) * step];
        if (drop >= 0) sum -= data[static_cast<size_t>(drop) * step];
    }
    for (int i = 0; i < count; ++i) data[static_cast<size_t>(i) * step] = tmp[static_cast<size_t>(i)];
}

void blurA8(cairo_surface_t* s, int r) {
    if (r <= 0) return;
    cairo_surface_flush(s);
    uint8_t* data = cairo_image_surface_get_data(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    std::vector<uint8_t> tmp;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) boxBlurLine(data + static_cast<size_t>(y) * stride, w, 1, r, tmp);
        for (int x = 0; x < w; ++x) boxBlurLine(data + x, h, stride, r, tmp);
    }
    cairo_surface_mark_dirty(s);
}

struct ShadowMask {
    cairo_surface_t* surface = nullptr;
    int pad = 0;  // pixels around the shape
};

class ShadowCache {
public:
    static ShadowCache& shared() {
        static ShadowCache c;
        return c;
    }
    ~ShadowCache() {
        for (auto& [key, mask] : order_) cairo_surface_destroy(mask.surface);
    }

    // The mask of a rounded rect of `size` points blurred by `blur` points, at `scale`
    // pixels per point. The returned surface carries a reference the caller drops.
    ShadowMask get(Size size, const CornerRadii& radii, double blur, double scale) {
        char key[160];
        std::snprintf(key, sizeof key, "%.2f %.2f %.2f %.2f %.2f %.2f %.2f %.3f", size.width, size.height,
                      radii.topLeft, radii.topRight, radii.bottomLeft, radii.bottomRight, blur, scale);
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = index_.find(key);
        if (it != index_.end()) {
            order_.splice(order_.begin(), order_, it->second);
            ShadowMask m = it->second->second;
            cairo_surface_reference(m.surface);
            return m;
        }
        ShadowMask m = make(size, radii, blur, scale);
        order_.emplace_front(key, m);
        index_[key] = order_.begin();
        while (order_.size() > 64) {
            cairo_surface_destroy(order_.back().second.surface);
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        cairo_surface_reference(m.surface);
        return m;
    }

private:
    static ShadowMask make(Size size, const CornerRadii& radii, double blur, double scale) {
        // The platform's shadow radius spreads like a Gaussian of half its size.
        double sigma = blur * scale / 2;
        int r = boxRadius(sigma);
        ShadowMask m;
        m.pad = 3 * r + 1;
        int w = static_cast<int>(std::ceil(size.width * scale)) + 2 * m.pad;
        int h = static_cast<int>(std::ceil(size.height * scale)) + 2 * m.pad;
        m.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(1, w), std::max(1, h));
        cairo_t* cr = cairo_create(m.surface);
        cairo_translate(cr, m.pad, m.pad);
        cairo_scale(cr, scale, scale);
        Path p = Path::rect({0, 0, size.width, size.height}, radii);
        CairoCanvas canvas(cr);
        canvas.fillPath(p, Color::black());
        cairo_destroy(cr);
        blurA8(m.surface, r);
        return m;
    }

    std::mutex mutex_;
    std::list<std::pair<std::string, ShadowMask>> order_;
    std::unordered_map<std::string, std::list<std::pair<std::string, ShadowMask>>::iterator> index_;
};

// Pixels per point along the user space's axes.
double deviceScale(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double det = std::fabs(m.xx * m.yy - m.xy * m.yx);
    return det > 0 ? std::sqrt(det) : 1.0;
}

// The device pixels holding `rect` of a user space whose matrix is `t`, whole.
Rect pixelsOf(const Rect& rect, const AffineTransform& t) {
    Rect box = t.apply(rect);
    const double x0 = std::floor(box.minX()), y0 = std::floor(box.minY());
    return {x0, y0, std::ceil(box.maxX()) - x0, std::ceil(box.maxY()) - y0};
}

CornerRadii shrink(const CornerRadii& r, double by) {
    auto s = [&](double v) { return std::max(0.0, v - by); };
    return {s(r.topLeft), s(r.topRight), s(r.bottomLeft), s(r.bottomRight)};
}

}  // namespace

CairoCanvas::CairoCanvas(cairo_t* cr) : cr_(cr) {}

CairoCanvas::~CairoCanvas() {
    // Groups left open are composited so the context is balanced again.
    while (!groups_.empty()) {
        if (groups_.back().shadow) endContentShadow();
        else endLayer();
    }
}

void CairoCanvas::limitTo(const Region& pixels) {
    drawn_.assign(1, pixels);
    limitHeld_ = true;
}

Rect CairoCanvas::devicePixels(const Rect& rect) const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return pixelsOf(rect, {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0});
}

void CairoCanvas::save() {
    cairo_save(cr_);
    saved_.push_back(clips_.size());
}

void CairoCanvas::restore() {
    cairo_restore(cr_);
    if (saved_.empty()) return;
    clips_.resize(std::min(clips_.size(), saved_.back()));
    saved_.pop_back();
}

void CairoCanvas::concat(const AffineTransform& t) {
    if (t.isIdentity()) return;
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1) {
        cairo_translate(cr_, t.tx, t.ty);
        return;
    }
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    // A singular transform (a view scaled to nothing) cannot be applied: collapse the
    // clip so nothing of the view shows.
    if (std::fabs(t.a * t.d - t.b * t.c) < 1e-12) {
        clip({});
        return;
    }
    cairo_transform(cr_, &m);
}

void CairoCanvas::clip(const Rect& rect, const CornerRadii& radii) {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    clips_.push_back({{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}, rect, radii});
    cairo_new_path(cr_);
    addRect(rect, radii);
    cairo_clip(cr_);
}

void CairoCanvas::beginLayer(double alpha) {
    Group layer;
    layer.alpha = std::clamp(alpha, 0.0, 1.0);
    layer.clips = clips_.size();
    if (!drawn_.empty()) {
        // The group holds the pixels of the clip's extents.
        double x0, y0, x1, y1;
        cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
        layer.pixels = devicePixels({x0, y0, x1 - x0, y1 - y0});
    }
    groups_.push_back(layer);
    cairo_push_group(cr_);
}

void CairoCanvas::endLayer() {
    if (groups_.empty() || groups_.back().shadow) return;
    const Group g = groups_.back();
    groups_.pop_back();
    clips_.resize(std::min(clips_.size(), g.clips));
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, g.alpha);
}

void CairoCanvas::beginContentShadow(const Color& color, Size offset, double blurRadius, const Rect& extent) {
    Group shadow;
    shadow.shadow = true;
    shadow.color = color;
    shadow.offset = offset;
    shadow.blur = std::max(0.0, blurRadius);
    shadow.clips = clips_.size();
    shadow.widened = !drawn_.empty();
    if (shadow.widened) widenForShadow(shadow, extent);
    groups_.push_back(shadow);
    cairo_push_group(cr_);
}

// The shadow at a pixel is made of the content around it (moved by the offset, spread
// over the blur): content clipped away where it lies outside the pixels drawn would be
// missing from the shadow on their edges. So the content is drawn as far around them as
// the shadow reaches, inside the views' own clips as the whole picture has them.
void CairoCanvas::widenForShadow(const Group& shadow, const Rect& extent) {
    const double d = shadow.blur / 2;
    double reach = 0;
    for (double sx : {-1.0, 1.0}) {
        for (double sy : {-1.0, 1.0}) {
            double x = shadow.offset.width + sx * d, y = shadow.offset.height + sy * d;
            cairo_user_to_device_distance(cr_, &x, &y);
            reach = std::max({reach, std::fabs(x), std::fabs(y)});
        }
    }
    // The moved content is sampled between pixels: one more.
    const double grow = std::ceil(reach) + 1;
    // Nothing of the content lies outside its extent nor the views' clips.
    Rect content = devicePixels(extent);
    for (const ViewClip& c : clips_) content = content.intersection(pixelsOf(c.rect, c.space));
    Region wider;
    for (const Rect& r : drawn_.back().rects()) wider.add(r.insetBy(-grow, -grow).intersection(content));
    // A translucent layer begun for fewer pixels cannot hold the content drawn there.
    for (const Group& g : groups_)
        if (!g.pixels.isEmpty() && !wider.isEmpty() && !g.pixels.contains(wider.bounds())) limitHeld_ = false;
    drawn_.push_back(std::move(wider));
    cairo_save(cr_);  // restored when the group ends, with the clip it had
    cairo_matrix_t user;
    cairo_get_matrix(cr_, &user);
    cairo_reset_clip(cr_);
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    for (const Rect& r : drawn_.back().rects()) cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_clip(cr_);
    for (const ViewClip& c : clips_) {
        const AffineTransform& t = c.space;
        cairo_matrix_t m;
        cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
        cairo_set_matrix(cr_, &m);
        cairo_new_path(cr_);
        addRect(c.rect, c.radii);
        cairo_clip(cr_);
    }
    cairo_set_matrix(cr_, &user);
}

void CairoCanvas::endContentShadow() {
    if (groups_.empty() || !groups_.back().shadow) return;
    const Group g = groups_.back();
    groups_.pop_back();
    clips_.resize(std::min(clips_.size(), g.clips));
    cairo_pattern_t* content = cairo_pop_group(cr_);
    if (g.widened) {
        cairo_restore(cr_);
        drawn_.pop_back();
    }
    // The content's coverage in the shadow's colour, moved by the offset; a few copies
    // spread over the blur soften its edge.
    const double d = g.blur / 2;
    const Point taps[] = {{0, 0}, {-d, 0}, {d, 0}, {0, -d}, {0, d}};
    const int n = d > 0 ? 5 : 1;
    const double a = 1 - std::pow(1 - std::clamp(g.color.a, 0.0, 1.0), 1.0 / n);
    for (int i = 0; i < n; ++i) {
        cairo_save(cr_);
        cairo_translate(cr_, g.offset.width + taps[i].x, g.offset.height + taps[i].y);
        cairo_set_source_rgba(cr_, g.color.r, g.color.g, g.color.b, a);
        cairo_mask(cr_, content);
        cairo_restore(cr_);
    }
    cairo_set_source(cr_, content);
    cairo_paint(cr_);
    cairo_pattern_destroy(content);
}

void CairoCanvas::setColor(const Color& c) { cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a); }

void CairoCanvas::addRect(const Rect& r, const CornerRadii& radii) {
    if (radii.isZero()) {
        cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
        return;
    }
    addPath(Path::rect(r, radii));
}

void CairoCanvas::addPath(const Path& path) {
    for (const auto& e : path.elements()) {
        switch (e.op) {
        case Path::Op::Move: cairo_move_to(cr_, e.p[0].x, e.p[0].y); break;
        case Path::Op::Line: cairo_line_to(cr_, e.p[0].x, e.p[0].y); break;
        case Path::Op::Quad: {
            double x0 = e.p[0].x, y0 = e.p[0].y;
            if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &x0, &y0);
            const Point& c = e.p[0];
            const Point& p = e.p[1];
            cairo_curve_to(cr_, x0 + 2.0 / 3 * (c.x - x0), y0 + 2.0 / 3 * (c.y - y0), p.x + 2.0 / 3 * (c.x - p.x),
                           p.y + 2.0 / 3 * (c.y - p.y), p.x, p.y);
            break;
        }
        case Path::Op::Curve:
            cairo_curve_to(cr_, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
            break;
        case Path::Op::Arc:
            // Clockwise on a y-down screen is the direction of growing angles.
            if (e.clockwise) cairo_arc(cr_, e.p[0].x, e.p[0].y, e.radius, e.start, e.end);
            else cairo_arc_negative(cr_, e.p[0].x, e.p[0].y, e.radius, e.start, e.end);
            break;
        case Path::Op::Close: cairo_close_path(cr_); break;
        }
    }
}

void CairoCanvas::fillRect(const Rect& rect, const Color& color, const CornerRadii& radii) {
    if (color.a <= 0 || rect.isEmpty()) return;
    cairo_new_path(cr_);
    addRect(rect, radii);
    setColor(color);
    cairo_fill(cr_);
}

void CairoCanvas::strokeRect(const Rect& rect, double width, const Color& color, const CornerRadii& radii) {
    if (color.a <= 0 || width <= 0 || rect.isEmpty()) return;
    double half = width / 2;
    Rect inner = rect.insetBy(std::min(half, rect.width() / 2), std::min(half, rect.height() / 2));
    cairo_new_path(cr_);
    addRect(inner, shrink(radii, half));
    setColor(color);
    cairo_set_line_width(cr_, width);
    cairo_stroke(cr_);
}

void CairoCanvas::fillPath(const Path& path, const Color& color) {
    if (color.a <= 0 || path.empty()) return;
    cairo_new_path(cr_);
    addPath(path);
    setColor(color);
    cairo_fill(cr_);
}

void CairoCanvas::strokePath(const Path& path, double width, const Color& color) {
    if (color.a <= 0 || width <= 0 || path.empty()) return;
    cairo_new_path(cr_);
    addPath(path);
    setColor(color);
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr_);
}

void CairoCanvas::drawShadow(const Rect& rect, const CornerRadii& radii, const Color& color, Size offset,
                             double blurRadius) {
    if (color.a <= 0 || rect.isEmpty()) return;
    Rect at = rect.offsetBy(offset.width, offset.height);
    if (blurRadius <= 0) {
        fillRect(at, color, radii);
        return;
    }
    double scale = std::clamp(deviceScale(cr_), 0.25, 4.0);
    ShadowMask m = ShadowCache::shared().get(rect.size, radii, blurRadius, scale);
    cairo_save(cr_);
    cairo_translate(cr_, at.x(), at.y());
    cairo_scale(cr_, 1 / scale, 1 / scale);
    setColor(color);
    cairo_mask_surface(cr_, m.surface, -m.pad, -m.pad);
    cairo_restore(cr_);
    cairo_surface_destroy(m.surface);
}

void CairoCanvas::drawText(const AttributedString& text, const Font& baseFont, const Color& baseColor,
                           const Rect& rect, const TextLayoutOptions& options) {
    if (text.empty()) return;
    TextEngine::shared().draw(cr_, text, baseFont, baseColor, rect, options);
}

void CairoCanvas::drawPlaceholder(const Rect& dest, double alpha) {
    if (dest.isEmpty() || alpha <= 0) return;
    fillRect(dest, kPlaceholderFill.withAlpha(alpha));
    // A small picture sign in the middle: a frame with a hill and a sun.
    double side = std::min(dest.width(), dest.height()) * 0.36;
    if (side < 8) return;
    Rect icon{dest.midX() - side / 2, dest.midY() - side * 0.4, side, side * 0.8};
    Color ink = kPlaceholderStroke.withAlpha(alpha);
    double line = std::max(1.0, side / 18);
    strokeRect(icon, line, ink, CornerRadii(side / 10));
    Path hill;
    hill.moveTo({icon.minX() + side * 0.12, icon.maxY() - side * 0.12})
        .lineTo({icon.minX() + side * 0.42, icon.minY() + side * 0.38})
        .lineTo({icon.minX() + side * 0.62, icon.maxY() - side * 0.3})
        .lineTo({icon.minX() + side * 0.74, icon.minY() + side * 0.5})
        .lineTo({icon.maxX() - side * 0.12, icon.maxY() - side * 0.12})
        .close();
    fillPath(hill, ink);
    double sun = side * 0.09;
    fillEllipse({icon.maxX() - side * 0.3 - sun, icon.minY() + side * 0.16, 2 * sun, 2 * sun}, ink);
}

void CairoCanvas::drawImage(const Image& image, const Rect& dest, double alpha) {
    if (dest.isEmpty() || alpha <= 0) return;
    if (image.isPlaceholder()) return drawPlaceholder(dest, alpha);
    if (image.isEmpty()) return;
    if (const Color* solid = image.solidColor()) {
        fillRect(dest, solid->withAlpha(solid->a * alpha));
        return;
    }
    auto bitmap = image.bitmap();
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0 ||
        bitmap->pixels.size() < static_cast<size_t>(bitmap->width) * bitmap->height) {
        return drawPlaceholder(dest, alpha);
    }
    drawBitmap(*bitmap, dest, alpha);
}

namespace {

// Positions in device pixels are taken to 1/256 of a pixel, as Cairo keeps coordinates, so
// that a place computed along two roads (a moved picture, the same drawn whole) is one.
double onDeviceGrid(double v) { return std::round(v * 256) / 256; }

// The pixels of a picture sampled before it is laid onto the target, kept by the drawing
// thread from one canvas to the next: a playing video samples a frame of the same size
// each time, and a buffer of its own per frame cost a page fault for every 4 KB and its
// zeroing, more than the sampling itself. One larger than kKeptScratchPixels (a
// 2048 x 2048 picture) is let go once drawn.
constexpr size_t kKeptScratchPixels = size_t(2048) * 2048;

struct Scratch {
    std::unique_ptr<uint32_t[]> pixels;
    size_t size = 0;
};
thread_local Scratch t_scratch;

uint32_t* scratchPixels(size_t n) {
    if (t_scratch.size < n) {
        t_scratch.pixels.reset();
        t_scratch.pixels.reset(new uint32_t[n]);  // left uninitialised: every pixel is written
        t_scratch.size = n;
    }
    return t_scratch.pixels.get();
}

void releaseLargeScratch() {
    if (t_scratch.size > kKeptScratchPixels) t_scratch = {};
}

}  // namespace

// A picture whose user space is only scaled and moved is sampled on a grid of its own:
// device pixel k of the picture (counted from the whole pixel where it begins) takes the
// source at (k + 1/2 - phase) * scale, whatever else lies in the clip. Cairo would sample
// in fixed point from the place on the whole surface and around the middle of the clip, so
// that the same picture moved by whole pixels, or drawn in part, came out a little
// different (a colour step of up to 5) from the picture drawn whole. Sampled into a
// scratch image, the picture is then laid onto the target by whole pixels, through the
// clip.
bool CairoCanvas::drawBitmapOnGrid(const Bitmap& bitmap, const Rect& dest, double alpha) {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
    const double x0 = onDeviceGrid(m.xx * dest.minX() + m.x0), x1 = onDeviceGrid(m.xx * dest.maxX() + m.x0);
    const double y0 = onDeviceGrid(m.yy * dest.minY() + m.y0), y1 = onDeviceGrid(m.yy * dest.maxY() + m.y0);
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return true;
    // The pixels to fill: the picture's within the clip.
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr_, &cx0, &cy0, &cx1, &cy1);
    cairo_restore(cr_);
    const double left = std::floor(std::max(x0, cx0)), top = std::floor(std::max(y0, cy0));
    const double right = std::ceil(std::min(x1, cx1)), bottom = std::ceil(std::min(y1, cy1));
    if (right <= left || bottom <= top) return true;
    if ((right - left) * (bottom - top) > 4096.0 * 4096.0) return false;
    const int w = int(right - left), h = int(bottom - top);
    const double ox = std::floor(x0), oy = std::floor(y0);  // the picture's first whole pixel
    const double sx = bitmap.width / (x1 - x0), sy = bitmap.height / (y1 - y0);  // source per device pixel

    uint32_t* scratch = scratchPixels(size_t(w) * size_t(h));
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, bitmap.width, bitmap.height,
                                                   const_cast<uint32_t*>(bitmap.pixels.data()), bitmap.width * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, scratch, w * 4);
    if (!src || !dst) {
        if (src) pixman_image_unref(src);
        if (dst) pixman_image_unref(dst);
        return false;
    }
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(sx);
    t.matrix[0][2] = pixman_double_to_fixed(-(x0 - ox) * sx);
    t.matrix[1][1] = pixman_double_to_fixed(sy);
    t.matrix[1][2] = pixman_double_to_fixed(-(y0 - oy) * sy);
    pixman_image_set_transform(src, &t);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    // Strong reductions average the source under each pixel; otherwise bilinear is enough.
    if (std::max(sx, sy) > 1 / 0.6) {
        int n = 0;
        pixman_fixed_t* params = pixman_filter_create_separable_convolution(
            &n, pixman_double_to_fixed(std::min(sx, 16.0)), pixman_double_to_fixed(std::min(sy, 16.0)),
            PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
        if (params) {
            pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
            free(params);
        }
    } else {
        pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, int(left - ox), int(top - oy), 0, 0, 0, 0, w, h);
    pixman_image_unref(src);
    pixman_image_unref(dst);

    cairo_surface_t* sampled = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(scratch),
                                                                   CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, dest.x(), dest.y(), dest.width(), dest.height());
    cairo_clip(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_source_surface(cr_, sampled, left, top);
    if (alpha >= 1) cairo_paint(cr_);
    else cairo_paint_with_alpha(cr_, alpha);
    cairo_restore(cr_);
    cairo_surface_destroy(sampled);
    releaseLargeScratch();
    return true;
}

void CairoCanvas::drawBitmap(const Bitmap& bitmap, const Rect& dest, double alpha) {
    if (dest.isEmpty() || alpha <= 0 || bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.pixels.size() < static_cast<size_t>(bitmap.width) * bitmap.height)
        return;
    if (drawBitmapOnGrid(bitmap, dest, alpha)) return;
    // Turned or mirrored: Cairo samples the picture.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bitmap.pixels.data())), CAIRO_FORMAT_ARGB32,
        bitmap.width, bitmap.height, bitmap.width * 4);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return drawPlaceholder(dest, alpha);
    }
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_matrix_t m;
    double sx = bitmap.width / dest.width(), sy = bitmap.height / dest.height();
    cairo_matrix_init_scale(&m, sx, sy);
    cairo_matrix_translate(&m, -dest.x(), -dest.y());
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // Strong reductions need a filter that averages; otherwise bilinear is enough and fast.
    double pixelsPerSource = deviceScale(cr_) / std::max(sx, sy);
    cairo_pattern_set_filter(pattern, pixelsPerSource < 0.6 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR);
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, dest.x(), dest.y(), dest.width(), dest.height());
    cairo_clip(cr_);
    cairo_set_source(cr_, pattern);
    if (alpha >= 1) cairo_paint(cr_);
    else cairo_paint_with_alpha(cr_, alpha);
    cairo_restore(cr_);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(surface);
}

bool CairoCanvas::isVisible(const Rect& rect) const {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    return rect.minX() < x1 && rect.maxX() > x0 && rect.minY() < y1 && rect.maxY() > y0;
}

bool CairoCanvas::clipInside(const Rect& rect) const {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    return x1 > x0 && y1 > y0 && x0 >= rect.minX() && y0 >= rect.minY() && x1 <= rect.maxX() && y1 <= rect.maxY();
}

namespace {

// A picture in device pixels: `surface` shows what was drawn with user-to-device matrix
// `matrix`, its pixel (0, 0) at device (x, y).
struct CairoLayerCache : LayerCache {
    cairo_surface_t* surface = nullptr;
    cairo_matrix_t matrix{};
    double x = 0, y = 0;
    ~CairoLayerCache() override {
        if (surface) cairo_surface_destroy(surface);
    }
};

constexpr int kMaxLayerPixels = 4096 * 4096;

}  // namespace

std::shared_ptr<LayerCache> CairoCanvas::recordLayer(const Rect& rect, const std::function<void(Canvas&)>& draw) {
    if (rect.isEmpty()) return nullptr;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    double xs[4] = {rect.minX(), rect.maxX(), rect.minX(), rect.maxX()};
    double ys[4] = {rect.minY(), rect.minY(), rect.maxY(), rect.maxY()};
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        cairo_matrix_transform_point(&m, &x, &y);
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    double left = std::floor(x0), top = std::floor(y0);
    int w = static_cast<int>(std::ceil(x1) - left), h = static_cast<int>(std::ceil(y1) - top);
    if (w <= 0 || h <= 0 || static_cast<long>(w) * h > kMaxLayerPixels) return nullptr;
    auto cache = std::make_shared<CairoLayerCache>();
    cache->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(cache->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    cache->matrix = m;
    cache->x = left;
    cache->y = top;
    cairo_t* c = cairo_create(cache->surface);
    cairo_matrix_t shifted = m;
    shifted.x0 -= left;
    shifted.y0 -= top;
    cairo_set_matrix(c, &shifted);
    {
        CairoCanvas inner(c);
        draw(inner);
    }
    cairo_destroy(c);
    cairo_surface_flush(cache->surface);
    return cache;
}

bool CairoCanvas::drawLayer(const LayerCache& cache, double alpha) {
    auto* c = dynamic_cast<const CairoLayerCache*>(&cache);
    if (!c) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // The same scale and rotation; any move is fine.
    auto near = [](double a, double b) { return std::fabs(a - b) < 1e-9; };
    if (!near(m.xx, c->matrix.xx) || !near(m.yx, c->matrix.yx) || !near(m.xy, c->matrix.xy) ||
        !near(m.yy, c->matrix.yy))
        return false;
    double dx = c->x + (m.x0 - c->matrix.x0), dy = c->y + (m.y0 - c->matrix.y0);
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_source_surface(cr_, c->surface, dx, dy);
    if (alpha >= 1) cairo_paint(cr_);
    else cairo_paint_with_alpha(cr_, alpha);
    cairo_restore(cr_);
    return true;
}

}  // namespace kit::render
