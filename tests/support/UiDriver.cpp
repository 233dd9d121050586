#include "tests/support/UiDriver.h"

#include <algorithm>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Transition.h"

namespace kit::test {

namespace {
void cleanUi() {
    AlertView::dismissAll();
    ActionSheet::dismissAll();
    Toast::hideAll();
    Application::shared().reset();
}

// Answers an alert or a sheet with its button `index`: a tap on the button when it is on
// screen, otherwise the popup's own click.
template <class Popup>
bool answerPopup(UiDriver& ui, const std::shared_ptr<Popup>& popup, int index) {
    if (!popup || index < 0 || index >= popup->numberOfButtons()) return false;
    auto b = popup->buttonAtIndex(index);
    if (b && ui.isVisible(b)) return ui.tap(b);
    popup->clickButton(index);
    ui.settle();
    return true;
}

// The index of the popup's first button titled `title`, -1 when there is none.
template <class Popup>
int buttonIndex(const std::shared_ptr<Popup>& popup, const std::string& title) {
    for (int i = 0; popup && i < popup->numberOfButtons(); ++i)
        if (popup->buttonTitleAtIndex(i) == title) return i;
    return -1;
}
}  // namespace

void UiTest::SetUp() {
    TestEnv::SetUp();
    Screen::reset();
    Transition::setAnimationsEnabled(true);
    cleanUi();
}

void UiTest::TearDown() {
    cleanUi();
    TestEnv::TearDown();
}

UiDriver::UiDriver(const ViewControllerPtr& root) {
    window_ = Window::make();
    if (root) window_->setRootViewController(root);
    window_->makeKeyAndVisible();
    settle();
}

UiDriver::~UiDriver() {
    Transition::finishAll();
    AlertView::dismissAll();
    ActionSheet::dismissAll();
    Toast::hideAll();
    if (window_) window_->setRootViewController(nullptr);
}

void UiDriver::setRoot(const ViewControllerPtr& root) {
    window_->setRootViewController(root);
    settle();
}

ViewControllerPtr UiDriver::visibleController() const {
    ViewControllerPtr vc = window_->rootViewController();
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
        break;
    }
    return vc;
}

// ---- the loop ------------------------------------------------------------------------

void UiDriver::runUntilIdle() {
    for (int i = 0; i < 100; ++i) {
        RunLoop::main().runUntilIdle();
        window_->layoutIfNeeded();
        if (RunLoop::main().pendingTasks() == 0) break;
    }
}

void UiDriver::settle() {
    runUntilIdle();
    for (int guard = 0; guard < 100 && Transition::inFlight() > 0; ++guard) {
        double next = RunLoop::main().nextFireTime();
        double step = next >= Clock::distantFuture ? 0 : std::max(0.0, next - Clock::now());
        if (step == 0 && next >= Clock::distantFuture) {
            Transition::finishAll();
        } else {
            RunLoop::main().advance(step);
        }
        runUntilIdle();
    }
}

void UiDriver::advance(double seconds) {
    RunLoop::main().advance(seconds);
    runUntilIdle();
}

// ---- finding -------------------------------------------------------------------------

std::string UiDriver::textOf(const View& v) {
    if (auto* b = dynamic_cast<const Button*>(&v)) return b->currentTitle();
    if (auto* l = dynamic_cast<const Label*>(&v)) return l->text();
    if (auto* f = dynamic_cast<const TextField*>(&v)) return f->text();
    if (auto* t = dynamic_cast<const TextView*>(&v)) return t->text();
    return {};
}

std::vector<ViewPtr> UiDriver::all(const std::function<bool(const View&)>& pred) const {
    auto found = window_->findAll(pred);
    std::vector<ViewPtr> visible, hidden;
    for (auto& v : found) (isVisible(v) ? visible : hidden).push_back(v);
    visible.insert(visible.end(), hidden.begin(), hidden.end());
    return visible;
}

ViewPtr UiDriver::byOutlet(const std::string& name) const {
    auto list = all([&](const View& v) { return v.outletName() == name; });
    return list.empty() ? nullptr : list.front();
}

ViewPtr UiDriver::byTag(int tag) const {
    auto list = all([&](const View& v) { return v.tag() == tag && dynamic_cast<const Window*>(&v) == nullptr; });
    return list.empty() ? nullptr : list.front();
}

ViewPtr UiDriver::byText(const std::string& text) const {
    auto list = all([&](const View& v) {
        if (textOf(v) != text) return false;
        // A button's title label stands for the button, which matches by itself.
        if (dynamic_cast<const Label*>(&v)) {
            if (auto s = v.superview(); s && dynamic_cast<const Button*>(s.get())) return false;
        }
        return true;
    });
    return list.empty() ? nullptr : list.front();
}

bool UiDriver::isVisible(const ViewPtr& view) const {
    if (!view || view->window() != window_) return false;
    for (ViewPtr v = view; v; v = v->superview())
        if (v->isHidden() || v->alpha() < 0.01) return false;
    return !visibleRect(view).isEmpty();
}

Rect UiDriver::visibleRect(const ViewPtr& view) const {
    Rect r = view->convertRectTo(view->bounds(), nullptr).intersection(window_->bounds());
    for (ViewPtr s = view->superview(); s && r.width() > 0; s = s->superview()) {
        if (s->clipsToBounds()) r = r.intersection(s->convertRectTo(s->bounds(), nullptr));
    }
    return r;
}

std::vector<std::string> UiDriver::visibleTexts() const {
    std::vector<std::string> out;
    for (auto& v : window_->findAll([](const View& v) {
             return dynamic_cast<const Button*>(&v) ||
                    (dynamic_cast<const Label*>(&v) && !(v.superview() && dynamic_cast<const Button*>(v.superview().get())));
         })) {
        if (!isVisible(v)) continue;
        auto t = textOf(*v);
        if (!t.empty()) out.push_back(t);
    }
    return out;
}

// ---- acting --------------------------------------------------------------------------

void UiDriver::tapAt(Point p) {
    int id = nextTouchId_++;
    window_->touchBegan(id, p);
    window_->touchEnded(id, p);
    settle();
}

bool UiDriver::tap(const ViewPtr& view) {
    if (!isVisible(view)) return false;
    runUntilIdle();
    Point p = visibleRect(view).center();
    ViewPtr hit = window_->viewAt(p);
    if (!hit) return false;
    bool reaches = hit == view || hit->isDescendantOf(view.get()) || view->isDescendantOf(hit.get());
    if (!reaches) return false;
    tapAt(p);
    return true;
}

bool UiDriver::tapText(const std::string& text) {
    auto list = all([&](const View& v) { return dynamic_cast<const Control*>(&v) && textOf(v) == text; });
    if (!list.empty() && isVisible(list.front())) return tap(list.front());
    return tap(byText(text));
}

void UiDriver::drag(Point from, Point to, int steps) {
    int id = nextTouchId_++;
    window_->touchBegan(id, from);
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        double f = static_cast<double>(i) / steps;
        window_->touchMoved(id, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    window_->touchEnded(id, to);
    settle();
}

bool UiDriver::typeInto(const ViewPtr& field, const std::string& text) {
    if (!tap(field)) return false;
    if (!field->isFirstResponder()) return false;
    type(text);
    return true;
}

void UiDriver::type(const std::string& t) {
    for (size_t pos = 0; pos < t.size();) {
        size_t start = pos;
        text::decode(t, pos);
        auto* input = activeTextInput();
        if (!input) break;
        std::string ch = t.substr(start, pos - start);
        if (ch == "\n") input->pressReturn();
        else input->insertText(ch);
        runUntilIdle();
    }
    settle();
}

void UiDriver::backspace(int times) {
    for (int i = 0; i < times; ++i)
        if (auto* input = activeTextInput()) input->deleteBackward();
    settle();
}

void UiDriver::pressReturn() {
    if (auto* input = activeTextInput()) input->pressReturn();
    settle();
}

bool UiDriver::swipeBack() {
    ViewControllerPtr vc = visibleController();
    auto nav = vc ? vc->navigationController() : nullptr;
    if (!nav) nav = std::dynamic_pointer_cast<NavigationController>(vc);
    bool popped = nav && nav->performInteractivePop();
    settle();
    return popped;
}

// ---- feedback ------------------------------------------------------------------------

AlertViewPtr UiDriver::alert() const {
    auto list = AlertView::visibleAlerts();
    return list.empty() ? nullptr : list.back();
}

bool UiDriver::answerAlert(int index) { return answerPopup(*this, alert(), index); }

bool UiDriver::answerAlert(const std::string& title) {
    auto a = alert();
    return answerPopup(*this, a, buttonIndex(a, title));
}

ActionSheetPtr UiDriver::sheet() const {
    auto list = ActionSheet::visibleSheets();
    return list.empty() ? nullptr : list.back();
}

bool UiDriver::answerSheet(int index) { return answerPopup(*this, sheet(), index); }

bool UiDriver::answerSheet(const std::string& title) {
    auto s = sheet();
    return answerPopup(*this, s, buttonIndex(s, title));
}

std::vector<std::string> UiDriver::toasts() const {
    std::vector<std::string> out;
    for (auto& t : Toast::visibleToasts()) out.push_back(t->text());
    return out;
}

ProgressHUDPtr UiDriver::hud(const ViewPtr& view) const {
    if (view) return ProgressHUD::HUDForView(view);
    auto list = window_->findAll([](const View& v) { return dynamic_cast<const ProgressHUD*>(&v) != nullptr; });
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        auto h = std::dynamic_pointer_cast<ProgressHUD>(*it);
        if (h && h->isShowing()) return h;
    }
    return nullptr;
}

}  // namespace kit::test
