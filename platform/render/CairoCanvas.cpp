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

#include "platform/render/Renderer.h"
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

// Where a picture lies on the device grid: its size in device pixels and where it begins
// within its first whole pixel (all on the 1/256 grid, so equal places compare equal).
struct GridPlace {
    double width, height, phaseX, phaseY;
    bool operator==(const GridPlace&) const = default;
};

// A rectangle of whole pixels, [x0, x1) x [y0, y1).
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool contains(const PixelBox& b) const { return b.x0 >= x0 && b.y0 >= y0 && b.x1 <= x1 && b.y1 <= y1; }
};

// Pictures sampled on their grid, kept by the drawing thread for a picture drawn again at
// the same size and place within a pixel: a cover that a list moves by whole pixels is
// drawn a strip at a time as it comes into sight, and whole again when the list is
// reloaded; each pixel of it is sampled once and then only laid on. A picture is kept from
// its second drawing at one place on (a video's pictures, each drawn once, never are; nor
// is a picture whose size changes from frame to frame), and of it only the pixels drawn so
// far are sampled (the smallest rectangle holding them). An entry goes with its picture,
// and the least recently drawn go when the memory held passes kKeptSampledPixels (a
// 2048 x 2048 picture's worth; a picture above a quarter of that is not kept). The memory
// of an entry gone serves the next one of about its size (the next cover), which saves
// the page faults of new memory.
constexpr size_t kKeptSampledPixels = size_t(2048) * 2048;
constexpr size_t kNotedPlaces = 64;

class SampledPictures {
public:
    SampledPictures() = default;
    SampledPictures(const SampledPictures&) = delete;
    SampledPictures& operator=(const SampledPictures&) = delete;
    ~SampledPictures() {
        for (Entry& e : entries_)
            if (e.surface) cairo_surface_destroy(e.surface);
    }

    // `picture` sampled at `place` (w x h pixels from its first whole pixel), holding at
    // least the pixels `need`: kept from earlier drawings, the missing pixels sampled now
    // by `sample(pixels, stride, box)`. Null when the picture was not drawn at this place
    // before (the place is noted), when it is too large to keep or sampling fails.
    template <class Sample>
    cairo_surface_t* find(const std::shared_ptr<const Bitmap>& picture, const GridPlace& place, int w, int h,
                          const PixelBox& need, const Sample& sample) {
        ++clock_;
        for (Entry& e : entries_)
            if (e.surface && e.picture.expired()) release(e);
        std::erase_if(entries_, [](const Entry& e) { return !e.surface && e.picture.expired(); });
        auto at = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.key == picture.get() && e.place == place; });
        if (at == entries_.end()) {
            note(picture, place);
            return nullptr;
        }
        Entry& e = *at;
        e.used = clock_;
        if (!e.surface) {
            const size_t n = size_t(w) * size_t(h);
            if (n > kKeptSampledPixels / 4) return nullptr;
            Buffer buffer = take(n, &e);
            if (!buffer.pixels) return nullptr;
            cairo_surface_t* s = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(buffer.pixels.get()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
            if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
                cairo_surface_destroy(s);
                spare_.push_back(std::move(buffer));
                return nullptr;
            }
            e.buffer = std::move(buffer);
            e.surface = s;
            e.width = w;
            e.sampled = {};
        }
        if (!fill(e, need, sample)) {
            release(e);
            return nullptr;
        }
        return e.surface;
    }

    // The memory of the pixels kept, in bytes.
    size_t bytes() const { return held_ * sizeof(uint32_t); }
    // Every entry's pixels and the spare buffers go; the places noted stay, so that a
    // picture drawn again at its place is sampled and kept again.
    void releaseAll() {
        for (Entry& e : entries_) {
            if (e.surface) cairo_surface_destroy(e.surface);
            e.surface = nullptr;
            e.sampled = {};
            e.buffer = {};
        }
        spare_.clear();
        held_ = 0;
    }

private:
    struct Buffer {
        std::unique_ptr<uint32_t[]> pixels;
        size_t size = 0;
    };
    struct Entry {
        std::weak_ptr<const Bitmap> picture;
        const Bitmap* key = nullptr;
        GridPlace place{};
        uint64_t used = 0;
        Buffer buffer;
        cairo_surface_t* surface = nullptr;  // over `buffer`, null when nothing is kept
        int width = 0;
        PixelBox sampled;  // the pixels sampled so far
    };

    // Samples what `need` adds to what `e` holds: the bands around it of the smallest
    // rectangle holding both.
    template <class Sample>
    bool fill(Entry& e, const PixelBox& need, const Sample& sample) {
        if (need.empty() || e.sampled.contains(need)) return true;
        const PixelBox& s = e.sampled;
        auto band = [&](int x0, int y0, int x1, int y1) {
            const PixelBox b{x0, y0, x1, y1};
            return b.empty() ||
                   sample(e.buffer.pixels.get() + size_t(y0) * size_t(e.width) + size_t(x0), e.width * 4, b);
        };
        bool ok;
        PixelBox u = need;
        if (s.empty()) {
            ok = band(u.x0, u.y0, u.x1, u.y1);
        } else {
            u = {std::min(s.x0, need.x0), std::min(s.y0, need.y0), std::max(s.x1, need.x1), std::max(s.y1, need.y1)};
            ok = band(u.x0, u.y0, u.x1, s.y0) && band(u.x0, s.y1, u.x1, u.y1) && band(u.x0, s.y0, s.x0, s.y1) &&
                 band(s.x1, s.y0, u.x1, s.y1);
        }
        if (!ok) return false;
        e.sampled = u;
        cairo_surface_mark_dirty(e.surface);
        return true;
    }
    // The entry keeps no pixels any more; its memory waits for the next entry.
    void release(Entry& e) {
        if (e.surface) cairo_surface_destroy(e.surface);
        e.surface = nullptr;
        e.sampled = {};
        if (e.buffer.pixels) spare_.push_back(std::move(e.buffer));
        e.buffer = {};
    }
    // Memory for `n` pixels: a spare buffer of about that size, or a new one once the
    // memory held leaves room for it (spare buffers go first, then the pixels of the
    // entries least recently drawn, never those of `keep`).
    Buffer take(size_t n, const Entry* keep) {
        for (;;) {
            auto fit = spare_.end();
            for (auto it = spare_.begin(); it != spare_.end(); ++it)
                if (it->size >= n && it->size <= 2 * n && (fit == spare_.end() || it->size < fit->size)) fit = it;
            if (fit != spare_.end()) {
                Buffer b = std::move(*fit);
                spare_.erase(fit);
                return b;
            }
            if (held_ + n <= kKeptSampledPixels) break;
            if (!spare_.empty()) {
                held_ -= spare_.back().size;
                spare_.pop_back();
                continue;
            }
            Entry* oldest = nullptr;
            for (Entry& e : entries_)
                if (e.surface && &e != keep && (!oldest || e.used < oldest->used)) oldest = &e;
            if (!oldest) return {};
            release(*oldest);
        }
        Buffer b;
        b.pixels.reset(new (std::nothrow) uint32_t[n]);  // filled as drawn
        if (!b.pixels) return {};
        b.size = n;
        held_ += n;
        return b;
    }
    // Notes a first drawing at `place`; the places noted longest ago without pixels kept go
    // beyond kNotedPlaces.
    void note(const std::shared_ptr<const Bitmap>& picture, const GridPlace& place) {
        size_t noted = 0;
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->surface) continue;
            ++noted;
            if (oldest == entries_.end() || it->used < oldest->used) oldest = it;
        }
        if (noted >= kNotedPlaces) entries_.erase(oldest);
        Entry e;
        e.picture = picture;
        e.key = picture.get();
        e.place = place;
        e.used = clock_;
        entries_.push_back(std::move(e));
    }

    std::vector<Entry> entries_;
    std::vector<Buffer> spare_;
    size_t held_ = 0;  // pixels of the entries' and the spare buffers
    uint64_t clock_ = 0;
};
thread_local SampledPictures t_sampled;

}  // namespace

size_t keptPixelBytes() { return t_scratch.size * sizeof(uint32_t) + t_sampled.bytes(); }

void releaseKeptPixels() {
    t_scratch = {};
    t_sampled.releaseAll();
}

namespace {

// The pixels of the context's target that may be written directly, where the drawing
// lands on the target itself (no group open), through the operator OVER, on a surface in
// memory without a device offset or scale.
struct DirectTarget {
    uint32_t* pixels = nullptr;
    int width = 0, height = 0, stride = 0;
};

bool directTarget(cairo_t* cr, DirectTarget& out) {
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_get_group_target(cr) != target || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER ||
        cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return false;
    double ox, oy, sx, sy;
    cairo_surface_get_device_offset(target, &ox, &oy);
    cairo_surface_get_device_scale(target, &sx, &sy);
    if (ox != 0 || oy != 0 || sx != 1 || sy != 1) return false;
    cairo_surface_flush(target);
    out.pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
    out.width = cairo_image_surface_get_width(target);
    out.height = cairo_image_surface_get_height(target);
    out.stride = cairo_image_surface_get_stride(target);
    return out.pixels != nullptr;
}

// `bitmap` as pixman samples it on its grid: device pixel k of the picture takes the
// source at (k + 1/2 - phase) * scale (`scaleX`, `scaleY`: source pixels per device pixel).
pixman_image_t* gridSource(const Bitmap& bitmap, const GridPlace& place, double scaleX, double scaleY) {
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, bitmap.width, bitmap.height,
                                                   const_cast<uint32_t*>(bitmap.pixels.data()), bitmap.width * 4);
    if (!src) return nullptr;
    pixman_transform_t grid;
    pixman_transform_init_identity(&grid);
    grid.matrix[0][0] = pixman_double_to_fixed(scaleX);
    grid.matrix[0][2] = pixman_double_to_fixed(-place.phaseX * scaleX);
    grid.matrix[1][1] = pixman_double_to_fixed(scaleY);
    grid.matrix[1][2] = pixman_double_to_fixed(-place.phaseY * scaleY);
    pixman_image_set_transform(src, &grid);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    // Strong reductions average the source under each pixel; otherwise bilinear is enough.
    if (std::max(scaleX, scaleY) > 1 / 0.6) {
        int n = 0;
        pixman_fixed_t* params = pixman_filter_create_separable_convolution(
            &n, pixman_double_to_fixed(std::min(scaleX, 16.0)), pixman_double_to_fixed(std::min(scaleY, 16.0)),
            PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
        if (params) {
            pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
            free(params);
        }
    } else {
        pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    return src;
}

// Samples `w` x `h` pixels of `src` from pixel (x, y) of its grid into `pixels`, rows
// `stride` bytes apart.
bool sampleInto(pixman_image_t* src, uint32_t* pixels, int stride, int w, int h, int x, int y) {
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, pixels, stride);
    if (!dst) return false;
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, x, y, 0, 0, 0, 0, w, h);
    pixman_image_unref(dst);
    return true;
}

}  // namespace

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
    drawPicture(*bitmap, bitmap, dest, alpha);
}

// A picture whose user space is only scaled and moved is sampled on a grid of its own:
// device pixel k of the picture (counted from the whole pixel where it begins) takes the
// source at (k + 1/2 - phase) * scale, whatever else lies in the clip. Cairo would sample
// in fixed point from the place on the whole surface and around the middle of the clip, so
// that the same picture moved by whole pixels, or drawn in part, came out a little
// different (a colour step of up to 5) from the picture drawn whole. The samples come from
// the picture sampled before at the same place within a pixel and kept (see
// SampledPictures), or are taken now. The whole pixels inside the picture and the clip get
// them straight, the pixels the clip or the picture's edges pass in part through Cairo's
// clip; either way each pixel comes out as the same picture drawn whole shows it.
bool CairoCanvas::drawBitmapOnGrid(const Bitmap& bitmap, const std::shared_ptr<const Bitmap>& owner, const Rect& dest,
                                   double alpha) {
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
    const Rect shown{std::max(x0, cx0), std::max(y0, cy0), std::min(x1, cx1) - std::max(x0, cx0),
                     std::min(y1, cy1) - std::max(y0, cy0)};
    if (shown.width() <= 0 || shown.height() <= 0) return true;
    const double left = std::floor(shown.minX()), top = std::floor(shown.minY());
    const double right = std::ceil(shown.maxX()), bottom = std::ceil(shown.maxY());
    if ((right - left) * (bottom - top) > 4096.0 * 4096.0) return false;
    const double ox = std::floor(x0), oy = std::floor(y0);  // the picture's first whole pixel
    const GridPlace place{x1 - x0, y1 - y0, x0 - ox, y0 - oy};
    const double sx = bitmap.width / place.width, sy = bitmap.height / place.height;  // source per device pixel

    pixman_image_t* src = nullptr;
    auto source = [&] { return src ? src : (src = gridSource(bitmap, place, sx, sy)); };
    struct Unref {
        pixman_image_t*& image;
        ~Unref() {
            if (image) pixman_image_unref(image);
        }
    } unref{src};
    cairo_surface_t* kept = nullptr;
    if (owner) {
        const int w = int(std::ceil(x1) - ox), h = int(std::ceil(y1) - oy);
        const PixelBox need{int(left - ox), int(top - oy), int(right - ox), int(bottom - oy)};
        kept = t_sampled.find(owner, place, w, h, need, [&](uint32_t* pixels, int stride, const PixelBox& b) {
            return source() && sampleInto(src, pixels, stride, b.x1 - b.x0, b.y1 - b.y0, b.x0, b.y0);
        });
    }
    if (!kept && !source()) return false;

    // Straight onto the target: the whole pixels inside the picture and the clip, the
    // picture going on as it is (OVER, no alpha).
    DirectTarget target;
    Rect inside;
    if (alpha >= 1 && directTarget(cr_, target)) inside = wholePixelsInside(shown);
    if (!inside.isEmpty()) {
        pixman_image_t* dst =
            pixman_image_create_bits(PIXMAN_a8r8g8b8, target.width, target.height, target.pixels, target.stride);
        pixman_image_t* from = kept ? pixman_image_create_bits(PIXMAN_a8r8g8b8, cairo_image_surface_get_width(kept),
                                                               cairo_image_surface_get_height(kept),
                                                               reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(kept)),
                                                               cairo_image_surface_get_stride(kept))
                                    : pixman_image_ref(src);
        if (dst && from) {
            pixman_image_composite32(PIXMAN_OP_OVER, from, nullptr, dst, int(inside.x() - ox), int(inside.y() - oy), 0,
                                     0, int(inside.x()), int(inside.y()), int(inside.width()), int(inside.height()));
            cairo_surface_mark_dirty_rectangle(cairo_get_target(cr_), int(inside.x()), int(inside.y()),
                                               int(inside.width()), int(inside.height()));
        } else {
            inside = {};
        }
        if (dst) pixman_image_unref(dst);
        if (from) pixman_image_unref(from);
    }

    // The rest through Cairo's clip and the picture's edges (pixels they pass in part): the
    // bands around the pixels drawn straight, each laid on from the kept samples or from
    // its own sampled into a scratch image.
    Rect bands[4];
    int n = 0;
    const Rect all{left, top, right - left, bottom - top};
    if (inside.isEmpty()) {
        bands[n++] = all;
    } else {
        auto add = [&](double bx0, double by0, double bx1, double by1) {
            if (bx1 > bx0 && by1 > by0) bands[n++] = {bx0, by0, bx1 - bx0, by1 - by0};
        };
        add(left, top, right, inside.minY());
        add(left, inside.maxY(), right, bottom);
        add(left, inside.minY(), inside.minX(), inside.maxY());
        add(inside.maxX(), inside.minY(), right, inside.maxY());
    }
    for (int i = 0; i < n; ++i) {
        const Rect& band = bands[i];
        cairo_surface_t* sampled = kept;
        double sampledX = ox, sampledY = oy;
        if (!kept) {
            const int w = int(band.width()), h = int(band.height());
            uint32_t* scratch = scratchPixels(size_t(w) * size_t(h));
            if (!sampleInto(src, scratch, w * 4, w, h, int(band.x() - ox), int(band.y() - oy))) return false;
            sampled = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(scratch),
                                                          CAIRO_FORMAT_ARGB32, w, h, w * 4);
            sampledX = band.x();
            sampledY = band.y();
        }
        cairo_save(cr_);
        cairo_new_path(cr_);
        cairo_rectangle(cr_, dest.x(), dest.y(), dest.width(), dest.height());
        cairo_clip(cr_);
        cairo_identity_matrix(cr_);
        if (n > 1 || !inside.isEmpty()) {
            cairo_new_path(cr_);
            cairo_rectangle(cr_, band.x(), band.y(), band.width(), band.height());
            cairo_clip(cr_);
        }
        cairo_set_source_surface(cr_, sampled, sampledX, sampledY);
        if (alpha >= 1) cairo_paint(cr_);
        else cairo_paint_with_alpha(cr_, alpha);
        cairo_restore(cr_);
        if (!kept) cairo_surface_destroy(sampled);
    }
    releaseLargeScratch();
    return true;
}

Rect CairoCanvas::wholePixelsInside(const Rect& area) const {
    // Where the views' clips, square and upright, leave the area.
    Rect r = area;
    for (const ViewClip& c : clips_) {
        const AffineTransform& t = c.space;
        if (t.b != 0 || t.c != 0 || t.a <= 0 || t.d <= 0 || !c.radii.isZero()) return {};
        r = r.intersection(t.apply(c.rect));
    }
    const double x0 = std::ceil(r.minX()), y0 = std::ceil(r.minY()), x1 = std::floor(r.maxX()),
                 y1 = std::floor(r.maxY());
    if (r.isEmpty() || x1 <= x0 || y1 <= y0) return {};
    const Rect inside{x0, y0, x1 - x0, y1 - y0};
    // Cairo's clip (the renderer's, any other) holds each of them whole when the clip
    // within them is made of whole pixels and covers them all.
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, inside.x(), inside.y(), inside.width(), inside.height());
    cairo_clip(cr_);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr_);
    cairo_restore(cr_);
    double covered = 0;
    const bool whole = list->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; whole && i < list->num_rectangles; ++i)
        covered += list->rectangles[i].width * list->rectangles[i].height;
    cairo_rectangle_list_destroy(list);
    return whole && covered == inside.width() * inside.height() ? inside : Rect{};
}

void CairoCanvas::drawBitmap(const Bitmap& bitmap, const Rect& dest, double alpha) {
    drawPicture(bitmap, nullptr, dest, alpha);
}

void CairoCanvas::drawPicture(const Bitmap& bitmap, const std::shared_ptr<const Bitmap>& owner, const Rect& dest,
                              double alpha) {
    if (dest.isEmpty() || alpha <= 0 || bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.pixels.size() < static_cast<size_t>(bitmap.width) * bitmap.height)
        return;
    if (drawBitmapOnGrid(bitmap, owner, dest, alpha)) return;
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
