#include "platform/sdk/StandInPages.h"

#include <algorithm>
#include <cmath>

#include "platform/sdk/Internal.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

namespace kit::sdk {

// ---- the page ----------------------------------------------------------------------

void StandInPageController::initWithPage(const StandInPage& page, std::function<void(size_t)> answered) {
    page_ = page;
    answered_ = std::move(answered);
    title = page.title;
}

void StandInPageController::loadView() {
    const double w = Screen::width();
    auto root = View::create<View>(Screen::bounds());
    root->setBackgroundColor(Color::white());

    auto band = View::create<View>(Rect(0, 0, w, 64));
    band->setBackgroundColor(Color::hex("ffd54f"));
    root->addSubview(band);

    auto titleLabel = Label::make(page_.title, Font::boldSystem(17));
    titleLabel->setFrame(Rect(16, 20, w - 32, 44));
    titleLabel->setTextAlignment(TextAlignment::Center);
    titleLabel->setOutletName("standInTitle");
    root->addSubview(titleLabel);

    // The message fills the room between the band and the buttons, at least 120 points;
    // a longer one scrolls there, never under the buttons, which keep to the screen.
    constexpr double kTop = 84, kGap = 20, kMargin = 20, kButtonHeight = 44, kButtonStep = 56;
    const size_t count = page_.choices.size();
    const double buttons = count == 0 ? 0 : double(count - 1) * kButtonStep + kButtonHeight;
    auto message = Label::make(page_.message, Font::system(15));
    message->setNumberOfLines(0);
    message->setTextAlignment(TextAlignment::Center);
    message->setOutletName("standInMessage");
    const double textHeight = std::ceil(message->sizeThatFits({w - 40, 0}).height);
    const double room = std::max(0.0, Screen::height() - kTop - kGap - buttons - kMargin);
    const double wanted = std::max(textHeight, 120.0);  // a short message keeps the page's look
    const double shown = std::min(wanted, room);
    auto scroller = ScrollView::make(Rect(20, kTop, w - 40, shown));
    scroller->setOutletName("standInMessageScroller");
    message->setFrame(Rect(0, 0, w - 40, wanted));
    scroller->setContentSize({w - 40, wanted});
    scroller->addSubview(message);
    root->addSubview(scroller);

    const Color colours[] = {Color::hex("2e7d32"), Color::hex("c62828"), Color::hex("616161")};
    double y = kTop + shown + kGap;
    std::weak_ptr<StandInPageController> weak = self<StandInPageController>();
    for (size_t i = 0; i < count; ++i) {
        auto button = Button::make(ButtonType::Custom, Rect(40, y, w - 80, kButtonHeight));
        button->setTitle(page_.choices[i]);
        button->setTitleColor(Color::white());
        bool isCancel = page_.choices[i] == "Cancel";
        button->setBackgroundColor(isCancel ? colours[2] : colours[std::min<size_t>(i, 1)]);
        button->layer().cornerRadius = 6;
        button->setTag(kFirstChoiceTag + int(i));
        button->setOutletName("standInChoice" + std::to_string(i));
        button->addAction([weak, i](Control&) {
            if (auto page = weak.lock()) page->choose(i);
        }, ControlEvent::TouchUpInside);
        root->addSubview(button);
        y += kButtonStep;
    }
    setView(root);
}

void StandInPageController::choose(size_t choice) {
    if (done_) return;  // one answer per page
    done_ = true;
    Record::add(page_.sdk, "pageChoice", {{"title", page_.title}, {"choice", choice},
                                          {"text", choice < page_.choices.size() ? page_.choices[choice] : ""}});
    auto answered = std::move(answered_);
    if (answered) answered(choice);
}

// ---- the presenter -------------------------------------------------------------------

namespace {

ViewControllerPtr topController(const WindowPtr& window) {
    if (!window) return nullptr;
    ViewControllerPtr vc = window->rootViewController();
    while (vc) {
        auto next = vc->presentedViewController();
        if (!next) break;
        vc = next;
    }
    return vc;
}

// The window the user looks at: the top-most shown one with a controller, else the key
// window.
WindowPtr shownWindow(Application& app) {
    auto shown = app.shownWindows();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if ((*it)->rootViewController()) return *it;
    return app.keyWindow();
}

}  // namespace

void StandInPages::present(const StandInPage& page, std::function<void(size_t)> done) {
    auto controller = std::make_shared<StandInPageController>();
    auto& app = Application::shared();

    WindowPtr first = page.inFirstWindow ? app.windows().front() : nullptr;
    if (first && !first->isHidden()) {
        // Drawn into the application's first window, which the application shows (over
        // its own) and hides itself around the payment. Not shown, the page is presented
        // as the others are: a page must appear where the user looks.
        ViewControllerPtr previous = first->rootViewController();
        std::weak_ptr<Window> weakWindow = first;
        controller->initWithPage(page, [weakWindow, previous, done](size_t choice) {
            if (auto w = weakWindow.lock()) w->setRootViewController(previous);
            done(choice);
        });
        first->setRootViewController(controller);
        return;
    }

    std::weak_ptr<StandInPageController> weak = controller;
    ViewControllerPtr top = topController(shownWindow(app));
    if (top) {
        controller->initWithPage(page, [weak, done](size_t choice) {
            auto page = weak.lock();
            if (!page) return done(choice);
            page->dismissViewControllerAnimated(true, [done, choice] { done(choice); });
        });
        if (top->presentViewController(controller, true)) return;
    }

    // Nothing to present over: a window of the page's own, key while it is shown.
    WindowPtr window = Window::make();
    std::weak_ptr<Window> previousKey = app.keyWindow();
    std::weak_ptr<Window> weakWindow = window;  // the application keeps its windows
    controller->initWithPage(page, [weakWindow, previousKey, done](size_t choice) {
        if (auto w = weakWindow.lock()) {
            w->setHidden(true);
            w->setRootViewController(nullptr);
        }
        if (auto w = previousKey.lock()) w->makeKeyWindow();
        done(choice);
    });
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
}

std::shared_ptr<StandInPages> StandInPages::install() {
    auto pages = std::make_shared<StandInPages>();
    setPagePresenter(pages);
    return pages;
}

void connectStandIns(Application& app) {
    setApplicationURLHandler([&app](const std::string& url) { return app.deliverIncomingURL(url); });
    app.setSchemeOpener([](const std::string& url, bool open) {
        bool can = canOpenScheme(Application::schemeOf(url));
        if (open) Record::add("app", "openOutsideApp", {{"url", url}, {"opened", can}});
        return can;
    });
    if (standInPagesWanted()) StandInPages::install();
}

}  // namespace kit::sdk
