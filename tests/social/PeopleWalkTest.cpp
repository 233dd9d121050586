// The people road end to end: the demo account signed in on the real signed-in home
// against an in-process stand-in server on the virtual clock. The user opens the search
// on the current tab, searches a nickname, opens a matched user's page, follows them,
// finds themselves in that user's fans list, greets them, and searches a video title.
// Each step writes a snapshot into the build folder (snapshots/social/people-walk-*.png).

#include <algorithm>
#include <memory>
#include <string>

#include "accounts/MyInfoDetailedViewController.h"
#include "app/New_HomeViewController.h"
#include "shell/base/RootSwitch.h"
#include "social/GreetViewController.h"
#include "social/SearchViewController.h"
#include "social/UserLists.h"
#include "tests/social/SocialFixture.h"

namespace socialtest {
namespace {

using kit::test::UiDriver;

class PeopleWalk : public StandinWalkTest {};

TEST_F(PeopleWalk, SearchANicknameFollowThatUserAndFindYourselfAmongTheirFans) {
    signInDemo();
    const std::string me = QvCurrentUserInfo::getQvUserId().value_or("");
    auto home = std::dynamic_pointer_cast<New_HomeViewController>(RootSwitch::makeHome());
    ASSERT_TRUE(home);
    UiDriver ui(home);
    ui.settle();

    // The search, pushed on the current tab: the hot users first.
    auto search = std::make_shared<SearchViewController>();
    search->init();
    home->currentVc->pushViewController(search, true);
    ui.settle();
    ASSERT_TRUE(until([&] { return search->hotUsersArray && !search->hotUsersArray->empty(); }));
    look(ui, "people-walk-1-search");

    // A nickname: the matched users above the videos of those users.
    ASSERT_TRUE(ui.typeInto(search->mySearchBar->textField(), "星河"));
    ui.pressReturn();
    ASSERT_TRUE(until([&] { return !ui.hud() && !search->searchResUserArray.empty(); }));
    EXPECT_EQ(search->keyword, "星河");
    EXPECT_EQ(search->searchResUserArray.size(), 4u);
    ASSERT_TRUE(search->searchUserView);
    look(ui, "people-walk-2-nickname-results");

    // The first matched user's page.
    auto target = search->searchResUserArray[0];
    search->searchUserView->searchResUserList->userSelectRow({0, 0});
    ui.settle();
    auto page = visible<MyInfoDetailedViewController>(*home);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->userId, target->user_id);
    ASSERT_TRUE(until([&] { return page->isFollower.has_value(); }));
    const bool wasFollowed = page->isFollower == "1";
    look(ui, "people-walk-3-user-page");

    // Follow (the demo account may already follow them: then first unfollow).
    if (wasFollowed) {
        ASSERT_TRUE(ui.tap(page->attentionButton));
        ASSERT_TRUE(until([&] { return page->isFollower == "0"; }));
        ui.settle();
    }
    ASSERT_TRUE(ui.tap(page->attentionButton));
    ASSERT_TRUE(until([&] { return page->isFollower == "1"; }));
    ui.settle();
    EXPECT_EQ(page->attentionButton->currentTitle(), "已关注");
    look(ui, "people-walk-4-followed");

    // The fans counter: the user's fans list holds the demo account.
    ASSERT_TRUE(ui.tap(page->infoHeadView->giftBackView));
    ui.settle();
    auto fans = visible<FansAndFollowListViewController>(*home);
    ASSERT_TRUE(fans);
    EXPECT_EQ(fans->userId, target->user_id);
    ASSERT_TRUE(until([&] {
        for (const auto& u : fans->hotUsersArray)
            if (u->user_id == me) return true;
        return false;
    }));
    look(ui, "people-walk-5-fans");
    ASSERT_TRUE(ui.tap(fans->headView()->backBt.lock()));
    ui.settle();

    // Greet them.
    ASSERT_TRUE(ui.tap(page->chatButton));
    ui.settle();
    auto greet = visible<GreetViewController>(*home);
    ASSERT_TRUE(greet);
    EXPECT_EQ(greet->targetUserId, target->user_id);
    EXPECT_EQ(greet->targetNickname, target->nickname);
    look(ui, "people-walk-6-greet");
    ASSERT_TRUE(ui.tap(greet->headView()->backBt.lock()));
    ui.settle();
    ASSERT_TRUE(ui.tap(page->leftButton));
    ui.settle();

    // A title: videos whose description holds the words, highlighted.
    ASSERT_EQ(visible<SearchViewController>(*home), search);
    search->mySearchBar->setText("");
    ASSERT_TRUE(ui.typeInto(search->mySearchBar->textField(), "夕阳"));
    ui.pressReturn();
    ASSERT_TRUE(until([&] { return !ui.hud() && !search->searchResArray.empty(); }));
    for (const auto& v : search->searchResArray)
        EXPECT_NE(v->video_desc.value_or("").find("夕阳"), std::string::npos) << v->video_desc.value_or("");
    look(ui, "people-walk-7-title-results");
    // What a user sees of the results can be read and tapped.
    auto texts = ui.automation().textsOnScreen();
    EXPECT_NE(std::find(texts.begin(), texts.end(), search->searchResArray[0]->nickname.value_or("")), texts.end());
}

}  // namespace
}  // namespace socialtest
