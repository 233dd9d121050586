// Money: a signed author of the world with coins and gold beans recharges coins three
// ways (the payment vendor's page, the chat platform's pay, in-app purchase), each
// credited by the server on the vendor's word, buys a month of VIP, looks at the bill
// centre's balances and exchanges beans, and goes through the rank lists. The world must
// then hold the new coins, the VIP, the lower bean balance and the pending withdrawal.

#include "tests/journeys/JourneyFixture.h"

namespace journeys {
namespace {

class Money : public Journey {
protected:
    std::string name() const override { return "money"; }
};

TEST_F(Money, ThreeWaysToPayVipTheBillCentreAndTheRanks) {
    const auto [phone, password] = demo();
    steps(guide() + signIn(phone, password));
    const std::string me = signedInUser();
    const int64_t coins = scalar("SELECT coins FROM users WHERE id = ?", me);
    const int64_t beans = scalar("SELECT beans FROM users WHERE id = ?", me);
    const int64_t withdrawals = scalar("SELECT COUNT(*) FROM withdrawals WHERE user_id = ?", me);
    ASSERT_GE(beans, 300);
    EXPECT_EQ(scalar("SELECT is_vip FROM users WHERE id = ?", me), 0);

    steps(R"(
open RechargeViewController
wait-for-text 60金币; settle
snapshot 01-packages.png
tap 60金币
wait-for-text 支付中心; settle
tap 支付宝支付; settle 3
tap Success; settle 3
snapshot 02-paid-by-vendor.png
tap 微信支付; settle 3
tap Success; settle 3
alert 确认; settle 2
snapshot 03-paid-by-chat-platform.png
tap "App Store 支付"; settle 3
tap Buy
settle 3
snapshot 04-paid-in-app.png
open VIPCenterViewController
wait-for-text 开通会员; settle 2
tap 开通会员
wait-for-text 1个月; settle
tap 1个月
wait-for-text 支付中心; settle
tap 支付宝支付; settle 3
tap Success; settle 3
expect-no-text 未开通
snapshot 05-vip-paid.png
back; back; back
)");
    EXPECT_EQ(scalar("SELECT coins FROM users WHERE id = ?", me), coins + 3 * 60) << "three recharges of 60 coins";
    EXPECT_EQ(scalar("SELECT is_vip FROM users WHERE id = ?", me), 1);
    EXPECT_GT(scalar("SELECT vip_expire FROM users WHERE id = ?", me), 0);

    steps(R"(
open BillCenterViewController
wait-for-text 帐单中心; wait 2; settle
expect-text )" + std::to_string(beans) + R"(
snapshot 06-bill-centre.png
tap 金豆兑换
tap-outlet exChangeCount; type 300
tap 确定兑换; wait-for-text 支付宝
tap 确认; wait-for-text 兑换成功; settle
tap 知道了; expect-text )" + std::to_string(beans - 300) + R"(
snapshot 07-exchanged.png
back; settle
back; settle
back; settle
tap-at 112 642; wait-for-text "日 榜"; wait 2; settle
snapshot 08-rank-tab.png
tap "日 榜"; wait 1; tap 富豪榜; wait 2; settle
snapshot 09-rich-week.png
open RankViewController
wait-for-text 排行榜单; wait 2; settle
tap 红人总榜; wait 2; settle
snapshot 10-stars.png
)");
    EXPECT_EQ(scalar("SELECT beans FROM users WHERE id = ?", me), beans - 300);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM withdrawals WHERE user_id = ?", me), withdrawals + 1);
    expectCleanJournal();
}

}  // namespace
}  // namespace journeys
