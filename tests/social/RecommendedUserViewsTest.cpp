// The recommended-user strip, grid cell and header: which slot a button reports, slots
// filled from a shorter list, taps reported to the owner, and the looks set when made.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/ui/ViewController.h"
#include "shell/widgets/MoreFollowerView.h"
#include "shell/widgets/ReFocusCollectionViewCell.h"
#include "shell/widgets/ReFollowerHeaderView.h"
#include "tests/support/UiDriver.h"

namespace {

using kit::test::UiDriver;

class StripOwner : public MoreFollowerDelegate {
public:
    std::vector<std::string> calls;
    void followerUserForIndex(long tag, long index) override {
        calls.push_back("follow " + std::to_string(tag) + " " + std::to_string(index));
    }
    void clickFollowBg() override { calls.push_back("background"); }
    void redirectUserCenter(long index) override { calls.push_back("user " + std::to_string(index)); }
};

class RecommendedUserViews : public kit::test::UiTest {};

TEST_F(RecommendedUserViews, TheStripFillsOneSlotPerUserAndReportsWhichWasPressed) {
    auto strip = MoreFollowerView::loadFromXib();
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->moreFollowerWrap->layer().cornerRadius, 5);
    auto owner = std::make_shared<StripOwner>();
    strip->setDelegate(owner);
    auto screen = std::make_shared<kit::ViewController>();
    UiDriver ui(screen);
    screen->view()->addSubview(strip);

    // Two users: slots 0 and 1 are filled, slot 2 keeps what the nib shows.
    auto slot2Name = std::dynamic_pointer_cast<kit::Label>(strip->viewWithTag(1010));
    ASSERT_TRUE(slot2Name);
    const std::string untouched = slot2Name->text();
    strip->setFollowerDate(nlohmann::json::array({
        {{"avatar_url", "http://127.0.0.1:9/a.png"}, {"nickname", "晚风"}, {"intro", "爱旅行"}},
        {{"avatar_url", "file:///etc/passwd"}, {"nickname", "橘子"}, {"intro", "爱跳舞"}},
    }));
    EXPECT_EQ(std::dynamic_pointer_cast<kit::Label>(strip->viewWithTag(1002))->text(), "晚风");
    EXPECT_EQ(std::dynamic_pointer_cast<kit::Label>(strip->viewWithTag(1003))->text(), "爱旅行");
    EXPECT_EQ(std::dynamic_pointer_cast<kit::Label>(strip->viewWithTag(1006))->text(), "橘子");
    EXPECT_EQ(std::dynamic_pointer_cast<kit::Label>(strip->viewWithTag(1007))->text(), "爱跳舞");
    EXPECT_EQ(slot2Name->text(), untouched);
    auto avatar0 = std::dynamic_pointer_cast<kit::ImageView>(strip->viewWithTag(1001));
    auto avatar1 = std::dynamic_pointer_cast<kit::ImageView>(strip->viewWithTag(1005));
    EXPECT_EQ(avatar0->imageAddress, "http://127.0.0.1:9/a.png");
    EXPECT_EQ(avatar0->layer().cornerRadius, 17);
    EXPECT_TRUE(avatar1->imageAddress.empty());  // only web addresses are loaded
    EXPECT_EQ(avatar1->image().name(), "avatar");
    EXPECT_EQ(strip->viewWithTag(1008)->layer().cornerRadius, 3);

    // The second slot's button reports its tag and entry 1; set twice, it reports once.
    strip->setFollowerDate(nlohmann::json::array({{{"nickname", "晚风"}}, {{"nickname", "橘子"}}}));
    ASSERT_TRUE(ui.tap(strip->viewWithTag(1008)));
    ASSERT_TRUE(ui.tap(strip->viewWithTag(1004)));
    auto name0 = strip->viewWithTag(1002);
    ui.tapAt(name0->convertRectTo(name0->bounds(), nullptr).center());  // the first slot's user area
    ui.tapAt({20, 40});  // the dimmed background above the panel
    EXPECT_EQ(owner->calls,
              (std::vector<std::string>{"follow 1008 1", "follow 1004 0", "user 0", "background"}));
    strip->recommentThree(nullptr);
    EXPECT_EQ(owner->calls.back(), "user 2");
}

TEST_F(RecommendedUserViews, TheCellAndHeaderAreNibBuiltWithTheirLooks) {
    auto cell = std::dynamic_pointer_cast<ReFocusCollectionViewCell>(ReFocusCollectionViewCell::make());
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->bgView->layer().cornerRadius, 8);
    EXPECT_EQ(cell->logoIv->layer().cornerRadius, 20);
    EXPECT_TRUE(cell->logoIv->clipsToBounds());
    for (auto* outlet : {static_cast<kit::View*>(cell->nameLabel.get()), static_cast<kit::View*>(cell->descLabel.get()),
                         static_cast<kit::View*>(cell->focusBt.get()), static_cast<kit::View*>(cell->vipIv.get())})
        EXPECT_TRUE(outlet);
    // Its own action on the choose mark does nothing; the grid adds its own.
    cell->focusBt->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);

    auto header = std::dynamic_pointer_cast<ReFollowerHeaderView>(ReFollowerHeaderView::make());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->label->backgroundColor(), kit::Color::rgb(221, 226, 231));
}

}  // namespace
