// The road of the ranks and the wallet end to end: the demo account signed in on the real
// signed-in home against an in-process stand-in server. The rank tab lists the day's stars
// from the world's gifts, the rank centre opens the stars ranking, the bill centre shows
// the balances and the withdrawals, and beans are exchanged. Each step writes a snapshot
// into the build folder (snapshots/wallet/walk-*.png).

#include <memory>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/ui/NavigationController.h"
#include "app/New_HomeViewController.h"
#include "shell/base/RootSwitch.h"
#include "tests/tools/standin-server/DemoSignIn.h"
#include "tests/tools/standin-server/InProcessStandin.h"
#include "tests/wallet/WalletFixture.h"
#include "tools/standin-server/Server.h"
#include "tools/standin-server/World.h"
#include "wallet/BillCenterViewController.h"
#include "wallet/New_ListViewController.h"
#include "wallet/RankContainerViewController.h"
#include "wallet/RankViewController.h"
#include "wallet/RecordListViewController.h"

namespace wallettest {
namespace {

using kit::test::UiDriver;

class WalletWalk : public WalletTest {
protected:
    void SetUp() override {
        WalletTest::SetUp();
        QvCurrentUserInfo::sharedInstance().logout();
        kit::render::install();
        std::string error;
        clock_.follow();
        server_ = standin::test::startInProcess(standin::test::inProcessOptions(temp_.path(), clock_), &error);
        ASSERT_TRUE(server_) << error;
        QvConfigService::updateValues([](QvConfigService::Values& v) { v.iosRechargeRate = 0.1; });
    }
    void TearDown() override {
        if (server_) server_->stop();
        WalletTest::TearDown();
    }
    void signInDemo() { ASSERT_EQ(standin::test::signInDemo(*server_), ""); }
    template <class T>
    static std::shared_ptr<T> top(const std::shared_ptr<kit::NavigationController>& nav) {
        return nav ? std::dynamic_pointer_cast<T>(nav->topViewController()) : nullptr;
    }

    kit::test::TempDir temp_;
    standin::test::StandinClock clock_;
    std::unique_ptr<standin::Server> server_;
};

TEST_F(WalletWalk, RankTabRankingBillCentreAndExchange) {
    signInDemo();
    auto home = std::dynamic_pointer_cast<New_HomeViewController>(RootSwitch::makeHome());
    ASSERT_TRUE(home);
    UiDriver ui(home);
    ui.runUntilIdle();

    // The rank tab: the day's stars from the gifts of the world.
    home->selectTab(1);
    ui.settle();
    auto tab = top<New_ListViewController>(home->currentVc);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(until([&] {
        ui.runUntilIdle();
        return !tab->dataArray.empty();
    }));
    ASSERT_TRUE(ui.tap(tab->titleButton));  // the week
    ASSERT_TRUE(until([&] {
        ui.runUntilIdle();
        return tab->dataArray.size() >= 5;
    }));
    snapshot(ui, "walk-1-rank-tab");

    // The rank centre with its first places, then the stars ranking.
    auto centre = std::make_shared<RankViewController>();
    centre->init();
    home->presentViewController(kit::NavigationController::make(centre), false);
    ui.settle();
    ASSERT_TRUE(until([&] { return centre->hotFirstUserId.has_value(); }));
    snapshot(ui, "walk-2-rank-centre");
    ASSERT_TRUE(ui.tapTag(1002));
    auto rankingNav = std::dynamic_pointer_cast<kit::NavigationController>(centre->presentedViewController());
    ASSERT_TRUE(rankingNav);
    auto stars = top<RankStarViewController>(rankingNav);
    ASSERT_TRUE(stars);
    auto week = std::dynamic_pointer_cast<RankStarContentViewController>(stars->container->childControllers[1]);
    ASSERT_TRUE(until([&] {
        ui.runUntilIdle();
        return !week->dataArrary.empty();
    }));
    ui.tapAt({146, 96});  // the segment "周榜"
    ui.advance(1);
    EXPECT_EQ(stars->container->currentIndex, 1);
    snapshot(ui, "walk-3-stars-week");
    ASSERT_TRUE(ui.tap(stars->container->headView()->backBt.lock()));
    ASSERT_TRUE(ui.tap(centre->headView()->backBt.lock()));
    ui.settle();

    // The bill centre: balances, the withdrawals, the exchange.
    auto bill = std::make_shared<BillCenterViewController>();
    bill->init();
    home->currentVc->pushViewController(bill, false);
    ui.settle();
    ASSERT_TRUE(until([&] {
        ui.runUntilIdle();
        return bill->isSign;
    }));
    EXPECT_EQ(bill->userGoldCount.lock()->text(), "2600");
    snapshot(ui, "walk-4-bill-centre");
    ASSERT_TRUE(ui.tapText("金豆提现记录"));
    auto records = top<ExtractMoneyViewController>(home->currentVc);
    ASSERT_TRUE(records);
    ASSERT_TRUE(until([&] {
        ui.runUntilIdle();
        return records->records.size() == 3;
    }));
    snapshot(ui, "walk-5-withdrawals");
    ASSERT_TRUE(ui.tap(records->headView()->backBt.lock()));
    ui.settle();

    ASSERT_TRUE(ui.tapText("金豆兑换"));
    ASSERT_TRUE(ui.typeInto(bill->exchangeGoldLayer->exChangeCount.lock(), "300"));
    ASSERT_TRUE(ui.tapText("确定兑换"));
    ASSERT_TRUE(until([&] {
        ui.runUntilIdle();
        return !bill->affirmExchangeLayer->account.lock()->text().empty();
    }));
    snapshot(ui, "walk-6-exchange-confirm");
    ASSERT_TRUE(ui.tapText("确认"));
    ASSERT_TRUE(until([&] {
        ui.runUntilIdle();
        return bill->userGoldCount.lock()->text() == "2300";
    }));
    EXPECT_TRUE(bill->exChangeSuccessLayer && bill->exChangeSuccessLayer->superview());
    snapshot(ui, "walk-7-exchanged");
}

}  // namespace
}  // namespace wallettest
