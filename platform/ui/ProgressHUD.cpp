/*
 * Shows a centred box with a spinner, ring or custom view above two texts, and takes it away again
 * at once, after a fade or after a delay. Two flags carry the life cycle: show() sets showing_,
 * hide() swaps it for hiding_, and done() clears both, detaches the HUD if asked and runs the
 * completion block. Layout computes the box and stores it in box_, which drawing then uses, so a
 * change of mode or text has to lead to a new layout.
 */
#include "platform/ui/ProgressHUD.h"

#include <algorithm>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/Transition.h"

namespace kit {

std::shared_ptr<ProgressHUD> ProgressHUD::make(const ViewPtr& view) {
    auto hud = std::make_shared<ProgressHUD>();
    hud->initWithFrame(view ? view->bounds() : Rect{});
    return hud;
}

// Must run before any text setter or show(), since those dereference the children built here;
// make() calls it right after construction.
void ProgressHUD::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    setModalLayer(true);
    setOutletName("progressHUD");
    setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    color = feedback::boxColor();
    indicator_ = ActivityIndicatorView::make(ActivityIndicatorStyle::WhiteLarge);
    addSubview(indicator_);
    label_ = Label::make("", feedback::font(12));
    label_->setTextColor(Color::white());
    label_->setTextAlignment(TextAlignment::Center);
    addSubview(label_);
    details_ = Label::make("", feedback::font(12));
    details_->setTextColor(Color::white());
    details_->setTextAlignment(TextAlignment::Center);
    details_->setNumberOfLines(0);
    addSubview(details_);
    setAlpha(0);
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(const ViewPtr& view, bool animated) {
    if (!view) return nullptr;
    auto hud = make(view);
    hud->removeFromSuperViewOnHide = true;
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

std::vector<std::shared_ptr<ProgressHUD>> ProgressHUD::allHUDsForView(const ViewPtr& view) {
    std::vector<std::shared_ptr<ProgressHUD>> out;
    if (!view) return out;
    for (auto& s : view->subviews())
        if (auto h = std::dynamic_pointer_cast<ProgressHUD>(s)) out.push_back(h);
    return out;
}

std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(const ViewPtr& view) {
    auto all = allHUDsForView(view);
    // Later subviews lie on top, so the walk goes from the back of the list.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (!(*it)->hiding_) return *it;
    return nullptr;
}

bool ProgressHUD::hideHUDForView(const ViewPtr& view, bool animated) {
    auto hud = HUDForView(view);
    if (!hud) return false;
    hud->removeFromSuperViewOnHide = true;
    hud->hide(animated);
    return true;
}

size_t ProgressHUD::hideAllHUDsForView(const ViewPtr& view, bool animated) {
    size_t n = 0;
    // The list is a separate copy, so a HUD that removes itself from the view inside hide() does
    // not disturb this loop.
    for (auto& hud : allHUDsForView(view)) {
        if (hud->hiding_) continue;
        hud->removeFromSuperViewOnHide = true;
        hud->hide(animated);
        ++n;
    }
    return n;
}

void ProgressHUD::setMode(HUDMode m) {
    mode_ = m;
    setNeedsLayout();
    setNeedsDisplay();
}

void ProgressHUD::setLabelText(const std::string& t) {
    labelText_ = t;
    label_->setText(t);
    setNeedsLayout();
}

void ProgressHUD::setDetailsLabelText(const std::string& t) {
    detailsText_ = t;
    details_->setText(t);
    setNeedsLayout();
}

void ProgressHUD::setLabelFont(const Font& f) {
    label_->setFont(f);
    setNeedsLayout();
}

void ProgressHUD::setDetailsLabelFont(const Font& f) {
    details_->setFont(f);
    setNeedsLayout();
}

void ProgressHUD::setCustomView(const ViewPtr& v) {
    if (custom_) custom_->removeFromSuperview();
    custom_ = v;
    if (v) addSubview(v);
    setNeedsLayout();
}

void ProgressHUD::show(bool animated) {
    // Comes before the flags and alpha are set, so that if the fade's completion runs done() here,
    // the lines below have the last word.
    if (fade_) fade_->finish();
    // A delayed hide left over from earlier would otherwise take down the HUD just shown.
    if (delayTimer_) {
        RunLoop::main().cancel(delayTimer_);
        delayTimer_ = 0;
    }
    showing_ = true;
    hiding_ = false;
    setAlpha(1);
    indicator_->startAnimating();
    // Run directly and after showing_ is set, because layout keeps the spinner hidden while the
    // HUD is not showing.
    layoutSubviews();
}

void ProgressHUD::hide(bool animated) {
    if (delayTimer_) {
        RunLoop::main().cancel(delayTimer_);
        delayTimer_ = 0;
    }
    // A second hide() during the fade changes nothing. A HUD that is not showing has nothing to
    // fade, so it goes straight to done(), which still detaches it and runs the completion block.
    if (hiding_ || !showing_) {
        if (!showing_ && !hiding_) done();
        return;
    }
    hiding_ = true;
    showing_ = false;
    std::weak_ptr<ProgressHUD> w = self<ProgressHUD>();
    fade_ = Transition::start(Transition::duration(animated, kFadeDuration), [w] {
        if (auto h = w.lock()) h->done();
    });
}

void ProgressHUD::hide(bool animated, double delay) {
    // A new delay replaces the earlier one; the two do not add up. A negative delay counts as 0.
    if (delayTimer_) RunLoop::main().cancel(delayTimer_);
    std::weak_ptr<ProgressHUD> w = self<ProgressHUD>();
    delayTimer_ = RunLoop::main().schedule(Clock::now() + std::max(0.0, delay), [w, animated] {
        if (auto h = w.lock()) {
            // The timer has fired, so its id is forgotten before hide() would try to cancel it.
            h->delayTimer_ = 0;
            h->hide(animated);
        }
    });
}

void ProgressHUD::done() {
    // Removal from the superview may drop the last other reference, and members are still read
    // after it.
    auto keep = self<ProgressHUD>();
    hiding_ = false;
    showing_ = false;
    setAlpha(0);
    indicator_->stopAnimating();
    if (removeFromSuperViewOnHide) removeFromSuperview();
    // Called through a copy, so the block may replace or clear completionBlock while it runs.
    if (auto cb = completionBlock) cb();
}

// Stacks top item, label and details, then centres the box round them. With margin 20 in a 320 x
// 480 view, the 37 x 37 ring over a 60 x 14 label gives a box of 100 x 95 at (110, 192.5), and the
// label starts at y 253.5.
void ProgressHUD::layoutSubviews() {
    Rect b = bounds();
    bool spinner = mode_ == HUDMode::Indeterminate;
    indicator_->setHidden(!spinner || !showing_);
    if (custom_) custom_->setHidden(mode_ != HUDMode::CustomView);
    // One margin inside and one outside the box on each side: a 320 wide view with margin 20
    // leaves 240 for text.
    double maxText = std::max(0.0, b.width() - 4 * margin);
    Size top{0, 0};
    if (spinner) top = indicator_->frame().size;
    else if (mode_ == HUDMode::CustomView && custom_) top = custom_->frame().size;
    else if (mode_ == HUDMode::Determinate) top = {37, 37};
    Size ls = labelText_.empty() ? Size{0, 0} : label_->sizeThatFits({});
    ls.width = std::min(ls.width, maxText);
    // Unlike the label, the details get the width limit while measuring, so long text can wrap and
    // add height.
    Size ds = detailsText_.empty() ? Size{0, 0} : details_->sizeThatFits({maxText, 0});
    double gap = 4;
    double w = std::max({top.width, ls.width, ds.width});
    double h = top.height;
    // The gap is added only when something already stands above the text.
    if (ls.height > 0) h += (h > 0 ? gap : 0) + ls.height;
    if (ds.height > 0) h += (h > 0 ? gap : 0) + ds.height;
    w += 2 * margin;
    h += 2 * margin;
    box_ = {b.midX() - w / 2, b.midY() - h / 2, w, h};
    double y = box_.y() + margin;
    if (top.height > 0) {
        Rect r{b.midX() - top.width / 2, y, top.width, top.height};
        if (spinner) indicator_->setFrame(r);
        else if (custom_ && mode_ == HUDMode::CustomView) custom_->setFrame(r);
        y += top.height + gap;
    }
    label_->setFrame({b.midX() - ls.width / 2, y, ls.width, ls.height});
    if (ls.height > 0) y += ls.height + gap;
    details_->setFrame({b.midX() - ds.width / 2, y, ds.width, ds.height});
}

void ProgressHUD::draw(Canvas& canvas, const Rect& rect) {
    if (dimBackground) canvas.fillRect(rect, Color::black().withAlpha(0.4));
    canvas.fillRect(box_, color, CornerRadii(cornerRadius));
    if (mode_ == HUDMode::Determinate) {
        // The same 37 x 37 area that layout reserves below the top margin; the two sizes must
        // change together.
        Rect r{box_.midX() - 18.5, box_.y() + margin, 37, 37};
        const double pi = 3.14159265358979323846;
        canvas.strokeArc(r.center(), 17, 0, 2 * pi, true, 2, Color::white().withAlpha(0.3));
        // The arc starts at -pi/2 and grows with progress: 0.25 ends at 0 and 0.5 at pi/2.
        // Clamping turns values outside 0 to 1 into an empty or a full ring.
        canvas.strokeArc(r.center(), 17, -pi / 2, -pi / 2 + 2 * pi * std::clamp(progress, 0.0, 1.0), true, 2,
                         Color::white());
    }
}

}  // namespace kit
