// The ranks computed from the world's gifts (the rank centre's rankings and the home's rank
// tab), the demo author's withdrawals and the gold-bean exchange with its checks.

#include <gtest/gtest.h>

#include "core/user/QvCurrentUserInfo.h"
#include "tests/support/TestEnv.h"
#include "tests/tools/standin-server/StandinFixture.h"

namespace standin::test {
namespace {

class RanksWallet : public StandinTest {};

// Image stickers with their full picture, then text-label marks without one; every tile
// is drawn.
TEST_F(RanksWallet, TheCoverMarksAreStickersThenTextLabelsWithTheirTiles) {
    Json reply = call("/water_mark_list");
    const Json& marks = reply["warterMarkList"];
    ASSERT_EQ(marks.size(), 9u);
    for (size_t i = 0; i < marks.size(); ++i) {
        const bool text = i >= 6;
        EXPECT_EQ(marks[i].value("editStatus", ""), text ? "1" : "0") << i;
        EXPECT_EQ(marks[i].value("img", "").empty(), text) << i;
        std::string tile = marks[i].value("littleImg", "");
        auto got = client_->Get(tile.substr(tile.find("/pictures/")));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 200) << tile;
    }
    EXPECT_EQ(client_->Get("/pictures/mark/10.png")->status, 404);
}

TEST_F(RanksWallet, TheRankTabListsStarsAndRichMenByPeriodFromTheGifts) {
    for (const char* path : {"/top_stars", "/top_tuhaos"}) {
        Json day = call(path, {{"type", "month"}, {"next_cursor", "0"}, {"count", "10"}});
        ASSERT_EQ(day.value("state", 0), 1) << day.dump();
        const Json& rows = day["ranking"];
        ASSERT_EQ(rows.size(), 10u) << path;
        int64_t last = INT64_MAX;
        for (const auto& r : rows) {
            for (const char* key : {"uid", "nickname", "profile_img", "score"}) EXPECT_TRUE(r.contains(key)) << key;
            EXPECT_TRUE(r["is_vip"].is_number());
            const int64_t score = std::stoll(r.value("score", "0"));
            EXPECT_LE(score, last);
            last = score;
        }
        // The next page starts at the row offset and follows on.
        Json next = call(path, {{"type", "month"}, {"next_cursor", "10"}, {"count", "10"}});
        ASSERT_FALSE(next["ranking"].empty());
        EXPECT_LE(std::stoll(next["ranking"][0].value("score", "0")), last);
        EXPECT_NE(next["ranking"][0].value("uid", ""), rows[0].value("uid", ""));
    }
    // The first star of all time is the user who received the most.
    Json all = call("/top_stars", {{"type", "4"}, {"count", "1"}});
    const std::string first = all["hotList"][0].value("userId", "");
    EXPECT_EQ(scalar("SELECT SUM(stars) FROM gift_records WHERE to_id = ?", first),
              scalar("SELECT MAX(s) FROM (SELECT SUM(stars) AS s FROM gift_records GROUP BY to_id)"));
}

// The VIP expiry is one instant wherever the server gives it: the profile's seconds and
// the VIP information's time text, which names its zone (the server's +08:00), read as
// the same date on a device of any zone (here UTC, where the date of +08:00 is a day
// later from 16:00 on).
TEST_F(RanksWallet, TheVipExpiryOfTheVipInformationAndOfTheProfileIsOneInstant) {
    Session me = demo();
    const int64_t expiry = 1799958480;  // 2027-01-14 20:28 UTC, 2027-01-15 04:28 in +08:00
    server_->world().db().acquire()->prepare("UPDATE users SET is_vip = 1, vip_expire = ? WHERE id = ?")
        .with(expiry, me.userId)
        .run();
    Json info = call("/vip_info", {{"uid", me.userId}}, &me);
    Json profile = call("/get_profile", {}, &me);
    EXPECT_EQ(info.value("is_vip", ""), "1");
    EXPECT_EQ(info.value("vip_expire", ""), "2027-01-15 04:28:00 +0800");
    EXPECT_EQ(profile.value("vipExpire", int64_t(0)), expiry);
    kit::test::setTimeZone("UTC");
    const std::string fromInfo = QvCurrentUserInfo::vipDateText(&info["vip_expire"]);
    const std::string fromProfile = QvCurrentUserInfo::vipDateText(&profile["vipExpire"]);
    EXPECT_EQ(fromInfo, "27-01-14");
    EXPECT_EQ(fromProfile, "27-01-14");
}

TEST_F(RanksWallet, TheDemoAuthorExchangesBeansForTheAmountTheFormShows) {
    Session me = demo();
    Json info = call("/getSignInfo", {}, &me);
    EXPECT_EQ(info.value("isSign", ""), "1");
    EXPECT_EQ(info.value("userGoldBeanNum", ""), "2600");
    EXPECT_EQ(info.value("userAccumulatedAmount", ""), "260");
    Json account = call("/getUserRechargeAccountInfo", {}, &me);
    EXPECT_EQ(account.value("accountType", ""), "0");
    EXPECT_FALSE(account.value("alipayAccount", "").empty());

    // The withdrawals so far: paid, refused, and one waiting without a processing date.
    Json records = call("/getUserJinDouWithDrawHistory", {{"count", "20"}}, &me);
    std::vector<std::pair<std::string, bool>> states;
    for (const auto& r : records["jinDouWithDrawList"])
        states.emplace_back(r.value("disposeStatus", ""), r.value("disposeDate", "").empty());
    EXPECT_EQ(states, (std::vector<std::pair<std::string, bool>>{{"0", true}, {"2", false}, {"1", false}}));

    struct Refusal {
        std::string amount;
        std::string reason;
    };
    for (const Refusal& r : std::vector<Refusal>{{"0", "请输入要兑换的金豆数"},
                                                 {"1505", "兑换金额不正确"},
                                                 {"500", "至少兑换100金豆"},
                                                 {"26010", "金豆不足"}}) {
        Json refused = call("/convertIntoRenMinBi", {{"goldBeanNum", r.amount}}, &me);
        EXPECT_NE(refused.value("state", 1), 1) << r.amount;
        EXPECT_EQ(refused.value("reason", ""), r.reason) << r.amount;
    }
    // 1500 at 10 a bean: 150 beans, 15 yuan, waiting to be processed.
    Json done = call("/convertIntoRenMinBi", {{"goldBeanNum", "1500"}}, &me);
    ASSERT_EQ(done.value("state", 0), 1) << done.dump();
    EXPECT_EQ(call("/getSignInfo", {}, &me).value("userGoldBeanNum", ""), "2450");
    Json latest = call("/getUserJinDouWithDrawHistory", {{"count", "1"}}, &me)["jinDouWithDrawList"][0];
    EXPECT_EQ(latest.value("jinDouNum", ""), "150");
    EXPECT_EQ(latest.value("rmbRevenue", ""), "15");
    EXPECT_EQ(latest.value("disposeStatus", ""), "0");
    EXPECT_EQ(latest.value("disposeDate", ""), "");

    // After the agreement ends no exchange is taken.
    ASSERT_EQ(call("/terminateAnAgreement", {}, &me).value("state", 0), 1);
    EXPECT_EQ(call("/getSignInfo", {}, &me).value("isSign", ""), "0");
    Json unsigned_ = call("/convertIntoRenMinBi", {{"goldBeanNum", "1500"}}, &me);
    EXPECT_EQ(unsigned_.value("reason", ""), "您未签约,不能兑换");
    EXPECT_EQ(call("/getSignInfo", {}, &me).value("userGoldBeanNum", ""), "2450");
}

}  // namespace
}  // namespace standin::test
