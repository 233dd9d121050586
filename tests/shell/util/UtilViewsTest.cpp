// The view-level helpers: the web page opener, alerts, the idle lock, layer styling,
// frame and text-size helpers, image helpers and the copy label.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/sdk/MapLocation.h"
#include "platform/sdk/StandIn.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "shell/base/QvWebViewController.h"
#include "shell/util/ICAlert_Views.h"
#include "shell/util/QvCopyLabel.h"
#include "shell/util/QvUtil_Views.h"
#include "shell/util/UIView_Extension.h"
#include "tests/support/UiDriver.h"

namespace {

using kit::test::UiDriver;

// Exercises small helpers that mostly change or measure a view, label or image given to them, and
// reads the outcome back from that object. Helpers that put something on screen need a UiDriver
// made first, and time to settle before the stack or the alert is inspected. Others read state
// that the test plants beforehand, such as the upload counter or the location script. Results may
// also land in shared objects, like the application's idle timer flag, the edit menu and the
// pasteboard.
class Helpers : public kit::test::UiTest {};

TEST_F(Helpers, OpenUrlTakesOnlyHttpAndHttps) {
    auto root = std::make_shared<kit::ViewController>();
    auto nav = kit::NavigationController::make(root);
    UiDriver ui(nav);
    // Besides missing and empty text, the list has near misses: a scheme that merely begins with
    // http, an address without a scheme and one without the colon. A simple prefix test would let
    // some of them through.
    const std::optional<std::string> refused[] = {
        std::nullopt, "", "httpx://127.0.0.1:9", "file:///etc/passwd", "tel:10086", "www.quvela.test", "https//x",
    };
    for (const auto& url : refused) {
        EXPECT_FALSE(QvUtil_Views::openUrl(url, nullptr, root)) << url.value_or("(none)");
        ui.settle();
        EXPECT_EQ(nav->viewControllers().size(), 1u);
    }
    nlohmann::json params = {{"title", "活动"}};
    // The address is on the local machine, so the test needs no outside network; what counts is
    // the page pushed and its settings.
    ASSERT_TRUE(QvUtil_Views::openUrl("https://127.0.0.1:9/a?b=1", &params, root));
    ui.settle();
    auto page = std::dynamic_pointer_cast<QvWebViewController>(nav->topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->address(), "https://127.0.0.1:9/a?b=1");
    EXPECT_EQ(page->title, "活动");
    EXPECT_TRUE(page->hidesNavigationButtons);
    EXPECT_FALSE(page->pageCacheEnabled);
    EXPECT_EQ(page->navigationButtons(), nullptr);
    EXPECT_NE(ui.byText("活动"), nullptr);

    nlohmann::json emptyTitle = {{"title", ""}};
    // The scheme is matched without regard to case, and the page opened above now serves as the
    // screen to push from.
    ASSERT_TRUE(QvUtil_Views::openUrl("HTTP://127.0.0.1:9", &emptyTitle, page));
    ui.settle();
    auto second = std::dynamic_pointer_cast<QvWebViewController>(nav->topViewController());
    ASSERT_NE(second, nullptr);
    // An empty title stays empty in the property; the host with its port is what appears on screen
    // instead.
    EXPECT_EQ(second->title, "");
    EXPECT_NE(ui.byText("127.0.0.1:9"), nullptr);  // titled with the host
}

TEST_F(Helpers, AlertsHaveOneConfirmButton) {
    UiDriver ui;
    QvUtil_Views::showAlertWithTitle("温馨提示", "您的手机未安装微信客户端");
    auto alert = ui.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title, "温馨提示");
    EXPECT_EQ(alert->message, "您的手机未安装微信客户端");
    EXPECT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "确定");
    EXPECT_TRUE(ui.answerAlert("确定"));
    ui.settle();
    EXPECT_EQ(ui.alert(), nullptr);

    QvUtil_Views::showAlertViewWithDismissWithTitle("温馨提示", "一闪而过");
    ui.settle();
    // This alert closes by itself, so nothing is left once the animations are done, with no button
    // pressed.
    EXPECT_EQ(ui.alert(), nullptr);
}

TEST_F(Helpers, IdleLockFollowsTheUploadList) {
    size_t tasks = 0;
    // The counter captures the local by reference, so each new value of tasks is what the helper
    // sees on its next call.
    QvUtil_Views::setUploadTaskCounter([&tasks] { return tasks; });
    struct Case {
        size_t tasks;
        bool allowLock, forced, idleTimerDisabled;
    };
    // The idle timer stays enabled when locking is allowed and there are either no uploads or the
    // call is forced. So {1, true, false} keeps the screen awake, {3, true, true} lets it lock,
    // and forcing does not help when allowLock is false.
    const Case cases[] = {
        {0, true, false, false}, {0, false, false, true}, {1, true, false, true},
        {3, true, true, false},  {3, false, true, true},  {0, false, true, true},
    };
    for (const auto& c : cases) {
        tasks = c.tasks;
        QvUtil_Views::autoLockScreen(c.allowLock, c.forced);
        EXPECT_EQ(kit::Application::shared().idleTimerDisabled, c.idleTimerDisabled)
            << c.tasks << " " << c.allowLock << " " << c.forced;
    }
}

TEST_F(Helpers, LayerStyling) {
    auto shadowed = kit::View::create({0, 0, 40, 40});
    QvUtil_Views::setHeadViewShadow(shadowed, kit::Color::black(), 26, 1, kit::Color::white());
    EXPECT_EQ(shadowed->layer().cornerRadius, 26);
    EXPECT_EQ(shadowed->layer().borderWidth, 1);
    EXPECT_EQ(shadowed->layer().borderColor, kit::Color::white());
    EXPECT_EQ(shadowed->layer().shadowOpacity, 0.2);
    EXPECT_EQ(shadowed->layer().shadowOffset, kit::Size(0, 1));
    EXPECT_EQ(shadowed->layer().shadowRadius, 3);
    // A shadow is drawn outside the view's bounds, so clipping would cut it off.
    EXPECT_FALSE(shadowed->clipsToBounds());

    auto bordered = kit::View::create({0, 0, 40, 40});
    QvUtil_Views::setHeadViewShadow(bordered, std::nullopt, 20, 1, kit::Color::rgb(218, 218, 237));
    EXPECT_EQ(bordered->layer().borderColor, kit::Color::rgb(218, 218, 237));
    EXPECT_EQ(bordered->layer().shadowOpacity, 0);
    EXPECT_FALSE(bordered->clipsToBounds());

    auto plain = kit::View::create({0, 0, 40, 40});
    QvUtil_Views::setHeadViewShadow(plain, std::nullopt, 30, 0, kit::Color::white());
    EXPECT_EQ(plain->layer().borderWidth, 0);
    // With neither shadow nor border the view is clipped, which trims its content to the rounded
    // corners. The bordered view above is left unclipped.
    EXPECT_TRUE(plain->clipsToBounds());
    QvUtil_Views::setHeadViewShadow(nullptr, std::nullopt, 30, 0, kit::Color::white());  // nothing happens
}

TEST_F(Helpers, FrameHelpers) {
    auto v = kit::View::create({10, 20, 30, 30});
    // Setting an edge moves the view and keeps its size: bottom 100 with height 30 gives y = 70,
    // and right 100 with width 30 gives x = 70.
    UIView_Extension::setBottom(*v, 100);
    EXPECT_EQ(v->frame(), kit::Rect(10, 70, 30, 30));
    UIView_Ext::setRightX(*v, 100);
    EXPECT_EQ(v->frame(), kit::Rect(70, 70, 30, 30));
    UIView_Extension::setWidth(*v, 50);
    UIView_Extension::setCenterY(*v, 200);
    // The new width grows from the left edge, so x stays 70. Centre 200 less half of 30 gives y =
    // 185, and the bottom is then 185 + 30 = 215.
    EXPECT_EQ(v->frame(), kit::Rect(70, 185, 50, 30));
    EXPECT_EQ(UIView_Ext::bottomY(*v), 215);
    EXPECT_EQ(UIView_Ext::originX(*v), 70);
}

TEST_F(Helpers, LabelSizeCoversTheWholeText) {
    // The run of 40 letters has no space to break at, so staying within 120 needs a break inside a
    // word.
    auto label = kit::Label::make(std::string(40, 'x') + "这是一段很长的视频描述文字，需要换行才能显示完整", kit::Font::system(14));
    // A zero width or height means no limit on that side, so this measures the text without
    // wrapping.
    kit::Size one = UILabel_StringFrame::boundingRectWithSize(*label, {0, 0});
    kit::Size wrapped = UILabel_StringFrame::boundingRectWithSize(*label, {120, 0});
    EXPECT_LE(wrapped.width, 120);
    EXPECT_GT(wrapped.height, one.height * 2);
    kit::Size capped = UILabel_StringFrame::boundingRectWithSize(*label, {120, one.height * 1.5});
    EXPECT_LE(capped.height, one.height * 1.5);
    // The 170 passed here has to give the size measured at 120, so the two width arguments differ
    // by 50 and cannot be swapped.
    EXPECT_EQ(ICAlert_Views::sizeWithString(label->text(), label->font(), 170), wrapped);
}

TEST_F(Helpers, AttributedTexts) {
    // Start 2 and length 4 count characters: the first two are skipped and the last four get the
    // colour and the underline.
    auto s = ICAlert_Views::addLineString("同意用户协议", 2, 4, "#ff06d8", 6);
    EXPECT_EQ(s.lineSpacing, 6);
    auto spans = s.spans(kit::Font::system(12), kit::Color::black());
    // Without this flag the loop would pass even if no span were underlined.
    bool underlined = false;
    for (auto& span : spans)
        if (span.underline) {
            underlined = true;
            // Span ends are byte offsets into UTF-8 text. At three bytes a character, the four
            // underlined ones run from byte 6 to 18.
            EXPECT_EQ(s.text().substr(span.begin, span.end - span.begin), "用户协议");
            EXPECT_EQ(span.color, kit::Color::rgb(255, 6, 216));
        }
    EXPECT_TRUE(underlined);
    auto plain = ICAlert_Views::addLineString("同意用户协议", 2, 4, "", 0);
    for (auto& span : plain.spans(kit::Font::system(12), kit::Color::black()))
        EXPECT_EQ(span.color, kit::Color::black());  // an empty colour text leaves the colour
    EXPECT_EQ(plain.lineSpacing, 0);
}

TEST_F(Helpers, ImageComposition) {
    auto a = kit::Image::solid(kit::Color::white(), {10, 10}, 2);
    auto b = kit::Image::solid(kit::Color::red(), {20, 4}, 2);
    auto both = ICAlert_Views::addImage(a, b);
    ASSERT_FALSE(both.isEmpty());
    // The result takes the first image's size, so the second, 20 points wide, is cut at 10.
    EXPECT_EQ(both.size(), kit::Size(10, 10));
    auto bm = both.bitmap();
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->pixels[0], 0xFFFF0000u);                    // B at the origin
    // Ten points at scale 2 make rows of 20 pixels, so this index is the last pixel of the last
    // row. The red image is 4 points high and ends after row 7.
    EXPECT_EQ(bm->pixels[size_t(19) * 20 + 19], 0xFFFFFFFFu);  // A below B

    auto blurred = ICAlert_Views::vagueImage(kit::Image::solid(kit::Color::black(), {10, 10}, 1));
    ASSERT_FALSE(blurred.isEmpty());
    EXPECT_EQ(blurred.pixelWidth(), 10 + 2 * 24);  // grown by the blur's spread
    auto pixels = blurred.bitmap();
    ASSERT_NE(pixels, nullptr);
    // The top byte is alpha. The blurred image is 58 pixels wide, so the next index, row 29 and
    // column 29, is at its middle, where the black square must still show.
    EXPECT_EQ(pixels->pixels[0] >> 24, 0u);  // the corner stays clear
    EXPECT_GT(pixels->pixels[size_t(29) * 58 + 29] >> 24, 0u);
    EXPECT_TRUE(ICAlert_Views::vagueImage(kit::Image()).isEmpty());
}

TEST_F(Helpers, LongPressOffersCopyAndCopiesTheText) {
    UiDriver ui;
    auto bubble = kit::View::create({20, 200, 300, 80});
    ui.window()->addSubview(bubble);
    auto label = kit::View::create<QvCopyLabel>({10, 10, 280, 60});
    label->setText("晚上一起看直播吗");
    bubble->addSubview(label);
    EXPECT_TRUE(label->isUserInteractionEnabled());
    EXPECT_TRUE(label->canPerformAction("copy:"));
    EXPECT_FALSE(label->canPerformAction("paste:"));
    EXPECT_FALSE(label->canPerformAction("select:"));

    // The label covers (30, 210) to (310, 270) in the window, its own origin added to the
    // bubble's, so this point is inside it.
    ui.window()->touchBegan(1, {150, 240});
    ui.advance(0.3);
    EXPECT_FALSE(kit::EditMenu::shared().isMenuVisible());  // not yet
    ui.advance(0.3);
    // The finger has been down for 0.6 s, so the press time lies between 0.3 and 0.6 s. The menu
    // opens while the touch is still held and must outlast its release.
    ASSERT_TRUE(kit::EditMenu::shared().isMenuVisible());
    ui.window()->touchEnded(1, {150, 240});
    ui.runUntilIdle();
    EXPECT_TRUE(label->isFirstResponder());
    const auto& items = kit::EditMenu::shared().menuItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "复制");
    auto menu = kit::EditMenu::shared().menuView();
    ASSERT_NE(menu, nullptr);
    // 210 is the label's top edge in the window: 200 for the bubble plus 10 inside it.
    EXPECT_LE(menu->frame().maxY(), 210);  // above the label

    // Old text is put on the pasteboard first, so the check proves that the copy replaced it.
    kit::Pasteboard::general().setString("旧内容");
    ASSERT_TRUE(ui.tapText("复制"));
    EXPECT_EQ(kit::Pasteboard::general().string(), "晚上一起看直播吗");
    EXPECT_FALSE(kit::EditMenu::shared().isMenuVisible());
}

TEST_F(Helpers, LocationIsOpenUnlessServicesAreOffOrAccessIsDenied) {
    using namespace kit::sdk;
    // Location counts as open when services are on and the status is not Denied. Undecided and
    // Restricted are both open, while services switched off outweigh even Always.
    struct Case {
        bool servicesOn;
        int status;
        bool open;
    } cases[] = {
        {true, LocationAuthorizationNotDetermined, true}, {true, LocationAuthorizationRestricted, true},
        {true, LocationAuthorizationAlways, true},        {true, LocationAuthorizationWhenInUse, true},
        {true, LocationAuthorizationDenied, false},       {false, LocationAuthorizationAlways, false},
        {false, LocationAuthorizationNotDetermined, false},
    };
    for (const auto& c : cases) {
        locationScript().servicesEnabled = c.servicesOn;
        locationScript().authorizationStatus = c.status;
        EXPECT_EQ(QvUtil_Views::isOpenLocation(), c.open) << c.servicesOn << " " << c.status;
    }
    // The location script is shared, so it is put back for the tests that follow.
    resetStandIns();
}

}  // namespace
