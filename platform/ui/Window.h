#pragma once
// Windows and the application object. A window is the root of a view tree: it holds the
// root controller's view, the views of presented controllers above it and, on top, the
// overlays (alerts, action sheets). It turns touches into hit-tested events for views
// and gesture recognisers and runs the layout pass.

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Region.h"
#include "platform/ui/View.h"

namespace kit {

class ViewController;
class GestureRecognizer;

class Window : public View {
public:
    std::string className() const override { return "Window"; }
    Window();
    ~Window() override;

    // A window of the screen's size (or `frame`), known to the application.
    static std::shared_ptr<Window> make(const std::optional<Rect>& frame = std::nullopt);
    void initWithFrame(const Rect& frame) override;

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // Replaces the root: the old root disappears and its view leaves the window, the new
    // one appears (when the window is visible). Presented controllers are not dismissed.
    void setRootViewController(const std::shared_ptr<ViewController>& vc);

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    static std::shared_ptr<Window> keyWindow();
    double windowLevel = 0;

    // ---- presentation layers ----
    // Adds a presented controller's view above the root view and below the overlays.
    void addPresentationView(const ViewPtr& view);
    // Adds a view that stays above everything else (alerts, sheets).
    void addOverlay(const ViewPtr& view);

    // ---- touches (window coordinates); `id` tells fingers apart ----
    void touchBegan(int id, Point location);
    void touchMoved(int id, Point location);
    void touchEnded(int id, Point location);
    void touchCancelled(int id);
    // The view a touch beginning at `location` would reach, or null.
    ViewPtr viewAt(Point location) { return hitTest(location); }
    // A turn of the mouse wheel at `location` (see View::scrollWheel): offered to the view
    // a touch there would reach, then to its superviews, until one takes it. True when one
    // did.
    bool wheel(Point location, double dx, double dy);

    // ---- layout ----
    // Runs the layout pass of the tree on the next turn of the main loop (coalesced).
    void scheduleLayout();
    void layoutNow() { layoutIfNeeded(); }

    void setHidden(bool hidden) override;
    void layoutSubviews() override;

    // ---- damage ----
    // What must be drawn again since the window was last drawn, in window coordinates
    // (views add to it, see View.h).
    const Region& damage() const { return damage_; }
    void addDamage(const Rect& rect) { damage_.add(rect); }
    Region takeDamage() { return std::exchange(damage_, Region{}); }
    // A clipping view whose bounds origin moved (it scrolled) since the window was last
    // drawn: its content's pixels may be moved by `delta` (the view's superview
    // coordinates) instead of drawn again; the renderer damages the view when it cannot
    // move them (see View::scrolledPixels). `moves` counts the origin changes. False when
    // the view is not held by a shared pointer (it is then damaged as before).
    struct Scroll {
        ViewWeak view;
        Point delta;
        int moves = 0;
    };
    bool addScroll(View& view, Point delta);
    std::vector<Scroll> takeScrolls() { return std::exchange(scrolls_, {}); }

private:
    struct TouchRecord {
        TouchPtr touch;
        ViewWeak view;
        std::vector<std::weak_ptr<GestureRecognizer>> recognizers;
        bool viewBegan = false;
        bool viewCancelled = false;
    };
    void dispatch(TouchPhase phase, int id, Point location);
    void cancelViewTouchesIfRecognized(TouchRecord& rec, const Event& event);

    std::shared_ptr<ViewController> root_;
    std::map<int, TouchRecord> touches_;
    std::vector<ViewWeak> overlays_;
    Region damage_;
    std::vector<Scroll> scrolls_;
    bool layoutScheduled_ = false;
    // Double taps.
    double lastTapTime_ = -1;
    Point lastTapPoint_;
    int lastTapCount_ = 0;
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace kit
