// The gift panel against the fixture server: the cell frames on screens 320 and 375
// points wide, the pages for 6, 7 and 12 gifts in several groups, the free heart that
// sends nothing, a send with its exact keys and check code, the balance the server
// answers (the latest send's, whatever the order of the answers), a refusal, each answer
// animating the gift it was sent for, the server's coins whenever the panel is shown, and
// the server's coins once no send is in flight when the server settled quick sends in its
// own order.

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "core/requests/SendGiftReq.h"
#include "core/store/CacheService.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "platform/ui/ViewController.h"
#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/HeldReply.h"
#include "tests/support/UiDriver.h"
#include "UtilHelper/Other/QvUtil.h"
#include "wallet/GiftListView.h"

namespace {

using kit::test::CannedReply;
using kit::test::HeldReply;
using kit::test::RecordedRequest;
using kit::test::UiDriver;
using nlohmann::json;

// A catalogue of `count` gifts ("0" the free heart first), in groups of `perGroup`.
json catalogue(int count, int perGroup = 6) {
    json groups = json::array();
    json gifts = json::array();
    for (int i = 0; i < count; ++i) {
        gifts.push_back({{"gid", std::to_string(i)},
                         {"value", std::to_string(i * 10)},
                         {"price", i == 0 ? "免费" : std::to_string(i * 10)},
                         {"descript", "礼物" + std::to_string(i)},
                         {"image", "http://127.0.0.1:9/gift/" + std::to_string(i) + ".png"}});
        if (int(gifts.size()) == perGroup) {
            groups.push_back({{"gifts", gifts}});
            gifts = json::array();
        }
    }
    if (!gifts.empty()) groups.push_back({{"gifts", gifts}});
    return {{"state", 1}, {"gift_list", groups}};
}

class Host : public GiftListViewDelegate {
public:
    std::vector<std::string> calls;
    void startGiftAnimate(const std::optional<std::string>& image, const std::optional<std::string>& price) override {
        calls.push_back("animate " + image.value_or("") + " " + price.value_or(""));
    }
    void sendHotHeaderGift() override { calls.push_back("heart"); }
};

// The coins of the signed-in user at the server, which sends spend in the order the
// server settles them and "/vip_info" reports ("s_account").
struct ServerWallet {
    std::mutex mutex;
    int coins = 100;
    int spend(int value) {
        std::lock_guard lock(mutex);
        coins -= value;
        return coins;
    }
    int balance() {
        std::lock_guard lock(mutex);
        return coins;
    }
    CannedReply coinsReply() {
        return CannedReply::json({{"state", 1}, {"s_account", std::to_string(balance())}, {"is_vip", "0"}});
    }
};

class GiftListViewTest : public kit::test::SuiteServer<kit::test::UiTest> {
protected:
    void SetUp() override {
        UiTest::SetUp();
        server().clearRequests();
        ServerRoles::update([&](ServerRoles& r) {
            r.configServer = server().baseUrl();
            r.payServer = server().baseUrl();
        });
        auto& user = QvCurrentUserInfo::sharedInstance();
        user.quvelaUserId = "me-1";
        user.quvelaToken = "token-1";
        user.quvelaCoins = "100";
        user.saveUserInfo();
        RequestService::reInitHeader();
    }
    void TearDown() override {
        server().handle("*", "/vip_info", nullptr);
        server().handle("POST", "/gift", nullptr);
        UiTest::TearDown();
    }

    std::shared_ptr<GiftListView> open(UiDriver& ui, int gifts) {
        server().reply("*", "/gift_list", CannedReply::json(catalogue(gifts, 4)));
        auto panel = GiftListView::loadFromXib();
        panel->delegate = host;
        panel->videoId = "v1";
        panel->girlId = "author-1";
        screen->view()->addSubview(panel);
        ui.settle();
        EXPECT_TRUE(kit::test::runMainUntil([&] { return panel->giftArray.size() == size_t(gifts); }));
        ui.settle();
        return panel;
    }
    std::shared_ptr<GiftGridItemView> cell(const std::shared_ptr<GiftListView>& panel, int64_t index) {
        for (const auto& v : panel->giftSc->subviews())
            if (auto c = std::dynamic_pointer_cast<GiftGridItemView>(v); c && c->reuseIdentifier == index) return c;
        return nullptr;
    }

    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<kit::ViewController> screen = std::make_shared<kit::ViewController>();
};

TEST_F(GiftListViewTest, CellFramesForNarrowAndWideScreens) {
    struct Case {
        double width;
        int64_t index;
        kit::Rect frame;
    };
    for (const Case& c : std::vector<Case>{{320, 0, {27, 15, 65, 110}},
                                           {320, 1, {127, 15, 65, 110}},
                                           {320, 2, {227, 15, 65, 110}},
                                           {320, 3, {27, 140, 65, 110}},
                                           {320, 6, {347, 15, 65, 110}},
                                           {320, 8, {547, 15, 65, 110}},
                                           {375, 1, {154, 15, 65, 110}},
                                           {375, 5, {281, 140, 65, 110}},
                                           {375, 6, {402, 15, 65, 110}}}) {
        EXPECT_EQ(GiftListView::cellFrame(c.index, c.width), c.frame) << c.width << " " << c.index;
    }
}

TEST_F(GiftListViewTest, PagesOfSixInCatalogueOrder) {
    for (auto [gifts, pages] : std::vector<std::pair<int, int>>{{6, 1}, {7, 2}, {12, 2}}) {
        UiDriver ui(screen);
        auto panel = open(ui, gifts);
        EXPECT_EQ(panel->pageControl->numberOfPages(), pages) << gifts;
        EXPECT_EQ(panel->giftSc->contentSize(), kit::Size(pages * kit::Screen::width(), 275)) << gifts;
        for (int i = 0; i < gifts; ++i) {
            auto c = cell(panel, i);
            ASSERT_TRUE(c) << i;
            EXPECT_EQ(c->gift->descript, "礼物" + std::to_string(i));  // groups of four, read as one run
            EXPECT_EQ(c->giftPriceBt->currentTitle(), i == 0 ? "免费" : std::to_string(i * 10));
        }
        if (gifts == 7) {
            EXPECT_EQ(cell(panel, 6)->frame().origin, kit::Point(27 + kit::Screen::width(), 15));
        }
        panel->removeFromSuperview();
        CacheService::sharedInstance()->clearCache();  // the catalogue is kept for 1800 seconds
    }
}

TEST_F(GiftListViewTest, TheFreeHeartSendsNothingAndAsksForALike) {
    UiDriver ui(screen);
    auto panel = open(ui, 6);
    ASSERT_TRUE(ui.tap(cell(panel, 0)));
    ui.advance(0.5);
    EXPECT_EQ(host->calls, std::vector<std::string>{"heart"});
    EXPECT_TRUE(server().requests("/gift").empty());
    EXPECT_EQ(panel->pendingSends(), 0u);
}

TEST_F(GiftListViewTest, ASendPostsItsKeysAndTheServersBalanceIsKept) {
    server().replyOnce("*", "/gift", CannedReply::json({{"state", 1}, {"reason", "赠送成功"}, {"left", "80"}}));
    UiDriver ui(screen);
    auto panel = open(ui, 6);
    EXPECT_EQ(panel->coinsCountLabel->text(), "100");
    ASSERT_TRUE(ui.tap(cell(panel, 2)));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !host->calls.empty(); }));
    ui.settle();
    auto sent = server().requests("/gift");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].field("uid"), "me-1");
    EXPECT_EQ(sent[0].field("vid"), "v1");
    EXPECT_EQ(sent[0].field("tid"), "author-1");
    EXPECT_EQ(sent[0].field("stars"), "20");
    std::string code = "me-1v1author-120" + SendGiftReq::giftCodeConstant();
    for (int i = 0; i < 3; ++i) code = QvUtil::md5(code);
    EXPECT_EQ(sent[0].field("scode"), code);
    EXPECT_EQ(host->calls, std::vector<std::string>{"animate http://127.0.0.1:9/gift/2.png 20"});
    EXPECT_EQ(panel->coinsCountLabel->text(), "80");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins, "80");
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"赠送成功"});
}

TEST_F(GiftListViewTest, ARefusalShowsTheReasonAndChangesNothing) {
    server().replyOnce("*", "/gift", CannedReply::json({{"state", 0}, {"reason", "金币不足,请先充值"}}));
    UiDriver ui(screen);
    auto panel = open(ui, 6);
    ASSERT_TRUE(ui.tap(cell(panel, 5)));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return panel->pendingSends() == 0; }));
    ui.settle();
    EXPECT_TRUE(host->calls.empty());
    EXPECT_EQ(panel->coinsCountLabel->text(), "100");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins, "100");
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"金币不足,请先充值"});
}

TEST_F(GiftListViewTest, EachAnswerAnimatesTheGiftItWasSentFor) {
    // The first send is answered after the second was chosen.
    HeldReply first;
    server().replyOnce("*", "/gift", first.reply(CannedReply::json({{"state", 1}, {"left", "90"}})));
    server().replyOnce("*", "/gift", CannedReply::json({{"state", 1}, {"left", "60"}}));
    UiDriver ui(screen);
    auto panel = open(ui, 6);
    panel->didSelectCellWithIndexPath(1);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return first.arrived() == 1; }));
    panel->didSelectCellWithIndexPath(3);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return server().requests("/gift").size() == 2; }));
    first.release();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return host->calls.size() == 2; }));
    std::vector<std::string> calls = host->calls;
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"animate http://127.0.0.1:9/gift/1.png 10",
                                               "animate http://127.0.0.1:9/gift/3.png 30"}));
    EXPECT_EQ(panel->pendingSends(), 0u);
}

TEST_F(GiftListViewTest, TheBalanceAfterTheLatestSendHoldsWhicheverAnswerComesLast) {
    // The first send is held until the second one has been answered.
    kit::test::HeldReply held;
    auto sends = std::make_shared<std::atomic<int>>(0);
    server().handle("POST", "/gift", [held, sends](const kit::test::RecordedRequest&) {
        if (sends->fetch_add(1) == 0) return held.wait(CannedReply::json({{"state", 1}, {"left", "90"}}));
        return CannedReply::json({{"state", 1}, {"left", "60"}});
    });
    UiDriver ui(screen);
    auto panel = open(ui, 6);
    panel->didSelectCellWithIndexPath(1);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return held.arrived() == 1; }));
    panel->didSelectCellWithIndexPath(3);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return host->calls.size() == 1; }));
    EXPECT_EQ(panel->coinsCountLabel->text(), "60");
    held.release();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return panel->pendingSends() == 0; }));
    EXPECT_EQ(host->calls.size(), 2u);
    EXPECT_EQ(panel->coinsCountLabel->text(), "60");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins, "60");
    server().handle("POST", "/gift", nullptr);
}

TEST_F(GiftListViewTest, ShownAgainItShowsTheSignedInUsersCoinsAsTheyAreNow) {
    auto nav = kit::NavigationController::make(screen);
    UiDriver ui(nav);
    auto panel = open(ui, 6);
    EXPECT_EQ(panel->coinsCountLabel->text(), "100");
    // Closed, then the user signs in elsewhere (or the coins change): opened again it
    // shows the coins of now.
    panel->removeFromSuperview();
    QvCurrentUserInfo::updateUserCoins(std::string("1475"));
    screen->view()->addSubview(panel);
    EXPECT_EQ(panel->coinsCountLabel->text(), "1475");
    // Its recharge button's screen comes and goes over the page; the balance it left holds.
    auto recharge = std::make_shared<kit::ViewController>();
    nav->pushViewController(recharge, false);
    ui.settle();
    QvCurrentUserInfo::updateUserCoins(std::string("1533"));
    nav->popViewControllerAnimated(false);
    ui.settle();
    EXPECT_EQ(panel->coinsCountLabel->text(), "1533");
}

TEST_F(GiftListViewTest, WheneverShownItShowsTheServersCoins) {
    // A sign-in that stored no coins (the one in a video page's popup): no made-up 0 while
    // the server is asked, then the server's coins, shown and stored.
    QvCurrentUserInfo::sharedInstance().quvelaCoins.reset();
    auto wallet = std::make_shared<ServerWallet>();
    wallet->coins = 1474;
    HeldReply held;
    server().handle("*", "/vip_info",
                    [wallet, held](const RecordedRequest&) { return held.wait(wallet->coinsReply()); });
    auto nav = kit::NavigationController::make(screen);
    UiDriver ui(nav);
    auto panel = open(ui, 6);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return held.arrived() == 1; }));
    EXPECT_EQ(panel->coinsCountLabel->text(), "");
    held.release();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return panel->coinsCountLabel->text() == "1474"; }));
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins, "1474");
    EXPECT_EQ(server().requests("/vip_info").at(0).param("uid"), "me-1");

    // Closed, and the coins change at the server: opened again, the server's.
    panel->removeFromSuperview();
    wallet->spend(-26);
    screen->view()->addSubview(panel);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return panel->coinsCountLabel->text() == "1500"; }));
    // Its recharge button's screen comes and goes over the page: back, the server's.
    nav->pushViewController(std::make_shared<kit::ViewController>(), false);
    ui.settle();
    wallet->spend(-33);
    nav->popViewControllerAnimated(false);
    ui.settle();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return panel->coinsCountLabel->text() == "1533"; }));
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins, "1533");
}

TEST_F(GiftListViewTest, OnceNoSendIsInFlightTheLabelAndTheStoredCoinsAreTheServers) {
    // Three quick sends that the server settles in its own order: the second first, then
    // the third, whose answer never reaches the panel (the connection drops after the
    // coins were spent), then the first. Each answer's "left" is the balance as the
    // server settled that send.
    auto wallet = std::make_shared<ServerWallet>();
    HeldReply first, third;
    server().handle("*", "/vip_info", [wallet](const RecordedRequest&) { return wallet->coinsReply(); });
    server().handle("POST", "/gift", [wallet, first, third](const RecordedRequest& request) {
        const int stars = std::stoi(request.field("stars"));
        if (stars == 10) first.wait({});
        if (stars == 30) third.wait({});
        const int left = wallet->spend(stars);
        if (stars == 30) return CannedReply::dropped();
        return CannedReply::json({{"state", 1}, {"reason", "赠送成功"}, {"left", std::to_string(left)}});
    });
    UiDriver ui(screen);
    auto panel = open(ui, 6);
    // The coins asked as the panel was shown (the same as those stored).
    ASSERT_TRUE(kit::test::runMainUntil([&] { return server().requests("/vip_info").size() == 1; }));
    ui.settle();
    const size_t asked = server().requests("/vip_info").size();
    EXPECT_EQ(panel->coinsCountLabel->text(), "100");
    for (int64_t gift : {1, 2, 3}) ASSERT_TRUE(ui.tap(cell(panel, gift)));
    ASSERT_TRUE(kit::test::runMainUntil(
        [&] { return first.arrived() == 1 && third.arrived() == 1 && host->calls.size() == 1; }));
    third.release();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return panel->pendingSends() == 1; }));
    ui.settle();
    EXPECT_EQ(server().requests("/vip_info").size(), asked) << "not asked while a send is in flight";
    first.release();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return panel->pendingSends() == 0; }));
    EXPECT_TRUE(kit::test::runMainUntil([&] { return panel->coinsCountLabel->text() == "40"; }))
        << "the label shows " << panel->coinsCountLabel->text() << " while the server has " << wallet->balance();
    ui.settle();
    EXPECT_EQ(wallet->balance(), 40);
    EXPECT_EQ(server().requests("/gift").size(), 3u);
    EXPECT_EQ(server().requests("/vip_info").size(), asked + 1) << "asked once when the last send was answered";
    EXPECT_EQ(panel->coinsCountLabel->text(), "40");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins, "40");
    EXPECT_EQ(host->calls.size(), 2u) << "the two answered sends fly";
}

TEST_F(GiftListViewTest, ClosingFadesOutAndLeavesTheScreen) {
    UiDriver ui(screen);
    auto panel = open(ui, 6);
    panel->setAlpha(1);
    panel->clickPageBt(panel->closeBt.get());
    ui.advance(0.3);
    EXPECT_FALSE(panel->superview());
    EXPECT_EQ(panel->alpha(), 0);
}

}  // namespace
