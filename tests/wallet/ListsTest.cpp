// The guard, gift-sender and received-gift lists against the fixture server: paging,
// rank colours, follow flips answered out of order, the empty and offline states; and
// the VIP pages' rules (the VIP answer without "is_vip", the rows that open the pay
// screen).

#include "core/requests/GetGuardListReq.h"
#include "platform/foundation/Reachability.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Toast.h"
#include "wallet/BuyVipViewController.h"
#include "wallet/GuardListViewController.h"
#include "wallet/PayController.h"
#include "wallet/ReceiveGiftListViewController.h"
#include "wallet/RechargeViewController.h"
#include "wallet/VIPCenterViewController.h"
#include "wallet/WalletPriceCells.h"
#include "tests/accounts/SignInAgain.h"
#include "tests/support/HeldReply.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestImages.h"
#include "tests/wallet/PayFixture.h"

namespace paytest {
namespace {

// What the empty view shows: "hidden", "loading" or its notice.
std::string emptyState(const QvEmptyViewPtr& v) {
    // A missing or hidden view is settled first, so the notice is read only when the view itself
    // shows. "loading" is what remains: the view is up, but its notice is hidden or already gone.
    if (!v || v->isHidden()) return "hidden";
    auto notice = v->noticeUl.lock();
    // The notice is held weakly, so it is locked once and the strong pointer serves both the check
    // and the read of its text.
    if (notice && !notice->isHidden()) return notice->text();
    return "loading";
}

// One page of an answer, with rows numbered from `from` so that consecutive pages don't overlap:
// (0, 12) gives u0 to u11 and (12, 3) gives u12 to u14. The tests work out what a row must show
// from its number: even numbers are not followed and odd ones are, and each multiple of three is a
// VIP. Spending falls by 10 a row, from 1000 at u0 to 890 at u11.
json guardsPage(int from, int count, const std::string& next, bool numberFocus = false) {
    json list = json::array();
    for (int i = from; i < from + count; ++i) {
        json row = {{"uid", "u" + std::to_string(i)},
                    {"nickname", "守护者" + std::to_string(i)},
                    {"avatar", ""},
                    {"s_spend", std::to_string(1000 - i * 10)},
                    {"is_vip", i % 3 == 0 ? "1" : "0"}};
        // The same flag goes out as a JSON number or as a string, because the two lists keep it in
        // different types: the guard tests compare is_foucs with "1" and the sender test with 1.
        if (numberFocus) {
            row["is_foucs"] = i % 2;
        } else {
            row["is_foucs"] = i % 2 ? "1" : "0";
        }
        list.push_back(row);
    }
    json reply = {{"state", 1}, {"defender_list", list}};
    // The key is left out, not sent empty, on a last page; the guard list then marks its footer as
    // having no more data.
    if (!next.empty()) reply["next_cursor"] = next;
    return reply;
}

// Shared by the list tests and, through VipPagesTest, by the VIP pages. It keeps one driver at a
// time, for the screen opened last.
class ListsTest : public PayTest {
protected:
    template <class T>
    std::shared_ptr<T> open(std::shared_ptr<T> screen) {
        // The screen becomes the root of a new navigation stack, which the pages need to push a
        // pay screen. Assigning ui_ drops the driver of the screen opened before, so toasts and
        // visibility read afterwards belong to the new one.
        ui_ = std::make_unique<kit::test::UiDriver>(kit::NavigationController::make(screen));
        ui_->settle();
        return screen;
    }
    std::unique_ptr<kit::test::UiDriver> ui_;
};

// The two answers are queued in the order the list must ask for them: 12 rows with cursor "c2",
// then 3 rows without a cursor. Each request is then checked by its position in the server's
// record: 0 is the first page, 1 the next page, 2 the pull-down.
TEST_F(ListsTest, TheGuardListPagesOnItsCursorAndAPullDownStartsAgain) {
    server().replyOnce("GET", "/top_defender", CannedReply::json(guardsPage(0, 12, "c2")));
    server().replyOnce("GET", "/top_defender", CannedReply::json(guardsPage(12, 3, "")));
    auto screen = std::make_shared<GuardListViewController>();
    screen->init();
    screen->initWithVideoAndUserId("v1", "author1");
    open(screen);
    ASSERT_TRUE(until([&] { return screen->guardsArray.size() == 12; }));
    ui_->runUntilIdle();
    auto first = server().requests("/top_defender")[0];
    EXPECT_EQ(first.param("vid"), "v1");
    EXPECT_EQ(first.param("uid"), "author1");
    // param() gives "" for a key that was not sent as well, so this makes sure the request carried
    // a query before the empty cursor is checked.
    EXPECT_FALSE(first.queryParams.empty());
    EXPECT_EQ(first.param("next_cursor"), "");
    snapshot("guard-list");

    // Rank numbers and their colours; the follow buttons.
    auto cellAt = [&](int row) {
        return std::dynamic_pointer_cast<GuardTableViewCell>(screen->guardTableView->cellForRowAtIndexPath(kit::IndexPath{0, row}));
    };
    // The rows stand on both sides of the limit for numbers: row 9 is the last to show one, "10",
    // and row 10 shows none. With no number there is no colour to compare, so the loop skips that
    // check for row 10.
    const struct {
        int row;
        std::string number;
        kit::Color colour;
    } ranks[] = {{0, "1", kit::Color::rgb(255, 6, 216)},
                 {3, "4", kit::Color::rgb(121, 120, 120)},
                 {9, "10", kit::Color::rgb(121, 120, 120)},
                 {10, "", kit::Color::rgb(121, 120, 120)}};
    for (const auto& r : ranks) {
        // The row is brought into view before its cell is asked for. The order of the table
        // matters too: row 10 comes last, and scrolling to it is what sets off the load of the
        // second page.
        screen->guardTableView->scrollToRow({0, r.row}, kit::TableViewScrollPosition::Middle, false);
        ui_->runUntilIdle();
        auto cell = cellAt(r.row);
        ASSERT_TRUE(cell) << r.row;
        EXPECT_EQ(cell->numberLabel->text(), r.number) << r.row;
        if (!r.number.empty()) {
            EXPECT_EQ(cell->numberLabel->textColor(), r.colour) << r.row;
        }
        // Both expectations follow from guardsPage, where the row is also the number of the guard:
        // row 3 is odd and a multiple of three, so it is followed and shows the VIP icon; row 10
        // is neither, so it offers the follow and hides the icon.
        EXPECT_EQ(cell->focusBt->currentTitle(), r.row % 2 ? "已关注" : "关注") << r.row;
        EXPECT_EQ(cell->vipIv->isHidden(), r.row % 3 != 0) << r.row;
    }

    // Row 10 brought the footer into view: it loaded the next page by itself; no more.
    ASSERT_TRUE(until([&] { return screen->guardsArray.size() == 15; }));
    ui_->runUntilIdle();
    // The cursor of the first answer has to come back unchanged in the second request.
    EXPECT_EQ(server().requests("/top_defender")[1].param("next_cursor"), "c2");
    EXPECT_TRUE(screen->guardTableView->refreshFooter()->isNoMoreData());

    // A pull-down resets the footer and replaces the rows.
    server().replyOnce("GET", "/top_defender", CannedReply::json(guardsPage(40, 2, "c9")));
    // The answer is queued before the refresh begins, since the request may go out at once. Two
    // rows must remain, not 17, and the first must be u40: the new page replaces the old ones
    // instead of being added to them.
    screen->guardTableView->refreshHeader()->beginRefreshing();
    ASSERT_TRUE(until([&] { return screen->guardsArray.size() == 2; }));
    EXPECT_EQ(screen->guardsArray[0]->uid, "u40");
    // The new page carries a cursor, "c9", so the footer has to leave the no-more-data state that
    // the 3-row page put it in.
    EXPECT_FALSE(screen->guardTableView->refreshFooter()->isNoMoreData());
    EXPECT_EQ(server().requests("/top_defender")[2].param("next_cursor"), "");
}

TEST_F(ListsTest, TheGuardsOfAUserPageSendNoVideoAndAnEmptyAnswerShowsAnEmptyTable) {
    // An answer that succeeds with no rows is different from no answer: the empty view goes away
    // and the table stays bare, with its footer hidden.
    server().replyOnce("GET", "/top_defender", CannedReply::json({{"state", 1}, {"defender_list", json::array()}}));
    auto screen = std::make_shared<GuardListViewController>();
    screen->init();
    screen->initWithVideoAndUserId("", "someone");
    open(screen);
    ASSERT_TRUE(requestsReach("/top_defender", 1));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());  // its answer is in
    ui_->runUntilIdle();
    auto r = server().requests("/top_defender")[0];
    EXPECT_FALSE(r.hasHeader("vid"));
    EXPECT_EQ(r.param("vid"), "");
    EXPECT_NE(r.query.find("uid=someone"), std::string::npos);
    // The raw query is searched because param() can't tell a key sent empty from one not sent.
    // With an empty video id the key itself must be missing.
    EXPECT_EQ(r.query.find("vid="), std::string::npos);
    EXPECT_EQ(emptyState(screen->emptyView), "hidden");
    EXPECT_TRUE(screen->guardTableView->refreshFooter()->isHidden());
}

TEST_F(ListsTest, AFollowAnswerFlipsTheRowItWasMadeForEvenWhenItComesLast) {
    server().replyOnce("GET", "/top_defender", CannedReply::json(guardsPage(0, 4, "")));
    auto screen = std::make_shared<GuardListViewController>();
    screen->init();
    screen->initWithVideoAndUserId("v1", "author1");
    open(screen);
    ASSERT_TRUE(until([&] { return screen->guardsArray.size() == 4; }));
    ui_->runUntilIdle();
    // Row 0 (not followed) answers late, once row 1 (followed) was answered at once.
    kit::test::HeldReply late;
    // Answers are handed out in the order queued, so the first follow request gets the held one
    // and the second is answered at once.
    server().replyOnce("*", "/follow_user", late.reply(CannedReply::json({{"state", 1}})));
    server().replyOnce("*", "/follow_user", CannedReply::json({{"state", 1}}));
    screen->clickFocusBt(0);
    // The second tap waits until the first request is at the server. Without this the two requests
    // could arrive in either order, and row 1 might take the held answer.
    ASSERT_TRUE(until([&] { return late.arrived() == 1; }));
    screen->clickFocusBt(1);
    ASSERT_TRUE(requestsReach("/follow_user", 2));
    // The screen's `guard` now points at row 1 while row 0 is still unanswered. An answer applied
    // to `guard` would turn row 1 back to "1" and leave row 0 at "0", which the checks after the
    // release would catch.
    EXPECT_EQ(screen->guard, screen->guardsArray[1]);
    ASSERT_TRUE(until([&] { return screen->guardsArray[1]->is_foucs == "0"; }));
    late.release();
    ASSERT_TRUE(until([&] { return screen->guardsArray[0]->is_foucs == "1"; }));
    EXPECT_EQ(screen->guardsArray[1]->is_foucs, "0");
    auto follows = server().requests("/follow_user");
    // The type comes from the state of the row when it was tapped: u0 was not followed, so "add";
    // u1 was, so "delete".
    EXPECT_EQ(field(follows[0], "type"), "add");
    EXPECT_EQ(field(follows[0], "to_user_id"), "u0");
    EXPECT_EQ(field(follows[0], "from_user_id"), kMe);
    EXPECT_EQ(field(follows[1], "type"), "delete");
    // Only the follow counts the event.
    EXPECT_EQ(kit::sdk::Record::count("analytics", "event"), 2u);  // the opening, one follow
    // A refused follow changes nothing and says why.
    server().replyOnce("*", "/follow_user", CannedReply::json({{"state", 0}, {"reason", "操作太频繁"}}));
    screen->clickFocusBt(2);
    ASSERT_TRUE(until([&] { return !ui_->toasts().empty(); }));
    EXPECT_EQ(ui_->toasts().back(), "操作太频繁");
    // Row 2 is even and so starts as "0"; it must still be "0" once the reason has been shown.
    EXPECT_EQ(screen->guardsArray[2]->is_foucs, "0");
}

TEST_F(ListsTest, TheSignedInUsersOwnRowOffersNoFollow) {
    json page = guardsPage(0, 3, "");
    // Only the middle row becomes the signed-in user, so the loop below also proves that the rows
    // on either side of it keep their buttons.
    page["defender_list"][1]["uid"] = kMe;
    server().replyOnce("GET", "/top_defender", CannedReply::json(page));
    auto screen = std::make_shared<GuardListViewController>();
    screen->init();
    screen->initWithVideoAndUserId("v1", "author1");
    open(screen);
    ASSERT_TRUE(until([&] { return screen->guardsArray.size() == 3; }));
    ui_->runUntilIdle();
    for (int row = 0; row < 3; ++row) {
        auto cell = std::dynamic_pointer_cast<GuardTableViewCell>(screen->guardTableView->cellForRowAtIndexPath({0, row}));
        ASSERT_TRUE(cell && cell->focusBt) << row;
        EXPECT_EQ(cell->focusBt->isHidden(), row == 1) << row;
    }
    snapshot("guard-list-own-row");
}

// The first screen has no user to ask about. It must stay in its loading state without sending a
// request, so the two pages queued afterwards are both left for the second screen.
TEST_F(ListsTest, TheSenderListUsesItsOwnCursorKeyAndSendsNothingWithoutAUser) {
    auto none = std::make_shared<SendGiftListViewController>();
    none->initWithVideoAndUserId("");
    open(none);
    // A second of screen time passes first, so that a request started with a delay would be seen
    // too.
    ui_->advance(1);
    ui_->runUntilIdle();
    EXPECT_TRUE(server().requests("/top_defender").empty());
    EXPECT_EQ(emptyState(none->emptyView), "loading");

    server().replyOnce("GET", "/top_defender", CannedReply::json(guardsPage(0, 3, "n2", true)));
    server().replyOnce("GET", "/top_defender", CannedReply::json(guardsPage(3, 1, "", true)));
    auto screen = std::make_shared<SendGiftListViewController>();
    screen->initWithVideoAndUserId("target");
    open(screen);
    ASSERT_TRUE(until([&] { return screen->giftsArray.size() == 3; }));
    EXPECT_EQ(screen->giftsArray[1]->is_foucs, 1);
    screen->giftsTableView->refreshFooter()->beginRefreshing();
    ASSERT_TRUE(until([&] { return screen->giftsArray.size() == 4; }));
    auto second = server().requests("/top_defender")[1];
    // This list sends its cursor as next_cur, where the guard list uses next_cursor on the same
    // address. Both keys are checked, so a mix-up of the two fails here.
    EXPECT_EQ(second.param("next_cur"), "n2");
    EXPECT_EQ(second.param("next_cursor"), "");
    EXPECT_EQ(second.param("uid"), "target");
    server().replyOnce("*", "/follow_user", CannedReply::json({{"state", 1}}));
    screen->clickFocusBt(0);
    ASSERT_TRUE(until([&] { return screen->giftsArray[0]->is_foucs == 1; }));
    ui_->runUntilIdle();
    snapshot("gift-senders");
}

// The first two dates have a time after a space and the third has none, which covers both ways the
// cell can be filled: "2015-11-08 09:30:00" becomes a date and a time, while "2015-11-08" leaves
// the time empty.
TEST_F(ListsTest, TheReceivedGiftsSplitDateAndTimeAndOfflineShowsCheckNetwork) {
    json list = json::array();
    for (int i = 0; i < 3; ++i) {
        list.push_back({{"sendUserId", "s" + std::to_string(i)},
                        {"sendUserName", "送礼人" + std::to_string(i)},
                        {"sendUserImg", ""},
                        {"giftDesc", i == 0 ? "跑车" : "鲜花"},
                        {"receivedGoldBeanNum", i == 0 ? "99" : "1"},
                        {"receivedDate", i == 2 ? "2015-11-08" : "2015-11-08 09:30:0" + std::to_string(i)}});
    }
    server().replyOnce("GET", "/getUserReceivedGiftHistory",
                       CannedReply::json({{"state", 1}, {"receivedGiftList", list}}));
    auto screen = std::make_shared<ReceiveGiftListViewController>();
    screen->init();
    open(screen);
    ASSERT_TRUE(until([&] { return screen->giftListArray.size() == 3; }));
    ui_->runUntilIdle();
    EXPECT_EQ(server().requests("/getUserReceivedGiftHistory")[0].param("count"), "20");
    auto cell = std::dynamic_pointer_cast<ReceiveGiftListTableViewCell>(
        screen->tableView->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->date->text(), "2015-11-08");
    EXPECT_EQ(cell->time->text(), "09:30:00");
    EXPECT_EQ(cell->avatar->tag(), 100);
    // Each column stands on the row's middle line, the gift too (no price shows under it).
    cell->layoutIfNeeded();
    // Frames mean something only after the layout pass just above. The middle is taken from the
    // content view, the space in which the labels are placed.
    const double middle = cell->contentView()->height() / 2;
    for (const auto& label : {cell->userName, cell->giftName, cell->giftCount})
        EXPECT_NEAR(label->frame().midY(), middle, 0.5) << label->text();
    // Date and time are stacked, so neither is centred alone; the point halfway between the top of
    // the date and the bottom of the time is compared instead.
    EXPECT_NEAR((cell->date->frame().minY() + cell->time->frame().maxY()) / 2, middle, 1.5) << "date over time";
    auto noSpace = std::dynamic_pointer_cast<ReceiveGiftListTableViewCell>(
        screen->tableView->cellForRowAtIndexPath({0, 2}));
    EXPECT_EQ(noSpace->date->text(), "2015-11-08");
    EXPECT_EQ(noSpace->time->text(), "");
    noSpace->layoutIfNeeded();
    // With no time below it, the date has to move down to the middle line by itself. The middle
    // was measured on row 0, so this relies on both rows having the same height.
    EXPECT_NEAR(noSpace->date->frame().midY(), middle, 0.5) << "a date without a time";
    EXPECT_TRUE(screen->tableView->refreshFooter()->isNoMoreData());
    snapshot("received-gifts");

}

TEST_F(ListsTest, OfflineWithNothingStoredAListSaysCheckTheNetworkNotLoadingForever) {
    // Reachability is shared by the whole process. It is forced off before the screens are made,
    // so that their first load already finds no network, and turned on again at the end for the
    // tests that follow.
    kit::Reachability::shared().setForcedReachable(false);
    auto received = std::make_shared<ReceiveGiftListViewController>();
    received->init();
    open(received);
    ui_->runUntilIdle();
    EXPECT_EQ(emptyState(received->emptyView), "亲,网络异常,请检查配置");
    auto guards = std::make_shared<GuardListViewController>();
    guards->init();
    // No other test of these lists uses this video and user, so no earlier answer can be stored
    // for them.
    guards->initWithVideoAndUserId("v9", "a9");
    open(guards);
    ui_->runUntilIdle();
    EXPECT_EQ(emptyState(guards->emptyView), "亲,网络异常,请检查配置");
    kit::Reachability::shared().setForcedReachable(true);
    // The notice has to come from the reachability check alone: neither screen may have tried the
    // server.
    EXPECT_TRUE(server().requests().empty());
}

// ---- the VIP pages -------------------------------------------------------------------------

json priceList() {
    // Three packages of each kind, so the tests wait for a size of 3 and then pick index 2, the
    // last: coin_98 or vip_12. The VIP rows carry a fourth value, "number", which the coin rows
    // don't have.
    json coins = json::array(), vip = json::array();
    const char* coinRows[][3] = {{"coin_6", "6", "60金币"}, {"coin_30", "30", "300金币"}, {"coin_98", "98", "980金币"}};
    for (auto& c : coinRows) coins.push_back({{"pid", c[0]}, {"price", c[1]}, {"descript", c[2]}});
    const char* vipRows[][4] = {{"vip_1", "30", "1个月", "1"}, {"vip_3", "88", "3个月", "3"}, {"vip_12", "298", "12个月", "12"}};
    for (auto& v : vipRows) vip.push_back({{"pid", v[0]}, {"price", v[1]}, {"descript", v[2]}, {"number", v[3]}});
    return {{"state", 1}, {"star_price", coins}, {"vip_price", vip}};
}

class VipPagesTest : public ListsTest {
protected:
    // The price list is a standing reply, not a single one, because a test may open several pages
    // that each ask for it.
    void SetUp() override {
        ListsTest::SetUp();
        server().reply("GET", "/price_list", CannedReply::json(priceList()));
    }
    template <class T>
    std::shared_ptr<PayController> pushedPay(const std::shared_ptr<T>& screen) {
        // Gives null when the screen is in no navigation stack or when something other than a pay
        // screen is on top, so callers assert the result before reading it.
        auto nav = screen->navigationController();
        return nav ? std::dynamic_pointer_cast<PayController>(nav->topViewController()) : nullptr;
    }
};

// A null "is_vip" must be told apart from "0". The stored VIP state and its date stay as they
// were, while the balance in the same answer is still taken: the coins become 321.
TEST_F(VipPagesTest, AVipAnswerWithoutIsVipLeavesTheStoredStateAlone) {
    QvCurrentUserInfo::updateUserVip(std::string("1"), std::string("16-12-31"));
    server().replyOnce("GET", "/vip_info", CannedReply::json({{"state", 1}, {"s_account", "321"}, {"is_vip", nullptr}}));
    auto centre = std::make_shared<VIPCenterViewController>();
    centre->init();
    open(centre);
    ASSERT_TRUE(until([&] { return centre->vipInfo.has_value() && centre->starPriceList.size() == 3; }));
    ui_->runUntilIdle();
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().isVip, "1");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().vipValidateDate, "16-12-31");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins, "321");
    EXPECT_EQ(centre->vipText->text(), "VIP");
    EXPECT_EQ(centre->rightButton->currentTitle(), "续费");
    EXPECT_EQ(centre->goldNum->text(), "321");
}

TEST_F(VipPagesTest, BackFromAPurchaseTheCentreShowsTheServersNewVipStateAndCoins) {
    QvCurrentUserInfo::updateUserVip(std::string("0"), std::string("00-00-00"));
    server().replyOnce("GET", "/vip_info", CannedReply::json({{"state", 1}, {"s_account", "1475"}, {"is_vip", "0"}}));
    auto centre = std::make_shared<VIPCenterViewController>();
    centre->init();
    open(centre);
    ASSERT_TRUE(until([&] { return centre->goldNum->text() == "1475"; }));
    EXPECT_EQ(centre->rightButton->currentTitle(), "开通会员");
    // The price list and the pay screen go over it; VIP is bought there.
    server().replyOnce("GET", "/vip_info",
                       CannedReply::json({{"state", 1}, {"s_account", "1445"}, {"is_vip", "1"}, {"vip_expire", "27-01-14"}}));
    auto buy = std::make_shared<BuyVipViewController>();
    buy->init();
    centre->navigationController()->pushViewController(buy, false);
    ui_->settle();
    centre->navigationController()->popViewControllerAnimated(false);
    ASSERT_TRUE(until([&] { return centre->vipText->text() == "VIP"; }));
    ui_->runUntilIdle();
    // One request for the opening and one for the return. The buy page pushed in between adds
    // none.
    EXPECT_EQ(server().requests("/vip_info").size(), 2u);
    EXPECT_EQ(centre->vipExpire->text(), "27-01-14");
    EXPECT_FALSE(centre->uesrVipIcon->isHidden());
    EXPECT_EQ(centre->rightButton->currentTitle(), "续费");
    EXPECT_EQ(centre->goldNum->text(), "1445");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins, "1445");
}

// Signed out (the request layer answers 5005), the header shows neither the VIP badge
// nor a balance.
TEST_F(VipPagesTest, SignedOutTheCentreShowsNoBadgeAndNoBalance) {
    // The user is logged out before the centre is made, so it is built without a signed-in user
    // from the start.
    QvCurrentUserInfo::sharedInstance().logout();
    server().reply("GET", "/vip_info", CannedReply::json({{"state", 5005}, {"reason", "请先登录"}}));
    auto centre = std::make_shared<VIPCenterViewController>();
    centre->init();
    open(centre);
    // The refused VIP information leaves no value to wait for, so the price list, which loads
    // without a sign-in, shows that the page has finished loading.
    ASSERT_TRUE(until([&] { return centre->starPriceList.size() == 3; }));
    ui_->settle();
    EXPECT_FALSE(ui_->isVisible(centre->uesrVipIcon));
    EXPECT_FALSE(ui_->isVisible(centre->goldNum));
    EXPECT_FALSE(ui_->isVisible(ui_->byText("金币余额")));
}

// The server ended the session: the centre's VIP information is refused. The centre
// says so and lays the sign-in popup over itself; signed in again there, the header shows
// the user (avatar, nickname, VIP state and balance) as the server has them.
TEST_F(VipPagesTest, AnExpiredSignInIsSaidAndSignedInAgainTheHeaderShowsTheUser) {
    kit::render::install();  // the avatar is decoded
    // The single refusal is used up by the first request; the standing answer below serves the one
    // made after signing in again.
    server().replyOnce("GET", "/vip_info", CannedReply::json({{"state", 5005}, {"reason", "登录已过期,请重新登录"}}));
    server().reply("GET", "/vip_info", CannedReply::json({{"state", 1},
                                                          {"s_account", "1712"},
                                                          {"is_vip", "1"},
                                                          {"vip_expire", "2027-01-14"}}));
    server().reply("*", "/login", CannedReply::json({{"state", 1},
                                                     {"quvela_userid", kMe},
                                                     {"quvela_token", "token-2"},
                                                     {"quvela_nickname", "我"}}));
    server().reply("GET", "/me.png", CannedReply::text(kit::test::pngBytes(64, 64, 250, 120, 40), "image/png"));
    server().reply("*", "/get_profile", CannedReply::json({{"state", 1},
                                                           {"quvela_userid", kMe},
                                                           {"nickname", "我"},
                                                           {"avatar", server().baseUrl() + "/me.png"},
                                                           {"coins", "1712"},
                                                           {"is_vip", "1"}}));
    auto centre = std::make_shared<VIPCenterViewController>();
    centre->init();
    open(centre);
    // The main loop is run to idle inside the condition, so that the popup can be put up between
    // two looks at it.
    ASSERT_TRUE(until([&] {
        ui_->runUntilIdle();
        return accountstest::signInPopupShown(*ui_) != nullptr;
    }));
    ASSERT_TRUE(until([&] { return centre->starPriceList.size() == 3; }));
    ui_->settle();
    // The refusal must also have ended the stored sign-in, not only brought up the popup.
    EXPECT_FALSE(QvCurrentUserInfo::sharedInstance().isLogined());
    // The toast has the app's own words, which differ from the reason the server sent, and it is
    // said once although the page loads more than one thing.
    EXPECT_EQ(ui_->toasts(), std::vector<std::string>{"亲,登录过期,请重新登录"});
    snapshot("vip-centre-sign-in-expired");

    ASSERT_TRUE(accountstest::signInThroughPopup(*ui_, "13800138000", "secret-pw"));
    ASSERT_TRUE(until([&] {
        ui_->runUntilIdle();
        // The width of 64 is that of the picture served as /me.png, so the wait ends only when the
        // downloaded avatar is in place and not some other image.
        return centre->goldNum->text() == "1712" && centre->userAvatar->image().pixelWidth() == 64;
    }));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    ui_->settle();
    EXPECT_FALSE(accountstest::signInPopupShown(*ui_));
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaToken.value_or(""), "token-2");
    EXPECT_EQ(centre->nickname->text(), "我");
    EXPECT_TRUE(ui_->isVisible(centre->goldNum));
    EXPECT_TRUE(ui_->isVisible(centre->uesrVipIcon));
    EXPECT_EQ(centre->vipText->text(), "VIP");
    EXPECT_EQ(centre->vipExpire->text(), "27-01-14");
    EXPECT_EQ(centre->rightButton->currentTitle(), "续费");
    // The refused request and one after the new sign-in: the header is brought up to date with a
    // single further question.
    EXPECT_EQ(server().requests("/vip_info").size(), 2u);
    snapshot("vip-centre-signed-in-again");
}

TEST_F(VipPagesTest, AStoredNoVipShowsTheFreeStateBeforeTheAnswerAndTheThirdRowsOpenTheirPayScreens) {
    QvCurrentUserInfo::updateUserVip(std::string("0"), std::string("00-00-00"));
    kit::test::HeldReply vip;
    // The answer is held so that the checks before the release see only what was stored: "0" with
    // the date "00-00-00" has to read as not opened, without waiting for the server.
    server().replyOnce(
        "GET", "/vip_info",
        vip.reply(CannedReply::json({{"state", 1}, {"s_account", "100"}, {"is_vip", "0"}, {"vip_expire", ""}})));
    auto centre = std::make_shared<VIPCenterViewController>();
    centre->init();
    open(centre);
    EXPECT_EQ(centre->vipExpire->text(), "未开通");
    EXPECT_TRUE(centre->uesrVipIcon->isHidden());
    EXPECT_EQ(centre->vipText->text(), "普通用户");
    EXPECT_EQ(centre->rightButton->currentTitle(), "开通会员");
    vip.release();
    ASSERT_TRUE(until([&] { return centre->vipInfo.has_value() && centre->starPriceList.size() == 3; }));
    ui_->runUntilIdle();
    snapshot("vip-centre");
    EXPECT_FALSE(centre->privilegeView->cellForItemAtIndexPath({0, 0}) == nullptr);
    // The third package must arrive whole in the pay screen: price 98 and product coin_98 from the
    // row, its description after "Quvela:" in the subject, and the balance of 100 from the VIP
    // answer.
    centre->tableView->userSelectRow({0, 2});
    ui_->settle();
    auto pay = pushedPay(centre);
    ASSERT_TRUE(pay);
    EXPECT_EQ(pay->type, "0");
    EXPECT_EQ(pay->flag, "2");
    EXPECT_EQ(pay->sAccount, "100");
    EXPECT_EQ(pay->moneyNum, "98");
    EXPECT_EQ(pay->currentProductId, "coin_98");
    EXPECT_EQ(pay->productSubject, "Quvela:980金币");
    EXPECT_EQ(pay->moneyImageView->image().name(), "recharge3");
    // The referer belongs to the request layer, not to a screen, so it is read without one;
    // opening the pay screen must leave it naming the centre.
    EXPECT_EQ(RequestService::referer(), "vip_center");
    snapshot("pay-coins");

    auto buy = std::make_shared<BuyVipViewController>();
    buy->init();
    open(buy);
    ASSERT_TRUE(until([&] { return buy->vipPriceList.size() == 3; }));
    ui_->runUntilIdle();
    snapshot("buy-vip");
    auto cell = std::dynamic_pointer_cast<VipPriceViewCell>(buy->vipPriceListTableview->cellForRowAtIndexPath({0, 2}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->vipPriceIcon->image().name(), "buyVIP3");
    EXPECT_EQ(cell->priceButton->currentTitle(), "￥298");
    // Here the tap goes to the price button inside the cell, where the coin package was opened by
    // selecting its row.
    ASSERT_TRUE(ui_->tap(cell->priceButton));
    ui_->settle();
    auto vipPay = pushedPay(buy);
    ASSERT_TRUE(vipPay);
    EXPECT_EQ(vipPay->flag, "3");
    // The subject is built from the package's "number", 12, and not from its description, which
    // would add the word for months.
    EXPECT_EQ(vipPay->productSubject, "Quvela12会员");
    EXPECT_EQ(vipPay->typeResult->text(), "未开通");
    snapshot("pay-vip");
}

// A package of the centre paid in the pay screen pushed over it: the success the pay
// screen says goes with that screen, and back in the centre nothing of it lies over the
// centre's rows.
TEST_F(VipPagesTest, ThePaySuccessGoesWithThePayScreenBackToTheCentre) {
    // A standing reply, since the centre asks again when the pay screen is popped.
    server().reply("GET", "/vip_info", CannedReply::json({{"state", 1}, {"s_account", "100"}, {"is_vip", "0"}}));
    server().reply("POST", "/charge", CannedReply::json({{"state", 1}, {"reason", "充值成功"}}));
    server().reply("*", "/get_profile", CannedReply::json({{"state", 1}, {"coins", "1080"}, {"is_vip", "0"}}));
    auto centre = std::make_shared<VIPCenterViewController>();
    centre->init();
    open(centre);
    ASSERT_TRUE(until([&] { return centre->vipInfo.has_value() && centre->starPriceList.size() == 3; }));
    ui_->runUntilIdle();
    centre->tableView->userSelectRow({0, 2});
    ui_->settle();
    auto pay = pushedPay(centre);
    ASSERT_TRUE(pay);
    ASSERT_TRUE(ui_->tapTag(PayController::kGeneralTag));
    ASSERT_TRUE(until([&] {
        ui_->runUntilIdle();
        return !ui_->toasts().empty();
    }));
    ui_->advance(1);  // the HUD of the purchase fades out
    // The toast has the app's own text, not the reason in the answer to /charge, and must be the
    // only one.
    EXPECT_EQ(ui_->toasts(), std::vector<std::string>{"支付成功"});
    ASSERT_TRUE(ui_->tap(pay->headView()->backBt.lock()));
    EXPECT_EQ(ui_->visibleController(), centre);
    EXPECT_TRUE(ui_->toasts().empty()) << "the pay screen's success stays with it";
    snapshot("vip-centre-back-from-paying");
}

// One VIP instant, 2027-01-14 20:28 UTC, as the server gives it twice: the VIP
// information's time text in its own zone (2027-01-15 04:28 +0800) and the profile's
// seconds. On a UTC device the pay screen (the stored profile) and the VIP centre (the VIP
// information) show the one date of that instant, whichever came last.
TEST_F(VipPagesTest, OneVipExpiryShowsAsOneDateOnEveryScreen) {
    // The date shown depends on the zone of the device, so it is fixed before any screen is made.
    // 04:28 at +0800 is 20:28 UTC on the day before: the text says the 15th, the screens must say
    // the 14th. Cutting the date out of the text would give 27-01-15.
    kit::test::setTimeZone("UTC");
    server().reply("GET", "/vip_info", CannedReply::json({{"state", 1},
                                                          {"s_account", "100"},
                                                          {"is_vip", "1"},
                                                          {"vip_expire", "2027-01-15 04:28:00 +0800"}}));
    // The same instant in seconds: 1799958480 is 13 days and 73680 seconds after the start of 2027
    // in UTC, which is 20:28 on January 14.
    const json profile = {{"state", 1},       {"quvela_userid", kMe}, {"nickname", "我"},
                          {"coins", "100"},   {"is_vip", "1"},        {"vipExpire", 1799958480}};
    server().reply("*", "/get_profile", CannedReply::json(profile));
    // Opens a new buy page each time, so the pay screen reads the stored expiry afresh. It uses
    // EXPECT because the fatal ASSERT can't be used in a function that returns a value; the
    // callers assert the pointer instead.
    auto payForVip = [&] {
        auto buy = std::make_shared<BuyVipViewController>();
        buy->init();
        open(buy);
        EXPECT_TRUE(until([&] { return buy->vipPriceList.size() == 3; }));
        buy->gotoPayPage(0);
        ui_->settle();
        return pushedPay(buy);
    };
    // The profile is stored directly, without a request, so the count of /get_profile further down
    // sees only the refresh made by the pay screen.
    CurrentUserProfileCopy(profile, "intro");  // as the home stores it
    auto pay = payForVip();
    ASSERT_TRUE(pay);
    EXPECT_EQ(pay->typeResult->text(), "27-01-14");

    auto centre = std::make_shared<VIPCenterViewController>();
    centre->init();
    open(centre);
    ASSERT_TRUE(until([&] { return centre->vipInfo.has_value(); }));
    ui_->runUntilIdle();
    EXPECT_EQ(centre->vipExpire->text(), "27-01-14");
    // The VIP information has now written the stored date over the one from the profile, so the
    // next pay screen shows what came from the text form.
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().vipValidateDate, "27-01-14");
    snapshot("vip-centre-as-vip");

    pay = payForVip();
    ASSERT_TRUE(pay);
    EXPECT_EQ(pay->typeResult->text(), "27-01-14");
    pay->refreshUserInfo();
    // The count only proves that the request reached the server. The wait after it lets the answer
    // be applied, so the last check reads the expiry as the profile's seconds give it again.
    ASSERT_TRUE(until([&] { return server().requests("/get_profile").size() == 1; }));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(pay->typeResult->text(), "27-01-14");
    snapshot("pay-vip-expiry");
}

TEST_F(VipPagesTest, TheRechargePageAsksTheServerFirstAndNeverStoresACachedBalance) {
    server().replyOnce("GET", "/vip_info", CannedReply::json({{"state", 1}, {"s_account", "555"}, {"is_vip", "0"}}));
    auto page = std::make_shared<RechargeViewController>();
    page->init();
    open(page);
    ASSERT_TRUE(until([&] { return page->vipInfo.has_value() && page->starPriceList.size() == 3; }));
    ui_->runUntilIdle();
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins, "555");
    snapshot("recharge");
    // Offline: the stored answers serve, and the stored balance is not written again.
    QvCurrentUserInfo::updateUserCoins(std::string("777"));
    kit::Reachability::shared().setForcedReachable(false);
    auto offline = std::make_shared<RechargeViewController>();
    offline->init();
    open(offline);
    ASSERT_TRUE(until([&] { return offline->vipInfo.has_value() && offline->starPriceList.size() == 3; }));
    // Turned back on as soon as the page has loaded from its stored answers, before the checks, so
    // that a failing one doesn't leave later tests offline.
    kit::Reachability::shared().setForcedReachable(true);
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins, "777");
    offline->gotoPayPage(2);
    ui_->settle();
    auto pay = pushedPay(offline);
    ASSERT_TRUE(pay);
    // The pay screen is handed the balance of the page it came from, so it gets 555 although the
    // user's stored coins are 777.
    EXPECT_EQ(pay->sAccount, "555");  // the cached balance
    EXPECT_EQ(pay->flag, "2");
}

}  // namespace
}  // namespace paytest
