/*
 * Draws the value controls from their stored values and changes those values in response to
 * touches. Control drives the touch side through the tracking hooks: the slider follows the whole
 * drag, while the switch, page control and segmented control act only in endTracking. Those paths
 * send ValueChanged themselves, and because Control calls endTracking first, it arrives before the
 * touch-up event. Geometry helpers such as dotRect and segmentRect serve both drawing and hit
 * testing, so the two must stay in step.
 */
#include "platform/ui/Controls.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Canvas.h"
#include "platform/ui/Transition.h"

namespace kit {

// ---- Switch ----------------------------------------------------------------------------

Switch::Switch() = default;

std::shared_ptr<Switch> Switch::make(const Rect& frame) {
    auto s = std::make_shared<Switch>();
    // An empty frame keeps its origin and takes the size that sizeThatFits reports.
    s->initWithFrame(frame.isEmpty() ? Rect{frame.origin, {51, 31}} : frame);
    return s;
}

// The second argument is ignored: the new value shows at the next draw, without animation.
void Switch::setOn(bool on, bool) {
    on_ = on;
    setNeedsDisplay();
}

void Switch::endTracking(const Touch& touch, const Event&) {
    // Control calls this even when it was disabled mid-touch or the finger was lifted far away, so
    // both cases are ruled out here before toggling.
    if (!isEnabled() || !insideWithSlop(touch.locationIn(this))) return;
    auto keep = self<Switch>();
    on_ = !on_;
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void Switch::draw(Canvas& canvas, const Rect& r) {
    double h = r.height();
    Color track = on_ ? onTintColor.value_or(Color::rgb(76, 217, 100)) : Color::white(0.9, 1);
    canvas.fillRect(r, track, CornerRadii(h / 2));
    // The thumb keeps a margin of 2 on each side. In a 51 by 31 rectangle its diameter is 27, and
    // x is 2 when off and 51 - 2 - 27 = 22 when on.
    double d = h - 4;
    double x = on_ ? r.maxX() - 2 - d : r.minX() + 2;
    canvas.fillEllipse({x, r.minY() + 2, d, d}, thumbTintColor.value_or(Color::white()));
    // A half-transparent white layer over the finished drawing fades a disabled switch.
    if (!isEnabled()) canvas.fillRect(r, Color::white(1, 0.5), CornerRadii(h / 2));
}

// ---- Slider ----------------------------------------------------------------------------

Slider::Slider() = default;

std::shared_ptr<Slider> Slider::make(const Rect& frame) {
    auto s = std::make_shared<Slider>();
    s->initWithFrame(frame);
    return s;
}

void Slider::setValue(double v, bool) {
    // std::clamp requires a lower bound no greater than the upper one, which the inner max
    // guarantees.
    value_ = std::clamp(v, min_, std::max(min_, max_));
    setNeedsDisplay();
}

void Slider::setMinimumValue(double v) {
    min_ = v;
    // The other limit is pushed along rather than the call refused: with a range of 0 to 1, a
    // minimum of 5 gives 5 to 5, and the setValue below then moves the value to 5.
    if (max_ < min_) max_ = min_;
    setValue(value_);
}

void Slider::setMaximumValue(double v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
}

Image Slider::pick(const std::map<ControlStates, Image>& m, ControlStates s) {
    // An exact match wins, then Highlighted if that bit is set, then Normal, then an empty image.
    // State 5 (highlighted and selected) without its own entry uses the Highlighted image, while
    // state 4 (selected) goes straight to Normal.
    if (auto it = m.find(s); it != m.end()) return it->second;
    if (s & ControlState::Highlighted)
        if (auto it = m.find(ControlState::Highlighted); it != m.end()) return it->second;
    if (auto it = m.find(ControlState::Normal); it != m.end()) return it->second;
    return {};
}

void Slider::setThumbImage(const Image& i, ControlStates s) { thumbs_[s] = i; setNeedsDisplay(); }
void Slider::setMinimumTrackImage(const Image& i, ControlStates s) { minTracks_[s] = i; setNeedsDisplay(); }
void Slider::setMaximumTrackImage(const Image& i, ControlStates s) { maxTracks_[s] = i; setNeedsDisplay(); }
Image Slider::thumbImageForState(ControlStates s) const { return pick(thumbs_, s); }
Image Slider::minimumTrackImageForState(ControlStates s) const { return pick(minTracks_, s); }
Image Slider::maximumTrackImageForState(ControlStates s) const { return pick(maxTracks_, s); }

Size Slider::thumbSize() const {
    Image t = thumbImageForState(state());
    // Without a thumb image the size is 28 by 28, which both the drawing and the value calculation
    // rely on.
    return t.isEmpty() ? Size{28, 28} : t.size();
}

Rect Slider::thumbRect() const {
    Size ts = thumbSize();
    Rect b = bounds();
    double span = max_ - min_;
    // An empty range puts the thumb at the left end instead of dividing by zero.
    double f = span > 0 ? (value_ - min_) / span : 0;
    // The thumb travels the width less its own width, so it stays within the bounds: 128 wide with
    // a 28 wide thumb and a fraction of 0.5 gives x = 50.
    double x = b.minX() + f * std::max(0.0, b.width() - ts.width);
    return {x, b.midY() - ts.height / 2, ts.width, ts.height};
}

double Slider::valueAtX(double x) const {
    Size ts = thumbSize();
    Rect b = bounds();
    // The lower limit of 1 avoids dividing by zero when the slider is no wider than its thumb.
    double track = std::max(1.0, b.width() - ts.width);
    // Inverse of thumbRect, taking x as the thumb's centre: at x = 64 in a 128 wide slider with a
    // 28 wide thumb, (64 - 14) / 100 = 0.5. Touches beyond the ends clamp to the limits.
    double f = std::clamp((x - b.minX() - ts.width / 2) / track, 0.0, 1.0);
    return min_ + f * (max_ - min_);
}

bool Slider::beginTracking(const Touch& touch, const Event&) {
    changedWhileTracking_ = false;
    // The value jumps to wherever the touch lands; the thumb itself need not be hit.
    double v = valueAtX(touch.locationIn(this).x);
    if (v != value_) {
        setValue(v);
        changedWhileTracking_ = true;
        if (continuous) sendActionsForControlEvents(ControlEvent::ValueChanged);
    }
    return true;
}

bool Slider::continueTracking(const Touch& touch, const Event&) {
    double v = valueAtX(touch.locationIn(this).x);
    if (v != value_) {
        setValue(v);
        changedWhileTracking_ = true;
        if (continuous) sendActionsForControlEvents(ControlEvent::ValueChanged);
    }
    return true;
}

void Slider::endTracking(const Touch& touch, const Event& e) {
    // The finger may be lifted at a position no move reported, so that last position is applied
    // first. In continuous mode this call also sends the event.
    continueTracking(touch, e);
    // The flag records any change during the drag, so a drag that returns to its starting value
    // still sends the event.
    if (!continuous && changedWhileTracking_) sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void Slider::draw(Canvas& canvas, const Rect& r) {
    Rect thumb = thumbRect();
    Rect track{r.minX(), r.midY() - 1, r.width(), 2};
    // The two track parts meet under the thumb's centre, and the thumb is drawn last to cover the
    // joint.
    Rect minPart{track.x(), track.y(), thumb.midX() - track.x(), track.height()};
    Rect maxPart{thumb.midX(), track.y(), track.maxX() - thumb.midX(), track.height()};
    Image mi = minimumTrackImageForState(state()), ma = maximumTrackImageForState(state());
    if (mi.isEmpty()) canvas.fillRect(minPart, minimumTrackTintColor.value_or(tintColor()), CornerRadii(1));
    else canvas.drawImage(mi, minPart);
    if (ma.isEmpty()) canvas.fillRect(maxPart, maximumTrackTintColor.value_or(Color::white(0.72, 1)), CornerRadii(1));
    else canvas.drawImage(ma, maxPart);
    Image t = thumbImageForState(state());
    if (t.isEmpty()) {
        canvas.drawShadow(thumb, CornerRadii(thumb.height() / 2), Color::black().withAlpha(0.2), {0, 2}, 3);
        canvas.fillEllipse(thumb, thumbTintColor.value_or(Color::white()));
    } else {
        canvas.drawImage(t, thumb);
    }
}

// ---- ProgressView ---------------------------------------------------------------------

std::shared_ptr<ProgressView> ProgressView::make(ProgressViewStyle style) {
    auto p = std::make_shared<ProgressView>();
    p->style = style;
    p->initWithFrame({0, 0, 150, 2});
    p->setUserInteractionEnabled(false);
    return p;
}

void ProgressView::setProgress(double p, bool) {
    // NaN fails every comparison and would pass through std::clamp unchanged, so it is turned into
    // 0 first.
    progress_ = std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0);
    setNeedsDisplay();
}

void ProgressView::draw(Canvas& canvas, const Rect& r) {
    if (trackImage.isEmpty()) canvas.fillRect(r, trackTintColor.value_or(Color::white(0.72, 1)));
    else canvas.drawImage(trackImage, r);
    Rect done{r.x(), r.y(), r.width() * progress_, r.height()};
    if (progressImage.isEmpty()) canvas.fillRect(done, progressTintColor.value_or(tintColor()));
    else canvas.drawImage(progressImage, done);
}

// ---- PageControl ----------------------------------------------------------------------

PageControl::PageControl() = default;

std::shared_ptr<PageControl> PageControl::make(const Rect& frame) {
    auto p = std::make_shared<PageControl>();
    p->initWithFrame(frame);
    return p;
}

void PageControl::setNumberOfPages(int n) {
    pages_ = std::max(0, n);
    // Shrinking the count pulls the current page back: page 4 of 5 becomes page 2 when 3 remain.
    // The inner max keeps the upper bound at 0 when there are no pages.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    updateHidden();
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
    current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool on) {
    hidesForSinglePage_ = on;
    updateHidden();
}

void PageControl::updateHidden() {
    // While the option is on, the page count decides visibility and replaces a hidden flag set
    // elsewhere: none or one page hides the control, two or more show it.
    if (hidesForSinglePage_) setHidden(pages_ <= 1);
}

Size PageControl::sizeForNumberOfPages(int pages) const {
    if (pages <= 0) return {0, 37};
    // There is one gap fewer than there are dots: with the default sizes, 3 pages take 3 * 7 + 2 *
    // 9 = 39.
    return {pages * dotDiameter + (pages - 1) * dotSpacing, 37};
}

Rect PageControl::dotRect(int page) const {
    Size total = sizeForNumberOfPages(pages_);
    Rect b = bounds();
    // The row is centred: 3 default dots in a width of 100 start at 50 - 19.5 = 30.5, and each
    // next dot lies 16 further right.
    double x0 = b.midX() - total.width / 2;
    return {x0 + page * (dotDiameter + dotSpacing), b.midY() - dotDiameter / 2, dotDiameter, dotDiameter};
}

void PageControl::endTracking(const Touch& touch, const Event&) {
    if (pages_ <= 1 || !insideWithSlop(touch.locationIn(this))) return;
    auto keep = self<PageControl>();
    double x = touch.locationIn(this).x;
    Rect cur = dotRect(current_);
    int next = current_;
    // Only the side of the current dot matters, not which dot was hit. A tap on the current dot
    // changes nothing.
    if (x < cur.minX()) next = current_ - 1;
    else if (x > cur.maxX()) next = current_ + 1;
    // Stepping past the first or last page clamps back to the current one, so the check below
    // returns without an event.
    next = std::clamp(next, 0, pages_ - 1);
    if (next == current_) return;
    current_ = next;
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void PageControl::draw(Canvas& canvas, const Rect&) {
    for (int i = 0; i < pages_; ++i) {
        Rect d = dotRect(i);
        bool cur = i == current_;
        const Image& img = cur ? currentPageIndicatorImage : pageIndicatorImage;
        if (!img.isEmpty()) {
            Size s = img.size();
            // An image keeps its own size and is centred on the dot's place; dot spacing does not
            // grow with it.
            canvas.drawImage(img, {d.midX() - s.width / 2, d.midY() - s.height / 2, s.width, s.height});
            continue;
        }
        Color c = cur ? currentPageIndicatorTintColor.value_or(Color::white())
                      : pageIndicatorTintColor.value_or(Color::white(1, 0.2));
        canvas.fillEllipse(d, c);
    }
}

// ---- SegmentedControl -----------------------------------------------------------------

SegmentedControl::SegmentedControl() = default;

std::shared_ptr<SegmentedControl> SegmentedControl::make(const std::vector<std::string>& items, const Rect& frame) {
    auto s = std::make_shared<SegmentedControl>();
    s->initWithFrame(frame);
    for (auto& i : items) s->insertSegment(i, s->numberOfSegments());
    // Sizing has to wait until the titles are in, because sizeThatFits measures them.
    if (frame.isEmpty()) s->sizeToFit();
    return s;
}

void SegmentedControl::insertSegment(const std::string& title, int index) {
    // Out-of-range indexes clamp rather than fail: index 9 with three segments appends.
    index = std::clamp(index, 0, numberOfSegments());
    titles_.insert(titles_.begin() + index, title);
    // titles_ and enabled_ are parallel and must change together; segments start enabled.
    enabled_.insert(enabled_.begin() + index, true);
    // Keeps the same segment selected after the shift: with 1 selected, inserting at 0 makes it 2.
    // kNoSegment is below every clamped index and stays as it is.
    if (selected_ >= index) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeSegment(int index) {
    if (index < 0 || index >= numberOfSegments()) return;
    titles_.erase(titles_.begin() + index);
    enabled_.erase(enabled_.begin() + index);
    // Removing the selected segment clears the selection; removing an earlier one moves the index
    // down with its segment.
    if (selected_ == index) selected_ = kNoSegment;
    else if (selected_ > index) --selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    titles_.clear();
    enabled_.clear();
    selected_ = kNoSegment;
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegment(int i) const {
    return i >= 0 && i < numberOfSegments() ? titles_[static_cast<size_t>(i)] : std::string();
}

void SegmentedControl::setTitle(const std::string& t, int i) {
    if (i >= 0 && i < numberOfSegments()) titles_[static_cast<size_t>(i)] = t;
    setNeedsDisplay();
}

void SegmentedControl::setEnabled(bool on, int i) {
    if (i >= 0 && i < numberOfSegments()) enabled_[static_cast<size_t>(i)] = on;
}

bool SegmentedControl::isEnabledForSegment(int i) const {
    return i >= 0 && i < numberOfSegments() && enabled_[static_cast<size_t>(i)];
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    selected_ = index >= 0 && index < numberOfSegments() ? index : kNoSegment;
    setNeedsDisplay();
}

void SegmentedControl::setTitleTextAttributes(const TextAttributes& a, ControlStates s) { attributes_[s] = a; }

TextAttributes SegmentedControl::titleTextAttributes(ControlStates s) const {
    if (auto it = attributes_.find(s); it != attributes_.end()) return it->second;
    // The fallback replaces the whole set of attributes; entries for different states are not
    // merged.
    if (auto it = attributes_.find(ControlState::Normal); it != attributes_.end()) return it->second;
    return {};
}

Rect SegmentedControl::segmentRect(int i) const {
    Rect b = bounds();
    if (numberOfSegments() == 0) return {};
    double w = b.width() / numberOfSegments();
    return {b.minX() + w * i, b.minY(), w, b.height()};
}

int SegmentedControl::segmentAtX(double x) const {
    for (int i = 0; i < numberOfSegments(); ++i) {
        Rect r = segmentRect(i);
        // The right edge is excluded, so a shared border belongs to the segment on its right: with
        // three segments across 300, x = 100 gives 1 and x = 300 gives -1.
        if (x >= r.minX() && x < r.maxX()) return i;
    }
    return -1;
}

void SegmentedControl::endTracking(const Touch& touch, const Event&) {
    Point p = touch.locationIn(this);
    // Stricter than the switch and page control: the touch slop does not apply, so a release just
    // outside changes nothing.
    if (!bounds().contains(p)) return;
    int i = segmentAtX(p.x);
    if (i < 0 || !isEnabledForSegment(i)) return;
    auto keep = self<SegmentedControl>();
    if (momentary) {
        sendActionsForControlEvents(ControlEvent::ValueChanged);
        return;
    }
    // Tapping the segment that is already selected sends no event.
    if (i == selected_) return;
    selected_ = i;
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

Size SegmentedControl::sizeThatFits(Size) const {
    double w = 0;
    Font f = titleTextAttributes(ControlState::Normal).font.value_or(Font::system(13));
    // Every segment gets the width of the widest title plus 20: titles of 40 and 60 give 80 each,
    // 160 in all.
    for (auto& t : titles_) w = std::max(w, measureText(t, f).width + 20);
    return {w * numberOfSegments(), 29};
}

void SegmentedControl::draw(Canvas& canvas, const Rect& r) {
    Color tint = tintColor();
    canvas.strokeRect(r, 1, tint, CornerRadii(4));
    for (int i = 0; i < numberOfSegments(); ++i) {
        Rect s = segmentRect(i);
        bool sel = i == selected_;
        if (sel) canvas.fillRect(s, tint);
        if (i > 0) canvas.strokeLine({s.minX(), s.minY()}, {s.minX(), s.maxY()}, 1, tint);
        TextAttributes a = titleTextAttributes(sel ? ControlState::Selected : ControlState::Normal);
        Font f = a.font.value_or(Font::system(13));
        // The default colour applies only when the attributes have none. If just Normal was given
        // a colour, the selected title uses it too, instead of white.
        Color c = a.color.value_or(sel ? Color::white() : tint);
        // The line height centres the single line vertically within the segment.
        double lh = textMeasurer().lineHeight(f);
        TextLayoutOptions o;
        o.maxLines = 1;
        o.maxWidth = s.width();
        o.alignment = TextAlignment::Center;
        canvas.drawText(AttributedString(titles_[static_cast<size_t>(i)]), f, c,
                        {s.x(), s.midY() - lh / 2, s.width(), lh}, o);
    }
}

}  // namespace kit
