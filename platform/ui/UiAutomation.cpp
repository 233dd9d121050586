/*
 * Drives the user interface the way a finger and a keyboard would, and reports what a user could
 * see. Searches put views on screen first, and each visibility test gives the reason for a
 * failure, with an empty string meaning success. Taps go through those tests, then become touches
 * at a screen point sent to the window found there. Most actions end in settle(), which moves the
 * clock on until no transition is in flight, so the next query sees the finished screen. Popups
 * are answered by tapping their buttons, along the same path.
 */
#include "platform/ui/UiAutomation.h"

#include <algorithm>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toast.h"
#include "platform/ui/Transition.h"

namespace kit {

namespace {

// The index of the popup's first button titled `title`, -1 when there is none.
template <class Popup>
int buttonIndex(const std::shared_ptr<Popup>& popup, const std::string& title) {
    for (int i = 0; popup && i < popup->numberOfButtons(); ++i)
        if (popup->buttonTitleAtIndex(i) == title) return i;
    // answerPopup() refuses a negative index, so a title that is not found, or a null popup, ends
    // as a failed answer without a tap.
    return -1;
}

// A button's title label stands for the button, which is found by itself.
bool isButtonTitle(const View& v) {
    if (!dynamic_cast<const Label*>(&v)) return false;
    auto s = v.superview();
    return s && dynamic_cast<const Button*>(s.get());
}

}  // namespace

UiAutomation::UiAutomation(WindowPtr window) : window_(std::move(window)) {}

WindowPtr UiAutomation::window() const {
    auto shown = Application::shared().shownWindows();
    // The shown windows run from the lowest level up, so the backward walk finds the topmost one
    // with a root controller; a window without one is passed over.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if ((*it)->rootViewController()) return *it;
    return window_ ? window_ : Application::shared().keyWindow();
}

ViewControllerPtr UiAutomation::visibleController() const {
    auto w = window();
    ViewControllerPtr vc = w ? w->rootViewController() : nullptr;
    // Each round goes one level down: a presented controller wins over the top of a navigation
    // stack, that over the selected tab, and that over child stacks. The bound ends the walk if
    // controllers lead back to each other.
    for (int guard = 0; vc && guard < 100; ++guard) {
        if (auto p = vc->presentedViewController(); p && p != vc) {
            vc = p;
            continue;
        }
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc); nav && nav->topViewController()) {
            vc = nav->topViewController();
            continue;
        }
        if (auto tabs = std::dynamic_pointer_cast<TabBarController>(vc); tabs && tabs->selectedViewController()) {
            vc = tabs->selectedViewController();
            continue;
        }
        // A container of its own making (a home with a tab bar of its own) holding
        // navigation stacks: the front one on screen.
        ViewControllerPtr front;
        for (const auto& child : vc->childViewControllers()) {
            const bool stack = std::dynamic_pointer_cast<NavigationController>(child) ||
                               std::dynamic_pointer_cast<TabBarController>(child);
            // isViewLoaded() is asked first, so view() is called only on a child that already has
            // its view. A later visible child replaces an earlier one.
            if (stack && child->isViewLoaded() && isVisible(child->view())) front = child;
        }
        if (front) {
            vc = front;
            continue;
        }
        break;
    }
    return vc;
}

// ---- the loop ------------------------------------------------------------------------

void UiAutomation::runUntilIdle() {
    // Layout can post new tasks and tasks can call for new layout, so both repeat until nothing is
    // pending after a layout, or 100 rounds have passed.
    for (int i = 0; i < 100; ++i) {
        RunLoop::main().runUntilIdle();
        for (auto& w : Application::shared().shownWindows()) w->layoutIfNeeded();
        if (RunLoop::main().pendingTasks() == 0) break;
    }
}

void UiAutomation::settle() {
    runUntilIdle();
    // Time jumps from timer to timer rather than by a fixed step. With a transition due in 0.35 s
    // and another timer due in 0.1 s, the first round passes 0.1 s and the next 0.25 s. Timers due
    // after the last transition ends are left waiting.
    for (int guard = 0; guard < 100 && Transition::inFlight() > 0; ++guard) {
        double next = RunLoop::main().nextFireTime();
        if (next >= Clock::distantFuture) {
            // With no timer left to wait for, passing time would complete nothing, so the
            // transitions are finished directly.
            Transition::finishAll();
        } else {
            // An overdue timer gives a negative difference; zero keeps the clock from being asked
            // to go back.
            passTime(std::max(0.0, next - Clock::now()));
        }
        runUntilIdle();
    }
}

void UiAutomation::passTime(double seconds) {
    // A passTime_ function, when set, takes the place of advancing the run loop, so it has to make
    // due timers fire or settle() gets no further.
    if (passTime_) passTime_(seconds);
    else RunLoop::main().advance(seconds);
}

// ---- finding -------------------------------------------------------------------------

std::string UiAutomation::textOf(const View& v) {
    if (auto* b = dynamic_cast<const Button*>(&v)) return b->currentTitle();
    if (auto* l = dynamic_cast<const Label*>(&v)) return l->text();
    // A secure field reads as it shows: masked (scripts print what they read).
    if (auto* f = dynamic_cast<const TextField*>(&v)) {
        if (!f->secureTextEntry) return f->text();
        TextEditor::Display shown;
        shown.text = f->text();
        return TextInteraction::masked(shown).text;
    }
    if (auto* t = dynamic_cast<const TextView*>(&v)) return t->text();
    return {};
}

std::vector<ViewPtr> UiAutomation::all(const std::function<bool(const View&)>& pred) const {
    auto& app = Application::shared();
    auto windows = app.shownWindows();
    // Windows not shown come last: their views are found (to say why they cannot be
    // used) but never count as on screen.
    for (auto& w : app.windows())
        if (w->isHidden()) windows.push_back(w);
    // The window given to the constructor may be in neither of the application's lists; it is
    // added once so that its views can still be found.
    if (window_ && std::find(windows.begin(), windows.end(), window_) == windows.end()) windows.push_back(window_);
    std::vector<ViewPtr> visible, hidden;
    for (auto& w : windows)
        for (auto& v : w->findAll(pred)) (isVisible(v) ? visible : hidden).push_back(v);
    // Callers take front() as the best match, so views on screen must come before hidden ones. A
    // hidden view is returned only when no visible one matches, and whyNotVisible() can then
    // explain it.
    visible.insert(visible.end(), hidden.begin(), hidden.end());
    return visible;
}

ViewPtr UiAutomation::byOutlet(const std::string& name) const {
    auto list = all([&](const View& v) { return v.outletName() == name; });
    return list.empty() ? nullptr : list.front();
}

ViewPtr UiAutomation::byTag(int tag) const {
    auto list = all([&](const View& v) { return v.tag() == tag && dynamic_cast<const Window*>(&v) == nullptr; });
    return list.empty() ? nullptr : list.front();
}

ViewPtr UiAutomation::byText(const std::string& text) const {
    // Without the second test a button's title label would match as well as the button, and the
    // label could be the one returned.
    auto list = all([&](const View& v) { return textOf(v) == text && !isButtonTitle(v); });
    return list.empty() ? nullptr : list.front();
}

bool UiAutomation::isVisible(const ViewPtr& view) const { return whyNotVisible(view).empty(); }

std::string UiAutomation::describe(const View& v) {
    std::string out = v.className();
    if (!v.outletName().empty()) out += " " + v.outletName();
    if (auto t = textOf(v); !t.empty()) out += " \"" + t + "\"";
    return out;
}

std::string UiAutomation::whyNotVisible(const ViewPtr& view) const {
    if (!view) return "not found";
    auto w = view->window();
    if (!w) return "not in a window";
    auto shown = Application::shared().shownWindows();
    if (std::find(shown.begin(), shown.end(), w) == shown.end()) return "in a window that is not shown";
    // Hiding or fading an ancestor hides the view too, so the chain is checked up to, but not
    // including, the window. The first cause met is the one reported, naming the ancestor unless
    // it is the view itself.
    for (ViewPtr v = view; v && v != w; v = v->superview()) {
        const std::string where = v == view ? "" : " (inside " + describe(*v) + ")";
        if (v->isHidden()) return "hidden" + where;
        if (v->alpha() < 0.01) return "transparent" + where;
    }
    Rect r = view->convertRectTo(view->bounds(), nullptr);
    if (r.intersection(w->bounds()).isEmpty()) return "off screen";
    r = r.intersection(w->bounds());
    // The rectangle shrinks with each clipping ancestor. A view spanning 0 to 100, cut to 0 to 40
    // by one ancestor, has nothing left if the next shows only 60 to 100, though each alone would
    // leave a part. The view's own clipping does not matter, so the walk starts at its superview.
    for (ViewPtr s = view->superview(); s && s != w; s = s->superview()) {
        if (!s->clipsToBounds()) continue;
        r = r.intersection(s->convertRectTo(s->bounds(), nullptr));
        if (r.isEmpty()) return "clipped by " + describe(*s);
    }
    if (r.isEmpty()) return "off screen";
    // Only the centre of the visible part is tested, so a window over a mere edge does not count.
    // No window found at that point does not count as covered either.
    if (auto over = windowOver(view); over && over != w) {
        auto root = over->rootViewController();
        return "under another window" + (root ? " (" + root->className() + ")" : std::string());
    }
    return {};
}

WindowPtr UiAutomation::windowOver(const ViewPtr& view, Point* screenPoint) const {
    auto w = view ? view->window() : nullptr;
    if (!w) return nullptr;
    Point c = visibleRect(view).center();
    // From window to screen coordinates: a centre at (50, 20) in a window whose frame starts at
    // (0, 100) is the screen point (50, 120). tapAt() subtracts the same origin again.
    Point p{c.x + w->frame().x(), c.y + w->frame().y()};
    if (screenPoint) *screenPoint = p;
    return Application::shared().windowAt(p);
}

Rect UiAutomation::visibleRect(const ViewPtr& view) const { return view ? view->visibleRectInWindow() : Rect{}; }

bool UiAutomation::isUncovered(const ViewPtr& view) const { return whyNotTappable(view).empty(); }

std::string UiAutomation::whyNotTappable(const ViewPtr& view) const {
    if (auto why = whyNotVisible(view); !why.empty()) return why;
    // window() cannot be null here, since whyNotVisible() has already returned a reason for a view
    // without one.
    ViewPtr hit = view->window()->viewAt(visibleRect(view).center());
    if (!hit) return "takes no touches";
    // A hit inside the view counts, such as a part of a button, and so does a hit on an ancestor,
    // such as the row that takes the touches for a label in it. Only a view on another branch
    // covers it.
    if (hit == view || hit->isDescendantOf(view.get()) || view->isDescendantOf(hit.get())) return {};
    return "covered by " + describe(*hit);
}

namespace {
// Subview indexes from the window down to `v`: comparing two paths compares the order in
// which the views are drawn (an ancestor before its subviews).
std::vector<size_t> drawPath(const View* v) {
    std::vector<size_t> path;
    for (auto s = v->superview(); s; v = s.get(), s = s->superview()) {
        const auto& subs = s->subviews();
        size_t i = 0;
        while (i < subs.size() && subs[i].get() != v) ++i;
        path.push_back(i);
    }
    // Collected from the view upwards, so it is reversed to start at the window. The third subview
    // of the window's first subview gives {0, 2}, which sorts after its parent {0} and before {1},
    // the window's second subview.
    return {path.rbegin(), path.rend()};
}
}  // namespace

bool UiAutomation::isReadable(const ViewPtr& view) const {
    if (isUncovered(view)) return true;
    if (!isVisible(view)) return false;
    // A text that takes no touches lies over whatever takes them under it (a name over a
    // banner, a caption over a list): it is covered only when that view is drawn above it.
    ViewPtr hit = view->window()->viewAt(visibleRect(view).center());
    // Both paths start at the same window, which makes them comparable. With nothing taking
    // touches at that point, the text does not count as readable.
    return hit && drawPath(hit.get()) < drawPath(view.get());
}

std::vector<std::string> UiAutomation::texts(bool inputs, bool uncovered) const {
    std::vector<std::string> out;
    for (auto& w : Application::shared().shownWindows()) {
        for (auto& v : w->findAll([inputs](const View& v) {
                 if (dynamic_cast<const Button*>(&v)) return true;
                 if (dynamic_cast<const Label*>(&v)) return !isButtonTitle(v);
                 return inputs && (dynamic_cast<const TextField*>(&v) || dynamic_cast<const TextView*>(&v));
             })) {
            // isReadable() also drops texts lying under another view, while isVisible() keeps them
            // as long as they are not hidden, clipped away or under another window.
            if (!(uncovered ? isReadable(v) : isVisible(v))) continue;
            auto t = textOf(*v);
            if (!t.empty()) out.push_back(t);
        }
    }
    return out;
}

std::vector<std::string> UiAutomation::visibleTexts() const { return texts(false, false); }
std::vector<std::string> UiAutomation::textsOnScreen() const { return texts(true, true); }

// ---- acting --------------------------------------------------------------------------

void UiAutomation::tapAt(Point p) {
    auto w = Application::shared().windowAt(p);
    if (!w) return;
    Point in{p.x - w->frame().x(), p.y - w->frame().y()};
    // A new id for each gesture keeps its touches apart from those of earlier ones; began and
    // ended must share it.
    int id = nextTouchId_++;
    w->touchBegan(id, in);
    w->touchEnded(id, in);
    settle();
}

bool UiAutomation::tap(const ViewPtr& view) {
    if (!isVisible(view)) return false;
    // Pending tasks and layout may move, cover or remove the view, so they run before the point is
    // worked out, and the view is tested again afterwards.
    runUntilIdle();
    Point p;
    // The second test also fills in p, and makes sure that tapAt(), which looks up the window by
    // that point, will reach the view's own window.
    if (!isUncovered(view) || windowOver(view, &p) != view->window()) return false;
    tapAt(p);
    return true;
}

bool UiAutomation::tapText(const std::string& text) {
    auto list = all([&](const View& v) { return dynamic_cast<const Control*>(&v) && textOf(v) == text; });
    // A control with this text is preferred to a plain label that says the same. When no such
    // control is on screen, the first view with the text is tried instead.
    if (!list.empty() && isVisible(list.front())) return tap(list.front());
    return tap(byText(text));
}

void UiAutomation::drag(Point from, Point to, int steps, double seconds) {
    auto w = Application::shared().windowAt(from);
    if (!w) return;
    // The window under the starting point receives the whole gesture, even where the path leaves
    // its frame, so its origin is taken once.
    const Point origin = w->frame().origin;
    auto in = [&](Point p) { return Point{p.x - origin.x, p.y - origin.y}; };
    int id = nextTouchId_++;
    w->touchBegan(id, in(from));
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        if (seconds > 0) passTime(seconds / steps);
        // Moves are spaced evenly and the last one lands on the end point: from x 0 to 100 in 4
        // steps they are at 25, 50, 75 and 100. With 1 second given, 0.25 passes before each.
        double f = static_cast<double>(i) / steps;
        w->touchMoved(id, in({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}));
    }
    w->touchEnded(id, in(to));
    settle();
}

bool UiAutomation::wheel(Point screenPoint, double dx, double dy) {
    auto w = Application::shared().windowAt(screenPoint);
    if (!w) return false;
    const Point origin = w->frame().origin;
    const bool taken = w->wheel({screenPoint.x - origin.x, screenPoint.y - origin.y}, dx, dy);
    // Unlike a tap or a drag, this does not wait for transitions, so one started by the wheel may
    // still be in flight on return.
    runUntilIdle();
    return taken;
}

bool UiAutomation::typeInto(const ViewPtr& field, const std::string& text) {
    if (!tap(field)) return false;
    // A tap can land without the field taking the focus; typing then would go to whatever input is
    // active.
    if (!field->isFirstResponder()) return false;
    type(text);
    return true;
}

bool UiAutomation::type(const std::string& t) {
    bool typed = true;
    for (size_t pos = 0; pos < t.size();) {
        size_t start = pos;
        // decode() moves pos past one character, so a character of several bytes is inserted whole
        // rather than byte by byte.
        text::decode(t, pos);
        // Asked again for each character, because a return or an insertion may move the focus or
        // end editing. Characters typed before the input went away stay typed.
        auto* input = activeTextInput();
        if (!input) {
            typed = false;
            break;
        }
        std::string ch = t.substr(start, pos - start);
        if (ch == "\n") input->pressReturn();
        else input->insertText(ch);
        runUntilIdle();
    }
    settle();
    return typed;
}

bool UiAutomation::backspace(int times) {
    // The result tells whether an input was active at the start, even if a deletion later ends the
    // editing.
    bool typed = activeTextInput() != nullptr;
    for (int i = 0; i < times; ++i)
        if (auto* input = activeTextInput()) input->deleteBackward();
    settle();
    return typed;
}

bool UiAutomation::pressReturn() {
    auto* input = activeTextInput();
    if (input) input->pressReturn();
    settle();
    return input != nullptr;
}

bool UiAutomation::swipeBack() {
    ViewControllerPtr vc = visibleController();
    auto nav = vc ? vc->navigationController() : nullptr;
    // visibleController() stops at a navigation controller whose stack is empty, and that one is
    // then used itself.
    if (!nav) nav = std::dynamic_pointer_cast<NavigationController>(vc);
    bool popped = nav && nav->performInteractivePop();
    settle();
    return popped;
}

// ---- feedback ------------------------------------------------------------------------

// Answers an alert or a sheet with a tap on its button `index`, as a finger would.
template <class Popup>
bool UiAutomation::answerPopup(const std::shared_ptr<Popup>& popup, int index) {
    // The bounds check comes before buttonAtIndex(), so the -1 of a title not found never reaches
    // it.
    if (!popup || index < 0 || index >= popup->numberOfButtons()) return false;
    return tap(popup->buttonAtIndex(index));
}

AlertViewPtr UiAutomation::alert() const {
    auto list = AlertView::visibleAlerts();
    // Searched from the end, so of several visible alerts the last in the list is the one
    // answered.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (isVisible(*it)) return *it;
    return nullptr;
}

bool UiAutomation::answerAlert(int index) { return answerPopup(alert(), index); }

bool UiAutomation::answerAlert(const std::string& title) {
    auto a = alert();
    return answerPopup(a, buttonIndex(a, title));
}

ActionSheetPtr UiAutomation::sheet() const {
    auto list = ActionSheet::visibleSheets();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (isVisible(*it)) return *it;
    return nullptr;
}

bool UiAutomation::answerSheet(int index) { return answerPopup(sheet(), index); }

bool UiAutomation::answerSheet(const std::string& title) {
    auto s = sheet();
    return answerPopup(s, buttonIndex(s, title));
}

std::vector<std::string> UiAutomation::toasts() const {
    std::vector<std::string> out;
    for (auto& t : Toast::visibleToasts())
        if (isReadable(t)) out.push_back(t->text());
    return out;
}

std::vector<LayoutFinding> UiAutomation::checkLayout(const DrawnScreen* screen) const {
    // The renderer's windows: the shown ones from the lowest level up, laid out.
    auto windows = Application::shared().shownWindows();
    // Laid out first, so the check measures current frames and not those from before a pending
    // layout.
    for (auto& w : windows) w->layoutIfNeeded();
    auto visible = visibleController();
    return LayoutCheck::check(windows, screen, visible.get());
}

ProgressHUDPtr UiAutomation::hud(const ViewPtr& view) const {
    if (view) {
        auto h = ProgressHUD::HUDForView(view);
        return h && isVisible(h) ? h : nullptr;
    }
    auto list = all([](const View& v) { return dynamic_cast<const ProgressHUD*>(&v) != nullptr; });
    // all() puts hidden views last, so the backward walk skips those first and then reaches the
    // visible one latest in window order.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        auto h = std::dynamic_pointer_cast<ProgressHUD>(*it);
        if (h && h->isShowing() && isVisible(h)) return h;
    }
    return nullptr;
}

}  // namespace kit
