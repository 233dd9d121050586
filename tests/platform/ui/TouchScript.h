#pragma once
// Timed touches for the tests of scrolling and gestures: each move comes a little later
// on the virtual clock, so speeds (pan velocity, swipe duration) are what a finger would
// make.

#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"

namespace kit::test {

class TouchScript {
public:
    explicit TouchScript(const WindowPtr& window) : window_(window) {}

    // Down at `from`, `steps` moves to `to` spread over `seconds`, then up (when `lift`).
    void drag(Point from, Point to, double seconds, int steps = 10, bool lift = true) {
        int id = nextId_++;
        window_->touchBegan(id, from);
        for (int i = 1; i <= steps; ++i) {
            RunLoop::main().advance(seconds / steps);
            double f = double(i) / steps;
            window_->touchMoved(id, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        if (lift) window_->touchEnded(id, to);
        lastId_ = id;
    }
    void tap(Point at) {
        int id = nextId_++;
        window_->touchBegan(id, at);
        window_->touchEnded(id, at);
    }
    // Two fingers moving apart (scale > 1) or together around `center`.
    void pinch(Point center, double startGap, double endGap, double seconds, int steps = 10) {
        int a = nextId_++, b = nextId_++;
        window_->touchBegan(a, {center.x - startGap / 2, center.y});
        window_->touchBegan(b, {center.x + startGap / 2, center.y});
        for (int i = 1; i <= steps; ++i) {
            RunLoop::main().advance(seconds / steps);
            double gap = startGap + (endGap - startGap) * double(i) / steps;
            window_->touchMoved(a, {center.x - gap / 2, center.y});
            window_->touchMoved(b, {center.x + gap / 2, center.y});
        }
        window_->touchEnded(a, {center.x - endGap / 2, center.y});
        window_->touchEnded(b, {center.x + endGap / 2, center.y});
    }
    int lastTouchId() const { return lastId_; }

private:
    WindowPtr window_;
    int nextId_ = 100;
    int lastId_ = 0;
};

}  // namespace kit::test
