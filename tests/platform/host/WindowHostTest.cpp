// The SDL window host under a private Xvfb display: clicks become touches, typed text
// reaches the first responder, the title carries the badge, frames are drawn only when
// something changed, the wheel scrolls and turns pickers, a field's keyboard takes no room,
// and closed screens leave nothing listed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/host/WindowHost.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Xvfb.h"

// SDL is opened by the host (open() below); the test calls it through the same table.
#include "platform/foundation/detail/SdlCalls.h"

namespace kit {
namespace {

// A view that takes text as the keyboard's first responder.
class TypingView : public View, public TextInput {
public:
    std::string text;
    int returns = 0;
    bool canBecomeFirstResponder() const override { return true; }
    void insertText(const std::string& t) override { text += t; }
    void deleteBackward() override {
        if (!text.empty()) text.pop_back();
    }
    void pressReturn() override { ++returns; }
    bool hasText() const override { return !text.empty(); }
};

class WindowHostTest : public test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        if (test::Xvfb::display().empty()) GTEST_SKIP() << "Xvfb is not available";
        setenv("DISPLAY", test::Xvfb::display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("QUVELA_WINDOW_SCALE", "1", 1);

        window = Window::make();
        controller = std::make_shared<ViewController>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        button = Button::make(ButtonType::Custom, {100, 200, 175, 60});
        button->setBackgroundColor(Color::tint());
        button->setTitle("点我");
        button->addAction([this](Control&) { ++clicks; }, ControlEvent::TouchUpInside);
        controller->view()->addSubview(button);
        std::string error;
        ASSERT_TRUE(host.open(&error)) << error;
    }
    void TearDown() override {
        host.close();
        TestEnv::TearDown();
    }

    // Steps until the host has handled everything queued and drawn what it must.
    void settle() {
        for (int i = 0; i < 8; ++i) host.step(0.02);
    }

    void pushMouse(Uint32 type, Point at) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = host.windowID();
            e.motion.state = SDL_BUTTON_LMASK;
            e.motion.x = int(at.x * host.windowScale());
            e.motion.y = int(at.y * host.windowScale());
        } else {
            e.button.windowID = host.windowID();
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = int(at.x * host.windowScale());
            e.button.y = int(at.y * host.windowScale());
        }
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    void click(Point at) {
        pushMouse(SDL_MOUSEBUTTONDOWN, at);
        pushMouse(SDL_MOUSEBUTTONUP, at);
        settle();
    }

    host::WindowHost host;
    WindowPtr window;
    ViewControllerPtr controller;
    ButtonPtr button;
    int clicks = 0;
};

TEST_F(WindowHostTest, ClickOnAButtonRunsItsAction) {
    settle();
    EXPECT_GE(host.framesDrawn(), 1u);
    click({187, 230});
    EXPECT_EQ(clicks, 1);
    click({20, 500});  // beside the button
    EXPECT_EQ(clicks, 1);
    // Pressed on the button, dragged far away and released there: no click.
    pushMouse(SDL_MOUSEBUTTONDOWN, {187, 230});
    pushMouse(SDL_MOUSEMOTION, {187, 500});
    pushMouse(SDL_MOUSEBUTTONUP, {187, 500});
    settle();
    EXPECT_EQ(clicks, 1);
    // What was drawn is the application's screen.
    Color shown = host.lastFrame().colorAtPoint({110, 210}, Screen::scale());
    EXPECT_NEAR(shown.r, Color::tint().r, 0.02);
    EXPECT_NEAR(shown.g, Color::tint().g, 0.02);
    EXPECT_NEAR(shown.b, Color::tint().b, 0.02);
}

TEST_F(WindowHostTest, FramesAreDrawnOnlyWhenSomethingChanged) {
    settle();
    uint64_t frames = host.framesDrawn();
    settle();
    EXPECT_EQ(host.framesDrawn(), frames);
    button->setTitle("换了");
    settle();
    EXPECT_EQ(host.framesDrawn(), frames + 1);
}

// A window of another size than the frame shows it as a scaled texture; a window of the
// frame's own size takes the pixels into its surface. Both get only the damaged part.
TEST_F(WindowHostTest, AChangeIsDrawnAndUploadedOnlyWhereItIs) {
    auto label = Label::make("第一条评论");
    label->setFrame({20, 400, 200, 30});
    controller->view()->addSubview(label);
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(std::string("window scale ") + scale);
        host.close();
        setenv("QUVELA_WINDOW_SCALE", scale, 1);
        std::string error;
        ASSERT_TRUE(host.open(&error)) << error;
        label->setText("第一条评论");
        settle();
        label->setText("第二条评论");
        settle();
        EXPECT_EQ(host.lastDamage(), Region(label->frame()).scaledOut(Screen::scale()));
        render::Renderer full;
        render::Frame expected;
        full.renderApplication(expected);
        const render::Frame& shown = host.lastFrame();
        int differ = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) differ += expected.pixel(x, y) != shown.pixel(x, y);
        EXPECT_EQ(differ, 0);
        if (std::string(scale) == "2") {
            // What the window's surface holds: the whole frame (drawn before this window
            // opened) with the change.
            SDL_Surface* surface = SDL_GetWindowSurface(SDL_GetWindowFromID(host.windowID()));
            ASSERT_TRUE(surface);
            ASSERT_EQ(surface->w, shown.width());
            int wrong = 0;
            for (int y = 0; y < shown.height(); y += 3)
                for (int x = 0; x < shown.width(); x += 3) {
                    Uint8 r, g, b;
                    auto* row = static_cast<const Uint8*>(surface->pixels) + size_t(y) * surface->pitch;
                    SDL_GetRGB(*reinterpret_cast<const Uint32*>(row + size_t(x) * 4), surface->format, &r, &g, &b);
                    uint32_t want = shown.pixel(x, y);
                    wrong += r != ((want >> 16) & 0xff) || g != ((want >> 8) & 0xff) || b != (want & 0xff);
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(WindowHostTest, TitleShowsTheBadgeAndTypingReachesTheFirstResponder) {
    settle();
    EXPECT_EQ(host.title().find('('), std::string::npos);
    Application::shared().applicationIconBadgeNumber = 3;
    settle();
    EXPECT_NE(host.title().find("(3)"), std::string::npos) << host.title();

    auto typing = View::create<TypingView>({0, 0, 100, 40});
    controller->view()->addSubview(typing);
    ASSERT_TRUE(typing->becomeFirstResponder());
    settle();
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = host.windowID();
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "你好a");
    SDL_PushEvent(&e);
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.windowID = host.windowID();
    k.key.state = SDL_PRESSED;
    k.key.keysym.sym = SDLK_BACKSPACE;
    SDL_PushEvent(&k);
    k.key.keysym.sym = SDLK_RETURN;
    SDL_PushEvent(&k);
    settle();
    EXPECT_EQ(typing->text, "你好");
    EXPECT_EQ(typing->returns, 1);
}

TEST_F(WindowHostTest, InputMethodCompositionShowsMarkedTextAndCommitsIntoTheField) {
    auto field = TextField::make({20, 100, 300, 40});
    field->font = Font::system(20);
    field->setBackgroundColor(Color::white());
    controller->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    settle();
    auto compose = [&](const char* text, int cursor) {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        e.edit.windowID = host.windowID();
        std::snprintf(e.edit.text, sizeof e.edit.text, "%s", text);
        e.edit.start = cursor;
        e.edit.length = 0;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    };
    // Ink in a row of the frame between two x positions (points) of the field's text.
    auto inkIn = [&](double y, double x0, double x1) {
        int dark = 0;
        for (double x = x0; x < x1; x += 0.5) {
            Color c = host.lastFrame().colorAtPoint({x, y}, Screen::scale());
            if (c.r + c.g + c.b < 1.5) ++dark;
        }
        return dark;
    };
    double width = textMeasurer().measure(AttributedString("zhong"), field->font, {}).width;
    double lh = textMeasurer().lineHeight(field->font);
    double underline = 120 + lh / 2 - 1.5;  // just above the bottom of the line

    compose("zhong", 5);
    settle();
    EXPECT_EQ(field->markedText(), "zhong");
    EXPECT_EQ(field->text(), "");
    EXPECT_GT(inkIn(120, 20, 20 + width), 0);                  // the marked text is drawn
    int underlined = 0;                                          // and underlined
    for (double y = underline - 2; y <= underline + 3; y += 0.5)
        underlined = std::max(underlined, inkIn(y, 20, 20 + width));
    EXPECT_GT(underlined, width);  // a line across the marked text

    // The input method commits "中": the composition ends, then the text arrives.
    compose("", 0);
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    t.text.windowID = host.windowID();
    std::snprintf(t.text.text, sizeof t.text.text, "%s", "中");
    SDL_PushEvent(&t);
    settle();
    EXPECT_EQ(field->text(), "中");
    EXPECT_FALSE(field->hasMarkedText());
    EXPECT_EQ(inkIn(underline + 0.5, 20 + width * 0.6, 20 + width), 0);  // no underline is left

    // Editing keys: select the character with Shift+Left, copy, paste it twice.
    auto key = [&](SDL_Keycode sym, Uint16 mod) {
        SDL_Event k{};
        k.type = SDL_KEYDOWN;
        k.key.windowID = host.windowID();
        k.key.state = SDL_PRESSED;
        k.key.keysym.sym = sym;
        k.key.keysym.mod = mod;
        SDL_PushEvent(&k);
    };
    key(SDLK_LEFT, KMOD_LSHIFT);
    key(SDLK_c, KMOD_LCTRL);
    key(SDLK_END, KMOD_NONE);
    key(SDLK_v, KMOD_LCTRL);
    key(SDLK_v, KMOD_LCTRL);
    settle();
    EXPECT_EQ(field->text(), "中中中");
    EXPECT_EQ(Pasteboard::general().string(), "中");  // the system clipboard
    key(SDLK_z, KMOD_LCTRL);
    key(SDLK_HOME, KMOD_NONE);
    key(SDLK_DELETE, KMOD_NONE);
    settle();
    EXPECT_EQ(field->text(), "中");
}

// Twelve rows "1月" ... "12月" in one column.
struct Months : PickerViewDataSource, PickerViewDelegate {
    std::vector<int> told;
    int numberOfComponentsInPickerView(PickerView&) override { return 1; }
    int numberOfRowsInComponent(PickerView&, int) override { return 12; }
    std::optional<std::string> titleForRow(PickerView&, int row, int) override { return std::to_string(row + 1) + "月"; }
    void didSelectRow(PickerView&, int row, int) override { told.push_back(row); }
};

TEST_F(WindowHostTest, WheelScrollsTheScrollViewUnderThePointerAndTurnsAPicker) {
    auto scroll = ScrollView::make({0, 300, 375, 200});
    scroll->setContentSize({375, 1000});
    controller->view()->addSubview(scroll);
    auto months = std::make_shared<Months>();
    auto picker = PickerView::make({0, 520, 375, 140});
    picker->setDataSource(months);
    picker->setDelegate(months);
    controller->view()->addSubview(picker);
    settle();
    auto wheel = [&](Point at, float notches) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = host.windowID();
        e.wheel.y = static_cast<Sint32>(notches);
        e.wheel.preciseY = notches;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        e.wheel.mouseX = int(at.x * host.windowScale());
        e.wheel.mouseY = int(at.y * host.windowScale());
        SDL_PushEvent(&e);
        settle();
    };
    wheel({187, 400}, -2);  // down: the content moves up
    EXPECT_EQ(scroll->contentOffset(), Point(0, 2 * ScrollView::kWheelPoints));
    wheel({187, 400}, 5);  // up, past the top: stops at the edge
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
    wheel({187, 100}, -2);  // not over the scroll view
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
    wheel({187, 590}, -1);  // over the picker: one row per notch
    wheel({187, 590}, -1);
    ASSERT_EQ(months->told, (std::vector<int>{1, 2}));
    wheel({187, 590}, 3);
    EXPECT_EQ(picker->selectedRowInComponent(0), 0);
    EXPECT_EQ(months->told.back(), 0);
}

// No keyboard is drawn in a window: the keyboard's notifications come, with an empty frame
// at the foot of the screen, and nothing makes room for it.
TEST_F(WindowHostTest, TheKeyboardOfAFieldInTheWindowHasNoHeight) {
    std::vector<Json> shown;
    auto token = NotificationCenter::defaultCenter().addObserverForName(
        UIKeyboardWillShowNotification, nullptr, [&](const Notification& n) { shown.push_back(n.userInfo()); });
    auto field = TextField::make({20, 600, 300, 40});
    field->setBackgroundColor(Color::white());
    controller->view()->addSubview(field);
    settle();
    click({100, 620});
    ASSERT_TRUE(field->isFirstResponder());
    ASSERT_EQ(shown.size(), 1u);
    const Json& end = shown[0][UIKeyboardFrameEndUserInfoKey];
    EXPECT_EQ(end["height"].get<double>(), 0);
    EXPECT_EQ(end["y"].get<double>(), Screen::height());
    EXPECT_TRUE(Keyboard::shared().isVisible());
    EXPECT_EQ(Keyboard::shared().frame().height(), 0);
}

// A windowed run never settles: the list of scroll views that settling looks at must not
// keep the views of screens long gone.
TEST_F(WindowHostTest, ScreensOpenedAndClosedLeaveNoScrollViewListed) {
    auto nav = NavigationController::make(std::make_shared<ViewController>());
    window->setRootViewController(nav);
    settle();
    const size_t before = ScrollView::registeredCount();
    for (int i = 0; i < 200; ++i) {
        auto screen = std::make_shared<ViewController>();
        auto table = TableView::make({0, 64, 375, 300});
        screen->view()->addSubview(table);
        screen->view()->addSubview(ScrollView::make({0, 400, 375, 200}));
        nav->pushViewController(screen, false);
        host.step(0.001);
        nav->popViewControllerAnimated(false);
        host.step(0.001);
    }
    settle();
    EXPECT_LE(ScrollView::registeredCount(), before);
}

TEST_F(WindowHostTest, FocusAndMinimiseDriveTheLifeCycle) {
    std::vector<std::string> posted;
    auto& center = NotificationCenter::defaultCenter();
    for (const char* n : {UIApplicationWillResignActiveNotification, UIApplicationDidBecomeActiveNotification,
                          UIApplicationDidEnterBackgroundNotification, UIApplicationWillEnterForegroundNotification})
        center.addObserver(&posted, n, [&](const Notification& note) { posted.push_back(note.name()); });
    settle();
    posted.clear();
    Application::shared().applicationState = ApplicationState::Active;
    auto windowEvent = [&](Uint8 what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = host.windowID();
        e.window.event = what;
        SDL_PushEvent(&e);
        settle();
    };
    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    windowEvent(SDL_WINDOWEVENT_MINIMIZED);
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    windowEvent(SDL_WINDOWEVENT_RESTORED);
    center.removeObserver(&posted);
    EXPECT_EQ(posted, (std::vector<std::string>{UIApplicationWillResignActiveNotification,
                                                UIApplicationDidEnterBackgroundNotification,
                                                UIApplicationWillEnterForegroundNotification,
                                                UIApplicationDidBecomeActiveNotification}));
    EXPECT_EQ(Application::shared().applicationState, ApplicationState::Active);
}

// The end of a run in the window (the user closed it, or a quit came): what the context
// learns then that it cannot keep is told in an alert while the window still shows, and
// the run goes on until the alert is answered; a second close does not wait for it.
TEST_F(WindowHostTest, TheEndOfARunTellsItsAlertBeforeTheWindowGoes) {
    settle();
    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "closed again");
        std::shared_ptr<AlertView> told;
        bool openWhileTold = false;
        AppContext::current().whenRunEnds([&] {
            told = AlertView::make("温馨提示", "以下内容未能保存，已经丢失：\n消息：你好", {}, std::string("确定"));
            told->show();
            openWhileTold = host.isOpen();
            // What the user does next, for the window to handle.
            if (answered) {
                auto b = told->buttonAtIndex(0);
                const Point at = b->convertPointTo({b->bounds().width() / 2, b->bounds().height() / 2}, nullptr);
                pushMouse(SDL_MOUSEBUTTONDOWN, at);
                pushMouse(SDL_MOUSEBUTTONUP, at);
            } else {
                SDL_Event e{};
                e.type = SDL_QUIT;
                SDL_PushEvent(&e);
            }
        });
        host.quit();
        host.settleBeforeClosing();
        ASSERT_TRUE(told);
        EXPECT_TRUE(openWhileTold);
        EXPECT_EQ(told->isVisible(), !answered);
        AlertView::dismissAll();
    }
}

}  // namespace
}  // namespace kit
