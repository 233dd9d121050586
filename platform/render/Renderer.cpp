/*
 * Draws the application's windows, or one view, into a Frame with Cairo, and writes a Frame as
 * PNG. The whole-frame calls and renderChanges share draw, which paints the windows from the
 * bottom up, then the status bar, and records what the frame showed. renderChanges compares that
 * record with the present state: if they agree it moves scrolled pixels inside the frame and draws
 * only the damage, otherwise it draws everything. It therefore needs the same Frame back with its
 * pixels untouched. Layout runs first, then the damage is collected, then drawing starts.
 */
#include "platform/render/Renderer.h"

#include <cairo.h>
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>
#include <tuple>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Checks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/net/DecodedImage.h"
#include "platform/render/CairoCanvas.h"
#include "platform/render/TextEngine.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace kit::render {

namespace {
// Whether the application context has the renderer's measurer and decoder.
struct Installed {
    std::once_flag once;
    NotificationCenter::Token largeDecoder;
};
}  // namespace

// Runs once for each application context, so the constructor and prepare can both call it at
// little cost.
void install() {
    Installed& installed = AppContext::current().get<Installed>();
    std::call_once(installed.once, [&installed] {
        TextEngine::shared();
        setTextMeasurer(pangoTextMeasurer());
        Image::setDecoder(decodeBitmap);
        // The drawing thread's (the main thread's, where the notification comes).
        installed.largeDecoder = NotificationCenter::defaultCenter().addObserverForName(
            kLargeDecoderWillOpenNotification, nullptr, [](const Notification&) { releaseKeptPixels(); });
    });
}

std::shared_ptr<const Bitmap> decodeBitmap(const std::string& bytes) { return decodeImage(bytes); }

// ---- Frame ------------------------------------------------------------------------------

namespace detail {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
// Rounds up to whole huge pages of 2 MiB: 5,000,000 bytes become 3 pages, 6,291,456 bytes.
// Allocation and release both use it, so the length unmapped equals the length mapped.
size_t hugePageRounded(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
}  // namespace

// The pixels must be released by freeFramePixels with the same `bytes` and `hugePages`, because
// these two values alone tell whether they came from operator new or from mmap.
void* allocateFramePixels(size_t bytes, bool hugePages) {
    if (!hugePages || bytes < kHugePage) return ::operator new(bytes);
    // Mapped with a huge page's worth to spare, then cut to the aligned part.
    const size_t size = hugePageRounded(bytes);
    // mmap aligns to small pages only, hence the spare length. For 4 MiB mapped at address 3 MiB,
    // the range is 3 to 9 MiB: the head up to 4 and the tail from 8 are given back, and 4 to 8
    // stays.
    void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) ::munmap(mapped, aligned - start);
    if (const size_t tail = start + size + kHugePage - (aligned + size); tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* pixels = reinterpret_cast<void*>(aligned);
    ::madvise(pixels, size, MADV_HUGEPAGE);  // a hint: without it the pages are 4 KB
    return pixels;
}

void freeFramePixels(void* pixels, size_t bytes, bool hugePages) noexcept {
    if (!pixels) return;
    if (!hugePages || bytes < kHugePage) return ::operator delete(pixels);
    ::munmap(pixels, hugePageRounded(bytes));
}

}  // namespace detail

Frame::Frame(int width, int height) { resize(width, height); }

// Still empty: the allocator asks for huge pages once resize gives the frame its size. A large new
// buffer can then be faulted in by 2 MiB at a time where the kernel grants it.
Frame Frame::oneShot() {
    Frame frame;
    frame.pixels_ = decltype(pixels_)(detail::FrameAllocator<uint32_t>(true));
    return frame;
}

// Discards the old picture: each pixel becomes 0, transparent black. A negative side counts as 0
// and leaves the frame empty.
void Frame::resize(int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    pixels_.assign(static_cast<size_t>(width_) * height_, 0);
}

// Outside the frame the answer is 0, which colorAt turns into the clear colour.
uint32_t Frame::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

// Undoes the premultiplied alpha. For 0x80400000 alpha is 128/255 and red 64/255, so red comes out
// as 0.5. The cap at 1 catches a channel larger than its alpha.
Color Frame::colorAt(int x, int y) const {
    uint32_t p = pixel(x, y);
    double a = (p >> 24) / 255.0;
    if (a <= 0) return Color::clear();
    auto c = [&](int shift) { return std::min(1.0, ((p >> shift) & 0xff) / 255.0 / a); };
    return {c(16), c(8), c(0), a};
}

namespace {

// Kept free of objects with destructors: the library's errors arrive by longjmp. `row`
// holds width * 4 bytes.
bool encodePng(std::FILE* file, const uint32_t* pixels, int width, int height, bool opaque, uint8_t* row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Later libpng errors come back to this setjmp with a non-zero value. `png` and `info` are not
    // assigned between here and such a jump, so both still hold good pointers for the clean-up.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Snapshots are looked at and compared by their pixels: zlib's fastest level and no row
    // filters write a screen in a quarter of the time of the default settings, and the
    // file comes out about a fifth larger.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint32_t* p = pixels + size_t(y) * size_t(width);
        uint8_t* b = row;
        for (int x = 0; x < width; ++x) {
            // PNG wants straight alpha, so colours are divided by it: red 64 at alpha 128 gives
            // (64 * 255 + 64) / 128 = 128. Alpha 0 has its own branch because it would divide by
            // zero.
            const uint32_t px = p[x], a = px >> 24;
            const uint32_t r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, bl = px & 0xff;
            if (opaque) {
                *b++ = uint8_t(r), *b++ = uint8_t(g), *b++ = uint8_t(bl);
            } else if (a == 0) {
                *b++ = 0, *b++ = 0, *b++ = 0, *b++ = 0;
            } else {
                // Alpha undone, rounded as Cairo rounds it.
                *b++ = uint8_t((r * 255 + a / 2) / a), *b++ = uint8_t((g * 255 + a / 2) / a);
                *b++ = uint8_t((bl * 255 + a / 2) / a), *b++ = uint8_t(a);
            }
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool Frame::writePNG(const std::string& path) const {
    if (empty()) return false;
    std::filesystem::path target(path);
    std::error_code ec;
    // A failure here is not reported on its own: opening the temporary file then fails and the
    // result is false.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    // The temporary file lies in the target's directory, so the rename stays on one file system
    // and replaces the old file in one step. The process id keeps two processes from writing to
    // the same temporary file.
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    // RGB when every pixel is opaque (a screen always is), else RGB with alpha.
    const bool opaque = std::all_of(pixels_.begin(), pixels_.end(), [](uint32_t p) { return p >> 24 == 0xff; });
    // Allocated here because encodePng may hold no object with a destructor. Four bytes a pixel
    // are enough for RGB too.
    std::vector<uint8_t> row(size_t(width_) * 4);
    bool ok = false;
    if (std::FILE* f = std::fopen(tmp.c_str(), "wb")) {
        ok = encodePng(f, pixels_.data(), width_, height_, opaque, row.data());
        // fclose comes first in the condition so that the file is closed after a failed encoding
        // as well. Its result counts because buffered bytes may meet a full disk only at this
        // point.
        ok = std::fclose(f) == 0 && ok;
    }
    if (ok) {
        std::filesystem::rename(tmp, target, ec);
        ok = !ec;
    }
    if (!ok) std::filesystem::remove(tmp, ec);
    return ok;
}

// ---- Renderer ---------------------------------------------------------------------------

Renderer::Renderer() : Renderer(Screen::size(), Screen::scale()) {}

Renderer::Renderer(Size logicalSize, double scale) : size_(logicalSize), scale_(scale > 0 ? scale : 1) {
    install();
}

int Renderer::pixelWidth() const { return static_cast<int>(std::lround(size_.width * scale_)); }
int Renderer::pixelHeight() const { return static_cast<int>(std::lround(size_.height * scale_)); }

void Renderer::prepare(Frame& frame) const {
    // The context that draws measures and decodes as the renderer does, also when the
    // renderer was made before it (a host made before a test case's context).
    install();
    // At an unchanged size the old pixels stay in place; renderChanges builds on them.
    if (frame.width() != pixelWidth() || frame.height() != pixelHeight()) frame.resize(pixelWidth(), pixelHeight());
}

namespace {

// Cairo draws straight into the frame's own memory, so the frame must outlive this object and must
// not be resized meanwhile. The flush on destruction completes pending drawing before the pixels
// are read.
struct Surface {
    cairo_surface_t* surface;
    cairo_t* cr;
    explicit Surface(Frame& f) {
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(f.data()),
                                                      CAIRO_FORMAT_ARGB32, f.width(), f.height(), f.stride());
        cr = cairo_create(surface);
    }
    ~Surface() {
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }
};

// Where the status bar draws: the clock's text, the signal dots and the battery.
struct StatusBarPlaces {
    Rect clock, signal, battery;
    TextLayoutOptions clockOptions;
};

// Shared by drawStatusBar and statusBarMarks, so that the reported places follow the drawn ones.
// All values are in points.
StatusBarPlaces statusBarPlaces(double width) {
    StatusBarPlaces p;
    double h = Screen::statusBarHeight();
    p.clock = {0, 3, width, h - 3};
    p.clockOptions.alignment = TextAlignment::Center;
    p.clockOptions.maxLines = 1;
    // Five dots of 5.5 at steps of 6.5: the last starts 26 after the first, so the row is 31.5
    // wide.
    p.signal = {6.0, 7.5, 4 * 6.5 + 5.5, 5.5};
    // At a width of 320 the body runs from 289 to 311, and the contact drawn beside it from 312 to
    // 313.5.
    p.battery = {width - 6 - 25, 5, 22, 10.5};
    return p;
}

const Font& clockFont() {
    static const Font font = Font::boldSystem(12);
    return font;
}

void drawStatusBar(CairoCanvas& canvas, double width, StatusBarStyle style) {
    Color ink = style == StatusBarStyle::LightContent ? Color::white() : Color::black();
    StatusBarPlaces places = statusBarPlaces(width);
    std::string clock = Renderer::clockText();
    if (!clock.empty()) canvas.drawText(AttributedString(clock), clockFont(), ink, places.clock, places.clockOptions);
    // Signal dots on the left.
    for (int i = 0; i < 5; ++i) canvas.fillEllipse({places.signal.x() + i * 6.5, places.signal.y(), 5.5, 5.5}, ink);
    // The battery on the right.
    Rect battery = places.battery;
    canvas.strokeRect(battery, 1, ink.withAlpha(0.6), CornerRadii(2.5));
    // The fill takes the whole inside of the outline; no charge level is read.
    canvas.fillRect(battery.insetBy(2, 2), ink, CornerRadii(1));
    canvas.fillRect({battery.maxX() + 1, battery.midY() - 2, 1.5, 4}, ink.withAlpha(0.6));
}

}  // namespace

std::vector<std::shared_ptr<Window>> Renderer::layOutWindows() {
    auto shown = Application::shared().shownWindows();
    for (auto& w : shown) w->layoutIfNeeded();
    return shown;
}

// The list is kept in shown_ and compared by renderChanges: a window added, removed, reordered,
// moved or given another level makes the next frame a full one.
std::vector<Renderer::Shown> Renderer::shownOf(const std::vector<std::shared_ptr<Window>>& windows) const {
    std::vector<Shown> out;
    for (auto& w : windows) out.push_back({w.get(), w->frame(), w->windowLevel});
    return out;
}

// `windows` runs from bottom to top, and a null `pixels` means the whole frame. False means that a
// limited drawing did not hold, and the caller must then draw again without a limit.
bool Renderer::draw(Frame& frame, const std::vector<std::shared_ptr<Window>>& windows, const Region* pixels) {
    auto& app = Application::shared();
    const bool statusBar = !windows.empty() && drawsStatusBar && !app.statusBarHidden;
    Surface s(frame);
    // Each rectangle of the pixels is drawn on its own, inside a clip of that one
    // rectangle: Cairo draws an edge that falls between pixels the same inside one
    // rectangle as without a clip, while a clip of several rectangles passes such an edge
    // through a mask of its own making, a step of colour apart.
    auto drawInside = [&](const Rect* rect) {
        cairo_save(s.cr);
        if (rect) {
            // The rectangle is in device pixels, so it is clipped before the scale to points is
            // applied.
            cairo_rectangle(s.cr, rect->x(), rect->y(), rect->width(), rect->height());
            cairo_clip(s.cr);
        }
        cairo_scale(s.cr, scale_, scale_);
        bool held = true;
        {
            CairoCanvas canvas(s.cr);
            if (rect) canvas.limitTo(Region(*rect));
            // Black where no window draws, unless a window hides all of the pixels (and
            // the windows under it).
            size_t first = windows.size();
            while (first > 0 && !windows[first - 1]->hidesClip(canvas)) --first;
            // With three windows of which the middle one hides the clip, the search stops at first
            // = 2, and the step back below makes drawing start at index 1. At 0 no window hides
            // it, and black goes under all of them.
            if (first == 0) {
                cairo_set_source_rgb(s.cr, 0, 0, 0);
                cairo_paint(s.cr);
            } else {
                --first;
            }
            for (size_t i = first; i < windows.size(); ++i) windows[i]->render(canvas);
            if (statusBar) drawStatusBar(canvas, size_.width, app.statusBarStyle);
            held = canvas.limitHeld();
        }
        cairo_restore(s.cr);
        return held;
    };
    bool held = true;
    if (!pixels) {
        drawInside(nullptr);
    } else {
        // Rectangles in line one above the other (the bands a scroll leaves) make one.
        std::vector<Rect> rects = pixels->rects();
        // Sorting by x, then width, then y puts rectangles of one column next to each other, so
        // comparing with the last joined one is enough.
        std::sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) {
            return std::tuple(a.x(), a.width(), a.y()) < std::tuple(b.x(), b.width(), b.y());
        });
        std::vector<Rect> joined;
        for (const Rect& r : rects) {
            // Rows 0 to 20 and 20 to 50 of the same column become one rectangle, 0 to 50. With
            // equal x and width and no gap between them, the union covers no pixel that was not
            // asked for.
            Rect* last = joined.empty() ? nullptr : &joined.back();
            if (last && last->x() == r.x() && last->width() == r.width() && r.minY() <= last->maxY())
                *last = last->unionWith(r);
            else
                joined.push_back(r);
        }
        // drawInside stands first so that a failure in one rectangle does not skip the next ones.
        for (const Rect& r : joined) held = drawInside(&r) && held;
    }
    // What this frame showed.
    drawn_ = true;
    drawnWidth_ = frame.width();
    drawnHeight_ = frame.height();
    shown_ = shownOf(windows);
    statusBarShown_ = statusBar;
    statusBarStyle_ = static_cast<int>(app.statusBarStyle);
    clock_ = statusBarShown_ ? clockText() : "";
    return held;
}

void Renderer::renderApplication(Frame& frame) {
    checkMainThread("Renderer::renderApplication");
    prepare(frame);
    AnimationFrame pin;
    auto windows = layOutWindows();
    damageAnimatedViews();
    // The whole frame is about to be drawn, so the pending damage is dropped, including what
    // damageAnimatedViews has just added.
    for (auto& w : Application::shared().windows()) w->takeDamage();
    draw(frame, windows, nullptr);
}

void Renderer::renderPicture(Frame& frame) {
    checkMainThread("Renderer::renderPicture");
    prepare(frame);
    AnimationFrame pin;
    // No damage is taken here, so it is still pending for the next renderChanges.
    draw(frame, layOutWindows(), nullptr);
    // draw has recorded this picture as the last frame, yet renderChanges may go on with another
    // Frame whose pixels are older.
    drawn_ = false;  // renderChanges draws all of its next frame
}

// Answers for the last frame drawn, from the recorded bar and clock text, and is empty when that
// frame had no status bar. The order is clock, signal, battery.
std::vector<Rect> Renderer::statusBarMarks() const {
    if (!statusBarShown_) return {};
    StatusBarPlaces places = statusBarPlaces(size_.width);
    std::vector<Rect> marks{places.signal, places.battery};
    if (!clock_.empty()) {
        // The clock's layout rectangle spans the full width, so the ink of the text is measured
        // instead.
        Rect clock = textMeasurer().inkRect(AttributedString(clock_), clockFont(), places.clock, places.clockOptions);
        if (!clock.isEmpty()) marks.insert(marks.begin(), clock);
    }
    return marks;
}

namespace {

// Copies the pixels of `dst` (frame pixels) from `dst` moved back by (dx, dy).
void movePixels(Frame& frame, const Rect& dst, int dx, int dy) {
    const int x = int(dst.x()), y = int(dst.y()), w = int(dst.width()), h = int(dst.height());
    const size_t width = size_t(frame.width());
    uint32_t* p = frame.data();
    auto row = [&](int r) {
        // memmove, because in a purely sideways move the source and target of a row overlap. The
        // caller must keep both inside the frame; nothing is checked here.
        std::memmove(p + size_t(y + r) * width + size_t(x), p + size_t(y + r - dy) * width + size_t(x - dx),
                     size_t(w) * 4);
    };
    // Moving down goes from the bottom row up: with dy = 2, row 5 reads row 3, which a pass from
    // the top would already have overwritten. Moving up needs the opposite order.
    if (dy > 0)
        for (int r = h; r-- > 0;) row(r);
    else
        for (int r = 0; r < h; ++r) row(r);
}

// The parts of `a` outside `b` (at most four bands).
void addOutside(Region& region, const Rect& a, const Rect& b) {
    // The bands above and below take the full width, those at the sides only the height of the
    // overlap, so none overlap. For a 100 by 100 square with its lower 80 rows covered, only the
    // top band of 20 is added.
    Rect in = a.intersection(b);
    if (in.isEmpty()) return region.add(a);
    if (in.minY() > a.minY()) region.add({a.minX(), a.minY(), a.width(), in.minY() - a.minY()});
    if (in.maxY() < a.maxY()) region.add({a.minX(), in.maxY(), a.width(), a.maxY() - in.maxY()});
    if (in.minX() > a.minX()) region.add({a.minX(), in.minY(), in.minX() - a.minX(), in.height()});
    if (in.maxX() < a.maxX()) region.add({in.maxX(), in.minY(), a.maxX() - in.maxX(), in.height()});
}

// The offset itself is not looked at. Under any scale or turn, a scroll delta in the view would
// not be the same delta on the screen.
bool isTranslation(const AffineTransform& t) { return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1; }

}  // namespace

// Decides for each scroll whether its old pixels can be moved. Returns the moves in frame pixels
// and adds to `points`, in screen points, whatever must still be drawn. It changes no pixel
// itself.
std::vector<Renderer::Blit> Renderer::planScrolls(const std::vector<Scrolled>& scrolled,
                                                  const std::vector<std::shared_ptr<Window>>& windows,
                                                  bool statusBar, Region& points) const {
    const Rect screen{{0, 0}, size_};
    // A copy, because `points` grows in the loop below.
    const Region changed = points;  // what was damaged before any scroll was looked at
    std::vector<Blit> blits;
    std::vector<Rect> areas;
    std::vector<Rect> above;
    for (const Scrolled& s : scrolled) {
        View& view = *s.view;
        auto window = view.window();
        if (!window || window.get() != s.window) continue;  // it left: its leaving was damaged
        const AffineTransform toScreen = window->toSuperview();
        // Gives up on moving and has the whole view drawn again, which costs more but does not
        // depend on the old pixels.
        auto fallback = [&] { points.add(toScreen.apply(view.convertRectTo(view.bounds(), nullptr))); };
        Rect shown;
        if (s.moves != 1 || !isTranslation(toScreen) || !view.scrolledPixels(shown, above)) {
            fallback();
            continue;
        }
        shown = toScreen.apply(shown).intersection(screen);
        // Only whole pixels can be copied. At scale 2 a delta of 10.5 points is 21 pixels and
        // passes; 10.25 points is 20.5 and falls back.
        const double dxp = s.delta.x * scale_, dyp = s.delta.y * scale_;
        const int dx = int(std::lround(dxp)), dy = int(std::lround(dyp));
        // A view overlapping one already accepted is drawn instead, since its source pixels might
        // have been moved by the earlier copy.
        bool overlaps = std::any_of(areas.begin(), areas.end(), [&](const Rect& a) { return a.intersects(shown); });
        if (overlaps || std::fabs(dxp - dx) > 1e-6 || std::fabs(dyp - dy) > 1e-6) {
            fallback();
            continue;
        }
        // Whole pixels inside the view; the content moves by (dx, dy) of them.
        const double x0 = std::ceil(shown.minX() * scale_ - 1e-6), y0 = std::ceil(shown.minY() * scale_ - 1e-6);
        // The edges are rounded inwards because a pixel cut by the view's edge also shows what
        // lies outside. An edge at 20.5 starts the move at 21; the 1e-6 keeps rounding noise from
        // losing a whole pixel.
        const double x1 = std::floor(shown.maxX() * scale_ + 1e-6), y1 = std::floor(shown.maxY() * scale_ + 1e-6);
        const Rect inner{x0, y0, x1 - x0, y1 - y0};
        // Both target and source stay inside the view. For rows 100 to 300 and dy = -30 the target
        // is 100 to 270, read from 130 to 300, and rows 270 to 300 are left to draw. A move longer
        // than the view leaves nothing.
        const Rect dst = inner.intersection(inner.offsetBy(dx, dy));
        if (dst.isEmpty()) {
            fallback();
            continue;
        }
        blits.push_back({dst, dx, dy});
        areas.push_back(shown);
        // Drawn again: what the moved pixels do not cover, what stays put over the
        // content (views after it, windows above, the status bar) where it is and where
        // its pixels went, and what changed where its pixels went.
        const Point d = s.delta;
        addOutside(points, shown, {dst.x() / scale_, dst.y() / scale_, dst.width() / scale_, dst.height() / scale_});
        std::vector<Rect> fixed;
        for (const Rect& a : above) fixed.push_back(toScreen.apply(a));
        bool over = false;
        // `over` is set after the test, so the scrolled window itself is not counted, only those
        // later in the list.
        for (auto& w : windows) {
            if (over) fixed.push_back(w->toSuperview().apply(w->visualExtent()));
            over = over || w.get() == s.window;
        }
        if (statusBar) fixed.push_back({0, 0, size_.width, Screen::statusBarHeight()});
        for (const Rect& r : changed.rects()) fixed.push_back(r);
        // A bar over rows 40 to 60 of content that moves up by 30 is drawn again at 40 to 60,
        // where content was moved in, and at 10 to 30, where its own copy landed. Both are cut to
        // the view, since no pixel outside it moved.
        for (const Rect& f : fixed) {
            Rect here = f.intersection(shown);
            if (here.isEmpty()) continue;
            points.add(here);
            Rect there = here.offsetBy(d.x, d.y).intersection(shown);
            if (!there.isEmpty()) points.add(there);
        }
    }
    return blits;
}

// Brings `frame` up to date and returns the frame pixels that may differ from before, moved ones
// included.
Region Renderer::renderChanges(Frame& frame) {
    checkMainThread("Renderer::renderChanges");
    // Asked before prepare, which resizes the frame and would make the answer false every time.
    bool resized = frame.width() != pixelWidth() || frame.height() != pixelHeight();
    prepare(frame);
    AnimationFrame pin;
    auto& app = Application::shared();
    auto windows = layOutWindows();
    damageAnimatedViews();
    Region points;
    std::vector<Scrolled> scrolled;
    for (auto& w : app.windows()) {
        // Taken from hidden windows too, and then dropped. A window entering or leaving the shown
        // ones alters shownOf, which has everything drawn.
        Region d = w->takeDamage();
        auto scrolls = w->takeScrolls();
        if (w->isHidden()) continue;
        points.add(d.transformed(w->toSuperview()));
        // A view destroyed since it scrolled no longer locks and is left out.
        for (auto& s : scrolls)
            if (auto v = s.view.lock()) scrolled.push_back({v, w.get(), s.delta, s.moves});
    }
    Rect screen{{0, 0}, size_};
    bool statusBar = !windows.empty() && drawsStatusBar && !app.statusBarHidden;
    // A new minute, style or visibility of the bar damages just its strip.
    if (statusBar != statusBarShown_ || static_cast<int>(app.statusBarStyle) != statusBarStyle_ ||
        (statusBar && clockText() != clock_))
        points.add({0, 0, size_.width, Screen::statusBarHeight()});
    std::vector<Blit> blits;
    // In these cases the old pixels are no base to build on. The whole screen is drawn, and the
    // scrolls need no handling of their own.
    if (resized || !drawn_ || frame.width() != drawnWidth_ || frame.height() != drawnHeight_ ||
        shownOf(windows) != shown_)
        points = Region(screen);
    else if (!scrolled.empty() && movesScrolledPixels)
        blits = planScrolls(scrolled, windows, statusBar, points);
    else
        for (auto& s : scrolled)
            if (auto w = s.view->window(); w && w.get() == s.window)
                points.add(w->toSuperview().apply(s.view->convertRectTo(s.view->bounds(), nullptr)));
    const Rect all{0, 0, double(frame.width()), double(frame.height())};
    // From here on, regions count frame pixels instead of points.
    Region pixels = points.intersected(screen).scaledOut(scale_).intersected(all);
    Region changed = pixels;
    // The moves must come before draw: they read the previous picture, and the drawing then covers
    // what they left wrong.
    for (const Blit& b : blits) {
        // Pixels drawn again anyway (a list reloaded as it scrolls) are not moved first.
        if (!pixels.contains(b.pixels)) movePixels(frame, b.pixels, b.dx, b.dy);
        changed.add(b.pixels);
    }
    // With nothing to draw, the record of the last frame stays as it is. If the limit did not
    // hold, everything is drawn again and the whole frame is reported as changed.
    if (!pixels.isEmpty() && !draw(frame, windows, &pixels)) {
        draw(frame, windows, nullptr);
        changed = Region(all);
    }
    return changed;
}

// The record of the last frame is not updated here, so a Frame that renderChanges keeps up to date
// should not be passed in.
void Renderer::renderView(View& view, Frame& frame, const Color& background) {
    checkMainThread("Renderer::renderView");
    prepare(frame);
    Surface s(frame);
    cairo_set_source_rgba(s.cr, background.r, background.g, background.b, background.a);
    // SOURCE replaces the old pixels, alpha included; with OVER a translucent background would let
    // the previous picture show through.
    cairo_set_operator(s.cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(s.cr);
    cairo_set_operator(s.cr, CAIRO_OPERATOR_OVER);
    cairo_scale(s.cr, scale_, scale_);
    CairoCanvas canvas(s.cr);
    view.layoutIfNeeded();
    view.render(canvas);
}

// Keeps the size of `frame` as given, unlike the calls that go through prepare. The bounds are
// read after layout, and an empty frame or view returns false before anything is drawn or divided.
bool Renderer::drawViewFilling(View& view, Frame& frame, const Color& background) {
    checkMainThread("Renderer::drawViewFilling");
    view.layoutIfNeeded();
    const Rect b = view.bounds();
    if (frame.empty() || b.width() <= 0 || b.height() <= 0) return false;
    Surface s(frame);
    cairo_set_source_rgba(s.cr, background.r, background.g, background.b, background.a);
    cairo_set_operator(s.cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(s.cr);
    cairo_set_operator(s.cr, CAIRO_OPERATOR_OVER);
    // Each axis has its own scale, so the view is stretched if the proportions differ: bounds of
    // 100 by 50 in a frame of 200 by 200 are scaled by 2 and by 4.
    cairo_scale(s.cr, frame.width() / b.width(), frame.height() / b.height());
    cairo_translate(s.cr, -b.x(), -b.y());
    CairoCanvas canvas(s.cr);
    // render() places the view by its frame in its superview: undo that placement.
    canvas.concat(view.toSuperview().inverted());
    view.render(canvas);
    return true;
}

bool Renderer::snapshot(const std::string& path) {
    Frame frame = Frame::oneShot();
    renderApplication(frame);
    return frame.writePNG(path);
}

// Local time on a 24-hour clock, with no leading zero for the hour: 9:05 or 0:07. If the time
// cannot be converted the text is empty, and the status bar is drawn without a clock.
std::string Renderer::clockText() {
    std::time_t t = static_cast<std::time_t>(Clock::nowSeconds());
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d:%02d", tm.tm_hour, tm.tm_min);
    return buf;
}

}  // namespace kit::render
