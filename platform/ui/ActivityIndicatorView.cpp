/*
 * Draws a spinner whose position is worked out from the clock at each draw, so no step counter is
 * kept. Starting and stopping change the animating flag and the hidden state, then ask for a
 * redraw.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/ui/Canvas.h"

namespace kit {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : style_(style) {
    color = style == ActivityIndicatorStyle::Gray ? Color::gray() : Color::white();
    setUserInteractionEnabled(false);
    // A new spinner is stopped, and hidesWhenStopped_ starts as true, so it begins hidden.
    View::setHidden(true);
}

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::make(ActivityIndicatorStyle style) {
    auto v = std::make_shared<ActivityIndicatorView>(style);
    v->initWithFrame({{0, 0}, v->sizeThatFits({})});
    return v;
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
    setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool on) {
    hidesWhenStopped_ = on;
    // A running spinner stays on screen; a stopped one is hidden or shown at once.
    if (!animating_) setHidden(on);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle s) {
    style_ = s;
    // Replaces a colour set by hand. The frame is left alone, even when the new style has another
    // size.
    color = s == ActivityIndicatorStyle::Gray ? Color::gray() : Color::white();
    setNeedsDisplay();
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
    return style_ == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::draw(Canvas& canvas, const Rect& r) {
    const double pi = 3.14159265358979323846;
    double radius = std::min(r.width(), r.height()) / 2;
    Point c = r.center();
    // One turn takes a second: at 3.5 s the fraction 0.5 gives phase 6.
    int phase = animating_ ? static_cast<int>(std::fmod(Clock::monotonic(), 1.0) * 12) : 0;
    double width = std::max(1.5, radius / 6);
    for (int i = 0; i < 12; ++i) {
        double a = 2 * pi * i / 12 - pi / 2;
        // Adding 12 keeps the remainder from going negative. At phase 6, spoke 6 gets 0 and an
        // opacity factor of 0.25, while spoke 5 gets 11/12 and about 0.94.
        double fade = static_cast<double>((i - phase + 12) % 12) / 12.0;
        Color col = color.withAlpha(color.a * (0.25 + 0.75 * fade));
        canvas.strokeLine({c.x + std::cos(a) * radius * 0.5, c.y + std::sin(a) * radius * 0.5},
                          {c.x + std::cos(a) * radius, c.y + std::sin(a) * radius}, width, col);
    }
}

}  // namespace kit
