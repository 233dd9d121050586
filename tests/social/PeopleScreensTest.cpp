// The user lists, the search and the recommended users against a fixture server: pages
// and their end, the follow toggle with its texts and its answers bound to their rows,
// black-list removal, searches that overtake each other, the no-result rule, the
// matched users' header and the batch follow.

#include <functional>
#include <string>
#include <vector>

#include "accounts/MyInfoDetailedViewController.h"
#include "core/store/CacheService.h"
#include "platform/foundation/Reachability.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "social/BlackListViewController.h"
#include "social/RecommendViewController.h"
#include "social/SearchViewController.h"
#include "social/UserLists.h"
#include "tests/social/SocialFixture.h"
#include "tests/support/HeldReply.h"

namespace socialtest {
namespace {

using kit::test::UiDriver;

// `n` users "<prefix>0" … with nicknames "用户<prefix>0" …, followed or not.
json users(const std::string& prefix, int n, const std::string& followState = "0") {
    // The index decides what a row should show: odd users are VIP and even ones are not, so tests
    // can derive the icon from the row number. With `n` of 0 the result is an empty array, not
    // null, which is how a test makes the server list nobody.
    json list = json::array();
    for (int i = 0; i < n; ++i) {
        list.push_back({{"user_id", prefix + std::to_string(i)},
                        {"nickname", "用户" + prefix + std::to_string(i)},
                        {"avatar_url", ""},
                        {"intro", "简介" + std::to_string(i)},
                        {"is_vip", i % 2 ? "1" : "0"},
                        {"follow_state", followState}});
    }
    return list;
}

// Without `next` the key is left out of the reply altogether, while an empty string or "0" is
// written as given. The paging test needs all three forms, so absent and empty must not be merged
// here.
json page(const json& list, const std::optional<std::string>& next = std::nullopt) {
    json reply = {{"state", 1}, {"user_list", list}};
    if (next) reply["next_cursor"] = *next;
    return reply;
}

// Shared helpers for the tests of both groups. Each test scripts the server first, then opens a
// screen, because opening already starts its first request.
class PeopleTest : public SocialTest {
protected:
    // `setUp` runs after init() and before the screen becomes the root, so the user id, type or
    // keyword is in place when the first request is built. Running until idle does not promise
    // that the server's answer has been handled, so callers still wait with until() for the rows
    // they expect.
    template <class Screen>
    std::shared_ptr<Screen> open(UiDriver& ui, std::function<void(Screen&)> setUp = {}) {
        auto screen = std::make_shared<Screen>();
        screen->init();
        if (setUp) setUp(*screen);
        ui.setRoot(kit::NavigationController::make(screen));
        ui.runUntilIdle();
        return screen;
    }
    // Gives null when the table has no cell for the row or the cell is of another class. Tests
    // that dereference the result directly must first have waited for the rows.
    template <class Screen>
    static std::shared_ptr<UserListTableViewCell> row(Screen& s, int r) {
        return std::dynamic_pointer_cast<UserListTableViewCell>(s.tableView->cellForRowAtIndexPath({0, r}));
    }
    // With no HUD up this gives "", so comparing with a text also proves that a HUD is showing.
    static std::string huds(UiDriver& ui) {
        auto hud = ui.hud();
        return hud ? hud->labelText() : "";
    }
};

// ---- the user lists ---------------------------------------------------------------------

TEST_F(PeopleTest, FansListsShowFollowButtonsOnlyOnTheSignedInUsersOwnList) {
    // The same three fans are served to both owners, so the owner's id is the one thing that can
    // change whether the buttons show.
    server().reply("GET", "/user_fans_list", CannedReply::json(page(users("f", 3))));
    for (auto [owner, buttons] : {std::pair{kMe, true}, {kFriendA, false}}) {
        UiDriver ui;
        auto list = open<FansAndFollowListViewController>(ui, [&](auto& s) {
            s.setUserId(owner);
            s.setType(1);
        });
        ASSERT_TRUE(until([&] { return list->hotUsersArray.size() == 3; }));
        ui.runUntilIdle();
        EXPECT_TRUE(ui.byText("粉丝列表"));
        for (int r = 0; r < 3; ++r) {
            auto cell = row(*list, r);
            ASSERT_TRUE(cell);
            EXPECT_EQ(ui.isVisible(cell->operationButton), buttons) << owner << " row " << r;
            // The tag holds the row offset by 100, so row 2 carries 102.
            EXPECT_EQ(cell->operationButton->tag(), 100 + r);
            EXPECT_EQ(cell->nickname->text(), "用户f" + std::to_string(r));
            // users() makes odd indexes VIP, so the icon is hidden on rows 0 and 2 and shown on
            // row 1.
            EXPECT_EQ(cell->userVipIcon->isHidden(), r % 2 == 0);
        }
        // The request log is not cleared between the two owners, so the last entry is the one this
        // pass sent.
        auto sent = server().requests("/user_fans_list").back();
        EXPECT_EQ(sent.param("uid"), owner);
        EXPECT_EQ(sent.param("count"), "20");
        EXPECT_EQ(sent.param("relative"), "after");
        if (buttons) snapshot("people-fans");
    }
}

TEST_F(PeopleTest, TheSignedInUsersOwnRowOffersNoFollow) {
    json list = users("h", 3);
    // Row 1 gets the signed-in user's id and its neighbours keep foreign ones, so the check covers
    // both that this row has no button and that the rows around it keep theirs.
    list[1]["user_id"] = kMe;
    server().reply("GET", "/top_user", CannedReply::json(page(list)));
    UiDriver ui;
    auto hot = open<AllHotUserList>(ui);
    ASSERT_TRUE(until([&] { return hot->hotUsersArray.size() == 3; }));
    ui.runUntilIdle();
    for (int r = 0; r < 3; ++r) {
        auto cell = row(*hot, r);
        ASSERT_TRUE(cell);
        EXPECT_EQ(ui.isVisible(cell->operationButton), r != 1) << "row " << r;
    }
    snapshot("people-hot-own-row");
}

TEST_F(PeopleTest, PagesAppendUntilACursorEndsThemAndTheFooterAsksNoMore) {
    struct Case {
        std::optional<std::string> lastCursor;
    };
    // Three ways for the server to say that there is no further page: no cursor key, an empty
    // cursor, and "0". Each must end the list in the same way.
    for (const Case& c : {Case{std::nullopt}, Case{""}, Case{"0"}}) {
        // The checks below count from the start of this case: request 0 is the first page, request
        // 1 the next, and two is the total. Requests left from an earlier case would shift them.
        server().clearRequests();
        // The two one-time replies are used up in the order they are queued: 20 users with cursor
        // "20", then 2 users with the cursor under test. That makes 22 rows if the second page is
        // appended, and 2 if it replaced the first.
        server().replyOnce("GET", "/user_follow_list", CannedReply::json(page(users("a", 20), std::string("20"))));
        server().replyOnce("GET", "/user_follow_list", CannedReply::json(page(users("b", 2), c.lastCursor)));
        UiDriver ui;
        auto list = open<FansAndFollowListViewController>(ui, [](auto& s) {
            s.setUserId(kMe);
            s.setType(0);
        });
        ASSERT_TRUE(until([&] { return list->hotUsersArray.size() == 20; }));
        EXPECT_TRUE(ui.byText("关注列表"));
        EXPECT_EQ(server().requests("/user_follow_list").at(0).param("cursor"), "");
        list->sendReq();  // the footer's pull-up
        ASSERT_TRUE(until([&] { return list->hotUsersArray.size() == 22; }));
        EXPECT_EQ(server().requests("/user_follow_list").at(1).param("cursor"), "20");
        ui.runUntilIdle();
        EXPECT_TRUE(list->tableView->refreshFooter()->isNoMoreData()) << c.lastCursor.value_or("(none)");
        // Asks again after the end was reached. The screen itself must hold the request back,
        // which is why the count stays at two.
        list->sendReq();
        ui.runUntilIdle();
        EXPECT_EQ(server().requests("/user_follow_list").size(), 2u) << "no page after the end";
    }
}

TEST_F(PeopleTest, FollowThenUnfollowWithTheHudTextsAndOneAnalyticsEvent) {
    server().reply("GET", "/top_user", CannedReply::json(page(users("h", 2))));
    UiDriver ui;
    auto list = open<AllHotUserList>(ui);
    ASSERT_TRUE(until([&] { return list->hotUsersArray.size() == 2; }));
    ui.runUntilIdle();
    EXPECT_TRUE(ui.byText("红人列表"));
    auto sent = server().requests("/top_user").at(0);
    EXPECT_EQ(sent.param("type"), "top");
    EXPECT_EQ(sent.param("isRandom"), "0");
    auto button = row(*list, 1)->operationButton;
    EXPECT_EQ(button->currentTitle(), "关注");

    // The event log is static and may already hold events, so the test compares against the count
    // at this point instead of an absolute number.
    const size_t events = kit::sdk::Analytics::events().size();
    // Holding both answers back leaves time to look at the state between the tap and the reply:
    // the HUD text and the disabled button. With an immediate answer that state could be gone
    // before it is checked.
    kit::test::HeldReply followed, unfollowed;
    server().replyOnce("GET", "/follow_user", followed.reply(CannedReply::json({{"state", 1}, {"follow_state", "1"}})));
    ASSERT_TRUE(ui.tap(button));
    EXPECT_EQ(huds(ui), "关注中");
    EXPECT_FALSE(button->isEnabled()) << "disabled while its follow is under way";
    followed.release();
    // Waits on the user's data and then lets the screen settle, since the title is checked on the
    // row and not on the data.
    ASSERT_TRUE(until([&] { return list->hotUsersArray[1]->follow_state == "1"; }));
    ui.settle();
    // The cell is fetched again instead of reusing `button`, so the check reads the cell the table
    // shows now, even if the row was given another one.
    EXPECT_EQ(row(*list, 1)->operationButton->currentTitle(), "已关注");
    EXPECT_TRUE(row(*list, 1)->operationButton->isEnabled());
    EXPECT_EQ(kit::sdk::Analytics::events().size(), events + 1);
    auto follow = server().requests("/follow_user").at(0);
    EXPECT_EQ(follow.param("type"), "add");
    EXPECT_EQ(follow.param("from_user_id"), kMe);
    EXPECT_EQ(follow.param("to_user_id"), "h1");

    server().replyOnce("GET", "/follow_user",
                       unfollowed.reply(CannedReply::json({{"state", 1}, {"follow_state", "0"}})));
    ASSERT_TRUE(ui.tap(row(*list, 1)->operationButton));
    EXPECT_EQ(huds(ui), "取消中");
    unfollowed.release();
    ASSERT_TRUE(until([&] { return list->hotUsersArray[1]->follow_state == "0"; }));
    ui.settle();
    EXPECT_EQ(server().requests("/follow_user").at(1).param("type"), "delete");
    EXPECT_EQ(row(*list, 1)->operationButton->currentTitle(), "关注");
    // Still one more than at the start: the follow added one event, and the unfollow must add
    // none.
    EXPECT_EQ(kit::sdk::Analytics::events().size(), events + 1) << "an unfollow counts nothing";

    // A refused follow leaves the row and says why.
    server().replyOnce("GET", "/follow_user", CannedReply::json({{"state", 0}, {"reason", "对方已将你拉黑,无法关注"}}));
    // Uses row 0, which no earlier step touched, so its title "关注" afterwards shows that the
    // refusal changed nothing.
    ASSERT_TRUE(ui.tap(row(*list, 0)->operationButton));
    ASSERT_TRUE(until([&] { return !ui.toasts().empty(); }));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"对方已将你拉黑,无法关注"});
    EXPECT_EQ(row(*list, 0)->operationButton->currentTitle(), "关注");
    EXPECT_FALSE(ui.hud());
}

TEST_F(PeopleTest, TwoFollowsAnsweredOutOfOrderEachFlipTheirOwnRow) {
    server().reply("GET", "/search_user", CannedReply::json(page(users("s", 3))));
    kit::test::HeldReply first;  // the first asked answers last
    // The follow of s0 waits until `first` is released and the others are answered at once. The
    // handler holds a copy of `first`, yet releasing the local one frees it, so copies of a held
    // reply share their state.
    server().handle("GET", "/follow_user", [first](const kit::test::RecordedRequest& r) {
        auto reply = CannedReply::json({{"state", 1}, {"follow_state", "1"}});
        return r.param("to_user_id") == "s0" ? first.wait(reply) : reply;
    });
    UiDriver ui;
    auto list = open<AllSearchUserList>(ui, [](auto& s) { s.setKeyword("用户"); });
    ASSERT_TRUE(until([&] { return list->hotUsersArray.size() == 3; }));
    ui.runUntilIdle();
    EXPECT_EQ(server().requests("/search_user").at(0).param("keyword"), "用户");
    // The two follows start back to back with no turn of the run loop between them, so both are
    // under way before either answer can be handled. They name rows 0 and 2, leaving row 1 as the
    // one that must not change.
    list->followOperationButton(row(*list, 0)->operationButton.get());
    list->followOperationButton(row(*list, 2)->operationButton.get());
    ASSERT_TRUE(until([&] { return list->hotUsersArray[2]->follow_state == "1"; }));
    // The answer for row 2 has been handled by now. If answers were applied to the first row
    // asked, and not to the row they belong to, this is where it would show.
    EXPECT_NE(list->hotUsersArray[0]->follow_state, "1") << "still under way";
    first.release();
    ASSERT_TRUE(until([&] { return list->hotUsersArray[0]->follow_state == "1"; }));
    ui.runUntilIdle();
    EXPECT_EQ(row(*list, 0)->operationButton->currentTitle(), "已关注");
    EXPECT_EQ(row(*list, 1)->operationButton->currentTitle(), "关注");
    EXPECT_EQ(row(*list, 2)->operationButton->currentTitle(), "已关注");
    // The HUD must be gone once both follows have ended, whichever ended last.
    EXPECT_FALSE(ui.hud());
}

TEST_F(PeopleTest, HotAndSearchListsReplaceOnTheirFirstPageAndFailuresShowOnlyWhereEmpty) {
    server().replyOnce("GET", "/top_user", CannedReply::json({{"state", 0}, {"reason", "服务繁忙"}}));
    UiDriver ui;
    auto list = open<AllHotUserList>(ui);
    ASSERT_TRUE(until([&] { return !ui.toasts().empty(); }));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"服务繁忙"});
    ui.runUntilIdle();
    EXPECT_TRUE(ui.isVisible(list->emptyView)) << "the empty list says so";

    server().replyOnce("GET", "/top_user", CannedReply::json(page(users("h", 2), std::string("2"))));
    // The tap on the empty view is the retry: it asks for the first page again, which takes the
    // reply queued just above. The cursor "2" in that reply leaves a next page to ask for below.
    list->clickEmptyView();
    ASSERT_TRUE(until([&] { return list->hotUsersArray.size() == 2; }));
    ui.runUntilIdle();
    EXPECT_FALSE(ui.isVisible(list->emptyView));

    // A failed next page keeps the rows and lays nothing over them.
    server().replyOnce("GET", "/top_user", CannedReply::json({{"state", 0}, {"reason", "服务繁忙"}}));
    list->sendReq();
    // A failed next page leaves the rows as they were, so there is no change on the list to wait
    // for. The test waits for the request count instead: the failed first page, the retry and this
    // page make three.
    ASSERT_TRUE(until([&] { return server().requests("/top_user").size() == 3; }));
    ui.runUntilIdle();
    EXPECT_EQ(list->hotUsersArray.size(), 2u);
    EXPECT_FALSE(ui.isVisible(list->emptyView));
}

TEST_F(PeopleTest, TheBlackListTakesOffTheUserItWasAskedForAndKeepsARefusedOne) {
    server().reply("GET", "/blacklist/list", CannedReply::json(page(users("b", 3))));
    kit::test::HeldReply taken;  // b1's answer comes after b2's refusal
    // b2 is refused at once, and any other user's removal is held until `taken` is released. The
    // two answers therefore come back in the opposite order to the taps.
    server().handle("GET", "/blacklist/black", [taken](const kit::test::RecordedRequest& r) {
        if (r.param("target_userid") == "b2") return CannedReply::json({{"state", 0}, {"reason", "操作失败"}});
        return taken.wait(CannedReply::json({{"state", 1}}));
    });
    UiDriver ui;
    auto list = open<BlackListViewController>(ui);
    ASSERT_TRUE(until([&] { return list->hotUsersArray.size() == 3; }));
    ui.runUntilIdle();
    EXPECT_TRUE(ui.byText("黑名单"));
    EXPECT_EQ(server().requests("/blacklist/list").at(0).param("quvela_userid"), kMe);
    EXPECT_EQ(row(*list, 0)->operationButton->currentTitle(), "解除");
    snapshot("people-blacklist");

    ASSERT_TRUE(ui.tap(row(*list, 1)->operationButton));
    EXPECT_FALSE(ui.hud()) << "the black list shows no HUD";
    ASSERT_TRUE(ui.tap(row(*list, 2)->operationButton));  // refused
    ASSERT_TRUE(requestsReach("/blacklist/black", 2));
    // The button of row 2 being enabled again is the sign that the refusal was handled. Only then
    // may b1's answer go out, otherwise the order this test is about would be left to chance.
    ASSERT_TRUE(until([&] {
        ui.runUntilIdle();
        return row(*list, 2)->operationButton->isEnabled();
    }));
    taken.release();
    ASSERT_TRUE(until([&] { return list->hotUsersArray.size() == 2; }));
    ui.runUntilIdle();
    auto actions = server().requests("/blacklist/black");
    ASSERT_EQ(actions.size(), 2u);
    // Requests are logged in the order they arrived. An action of "0" is what the screen sends to
    // take a user off the list.
    EXPECT_EQ(actions[0].param("action"), "0");
    EXPECT_EQ(actions[0].param("quvela_userid"), kMe);
    // Removing b1 turns b0, b1, b2 into b0, b2, so the refused b2 moves up from row 2 to row 1.
    // Checking the ids, not just the count, shows that the right user was removed.
    EXPECT_EQ(list->hotUsersArray[0]->user_id, "b0");
    EXPECT_EQ(list->hotUsersArray[1]->user_id, "b2");
    // Row 1 is now b2, whose button must be usable again so that the removal can be retried.
    EXPECT_TRUE(row(*list, 1)->operationButton->isEnabled());

    // A row tap only deselects.
    list->tableView->userSelectRow({0, 0});
    ui.runUntilIdle();
    EXPECT_EQ(ui.visibleController(), list);
}

// A black list with nobody on it says so plainly, with no retry (nothing failed): when
// the server lists nobody and when the last user was taken off it. A failed page still
// says it failed, with the retry.
TEST_F(PeopleTest, TheBlackListWithNobodyOnItSaysSoPlainly) {
    server().reply("GET", "/blacklist/black", CannedReply::json({{"state", 1}}));
    // With 0 the server lists nobody. With 1 the list starts with b0, who is then taken off by a
    // tap. Both paths must end in the same plain text.
    for (int listed : {0, 1}) {
        SCOPED_TRACE(listed);
        advance(2);  // past the second the list's reply is stored for
        server().reply("GET", "/blacklist/list", CannedReply::json(page(users("b", listed))));
        UiDriver ui;
        auto list = open<BlackListViewController>(ui);
        // Waits for the request to end, not for rows: an empty page brings no row that could be
        // waited for.
        ASSERT_TRUE(until([&] { return !list->listReq; }));
        ui.runUntilIdle();
        if (listed) {
            ASSERT_EQ(list->hotUsersArray.size(), 1u);
            EXPECT_FALSE(ui.isVisible(list->emptyView));
            ASSERT_TRUE(ui.tap(row(*list, 0)->operationButton));
            ASSERT_TRUE(until([&] {
                ui.runUntilIdle();
                return list->hotUsersArray.empty();
            }));
        }
        // The plain text and the failure text share the empty view's place, so the test checks
        // that the first shows, that the second does not, and that the retry button is hidden.
        EXPECT_TRUE(ui.isVisible(ui.byText(BlackListViewController::kNobodyText)));
        EXPECT_FALSE(ui.byText("亲,暂时没有加载到数据,请重试"));
        EXPECT_FALSE(ui.isVisible(list->emptyView->refreshBt.lock())) << "no retry: nothing failed";
        if (!listed) snapshot("people-blacklist-nobody");
    }

    // A state of 0 is a failure, unlike the empty page with state 1 above. Here the failure text
    // and the retry button must come back.
    server().reply("GET", "/blacklist/list", CannedReply::json({{"state", 0}, {"reason", "服务繁忙"}}));
    advance(2);
    UiDriver ui;
    auto list = open<BlackListViewController>(ui);
    ASSERT_TRUE(until([&] { return !list->listReq; }));
    ui.runUntilIdle();
    EXPECT_TRUE(ui.isVisible(ui.byText("亲,暂时没有加载到数据,请重试")));
    EXPECT_TRUE(ui.isVisible(list->emptyView->refreshBt.lock()));
}

// A page answered within its own send is the list's all the same: opened again while the
// page it stored is still fresh (the answer comes from the store, not the server), and
// opened offline with no page stored (the failure comes at once). Neither leaves the list
// waiting for an answer that came.
TEST_F(PeopleTest, APageAnsweredWithinItsSendIsTheLists) {
    // `open` returns the base type that the three screens share, so one loop body can read
    // listReq, the rows and the empty view of each of them.
    struct Case {
        const char* name;
        const char* path;
        std::function<std::shared_ptr<QvUserListScreen<HotUserBean>>(UiDriver&)> open;
    };
    const std::vector<Case> cases = {
        {"hot users", "/top_user", [this](UiDriver& ui) { return open<AllHotUserList>(ui); }},
        {"search users", "/search_user",
         [this](UiDriver& ui) {
             return open<AllSearchUserList>(ui, [](auto& s) { s.setKeyword("用户"); });
         }},
        {"black list", "/blacklist/list", [this](UiDriver& ui) { return open<BlackListViewController>(ui); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        advance(2);  // past what an earlier case stored
        server().reply("GET", c.path, CannedReply::json(page(users("p", 2))));
        // The first opening fetches the page from the server. The second follows without moving
        // the clock, so the stored page is still fresh and answers it.
        for (int opening : {1, 2}) {
            SCOPED_TRACE(opening);
            UiDriver ui;
            auto list = c.open(ui);
            // The loop is run inside the condition as well, because the second opening may have
            // its answer without any server reply to wait for.
            ASSERT_TRUE(until([&] {
                ui.runUntilIdle();
                return list->hotUsersArray.size() == 2;
            }));
            EXPECT_FALSE(list->listReq) << "no page is still awaited";
            EXPECT_FALSE(ui.isVisible(list->emptyView));
        }
        // Counts both openings together: a second request here would mean that the stored page was
        // not used and the case under test never happened.
        EXPECT_EQ(server().requests(c.path).size(), 1u) << "the second opening was answered by the stored page";

        // Both steps are needed. A stored page could still answer the request while offline, and
        // then the opening would not fail.
        CacheService::sharedInstance()->clearCache();
        kit::Reachability::shared().setForcedReachable(false);
        UiDriver ui;
        auto list = c.open(ui);
        ui.runUntilIdle();
        EXPECT_FALSE(list->listReq) << "no page is still awaited";
        // A screen that sets its waiting state after the send returns would overwrite a failure
        // that already came, and stay on the spinner. Hidden spinner and visible retry together
        // rule that out.
        EXPECT_FALSE(ui.isVisible(list->emptyView->loadingView.lock())) << "the failure is shown, not a spinner";
        EXPECT_TRUE(ui.isVisible(list->emptyView->refreshBt.lock()));
        // The forced state sits on a shared object, so it is lifted before the next case needs the
        // server. The checks since it was set are all EXPECTs, which do not leave the test; an
        // ASSERT failing among them would skip this line.
        kit::Reachability::shared().setForcedStatus(std::nullopt);
    }
}

TEST_F(PeopleTest, ARowOpensThatUsersPage) {
    server().reply("GET", "/user_fans_list", CannedReply::json(page(users("f", 2))));
    server().reply("GET", "/get_profile", CannedReply::json({{"state", 1}, {"nickname", "用户f1"}, {"relation", "0"}}));
    UiDriver ui;
    auto list = open<FansAndFollowListViewController>(ui, [](auto& s) {
        s.setUserId(kFriendA);
        s.setType(1);
    });
    ASSERT_TRUE(until([&] { return list->hotUsersArray.size() == 2; }));
    // Row 1 is f1, the user whose profile is scripted above. The list belongs to a friend, so
    // neither its owner nor its rows are the signed-in user.
    list->tableView->userSelectRow({0, 1});
    ui.settle();
    // From here on `page` names the opened screen and hides the helper function of that name used
    // above.
    auto page = std::dynamic_pointer_cast<MyInfoDetailedViewController>(ui.visibleController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->userId, "f1");
    EXPECT_FALSE(page->isMyInfo);
}

// ---- search -------------------------------------------------------------------------------

json videos(const std::string& word, int n, const std::optional<std::string>& next = std::nullopt) {
    // The search word goes into both the id and the description, so a test can tell from a result
    // which search it came from: the word "a" gives the ids a0, a1 and so on.
    json list = json::array();
    for (int i = 0; i < n; ++i)
        list.push_back({{"blog_id", word + std::to_string(i)},
                        {"video_desc", "关于" + word + "的视频" + std::to_string(i)},
                        {"nickname", "作者" + std::to_string(i)},
                        {"is_vip", "0"}});
    json reply = {{"state", 1}, {"video_list", list}};
    if (next) reply["next_cursor"] = *next;
    return reply;
}

// Adds the hot users that the search screen asks for as it opens, so each search test can open the
// screen without scripting them itself.
class SearchTest : public PeopleTest {
protected:
    void SetUp() override {
        PeopleTest::SetUp();
        // Ten users are offered, two more than the strip shows, so the strip has to cut the list
        // itself and cannot rely on the server keeping to the count asked for.
        server().reply("GET", "/recomment_hot_user", CannedReply::json(page(users("hot", 10))));
    }
    // Sets the text and starts the search directly, without typing. Idle does not mean answered,
    // so callers go on to wait for the HUD to end or for the results.
    void search(UiDriver& ui, SearchViewController& s, const std::string& text) {
        s.mySearchBar->setText(text);
        s.search();
        ui.runUntilIdle();
    }
};

TEST_F(SearchTest, TheStripShowsEightHotUsersInTwoRowsOfFour) {
    UiDriver ui;
    auto s = open<SearchViewController>(ui);
    // The array is tested for being there before it is read, since it may not be set until the hot
    // users have arrived.
    ASSERT_TRUE(until([&] { return s->hotUsersArray && !s->hotUsersArray->empty(); }));
    ui.runUntilIdle();
    EXPECT_EQ(server().requests("/recomment_hot_user").at(0).param("count"), "8");
    ASSERT_EQ(s->hotUserView->subviews().size(), 8u);
    // Worked for a width of 360: a = (360 - 120) * 0.25 = 60 and h = 60 * 70 / 50 = 84. The strip
    // is then 2 * 84 + 70 = 238 high.
    const double W = kit::Screen::width(), a = (W - 120) * 0.25, h = a * 70 / 50;
    // Index 5, counted from 0, is the second cell of the second row, since 5 = 4 + 1. At a width
    // of 360 it sits at x = (60 + 18) * 1 + 18 = 96 and y = 84.
    auto fifth = s->hotUserView->subviews()[5]->frame();
    EXPECT_DOUBLE_EQ(fifth.x(), (a + 18) * 1 + 18);
    EXPECT_DOUBLE_EQ(fifth.y(), h);
    EXPECT_DOUBLE_EQ(s->hotViewheight, 2 * h + 70);
    EXPECT_TRUE(ui.isVisible(s->hotUserWrap));
    snapshot("people-search-start");

    // An empty keyword sends nothing and keeps the strip: the screen is never blank.
    search(ui, *s, "");
    EXPECT_TRUE(server().requests("/search_video").empty());
    EXPECT_TRUE(ui.isVisible(s->hotUserWrap));
}

TEST_F(SearchTest, ClearingTheBarBringsTheStripBackInPlaceOfTheResults) {
    server().reply("GET", "/search_video", CannedReply::json(videos("猫", 4, std::string("20"))));
    server().reply("GET", "/search_user", CannedReply::json(page(users("u", 6))));
    UiDriver ui;
    auto s = open<SearchViewController>(ui);
    ASSERT_TRUE(until([&] { return s->hotUsersArray && !s->hotUsersArray->empty(); }));
    struct Clear {
        const char* how;
        std::function<void()> clear;
    };
    // Two ways to empty the bar, both ending on the same screen state. They run on one screen in
    // turn, so the second also shows that a search works again after a clear.
    const Clear ways[] = {
        {"clear button", [&] { s->mySearchBar->textField()->clear(); }},
        {"backspace", [&] {
             // A failing ASSERT in here leaves just this lambda, not the test. The checks after
             // the clear still run and would report that the results are still showing.
             ASSERT_TRUE(ui.tap(s->mySearchBar->textField()));
             while (!s->mySearchBar->text().empty()) s->mySearchBar->textField()->deleteBackward();
         }},
    };
    for (const Clear& way : ways) {
        SCOPED_TRACE(way.how);
        search(ui, *s, "猫");
        // The results were emptied by the previous clear, so four videos here belong to this
        // search even though both rounds use the same word.
        ASSERT_TRUE(until([&] { return !ui.hud() && s->searchResArray.size() == 4; }));
        ui.settle();
        EXPECT_FALSE(ui.isVisible(s->hotUserWrap));
        way.clear();
        ui.settle();
        EXPECT_TRUE(ui.isVisible(s->hotUserWrap));
        EXPECT_TRUE(s->searchResArray.empty());
        EXPECT_TRUE(s->searchResUserArray.empty());
        // The remembered keyword must go with the results, not just the text in the bar.
        EXPECT_EQ(s->keyword, "");
        snapshot("people-search-cleared");
    }
}

TEST_F(SearchTest, ASecondSearchStartedBeforeTheFirstAnswersIsTheOnlyOneShown) {
    // The first search's answers come at once, the second's once the first ones were
    // handled: the first ones arrive while the second search runs.
    kit::test::HeldReply dog;
    // The answers differ in size, 5 videos for the first word and 3 for the second, so results
    // from the wrong search or from both mixed together show in the count. Both handlers share one
    // hold, and a single release frees the second search's two calls.
    server().handle("GET", "/search_video", [dog](const kit::test::RecordedRequest& r) {
        auto reply = CannedReply::json(videos(r.param("keyword"), r.param("keyword") == "猫" ? 5 : 3));
        return r.param("keyword") == "狗" ? dog.wait(reply) : reply;
    });
    server().handle("GET", "/search_user", [dog](const kit::test::RecordedRequest& r) {
        auto reply = CannedReply::json(page(users(r.param("keyword") == "猫" ? "cat" : "dog", 2)));
        return r.param("keyword") == "狗" ? dog.wait(reply) : reply;
    });
    UiDriver ui;
    auto s = open<SearchViewController>(ui);
    s->mySearchBar->setText("猫");
    s->search();
    s->mySearchBar->setText("狗");
    s->search();
    EXPECT_EQ(huds(ui), "搜索中");
    // Only the second search's two calls are left under way.
    ASSERT_TRUE(until([&] { return dog.arrived() == 2 && kit::RunLoop::main().activities() == 2; }))
        << kit::RunLoop::main().activities();
    // The first search's answers have been handled by now. The HUD must still be up, since it
    // belongs to the second search.
    ui.runUntilIdle();
    EXPECT_EQ(huds(ui), "搜索中");
    dog.release();
    ASSERT_TRUE(until([&] { return !ui.hud(); }));
    ui.runUntilIdle();
    // Both searches did reach the server, so the first one's results are missing because its
    // answers were dropped, not because it was never sent.
    EXPECT_EQ(server().requests("/search_video").size(), 2u);
    ASSERT_EQ(s->searchResArray.size(), 3u);
    // "狗" takes three bytes in UTF-8, so the first three bytes of "狗0" are the whole word.
    for (const auto& v : s->searchResArray) EXPECT_EQ(v->blog_id->substr(0, 3), "狗");
    EXPECT_EQ(s->searchResUserArray.at(0)->user_id, "dog0");
    EXPECT_EQ(server().requests("/search_user").back().param("count"), "4");
    EXPECT_EQ(server().requests("/search_video").back().param("count"), "20");
}

TEST_F(SearchTest, NoResultNeedsBothHalvesEmpty) {
    struct Case {
        int videos, users;
        bool noResult;
        const char* keyword;  // each its own, so that no stored answer serves it
    };
    // Neither half on its own may bring up the no-result view: users without videos and videos
    // without users both count as a result.
    for (const Case& c : {Case{0, 0, true, "x1"}, Case{0, 2, false, "x2"}, Case{3, 0, false, "x3"}}) {
        server().replyOnce("GET", "/search_video", CannedReply::json(videos("x", c.videos)));
        server().replyOnce("GET", "/search_user", CannedReply::json(page(users("u", c.users))));
        UiDriver ui;
        auto s = open<SearchViewController>(ui);
        ASSERT_TRUE(until([&] { return s->hotUsersArray && !s->hotUsersArray->empty(); }));
        search(ui, *s, c.keyword);
        ASSERT_TRUE(until([&] { return !ui.hud(); }));
        ui.settle();
        EXPECT_EQ(ui.isVisible(s->noResult), c.noResult) << c.videos << "/" << c.users;
        // The view's height follows its visibility. At 0 it takes no room above the results, so
        // hiding it without changing the constraint would leave a gap.
        EXPECT_EQ(s->noResultHeight->constant(), c.noResult ? 60 : 0);
        EXPECT_EQ(ui.isVisible(s->hotUserWrap), c.noResult) << "the strip comes back with no result";
        if (c.noResult) snapshot("people-search-none");
    }
}

TEST_F(SearchTest, AHalfThatFailsEndsTheHudWhileTheOtherIsStillOnItsWay) {
    // The other half answers long after the failure (a slow server): the screen must not
    // stay behind "搜索中" until then.
    struct Case {
        const char* failing;
        const char* slow;
        CannedReply slowReply;
    };
    const Case cases[] = {
        {"/search_video", "/search_user", CannedReply::json(page(users("u", 2)))},
        {"/search_user", "/search_video", CannedReply::json(videos("v", 3))},
    };
    int n = 0;
    // One hold serves both cases, as each queues its own slow reply through it.
    kit::test::HeldReply slow;  // the slow halves answer when the case ends
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        server().replyOnce("GET", c.failing, CannedReply::text("busy", "text/plain", 503));
        server().replyOnce("GET", c.slow, slow.reply(c.slowReply));
        UiDriver ui;
        auto s = open<SearchViewController>(ui);
        // The counter gives "断1" and "断2", a different keyword for each case.
        s->mySearchBar->setText("断" + std::to_string(++n));  // no stored answer serves it
        s->search();
        EXPECT_EQ(huds(ui), "搜索中");
        ASSERT_TRUE(until([&] { return !ui.toasts().empty(); }));
        EXPECT_EQ(ui.toasts(), std::vector<std::string>{"亲,网络异常,请重试"});
        // The test never releases the slow half, so the HUD can only have ended because of the
        // failure.
        EXPECT_FALSE(ui.hud()) << "the HUD waits for the slow half";
    }
}

TEST_F(SearchTest, TheHeaderOfMatchedUsersAndTheHighlightedResults) {
    struct Case {
        int users;
        double height;
        bool lookAll;
        const char* keyword;
    };
    // One more user adds 56 to the height, from 144 for two to 200 for three, and from three on it
    // stays at 200. The look-all button appears from four, when there are more users than the
    // header has room for. The four spellings differ as keywords but all match "Cat" when case is
    // ignored.
    for (const Case& c : {Case{2, 144, false, "cat"}, Case{3, 200, false, "CAT"}, Case{4, 200, true, "Cat"},
                          Case{8, 200, true, "cAt"}}) {
        server().replyOnce("GET", "/search_video", CannedReply::json(videos("Cat", 4, std::string("20"))));
        server().replyOnce("GET", "/search_user", CannedReply::json(page(users("u", c.users))));
        UiDriver ui;
        auto s = open<SearchViewController>(ui);
        search(ui, *s, c.keyword);
        ASSERT_TRUE(until([&] { return !ui.hud() && s->searchResArray.size() == 4; }));
        // The users' answer too: the two searches answer in either order.
        ASSERT_TRUE(kit::test::runMainUntilQuiescent());
        ui.settle();
        // Asks the screen for the header's size directly, so the number is checked apart from how
        // the collection view lays it out.
        auto size = s->referenceSizeForHeaderInSection(*s->searchResView, 0);
        EXPECT_DOUBLE_EQ(size->height, c.height) << c.users;
        ASSERT_TRUE(s->searchUserView);
        EXPECT_EQ(ui.isVisible(s->searchUserView->lookAllUserbtn), c.lookAll) << c.users;
        auto cell = std::dynamic_pointer_cast<SearchResViewCell>(s->searchResView->cellForItemAtIndexPath({0, 0}));
        ASSERT_TRUE(cell);
        ASSERT_TRUE(cell->videoIntro->attributedText());
        snapshot("people-search-users-" + std::to_string(c.users));  // whole rows, whatever their number
        if (c.users == 4) {
            // Look-all opens every matching user for the keyword.
            ASSERT_TRUE(ui.tap(s->searchUserView->lookAllUserbtn));
            ui.settle();
            auto all = std::dynamic_pointer_cast<AllSearchUserList>(ui.visibleController());
            ASSERT_TRUE(all);
            // The opened list gets the keyword as it was typed, not in lower case, although
            // matching ignores case.
            EXPECT_EQ(all->keyword, "Cat");
            // Its own search is answered before the next case queues its answers.
            ASSERT_TRUE(kit::test::runMainUntilQuiescent());
        }
    }
    // The first occurrence, letters in either case, in UTF-16 units.
    struct H {
        const char* desc;
        const char* search;
        std::optional<kit::TextRange> range;
    };
    // In "关于Cat的视频" two characters come before "Cat", so the range starts at 2 and has length 3.
    // Counted in UTF-8 bytes it would start at 6. In "猫猫和狗" the match is the fourth character, so
    // it starts at 3 with length 1.
    for (const H& h : {H{"关于Cat的视频", "cat", kit::TextRange{2, 3}}, H{"猫猫和狗", "狗", kit::TextRange{3, 1}},
                       H{"没有", "猫", std::nullopt}}) {
        auto text = SearchResViewCell::highlighted(h.desc, h.search);
        EXPECT_EQ(text.text(), h.desc);
        // Runs without a colour are passed over, so what is left is exactly the highlighted part.
        // Comparing the whole vector also rules out a second highlight.
        std::vector<kit::TextRange> coloured;
        for (const auto& run : text.runs())
            if (run.attributes.color) coloured.push_back(run.range);
        if (h.range) {
            EXPECT_EQ(coloured, std::vector<kit::TextRange>{*h.range}) << h.desc;
        } else {
            EXPECT_TRUE(coloured.empty()) << h.desc;
        }
    }
}

TEST_F(SearchTest, LaterVideoPagesAppendUntilTheCursorEnds) {
    // Replies are queued per path, so the two video pages are used in order, whatever the order in
    // which the user search is answered. One user reply is enough, as a later video page does not
    // search the users again.
    server().replyOnce("GET", "/search_video", CannedReply::json(videos("a", 20, std::string("20"))));
    server().replyOnce("GET", "/search_user", CannedReply::json(page(users("u", 1))));
    server().replyOnce("GET", "/search_video", CannedReply::json(videos("b", 5)));
    UiDriver ui;
    auto s = open<SearchViewController>(ui);
    search(ui, *s, "paged");
    ASSERT_TRUE(until([&] { return s->searchResArray.size() == 20; }));
    s->loadVideo();
    // 20 + 5 rows: the second page is added to the first. It has no cursor, and that ends the
    // paging.
    ASSERT_TRUE(until([&] { return s->searchResArray.size() == 25; }));
    ui.runUntilIdle();
    EXPECT_EQ(server().requests("/search_video").at(1).param("cursor"), "20");
    EXPECT_TRUE(s->searchResView->refreshFooter()->isNoMoreData());
    // A further call after the last page must send nothing, so the count stays at two.
    s->loadVideo();
    ui.runUntilIdle();
    EXPECT_EQ(server().requests("/search_video").size(), 2u);
}

// ---- recommended users ----------------------------------------------------------------------

TEST_F(PeopleTest, BatchFollowSendsTheChosenIdsEachWithACommaAndNothingWithoutAChoice) {
    server().reply("GET", "/recomment_hot_user", CannedReply::json(page(users("r", 3))));
    server().reply("GET", "/follow_users", CannedReply::json({{"state", 1}}));
    UiDriver ui;
    auto s = open<RecommendViewController>(ui);
    ASSERT_TRUE(until([&] { return s->dataArray.size() == 3; }));
    ui.runUntilIdle();
    auto first = server().requests("/recomment_hot_user").at(0);
    EXPECT_EQ(first.param("type"), "top");
    EXPECT_EQ(first.param("count"), "15");
    EXPECT_TRUE(ui.byText("热门推荐"));
    snapshot("people-recommend");

    // Nothing has been marked by hand yet, so the ids sent below show that the users start out
    // chosen.
    ASSERT_TRUE(ui.tap(s->focusBt));
    ASSERT_TRUE(until([&] { return !ui.toasts().empty(); }));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"您已关注成功"});
    // Each id is followed by a comma, the last one included. The trailing comma is part of what is
    // sent, so joining the ids with separators between them would not match.
    EXPECT_EQ(server().requests("/follow_users").at(0).param("to_user_ids"), "r0,r1,r2,");

    // The button in a row that marks its user. It shares its name with the screen's own `focusBt`,
    // which sends the batch.
    auto mark = [&](int r) {
        return std::dynamic_pointer_cast<RecommendTableViewCell>(s->dataTableView->cellForRowAtIndexPath({0, r}))->focusBt;
    };
    // A tap turns the mark off. The other two are still chosen after the follow succeeded, so
    // sending does not reset the choice.
    ASSERT_TRUE(ui.tap(mark(1)));
    EXPECT_EQ(s->dataArray[1]->is_selected, "0");
    EXPECT_EQ(s->chosenIds(), "r0,r2,");
    ASSERT_TRUE(ui.tap(mark(0)));
    ASSERT_TRUE(ui.tap(mark(2)));
    // With rows 0, 1 and 2 all unmarked there is no id to send, and the tap must not reach the
    // server.
    ASSERT_TRUE(ui.tap(s->focusBt));
    ui.runUntilIdle();
    EXPECT_EQ(server().requests("/follow_users").size(), 1u) << "nothing sent without a choice";
    // A second tap on the same mark turns it on again, and chosenIds() reads the marks as they
    // stand now.
    ASSERT_TRUE(ui.tap(mark(2)));
    EXPECT_EQ(s->chosenIds(), "r2,");
}

}  // namespace
}  // namespace socialtest
