#pragma once
// Drawing the application's view trees into frames of pixels, and PNG snapshots.
//
// A frame covers the logical screen at its scale (375 x 667 points at scale 2 gives
// 750 x 1334 pixels). renderApplication() draws every visible window of the application
// from the lowest level up, then the status bar unless it is hidden. renderChanges()
// draws only what changed since the last frame: the windows' damage (see View.h) and
// where animated views were and are.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Region.h"

namespace kit {
class View;
class Window;
struct Bitmap;
}

namespace kit::render {

// The Pango text measurer and the image decoder, installed in the application context
// (kit::AppContext) in force, and the fonts (the resources' fonts.conf), loaded once per
// process; the main thread's kept pixels (below) let go as a large video decoder opens.
// Later calls in the same context do nothing. A renderer calls it when it is made and
// whenever it draws.
void install();

// The pixels the drawing thread (the calling thread) keeps from one frame to the next, up
// to 32 MB: the buffer a picture is sampled into before it is laid on, and the pictures it
// sampled to lay on again at the same place (CairoCanvas). keptPixelBytes() counts them;
// releaseKeptPixels() lets them go, and they are made again as pictures are drawn.
// install() has the main thread's let go as a large video decoder opens
// (kLargeDecoderWillOpenNotification).
size_t keptPixelBytes();
void releaseKeptPixels();

// The image decoder install() gives kit::Image: PNG or JPEG bytes as premultiplied
// pixels; null when they cannot be decoded.
std::shared_ptr<const Bitmap> decodeBitmap(const std::string& bytes);

namespace detail {
// Memory for the pixels of frames. With `hugePages`, 2 MB or more (a whole screen) lie in
// transparent huge pages where the system offers them, so that the kernel maps them in a
// few faults instead of one fault for every 4 KB page (some thousand for a screen).
void* allocateFramePixels(size_t bytes, bool hugePages);
void freeFramePixels(void* pixels, size_t bytes, bool hugePages) noexcept;

template <class T>
struct FrameAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    bool hugePages = false;
    FrameAllocator() = default;
    explicit FrameAllocator(bool huge) : hugePages(huge) {}
    template <class U>
    FrameAllocator(const FrameAllocator<U>& other) noexcept : hugePages(other.hugePages) {}
    // A copy of a frame keeps ordinary pages.
    FrameAllocator select_on_container_copy_construction() const { return {}; }
    T* allocate(size_t n) { return static_cast<T*>(allocateFramePixels(n * sizeof(T), hugePages)); }
    void deallocate(T* p, size_t n) noexcept { freeFramePixels(p, n * sizeof(T), hugePages); }
    template <class U>
    bool operator==(const FrameAllocator<U>& other) const noexcept {
        return hugePages == other.hugePages;
    }
};
}  // namespace detail

// Premultiplied ARGB32 pixels, row after row, as Cairo keeps them.
class Frame {
public:
    Frame() = default;
    Frame(int width, int height);
    // An empty frame for a picture drawn once and let go (a snapshot): its pixels take
    // huge pages (see detail::allocateFramePixels), which saves the faults of first
    // touching them. Frames that live on, as a window's, keep ordinary pages.
    static Frame oneShot();

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }
    uint32_t* data() { return pixels_.data(); }
    const uint32_t* data() const { return pixels_.data(); }
    int stride() const { return width_ * 4; }
    // Resizes (contents undefined afterwards).
    void resize(int width, int height);

    uint32_t pixel(int x, int y) const;
    // The colour at a pixel, alpha undone (components 0..1).
    Color colorAt(int x, int y) const;
    // The colour at a point of the logical screen for a frame drawn at `scale`.
    Color colorAtPoint(Point p, double scale) const { return colorAt(int(p.x * scale), int(p.y * scale)); }

    // Writes the frame as PNG (atomically: a temporary file renamed); false on failure.
    bool writePNG(const std::string& path) const;

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t, detail::FrameAllocator<uint32_t>> pixels_;
};

class Renderer {
public:
    // A renderer for the logical screen (Screen::size and Screen::scale when not given).
    Renderer();
    Renderer(Size logicalSize, double scale);

    Size logicalSize() const { return size_; }
    double scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;

    // The application's visible windows (laid out first), then the status bar.
    void renderApplication(Frame& frame);
    // Draws into `frame` what changed since it was last drawn by this renderer — all of it
    // the first time, after a change of size, or when windows came, went, moved or
    // changed level — and gives the region drawn, in frame pixels (empty: nothing).
    Region renderChanges(Frame& frame);
    // One view tree over `background`; the view's frame is placed as in its superview.
    void renderView(View& view, Frame& frame, const Color& background = Color::white());
    // As renderApplication, leaving the windows' damage to whoever draws their changes (a
    // picture taken beside the window host).
    void renderPicture(Frame& frame);
    // Where the last frame drawn shows the status bar's clock, signal and battery (screen
    // points); empty when it showed no status bar.
    std::vector<Rect> statusBarMarks() const;
    // renderApplication into a new frame, written as PNG.
    bool snapshot(const std::string& path);
    // A picture of one view alone: its bounds (subviews included, wherever the view
    // stands) stretched over the whole of `frame` at the frame's own pixel size, over
    // `background`. False, with nothing drawn, for an empty frame or a view of no size.
    static bool drawViewFilling(View& view, Frame& frame, const Color& background = Color::black());

    // The status bar: shown unless the application hides it.
    bool drawsStatusBar = true;
    // renderChanges moves the pixels of a view that scrolled by whole pixels instead of
    // drawing it again (see View::scrolledPixels); off, it draws all of the view.
    bool movesScrolledPixels = true;
    // Text of the status bar's clock ("" when no clock is shown); by default the local
    // time as "H:MM".
    static std::string clockText();

private:
    // What a frame showed, to tell what changed since.
    struct Shown {
        const Window* window = nullptr;
        Rect frame;
        double level = 0;
        bool operator==(const Shown&) const = default;
    };
    // A view that scrolled since the last frame (see Window::Scroll).
    struct Scrolled {
        std::shared_ptr<View> view;
        const Window* window;
        Point delta;
        int moves;
    };
    // Pixels moved within the frame: `pixels` takes what lay at `pixels` less (dx, dy).
    struct Blit {
        Rect pixels;
        int dx, dy;
    };
    // The moves that make the scrolled views' new pixels from the old ones; adds to
    // `points` (screen points) what must still be drawn.
    std::vector<Blit> planScrolls(const std::vector<Scrolled>& scrolled,
                                  const std::vector<std::shared_ptr<Window>>& windows, bool statusBar,
                                  Region& points) const;
    void prepare(Frame& frame) const;
    // The visible windows from the lowest level up, laid out.
    std::vector<std::shared_ptr<Window>> layOutWindows();
    // Draws the windows (only `pixels` of the frame when given); false when those pixels
    // could not be drawn alone as a whole picture shows them (see CairoCanvas::limitHeld).
    bool draw(Frame& frame, const std::vector<std::shared_ptr<Window>>& windows, const Region* pixels);
    std::vector<Shown> shownOf(const std::vector<std::shared_ptr<Window>>& windows) const;
    Size size_;
    double scale_;
    // The last frame drawn.
    bool drawn_ = false;
    int drawnWidth_ = 0, drawnHeight_ = 0;
    std::vector<Shown> shown_;
    std::string clock_;
    bool statusBarShown_ = false;
    int statusBarStyle_ = 0;
};

}  // namespace kit::render
