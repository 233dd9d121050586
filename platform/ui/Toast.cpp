#include "platform/ui/Toast.h"

#include <algorithm>
#include <functional>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/Control.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenBound.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace kit {

namespace {
// The toasts of the application context, each with the screens it belongs to.
struct Shown {
    std::weak_ptr<Toast> toast;
    std::vector<std::weak_ptr<ViewController>> screens;
    // No touch of the user's since it was said: a screen that leaves now said it as it
    // closed, and it goes on over the screen the user comes back to.
    bool saidAsItCloses = true;
    // That screen, while it has not yet appeared: the toast is laid out over it then.
    std::weak_ptr<ViewController> goingTo;
};
struct Toasts {
    std::vector<Shown> list;
    // The screens that began to close in this turn of the main loop: a word said over one
    // of them now is said as it closes (later, an answer that came as it was leaving, it
    // goes with it).
    std::vector<const ViewController*> closingNow;
};
Toasts& toasts() { return AppContext::current().get<Toasts>(); }
std::vector<Shown>& registry() { return toasts().list; }

// Hides the toasts one of whose screens `covered` names.
void hideWhere(const std::function<bool(const ViewController&)>& covered) {
    std::vector<std::shared_ptr<Toast>> going;
    for (auto& shown : registry()) {
        auto t = shown.toast.lock();
        if (!t || !t->isShowing()) continue;
        for (auto& w : shown.screens)
            if (auto screen = w.lock(); screen && covered(*screen)) {
                going.push_back(t);
                break;
            }
    }
    for (auto& t : going) t->hide();
}

// The screens `view` belongs to: the controllers whose views hold it, nearest first.
std::vector<std::shared_ptr<ViewController>> screensOf(const ViewPtr& view) {
    std::vector<std::shared_ptr<ViewController>> out;
    for (auto v = view; v; v = v->superview())
        if (auto screen = v->viewController()) out.push_back(screen);
    return out;
}

// Out of sight or on its way there: disappearing, or under a controller presented over
// its top-most parent that is not itself leaving (the screen the status bar is asked
// about then lies in another tree).
bool isCovered(const ViewController& screen) {
    if (screen.appearance() == ViewController::Appearance::Disappearing) return true;
    auto root = screen.rootAncestor();
    auto shown = root->statusBarController();
    return shown && shown->rootAncestor() != root;
}

// Said as it closes: on its way out of its window for good, that way since this turn of
// the main loop (the leaving screen among `screens`, or null).
std::shared_ptr<ViewController> closingScreen(const std::vector<std::shared_ptr<ViewController>>& screens) {
    const auto& now = toasts().closingNow;
    for (const auto& s : screens)
        if (s->appearance() == ViewController::Appearance::Disappearing && s->isLeaving() &&
            std::find(now.begin(), now.end(), s.get()) != now.end())
            return s;
    return nullptr;
}

// The screen the user comes back to when `leaving` closes: the screen of `window` the
// status bar is asked about (the top of what stays presented, followed down through the
// stacks and tabs), unless that is leaving too.
std::shared_ptr<ViewController> screenBeneath(const Window& window) {
    auto root = window.rootViewController();
    auto beneath = root ? root->statusBarController() : nullptr;
    if (!beneath || beneath->isLeaving() || !beneath->isViewLoaded() || !beneath->viewIfLoaded()->window())
        return nullptr;
    return beneath;
}

// Whether `text` is said under `root` for good: a label there, not a toast's, showing
// exactly that text (an empty view's notice), and not in a screen out of sight (one
// covered by a screen pushed or presented over it, or on its way out).
bool saidUnder(const View& root, const std::string& text) {
    if (root.isHidden() || root.alpha() <= 0.01 || dynamic_cast<const Toast*>(&root)) return false;
    if (root.viewController() && !screen_bound::inSight(root)) return false;
    if (auto label = dynamic_cast<const Label*>(&root); label && label->text() == text) return true;
    for (const auto& sub : root.subviews())
        if (saidUnder(*sub, text)) return true;
    return false;
}

// Whether `view` in a window says `text` for good where the user sees it.
bool saidInSight(const View& view, const std::string& text) {
    return screen_bound::inSight(view) && saidUnder(view, text);
}

// A row of choices: a scroll view that moves sideways only (a row of looks, pages of
// gifts, a single page of them too), unlike a list or a grid whose rows scroll by.
bool isStrip(const ScrollView& s) {
    if (s.contentSize().height > s.bounds().height() + 0.5) return false;
    if (s.contentSize().width > s.bounds().width() + 0.5 || s.pagingEnabled) return true;
    auto collection = dynamic_cast<const CollectionView*>(&s);
    auto flow = collection ? dynamic_cast<const CollectionViewFlowLayout*>(collection->collectionViewLayout().get())
                           : nullptr;
    return flow && flow->scrollDirection == ScrollDirection::Horizontal;
}

// A row of choices proper (pages of gifts), not a pager of lists standing side by side.
bool holdsChoices(const ScrollView& s) {
    for (const auto& sub : s.subviews())
        if (auto inner = dynamic_cast<const ScrollView*>(sub.get()); inner && !isStrip(*inner)) return false;
    return true;
}

// Where a toast of `box`'s size, centred along the foot of `area` (window coordinates),
// stops clear of what lies along that foot: the views shown in the part of the window
// `view` belongs to (its nearest presented layer, else the whole window), not in a popup,
// sheet, HUD or toast, and not inside a list or grid (rows scroll by; they do not stay at
// the foot), that begin in the area's lower third, or, for a row of choices (pages of
// gifts), that reach into it. Of those, the toast rises above
// - a bar spanning the area's width down to its foot (a tab bar, a comment bar, the foot
//   of a panel),
// - a control (a button, a field) or a row of choices under its columns (above the whole
//   row, wherever it begins: none of its choices is hidden), and
// - a text it would lie on there (a button's caption above it), while that keeps it in
//   the lower third.
double footClearOfControls(const View& window, const View& view, const Rect& area, Size box) {
    const View* scope = &window;
    for (const View* v = &view; v && v != &window; v = v->superview().get())
        if (v->isModalLayer()) {
            scope = v;
            break;
        }
    const double band = area.minY() + area.height() * 2 / 3;
    const double left = area.midX() - box.width / 2, right = area.midX() + box.width / 2;
    double foot = area.maxY();
    std::vector<Rect> texts;
    std::function<void(const View&)> visit = [&](const View& v) {
        if (v.isHidden() || v.alpha() <= 0.01) return;
        // `view` and the views that hold it are looked through, never at.
        if (!view.isDescendantOf(&v)) {
            if (v.isModalLayer()) return;
            auto scroll = dynamic_cast<const ScrollView*>(&v);
            if (scroll && !isStrip(*scroll)) return;
            const Rect r = v.convertRectTo(v.bounds(), nullptr);
            const bool choices = scroll && r.maxY() > band && holdsChoices(*scroll);
            if (r.minY() > band || choices) {
                const bool bar = r.minX() <= area.minX() + 1 && r.maxX() >= area.maxX() - 1 && r.maxY() >= area.maxY() - 1;
                const bool under = r.maxX() > left && r.minX() < right;
                const bool control = scroll || (dynamic_cast<const Control*>(&v) && v.isUserInteractionEnabled());
                if (bar || (control && under)) foot = std::min(foot, r.minY());
                if (under && dynamic_cast<const Label*>(&v)) texts.push_back(r);
            }
            if (scroll) return;
        }
        for (const auto& sub : v.subviews()) visit(*sub);
    };
    if (scope == &window) {
        for (const auto& sub : window.subviews()) visit(*sub);
    } else {
        visit(*scope);
    }
    // Each text the box would lie on lifts it above that text, until it lies on none.
    double above = foot;
    for (bool lifted = true; lifted;) {
        lifted = false;
        for (const Rect& text : texts)
            if (text.minY() < above && text.maxY() > above - Toast::kPadding - box.height) {
                above = text.minY();
                lifted = true;
            }
    }
    return above - Toast::kPadding - box.height >= band ? above : foot;
}

// The top of `box` (window coordinates) risen above each text of the screens in `window`
// it would lie on (the labels outside popups, sheets, alerts, HUDs and toasts), while it
// stays below the status bar; else where it was.
double risenClearOfTexts(const View& window, const Rect& box) {
    std::vector<Rect> texts;
    std::function<void(const View&)> visit = [&](const View& v) {
        if (v.isHidden() || v.alpha() <= 0.01 || v.isModalLayer()) return;
        if (auto label = dynamic_cast<const Label*>(&v); label && !label->text().empty()) {
            const Rect r = v.convertRectTo(v.bounds(), nullptr);
            if (r.maxX() > box.minX() && r.minX() < box.maxX()) texts.push_back(r);
        }
        for (const auto& sub : v.subviews()) visit(*sub);
    };
    for (const auto& sub : window.subviews()) visit(*sub);
    double y = box.minY();
    for (bool lifted = true; lifted;) {
        lifted = false;
        for (const Rect& text : texts)
            if (text.minY() < y + box.height() && text.maxY() > y) {
                y = text.minY() - box.height();
                lifted = true;
            }
    }
    return y >= Screen::statusBarHeight() + Toast::kPadding ? y : box.minY();
}

// Whether `box` (window coordinates) lies on a control of `view` in sight (a field, a
// button).
bool coversControl(const View& view, const Rect& box) {
    if (view.isHidden() || view.alpha() <= 0.01) return false;
    if (dynamic_cast<const Control*>(&view) && view.isUserInteractionEnabled() &&
        view.convertRectTo(view.bounds(), nullptr).intersects(box))
        return true;
    for (const auto& sub : view.subviews())
        if (coversControl(*sub, box)) return true;
    return false;
}

// The popup or sheet layer that holds `view` as a part smaller than itself (a card), if
// any.
const View* modalLayerHolding(const View& view, const View& window) {
    for (const View* v = view.superview().get(); v && v != &window; v = v->superview().get())
        if (v->isModalLayer()) {
            const Rect layer = v->convertRectTo(v->bounds(), nullptr);
            const Rect card = view.convertRectTo(view.bounds(), nullptr);
            return card.minY() > layer.minY() + 0.5 ? v : nullptr;
        }
    return nullptr;
}
}  // namespace

std::vector<std::shared_ptr<Toast>> Toast::visibleToasts() {
    auto& r = registry();
    std::vector<std::shared_ptr<Toast>> out;
    r.erase(std::remove_if(r.begin(), r.end(),
                           [&](const Shown& shown) {
                               auto t = shown.toast.lock();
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

void Toast::saidInView(const ViewPtr& view) {
    auto window = view ? view->window() : nullptr;
    if (!window) return;
    for (auto& t : visibleToasts())
        if (t->window() == window && saidInSight(*view, t->text_)) t->hide();
}

// Lays `toast` out over `view`: among the overlays of its window (`overlay`), in the part
// of the view the window shows, clear of the bars and controls along its foot, else in the
// view itself; above the toasts still showing in the same place.
void Toast::layOver(const ViewPtr& view, bool overlay) {
    auto window = view->window();
    ViewPtr host = view;
    Rect b = view->bounds();
    if (overlay) {
        b = view->convertRectTo(view->bounds(), nullptr).intersection(window->bounds());
        if (b.isEmpty()) b = window->bounds();
        host = window;
    }
    // Size: the text wrapped at 80 % of the width.
    double maxText = std::max(0.0, b.width() * 0.8 - 2 * kPadding);
    Size ts = label_->sizeThatFits({maxText, 0});
    ts.width = std::min(ts.width, maxText);
    Size box{ts.width + 2 * kPadding, ts.height + 2 * kPadding};
    if (overlay) b.size.height = footClearOfControls(*window, *view, b, box) - b.minY();
    double y;
    switch (position_) {
    case ToastPosition::Top: y = b.minY() + kPadding; break;
    case ToastPosition::Center: y = b.midY() - box.height / 2; break;
    default: y = b.maxY() - kPadding - box.height; break;
    }
    for (auto& t : visibleToasts()) {
        if (t.get() == this || t->superview() != host || t->position_ != position_) continue;
        if (position_ == ToastPosition::Bottom) y = std::min(y, t->frame().minY() - kPadding - box.height);
        else y = std::max(y, t->frame().maxY() + kPadding);
    }
    // In the middle of a screen (over a popup's dimmed ground, above its card): on no text
    // of the screens, risen above those it would lie on while it stays below the status
    // bar.
    if (overlay && position_ == ToastPosition::Center)
        y = risenClearOfTexts(*window, {b.midX() - box.width / 2, y, box.width, box.height});
    // A card in a popup or a sheet (a panel of the sign-in popup) whose fields and buttons
    // leave it no room: said above the card, over the layer's dimmed ground, not on a field
    // (nor on a text of the screens beneath, while there is room).
    if (overlay && position_ == ToastPosition::Bottom &&
        coversControl(*view, {b.midX() - box.width / 2, y, box.width, box.height}))
        if (const View* layer = modalLayerHolding(*view, *window)) {
            const Rect ground = layer->convertRectTo(layer->bounds(), nullptr).intersection(window->bounds());
            const double above = view->convertRectTo(view->bounds(), nullptr).minY() - kPadding - box.height;
            if (above >= std::max(ground.minY(), Screen::statusBarHeight()) + kPadding)
                y = risenClearOfTexts(*window, {b.midX() - box.width / 2, above, box.width, box.height});
        }
    setFrame({b.midX() - box.width / 2, y, box.width, box.height});
    if (superview() == host) return;
    removeFromSuperview();
    if (overlay) window->addOverlay(self<Toast>());
    else view->addSubview(self<Toast>());
}

std::shared_ptr<Toast> Toast::makeToast(const ViewPtr& view, const std::string& text, double duration,
                                        ToastPosition position) {
    if (!view || text.empty()) return nullptr;
    // A toast belongs to the screen it is shown over (to each screen whose view holds the
    // view): it lives among the window's overlays while that screen is shown, and goes
    // when the screen is covered or left. A screen already covered (under a presented one,
    // or on its way out) holds its toast in its view, under what covers it, as a view
    // outside any window does; but one closing itself (said as it closes) has it said over
    // the screen the user comes back to.
    auto window = view->window();
    ViewPtr over = view;
    auto screens = screensOf(view);
    std::shared_ptr<ViewController> goingTo;
    if (window && closingScreen(screens)) {
        if (auto beneath = screenBeneath(*window)) {
            screens = screensOf(beneath->view());
            if (beneath->appearance() == ViewController::Appearance::Appeared) over = beneath->view();
            else goingTo = beneath;  // laid out over it once it has appeared
        }
    }
    const bool overlay =
        window && std::none_of(screens.begin(), screens.end(), [](const auto& s) { return isCovered(*s); });
    // The same text already showing in the same place (among the window's overlays, or
    // held by a view in the same window or, outside any window, anywhere outside one) is
    // not shown again; another window's toast, or one that a covered screen holds, does
    // not count.
    for (auto& t : visibleToasts())
        if (t->text_ == text && t->window() == window && (t->superview().get() == window.get()) == overlay)
            return nullptr;
    // Nor is a word said once already by what the window shows for good (a list's empty
    // view saying the network failed, as another request's toast would).
    if (window && saidInSight(*window, text)) return nullptr;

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
    // shows, clear of the bars and controls along its foot: a view that runs under a tab bar
    // or past the window's edge still gets a toast one can read, and a screen's bottom
    // buttons stay in sight. A view outside any window holds its toast itself.
    toast->layOver(over, overlay);
    registry().push_back({toast, {screens.begin(), screens.end()}, true, goingTo});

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

namespace screen_bound::detail {

void toastsDisappearing(const ViewController& screen) {
    // A screen closing itself takes along what it said since the user's last touch: it
    // goes on over the screen beneath, laid out over it now or once it has appeared.
    std::vector<std::pair<std::shared_ptr<Toast>, ViewPtr>> laidOver;
    if (screen.isLeaving()) {
        auto& now = toasts().closingNow;
        if (now.empty()) RunLoop::main().post([] { toasts().closingNow.clear(); });
        now.push_back(&screen);
    }
    if (screen.isLeaving()) {
        const auto all = Toast::visibleToasts();  // (which tidies the registry: not while walking it)
        for (auto& shown : registry()) {
            auto t = shown.toast.lock();
            if (!t || !t->isShowing() || !shown.saidAsItCloses || !t->window() || t->superview() != t->window())
                continue;
            const bool its = std::any_of(shown.screens.begin(), shown.screens.end(),
                                         [&](const auto& w) { return w.lock().get() == &screen; });
            if (!its) continue;
            auto beneath = screenBeneath(*t->window());
            if (!beneath) continue;
            // Said once: a word the screen beneath shows already is not brought to it again.
            if (std::any_of(all.begin(), all.end(), [&](const auto& o) {
                    return o != t && o->text() == t->text() && o->window() == t->window();
                }))
                continue;
            auto screens = screensOf(beneath->view());
            shown.screens.assign(screens.begin(), screens.end());
            if (beneath->appearance() == ViewController::Appearance::Appeared) laidOver.emplace_back(t, beneath->view());
            else shown.goingTo = beneath;
        }
    }
    hideWhere([&](const ViewController& s) { return &s == &screen; });
    for (auto& [t, view] : laidOver) t->layOver(view, true);
}

void toastsAppeared(const ViewController& screen) {
    std::vector<std::shared_ptr<Toast>> laidOver;
    for (auto& shown : registry()) {
        if (shown.goingTo.lock().get() != &screen) continue;
        shown.goingTo.reset();
        auto t = shown.toast.lock();
        if (t && t->isShowing() && t->window()) laidOver.push_back(t);
    }
    for (auto& t : laidOver) t->layOver(const_cast<ViewController&>(screen).view(), true);
}

void toastsUserTouched() {
    for (auto& shown : registry()) shown.saidAsItCloses = false;
}

void toastsPresentedOver(const ViewController& host) {
    hideWhere([&](const ViewController& s) { return s.rootAncestor().get() == &host; });
}

}  // namespace screen_bound::detail

void Toast::layoutSubviews() { label_->setFrame(bounds().insetBy(kPadding, kPadding)); }

}  // namespace kit
