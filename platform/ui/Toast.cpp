#include "platform/ui/Toast.h"

#include <algorithm>
#include <functional>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/Window.h"

namespace kit {

namespace {
// The toasts of the application context.
struct Toasts {
    std::vector<std::weak_ptr<Toast>> list;
};
std::vector<std::weak_ptr<Toast>>& registry() { return AppContext::current().get<Toasts>().list; }

// The foot of `area` (window coordinates) above the bars that lie along it: a shown view
// of the window, outside `view` and its ancestors and not in a popup, spanning the area's
// width along its lower third down to its foot (a tab bar, a comment bar) lifts the foot
// to its top.
double footAboveBars(const View& window, const View& view, const Rect& area) {
    double foot = area.maxY();
    std::function<void(const View&)> visit = [&](const View& v) {
        if (v.isHidden() || v.alpha() <= 0.01 || &v == &view || v.isModalLayer()) return;
        if (!view.isDescendantOf(&v)) {
            const Rect r = v.convertRectTo(v.bounds(), nullptr);
            if (r.minX() <= area.minX() + 1 && r.maxX() >= area.maxX() - 1 && r.minY() > area.minY() + area.height() * 2 / 3 &&
                r.minY() < foot && r.maxY() >= area.maxY() - 1)
                foot = r.minY();
        }
        for (const auto& sub : v.subviews()) visit(*sub);
    };
    for (const auto& sub : window.subviews()) visit(*sub);
    return foot;
}
}  // namespace

std::vector<std::shared_ptr<Toast>> Toast::visibleToasts() {
    auto& r = registry();
    std::vector<std::shared_ptr<Toast>> out;
    r.erase(std::remove_if(r.begin(), r.end(),
                           [&](const std::weak_ptr<Toast>& w) {
                               auto t = w.lock();
                               if (!t || !t->isShowing()) return true;
                               out.push_back(t);
                               return false;
                           }),
            r.end());
    return out;
}

void Toast::hideAll() {
    for (auto& t : visibleToasts()) t->hide();
}

std::shared_ptr<Toast> Toast::makeToast(const ViewPtr& view, const std::string& text, double duration,
                                        ToastPosition position) {
    if (!view || text.empty()) return nullptr;
    // The same text already showing in the view's window (or, outside any window, anywhere
    // outside one) is not shown again; another window's toast does not count.
    auto shown = visibleToasts();
    for (auto& t : shown)
        if (t->text_ == text && t->window() == view->window()) return nullptr;

    auto toast = std::make_shared<Toast>();
    toast->initWithFrame({});
    toast->text_ = text;
    toast->position_ = position;
    toast->setOutletName("toast");
    toast->setModalLayer(true);
    toast->setUserInteractionEnabled(false);
    toast->setBackgroundColor(feedback::boxColor());
    toast->layer().cornerRadius = 10;
    toast->label_ = Label::make(text, feedback::font(14));
    toast->label_->setTextColor(Color::white());
    toast->label_->setNumberOfLines(0);
    toast->label_->setTextAlignment(TextAlignment::Center);
    toast->addSubview(toast->label_);

    // A toast made over a view in a window lives in the window, above the bars, popups and
    // sheets that may lie over the view, and is placed in the part of the view the window
    // shows: a view that runs under a tab bar or past the window's edge still gets a toast
    // one can read. A view outside any window holds its toast itself.
    ViewPtr host = view;
    Rect b = view->bounds();
    auto window = view->window();
    if (window) {
        Rect area = view->convertRectTo(view->bounds(), nullptr).intersection(window->bounds());
        if (area.isEmpty()) area = window->bounds();
        area.size.height = footAboveBars(*window, *view, area) - area.minY();
        b = area;
        host = window;
    }
    // Size: the text wrapped at 80 % of the width.
    double maxText = std::max(0.0, b.width() * 0.8 - 2 * kPadding);
    Size ts = toast->label_->sizeThatFits({maxText, 0});
    ts.width = std::min(ts.width, maxText);
    Size box{ts.width + 2 * kPadding, ts.height + 2 * kPadding};
    double y;
    switch (position) {
    case ToastPosition::Top: y = b.minY() + kPadding; break;
    case ToastPosition::Center: y = b.midY() - box.height / 2; break;
    default: y = b.maxY() - kPadding - box.height; break;
    }
    // Above toasts still showing in the same place.
    for (auto& t : shown) {
        if (t->superview() != host || t->position_ != position) continue;
        if (position == ToastPosition::Bottom) y = std::min(y, t->frame().minY() - kPadding - box.height);
        else y = std::max(y, t->frame().maxY() + kPadding);
    }
    toast->setFrame({b.midX() - box.width / 2, y, box.width, box.height});
    if (window) window->addOverlay(toast);
    else view->addSubview(toast);
    registry().push_back(toast);

    std::weak_ptr<Toast> w = toast;
    toast->timer_ = RunLoop::main().schedule(Clock::now() + duration, [w] {
        if (auto t = w.lock()) {
            t->timer_ = 0;
            t->hide();
        }
    });
    return toast;
}

void Toast::hide() {
    if (timer_) {
        RunLoop::main().cancel(timer_);
        timer_ = 0;
    }
    removeFromSuperview();
}

void Toast::layoutSubviews() { label_->setFrame(bounds().insetBy(kPadding, kPadding)); }

}  // namespace kit
