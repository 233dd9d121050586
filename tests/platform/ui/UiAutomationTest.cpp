// The automation is a finger and an eye: it reads and taps only what a person could see
// in the windows the hosts draw, and says why it cannot tap the rest.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "tests/platform/ui/UiFixtures.h"

namespace kit::test {
namespace {

class UiAutomationTest : public ScreenTest<> {
protected:
    // A button titled `title` on the screen, counting its taps.
    std::shared_ptr<Button> button(const std::string& title, Rect frame, const ViewPtr& parent = nullptr) {
        auto b = Button::make(ButtonType::Custom, frame);
        b->setTitle(title);
        b->setBackgroundColor(Color::tint());
        b->addAction([this, title](Control&) { ++taps[title]; }, ControlEvent::TouchUpInside);
        (parent ? parent : root)->addSubview(b);
        return b;
    }
    bool onScreen(const std::string& text) const {
        auto texts = ui->textsOnScreen();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    std::map<std::string, int> taps;
};

// Each way a button can be out of a person's reach: not read, not tapped (nothing fires),
// and the reason told.
TEST_F(UiAutomationTest, ReadsAndTapsOnlyWhatIsShown) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Button>()> make;
        std::string why;  // "" when the button can be tapped
    };
    std::vector<std::shared_ptr<Window>> windows;  // kept for the case's life
    const Case cases[] = {
        {"shown", [&] { return button("shown", {20, 80, 120, 40}); }, ""},
        {"hidden",
         [&] {
             auto b = button("hidden", {20, 80, 120, 40});
             b->setHidden(true);
             return b;
         },
         "hidden"},
        {"in a hidden box",
         [&] {
             auto box = View::create({0, 60, 375, 100});
             root->addSubview(box);
             box->setHidden(true);
             return button("boxed", {20, 20, 120, 40}, box);
         },
         "hidden (inside View)"},
        {"transparent",
         [&] {
             auto b = button("faded", {20, 80, 120, 40});
             b->setAlpha(0);
             return b;
         },
         "transparent"},
        {"covered",
         [&] {
             auto b = button("under", {20, 80, 120, 40});
             auto cover = View::create({0, 60, 375, 100});
             cover->setBackgroundColor(Color::white());
             cover->setOutletName("cover");
             root->addSubview(cover);
             return b;
         },
         "covered by View cover"},
        {"clipped",
         [&] {
             auto strip = View::create({0, 60, 375, 50});
             strip->setClipsToBounds(true);
             strip->setOutletName("strip");
             root->addSubview(strip);
             return button("clipped", {20, 60, 120, 40}, strip);
         },
         "clipped by View strip"},
        {"off screen", [&] { return button("away", {400, 80, 120, 40}); }, "off screen"},
        {"in a window not shown",
         [&] {
             auto w = Window::make();  // windows start hidden
             w->setRootViewController(std::make_shared<ViewController>());
             windows.push_back(w);
             return button("Success", {20, 80, 120, 40}, w->rootViewController()->view());
         },
         "in a window that is not shown"},
        {"under another window",
         [&] {
             auto b = button("beneath", {20, 80, 120, 40});
             auto w = Window::make();
             w->setRootViewController(std::make_shared<ViewController>());
             w->setHidden(false);  // shown over the driver's window, not key
             windows.push_back(w);
             return b;
         },
         "under another window (ViewController)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = c.make();
        const std::string title = b->currentTitle();
        ui->settle();
        auto& automation = ui->automation();
        EXPECT_EQ(automation.whyNotTappable(b), c.why);
        EXPECT_EQ(ui->isVisible(b), c.why.rfind("covered", 0) == 0 || c.why.empty());
        EXPECT_EQ(ui->byText(title), b);  // found, to say why it cannot be used
        EXPECT_EQ(ui->tapText(title), c.why.empty());
        EXPECT_EQ(taps[title], c.why.empty() ? 1 : 0);
        EXPECT_EQ(onScreen(title), c.why.empty());

        for (auto& w : windows) w->setHidden(true);
        windows.clear();
        auto subviews = root->subviews();
        for (auto& v : subviews) v->removeFromSuperview();
    }
}

// A tap at a point goes, as a finger's, to the top-most window there, not to the one the
// automation was given.
TEST_F(UiAutomationTest, TapsAtAPointReachTheTopWindow) {
    button("below", {20, 80, 120, 40});
    auto page = std::make_shared<ViewController>();
    auto over = Window::make();
    over->setRootViewController(page);
    over->setHidden(false);
    auto b = Button::make(ButtonType::Custom, {20, 80, 120, 40});
    b->setTitle("above");
    b->addAction([this](Control&) { ++taps["above"]; }, ControlEvent::TouchUpInside);
    page->view()->addSubview(b);
    ui->settle();

    ui->tapAt({80, 100});
    EXPECT_EQ(taps["above"], 1);
    EXPECT_EQ(taps["below"], 0);
    EXPECT_EQ(ui->visibleController(), page);
    EXPECT_TRUE(onScreen("above"));
    EXPECT_FALSE(onScreen("below"));

    // Hidden again, the window gives back the key and the screen.
    over->makeKeyWindow();
    over->setHidden(true);
    EXPECT_EQ(Window::keyWindow(), ui->window());
    EXPECT_TRUE(ui->tapText("below"));
    EXPECT_EQ(taps["below"], 1);
}

// A view scrolled out of its scroll view is clipped away; scrolled into view it is
// tapped.
TEST_F(UiAutomationTest, ScrolledOutOfViewIsNotTapped) {
    auto scroll = ScrollView::make({0, 60, 375, 100});
    scroll->setContentSize({375, 1000});
    root->addSubview(scroll);
    auto b = button("far", {20, 600, 120, 40}, scroll);
    ui->settle();
    EXPECT_EQ(ui->automation().whyNotTappable(b).rfind("clipped by ScrollView", 0), 0u);
    EXPECT_FALSE(ui->tapText("far"));
    scroll->setContentOffset({0, 560});
    ui->settle();
    EXPECT_TRUE(ui->tapText("far"));
    EXPECT_EQ(taps["far"], 1);
}

}  // namespace
}  // namespace kit::test
