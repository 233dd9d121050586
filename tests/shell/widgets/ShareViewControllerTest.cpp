// The share panel: what it shows for the installed apps, and the tags it reports.

#include <gtest/gtest.h>

#include "platform/sdk/StandIn.h"
#include "platform/ui/NavigationController.h"
#include "shell/widgets/ShareViewController.h"
#include "tests/support/UiDriver.h"

namespace {

using kit::test::UiDriver;

// Plays the page that owns the panel. The panel is built at the first opening and presented again
// at later ones, and it is the owner, not the test, that closes the popup when a tag is reported.
class Owner : public BaseViewController, public ShareViewControllerDelegate {
public:
    ShareViewControllerPtr panel;
    std::vector<long> shared;
    void viewDidLoad() override {
        BaseViewController::viewDidLoad();
        setCustomViewWithTitle("视频", std::nullopt, nullptr, nullptr);
    }
    void openPanel() {
        if (!panel) {
            panel = std::make_shared<ShareViewController>();
            // The cast goes across the object, from its controller side to its delegate side, so
            // the panel reports back to this same owner.
            panel->setDelegate(std::dynamic_pointer_cast<ShareViewControllerDelegate>(self()));
            panel->view()->setBackgroundColor(kit::Color::clear());
        }
        presentPopupViewController(panel, kit::PopupAnimation::SlideFromBottom);
    }
    void shareWithType(long type) override {
        dismissPopupViewController(kit::PopupAnimation::SlideFromBottom);
        shared.push_back(type);
    }
};

class SharePanel : public kit::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Installed apps are set for the whole process and not for one panel, so a test must not
        // start with what the test before it has set.
        kit::sdk::resetStandIns();
    }
    void TearDown() override {
        UiTest::TearDown();
    }
};

// Lists buttons only; the place of a caption is worked out from its button in the loop.
struct Place {
    std::string button;
    double x, y;  // button origin
};

// Visible buttons fill three columns, x 35, 120 and 207, first at y 12 and then at y 96, in a
// fixed order. Without the chat app, for example, sinaBt moves from the third place to the first
// and mCopyBt from the sixth to the fourth. These two depend on no app and show in each case.
TEST_F(SharePanel, ClosesUpForTheInstalledApps) {
    struct Case {
        bool chat, qq;
        std::vector<std::string> hidden;
        std::vector<Place> places;
    };
    const std::vector<std::string> chatViews{"weixinBt", "weixinLabel", "weixinFriendBt", "weixinFriendLabel"};
    const std::vector<std::string> qqViews{"qqBt", "qqLabel", "qqZoneBt", "qqZoneLabel"};
    std::vector<std::string> both = chatViews;
    both.insert(both.end(), qqViews.begin(), qqViews.end());
    const Case cases[] = {
        {true, true, {},
         {{"weixinBt", 35, 12}, {"weixinFriendBt", 120, 12}, {"sinaBt", 207, 12},
          {"qqBt", 35, 96}, {"qqZoneBt", 120, 96}, {"mCopyBt", 207, 96}}},
        {true, false, qqViews,
         {{"weixinBt", 35, 12}, {"weixinFriendBt", 120, 12}, {"sinaBt", 207, 12}, {"mCopyBt", 35, 96}}},
        {false, true, chatViews, {{"sinaBt", 35, 12}, {"qqBt", 120, 12}, {"qqZoneBt", 207, 12}, {"mCopyBt", 35, 96}}},
        {false, false, both, {{"sinaBt", 35, 12}, {"mCopyBt", 120, 12}}},
    };
    // Serves two ends: it finds the caption of a button, and its keys are the full list of buttons
    // when the visible ones are counted.
    const std::map<std::string, std::string> captionOf{{"weixinBt", "weixinLabel"}, {"weixinFriendBt", "weixinFriendLabel"},
                                                       {"sinaBt", "sinaLabel"},     {"qqBt", "qqLabel"},
                                                       {"qqZoneBt", "qqZoneLabel"}, {"mCopyBt", "mCopyLabel"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chat ? "chat" : "no chat") + ", " + (c.qq ? "QQ" : "no QQ"));
        // The apps are set before the panel exists, and a new owner in each round means a new
        // panel, so no layout is carried over from the case before.
        kit::sdk::setAppInstalled("wechat", c.chat);
        kit::sdk::setAppInstalled("qq", c.qq);
        auto owner = std::make_shared<Owner>();
        UiDriver ui(kit::NavigationController::make(owner));
        owner->openPanel();
        ui.settle();
        for (const auto& name : c.hidden) {
            // Buttons of a missing app are hidden, not removed: they must still be found, and the
            // next line would dereference null if they were not.
            ASSERT_NE(ui.byOutlet(name), nullptr) << name;
            EXPECT_TRUE(ui.byOutlet(name)->isHidden()) << name;
        }
        // The count catches what the list of places cannot: a button that shows although the case
        // does not name it.
        size_t visibleButtons = 0;
        for (const auto& [button, caption] : captionOf)
            if (!ui.byOutlet(button)->isHidden()) ++visibleButtons;
        EXPECT_EQ(visibleButtons, c.places.size());
        for (const auto& p : c.places) {
            auto bt = ui.byOutlet(p.button);
            auto label = ui.byOutlet(captionOf.at(p.button));
            EXPECT_TRUE(ui.isVisible(bt)) << p.button;
            EXPECT_EQ(bt->frame().origin, kit::Point(p.x, p.y)) << p.button;
            // Captions keep to their buttons: 2 points in on the first place, top 52 below.
            double captionX = p.x == 35 ? 37 : p.x;
            // A button at (120, 96) has its caption at (120, 148), and one at (35, 12) has it at
            // (37, 64).
            EXPECT_EQ(label->frame().origin, kit::Point(captionX, p.y + 52)) << p.button;
        }
    }
}

// One panel serves all six openings, so the test also shows that it can be presented again after
// each closing. The expected list grows along with the reports, so a tag that is missing, doubled
// or out of order fails at the end.
TEST_F(SharePanel, ButtonsReportTheirTags) {
    auto owner = std::make_shared<Owner>();
    UiDriver ui(kit::NavigationController::make(owner));
    const std::pair<const char*, long> tags[] = {{"weixinBt", 3001}, {"weixinFriendBt", 3002}, {"sinaBt", 3003},
                                                 {"qqBt", 3004},     {"qqZoneBt", 3005},       {"mCopyBt", 3006}};
    std::vector<long> expected;
    for (auto [outlet, tag] : tags) {
        owner->openPanel();
        ui.settle();
        EXPECT_EQ(ui.byOutlet(outlet)->tag(), tag);
        ASSERT_TRUE(ui.tapOutlet(outlet)) << outlet;
        // Lets the panel finish sliding out before the popup is checked and the next opening
        // begins.
        ui.settle();
        expected.push_back(tag);
        EXPECT_EQ(owner->popupViewController(), nullptr);
    }
    EXPECT_EQ(owner->shared, expected);
}

// Without QQ the copy button stands in another place than on the full panel. Its report must still
// be 3006, because the tag belongs to the button and not to the place.
TEST_F(SharePanel, CopyStillReportsWithoutQQ) {
    kit::sdk::setAppInstalled("qq", false);
    auto owner = std::make_shared<Owner>();
    UiDriver ui(kit::NavigationController::make(owner));
    owner->openPanel();
    ui.settle();
    EXPECT_TRUE(ui.isVisible(ui.byText("复制链接")));
    ASSERT_TRUE(ui.tapOutlet("mCopyBt"));
    EXPECT_EQ(owner->shared, std::vector<long>{3006});
}

TEST_F(SharePanel, RoundedCardAndNoDelegate) {
    auto panel = std::make_shared<ShareViewController>();
    UiDriver ui(panel);
    auto top = panel->topView.lock();
    auto body = panel->contentView.lock();
    // The panel holds both views weakly, so they are locked and checked here before their layers
    // are read; by now the driver has put the panel on screen.
    ASSERT_TRUE(top && body);
    EXPECT_EQ(top->layer().cornerRadius, 8);
    // Each view rounds its outer corners alone, the upper one at the top and the lower one at the
    // bottom, so that the two together look like one card.
    EXPECT_EQ(top->layer().maskedCorners, unsigned(kit::Corner::TopLeft | kit::Corner::TopRight));
    EXPECT_EQ(body->layer().maskedCorners, unsigned(kit::Corner::BottomLeft | kit::Corner::BottomRight));
    // The result says only that the tap reached the button; the point is that its handler copes
    // without a delegate.
    EXPECT_TRUE(ui.tapOutlet("sinaBt"));  // no delegate: nothing happens
}

}  // namespace
