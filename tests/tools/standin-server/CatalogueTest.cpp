// Every path of the request catalogue answers a signed-in call, sent with the keys its
// request class sends, with state 1 and the reply keys the screens read.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "UtilHelper/Other/QvUtil.h"
#include "tests/tools/standin-server/StandinFixture.h"
#include "tools/standin-server/Crypto.h"
#include "tools/standin-server/World.h"

namespace standin::test {
namespace {

// One session runs the whole table against one server, so the rows see the effects of the rows
// before them. The ids they need are looked up first, from the ranking and from the account's own
// list, rather than written into the table.
TEST_F(StandinTest, EveryCatalogueRequestAnswersWithTheKeysTheScreensRead) {
    Session me = demo();
    const std::string& uid = me.userId;
    Json latest = call("/rank", {{"type", "latest"}, {"count", "20"}}, &me);
    // A video of someone else, and one of the demo account's own.
    std::string vid, author, ownVideo;
    // Only the first match is kept: once vid is set, the emptiness check skips the later entries,
    // so vid and author come from the same entry. A missing user_id reads as an empty string and
    // therefore counts as someone else's.
    for (const auto& v : latest["video_list"]) {
        if (v.value("user_id", "") != uid && vid.empty()) {
            vid = v.value("video_id", "");
            author = v.value("user_id", "");
        }
    }
    // This list carries the video's id as blog_id, while the ranking above carries it as video_id.
    // The requests below take either one under blog_id.
    ownVideo = call("/user/compresseduservideos", {{"sort", "time"}, {"user_id", uid}}, &me)["user_video_list"][0].value(
        "blog_id", "");
    // An empty id would make many rows fail for a reason unrelated to their path, so the test
    // stops here instead of running the table.
    ASSERT_FALSE(vid.empty());
    ASSERT_FALSE(ownVideo.empty());

    // The keys are checked for presence only, not for their values. A row with an empty key list
    // just has to answer with state 1, and a row that leaves out post passes false to call().
    struct Case {
        const char* path;
        Params params;
        std::vector<const char*> keys;
        bool post = false;
    };
    // The order of the rows matters. The like is added before the list of likes is read and then
    // cancelled; the author is blocked, listed and unblocked before a private message goes to that
    // same author; messages are read before all are deleted. The row that deletes ownVideo stands
    // last because the share row still names it. A new row that removes or blocks something
    // belongs after the rows that use it.
    const std::vector<Case> cases = {
        {"/config", {}, {"http_server", "switch"}},
        {"/version_control", {{"channel", "linux"}}, {}},
        {"/top_video", {{"type", "top_day"}, {"count", "20"}, {"relative", "after"}}, {"video_list", "next_cursor"}},
        {"/top_video", {{"type", "top_day"}, {"rand_cursor", "40"}, {"count", "20"}}, {"video_list"}},
        {"/rank", {{"type", "latest"}, {"count", "20"}}, {"video_list", "next_cursor"}},
        {"/my_follow_user_video_list", {{"relative", "after"}, {"count", "20"}}, {"video_list"}},
        {"/same_city_videos", {{"relative", "after"}, {"count", "20"}}, {"nearByVideoList", "next_cursor"}},
        {"/get_advertisement", {{"type", "1"}}, {"adlist"}},
        {"/get_advertisement", {{"type", "2"}}, {"adlist"}},
        {"/search_video", {{"keyword", "的"}, {"count", "20"}}, {"video_list"}},
        {"/user_video_list", {{"blog_id", vid}}, {"video_list"}},
        {"/blog_comment_list", {{"blog_id", vid}, {"count", "20"}, {"relative", "after"}}, {"comment_list"}},
        {"/blog_comment", {{"blog_id", vid}, {"content", "好看"}, {"type", "add"}, {"user_id", uid}}, {"comment_id"}},
        {"/like_video", {{"type", "add"}, {"blog_id", vid}, {"user_id", uid}, {"tid", author}}, {"like_state"}},
        {"/user/likes", {{"count", "20"}}, {"videos"}},
        {"/cancel_like_video", {{"blog_id", vid}, {"tid", author}}, {}},
        {"/report", {{"type", "video"}, {"reported", vid}, {"content", "其他内容"}}, {}},
        {"/play_video", {{"blog_id", vid}, {"user_id", uid}}, {}},
        {"/review/more", {{"uid", uid}, {"page", "0"}, {"os", "ios"}}, {"videos", "page"}},
        {"/get_profile", {}, {"nickname", "quvela_userid", "coins", "vipExpire"}},
        {"/get_profile", {{"quvela_userid", author}, {"count", "0"}, {"day_count", "0"}, {"compressd", "1"}},
         {"nickname", "hotNum", "send", "fans_num", "level", "relation", "video_num", "last_active_time"}},
        {"/update_profile", {{"self_intro", "今天也要开心"}}, {}},
        {"/city_list", {}, {"cityList"}},
        {"/user_thirdpart_status", {{"quvela_userid", uid}}, {"socialList", "nickname"}},
        {"/follow_user", {{"type", "add"}, {"to_user_id", author}, {"from_user_id", uid}}, {"follow_state"}},
        {"/follow_users", {{"to_user_ids", author + ","}}, {}},
        {"/user_fans_list", {{"uid", uid}, {"count", "20"}}, {"user_list"}},
        {"/user_follow_list", {{"uid", uid}, {"count", "20"}}, {"user_list"}},
        {"/top_user", {{"type", "top"}, {"count", "20"}, {"isRandom", "0"}}, {"user_list", "next_cursor"}},
        {"/recomment_hot_user", {{"count", "8"}}, {"user_list"}},
        {"/recomment_hot_user", {{"relative", "after"}, {"type", "top"}, {"count", "15"}}, {"user_list", "next_cursor"}},
        {"/search_user", {{"keyword", "星河"}, {"count", "4"}}, {"user_list"}},
        {"/blacklist/black", {{"quvela_userid", uid}, {"action", "1"}, {"target_userid", author}}, {}},
        {"/blacklist/list", {{"count", "20"}, {"quvela_userid", uid}}, {"user_list"}},
        {"/blacklist/black", {{"quvela_userid", uid}, {"action", "0"}, {"target_userid", author}}, {}},
        {"/pm/contact", {{"quvela_userid", uid}, {"count", "200"}, {"relative", "after"}}, {"user_list"}},
        {"/pm/send", {{"from_userid", uid}, {"to_userid", author}, {"pm_content", "嗨"}, {"pm_type", "0"}}, {"pm_id"}},
        {"/pm/new", {{"quvela_userid", uid}, {"count", "100"}}, {"pm_list"}},
        {"/user_info", {{"user_id", author}}, {"nickname", "avatar", "is_vip"}},
        {"/my_messages", {{"relative", "after"}, {"count", "20"}}, {"messages_list"}},
        {"/delete_messages", {{"messageid", "all"}}, {}},
        {"/badges", {}, {"badge_list"}},
        {"/gift_list", {{"platform", "ios"}, {"version", "1"}}, {"gift_list"}},
        {"/top_defender", {{"uid", author}, {"vid", vid}}, {"defender_list"}},
        {"/top_defender", {{"uid", uid}}, {"defender_list"}},
        {"/top_stars", {{"count", "20"}, {"type", "4"}}, {"hotList"}},
        {"/getBillionaireRank", {{"count", "20"}, {"type", "3"}}, {"billionaireList"}},
        {"/getGiftRank", {{"count", "20"}, {"type", "2"}}, {"giftList"}},
        {"/getVideoRank", {{"count", "20"}, {"type", "4"}}, {"videoList"}},
        {"/getFirstDetail", {}, {"videoFirstId", "hotFirstUserImg", "giftFirstVideoImg", "billionaireFirstUserId"}},
        {"/price_list", {{"platform", "ios"}}, {"star_price", "vip_price"}},
        {"/vip_info", {{"uid", uid}}, {"s_account", "is_vip", "vip_expire"}},
        {"/getUserReChargeCoinsHistory", {{"count", "20"}}, {"rechargeCoinsList"}},
        {"/getUserReChargeVipHistory", {{"count", "20"}}, {"rechargeVipList"}},
        {"/getUserReceivedGiftHistory", {{"count", "20"}}, {"receivedGiftList"}},
        {"/getUserJinDouWithDrawHistory", {{"count", "20"}}, {"jinDouWithDrawList"}},
        {"/getUserRechargeAccountInfo", {}, {"username", "accountType"}},
        {"/getSignInfo", {}, {"userAccumulatedAmount", "userGoldBeanNum", "isSign"}},
        {"/getCurrentSignCondition", {}, {"isPhoneBind", "focusNum", "fansNum", "uploadVideoNum"}},
        {"/terminateAnAgreement", {}, {}},
        {"/water_mark_list", {}, {"warterMarkList"}, true},
        {"/user/compresseduservideos", {{"sort", "hot"}, {"user_id", author}, {"count", "20"}}, {"user_video_list"}},
        {"/get_userAuthorityState", {{"authorityType", "upload"}}, {"authorityState"}},
        {"/audio_complete", {{"file_uuid", "A1"}}, {}},
        {"/shareThird_Success", {{"blog_id", ownVideo}, {"platform", "wechat"}, {"device", "ios"}, {"uid", uid}}, {}},
        {"/zfb_genSign",
         {{"uid", uid}, {"pid", "coin_6"}, {"out_trade_no", "T0000000000001"}, {"subject", "Quvela:60金币"},
          {"body", "coin_6"}, {"total_fee", "6.00"}, {"service", "mobile.securitypay.pay"}},
         {"alipay_sign"}, true},
        {"/wx_gettoken", {{"appid", server_->settings().wechatAppId}}, {"access_token"}, true},
        {"/wx_genPackage",
         {{"uid", uid}, {"product", "vip_1"}, {"attach", "vip_1"}, {"out_trade_no", "W0000000000001"},
          {"total_fee", "3000"}, {"body", "Quvela1个月会员"}},
         {"weixin_package"}, true},
        {"/wx_genSign", {{"noncestr", "n"}, {"package", "p"}, {"timestamp", "1"}, {"appid", server_->settings().wechatAppId}},
         {"weixin_sign"}, true},
        {"/delete_blog", {{"blog_id", ownVideo}}, {}},
    };
    // The checks are EXPECT, not ASSERT, so one failing path does not hide the rest, and each
    // message names its path because all rows share these lines. A reply without a state reads as
    // 0 and fails. The dump is cut to 300 characters to keep long lists out of the log.
    for (const auto& c : cases) {
        Json reply = call(c.path, c.params, &me, c.post);
        EXPECT_EQ(reply.value("state", 0), 1) << c.path << ": " << reply.dump().substr(0, 300);
        for (const char* key : c.keys) EXPECT_TRUE(reply.contains(key)) << c.path << " lacks " << key;
    }
}

// Covers both halves of a purchase: orders refused when they are created, and a store receipt
// spent through /charge. Where a refusal is expected, the fallback for a missing state is 1, so a
// reply that has no state at all cannot pass as a refusal.
TEST_F(StandinTest, PaymentsMatchTheProductAndAReceiptCountsOnce) {
    Session me = registerUser("13900008888");
    // An order whose amount is not the product's price is refused.
    EXPECT_EQ(call("/zfb_genSign", {{"pid", "coin_6"}, {"out_trade_no", "T1"}, {"total_fee", "0.01"}}, &me, true)
                  .value("state", 1),
              0);
    // The two order calls write amounts differently: /zfb_genSign takes a decimal such as 6.00 for
    // coin_6, /wx_genPackage a whole number such as 3000 for coin_30. The 100 sent here is
    // therefore a wrong price for coin_30, not a rounding difference.
    EXPECT_EQ(call("/wx_genPackage", {{"product", "coin_30"}, {"out_trade_no", "W1"}, {"total_fee", "100"}}, &me, true)
                  .value("state", 1),
              0);
    // A purchase receipt of the store's server credits its product once.
    Json issued = askVendor("/vendor/store/receipt", {{"product_id", "coin_30"}, {"quantity", "1"}}, &me);
    ASSERT_EQ(issued.value("state", 0), 1) << issued.dump();
    // The transaction id and the receipt are passed on exactly as the store issued them. The
    // request spells its key transcationid, while the store's reply says transaction_id.
    Params charge = {{"charge_type", "apple"},
                     {"product", "coin_30"},
                     {"transcationid", issued.value("transaction_id", "")},
                     {"receipt", issued.value("receipt", "")}};
    Json paid = call("/charge", charge, &me);
    ASSERT_EQ(paid.value("state", 0), 1) << paid.dump();
    // The reply carries the balance as a string, hence to_string. One coin_30 adds 300 coins to
    // what a new account starts with.
    EXPECT_EQ(paid.value("coins", ""), std::to_string(kStartingCoins + 300));
    EXPECT_EQ(call("/charge", charge, &me).value("state", 1), 0);  // the same transaction again
    charge["product"] = "coin_588";                                 // a receipt for another product
    EXPECT_EQ(call("/charge", charge, &me).value("state", 1), 0);
    // Reads the balance from the table rather than from a reply, which shows that neither of the
    // two refused charges changed what is stored.
    EXPECT_EQ(scalar("SELECT coins FROM users WHERE id = ?", me.userId), kStartingCoins + 300);
}

// Two accounts are needed because a receipt belongs to the user it was issued to. The refused
// requests come first, then one genuine receipt is tried by the wrong user, by its buyer, and by
// its buyer again.
TEST_F(StandinTest, TheStoreIssuesReceiptsOnlyToASignedInBuyerAndEachCreditsItsBuyerOnce) {
    Session buyer = registerUser("13900008866");
    Session other = registerUser("13900008855");
    // Nobody signed in, a session of nobody, a product the price list does not have.
    EXPECT_EQ(askVendor("/vendor/store/receipt", {{"product_id", "coin_588"}}).value("state", 1), kStateLoginExpired);
    // The user id is real and only the token is wrong, so this shows that knowing an id is not
    // enough to obtain a receipt in that user's name.
    Session forged{buyer.userId, "not-a-token"};
    EXPECT_EQ(askVendor("/vendor/store/receipt", {{"product_id", "coin_588"}}, &forged).value("state", 1),
              kStateLoginExpired);
    // The session is valid here, so the answer is a plain 0 and not kStateLoginExpired: the
    // product is what gets refused.
    EXPECT_EQ(askVendor("/vendor/store/receipt", {{"product_id", "coin_99999"}}, &buyer).value("state", 1), 0);
    // Counted before the first accepted request, so zero rows means that none of the three
    // refusals left a receipt behind.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM store_receipts"), 0);

    Json issued = askVendor("/vendor/store/receipt", {{"product_id", "coin_588"}}, &buyer);
    ASSERT_EQ(issued.value("state", 0), 1) << issued.dump();
    // The receipt is JSON text inside the JSON reply and has to be parsed separately. Its buyer
    // field is what ties it to one user. If the receipt were missing, the fallback {} would still
    // parse, and the comparison would fail instead of the parser throwing.
    EXPECT_EQ(Json::parse(issued.value("receipt", "{}")).value("buyer", ""), buyer.userId);
    const Params charge = {{"charge_type", "apple"},
                           {"product", "coin_588"},
                           {"transcationid", issued.value("transaction_id", "")},
                           {"receipt", issued.value("receipt", "")}};
    // Another user cannot spend the buyer's receipt; the buyer can, once.
    EXPECT_EQ(call("/charge", charge, &other).value("reason", ""), "购买凭证无效");
    // The other user's attempt has to come before this one. While the transaction is unspent, the
    // refusal can only be about the receipt itself; after this charge a repeat is answered with a
    // different reason, that the transaction was already handled.
    EXPECT_EQ(call("/charge", charge, &buyer).value("state", 0), 1);
    EXPECT_EQ(call("/charge", charge, &buyer).value("reason", ""), "该交易已处理");
    EXPECT_EQ(scalar("SELECT coins FROM users WHERE id = ?", other.userId), kStartingCoins);
    // One coin_588 adds 5880 coins. The second charge by the buyer would have shown up here as
    // another 5880.
    EXPECT_EQ(scalar("SELECT coins FROM users WHERE id = ?", buyer.userId), kStartingCoins + 5880);
}

// Takes one genuine receipt and spoils it in a different way per case, plus one case written from
// nothing. Every case must be refused with the reason for an invalid receipt.
TEST_F(StandinTest, AForgedReceiptCreditsNothing) {
    Session me = registerUser("13900008877");
    // This receipt is never spent in its genuine form, so no refusal below can be explained by a
    // transaction that was already used.
    const Json genuine = Json::parse(
        askVendor("/vendor/store/receipt", {{"product_id", "coin_588"}, {"quantity", "1"}}, &me).value("receipt", "{}"));
    ASSERT_TRUE(genuine.contains("signature"));
    // Works on a copy, so each case differs from the genuine receipt in one field and the changes
    // do not add up from case to case. The signature stays the old one unless it is the field
    // being changed.
    auto changed = [&](const char* key, const Json& value) {
        Json r = genuine;
        r[key] = value;
        return r;
    };
    // The trailing underscore is there because unsigned is a keyword.
    Json unsigned_ = genuine;
    unsigned_.erase("signature");
    const std::string tid = genuine.value("transaction_id", "");
    // The transaction goes into the request next to the receipt. In each case it equals the id
    // inside that receipt, so a mismatch between the two is not what causes the refusal.
    struct Case {
        const char* what;
        Json receipt;
        std::string transaction;
    };
    // The case signed with another key builds its text from the genuine receipt's own transaction,
    // buyer, product, quantity and purchase date, joined by newlines, and signs it with the key
    // "guess". The last two cases do the reverse: they keep the genuine signature and change a
    // field, for example quantity from 1 to 9.
    const Case cases[] = {
        {"written by the caller, as the old store stand-in made them",
         {{"receipt-type", "stand-in"}, {"transaction_id", "1000000000000001"}, {"product_id", "coin_588"},
          {"quantity", 1}, {"purchase_date", 1700000000}},
         "1000000000000001"},
        {"without its signature", unsigned_, tid},
        {"signed with another key",
         changed("signature", hmacSha256Hex("guess", "stand-in\n" + tid + "\n" + me.userId + "\ncoin_588\n1\n" +
                                                         std::to_string(genuine.value("purchase_date", 0)))),
         tid},
        {"its buyer taken away", [&] {
             // The helper above can only set a field. Removing one needs its own copy, made and
             // returned by a lambda that is called on the spot.
             Json r = genuine;
             r.erase("buyer");
             return r;
         }(), tid},
        {"its transaction changed", changed("transaction_id", "2000000000000001"), "2000000000000001"},
        {"its quantity changed", changed("quantity", 9), tid},
    };
    // The reason is compared as well as the state, since a state of 0 alone could also come from a
    // refusal that has nothing to do with the receipt.
    for (const auto& c : cases) {
        Json reply = call("/charge",
                          {{"charge_type", "apple"}, {"product", "coin_588"}, {"transcationid", c.transaction},
                           {"receipt", c.receipt.dump()}},
                          &me, true);
        EXPECT_EQ(reply.value("state", 1), 0) << c.what;
        EXPECT_EQ(reply.value("reason", ""), "购买凭证无效") << c.what;
    }
    // One look after the loop is enough: a credit from any of the cases would have raised the
    // balance above the starting coins.
    EXPECT_EQ(scalar("SELECT coins FROM users WHERE id = ?", me.userId), kStartingCoins);
}

// Pays through two vendors with one account, so the balance adds up across both halves: 60 coins
// from the first, then 300 from the second. A check moved between the halves needs its expected
// sum adjusted.
TEST_F(StandinTest, TheVendorsServersPayOnlyWhatThePaymentServerSigned) {
    Session me = registerUser("13900001239");
    // The payment vendor: the order text as the pay screen writes it, with the payment
    // server's signature of it.
    Params order = {{"pid", "coin_6"}, {"out_trade_no", "T9"}, {"subject", "Quvela:60金币"}, {"body", "coin_6"},
                    {"total_fee", "6.00"}, {"service", "mobile.securitypay.pay"}};
    Json signature = call("/zfb_genSign", order, &me, true);
    ASSERT_EQ(signature.value("state", 0), 1) << signature.dump();
    // A raw string, because every value stands in double quotes. The fields repeat those of the
    // order above except pid, which is not part of the text.
    const std::string text =
        R"(out_trade_no="T9"&subject="Quvela:60金币"&body="coin_6"&total_fee="6.00"&service="mobile.securitypay.pay")";
    // Every text passed in gets the same signature, the one issued for the order above. That lets
    // the next check present a genuine signature beside a text it was not made for. The signature
    // is URL-encoded before it is placed between the quotes.
    auto pay = [&](const std::string& orderText) {
        return askVendor("/vendor/alipay/pay",
                         {{"order", orderText + "&sign=\"" + QvUtil::urlEncode(signature.value("alipay_sign", "")) +
                                        "\"&sign_type=\"RSA\""}});
    };
    // The amount is lowered from 6.00 to 0.01 and the service field is left out, so the text no
    // longer matches the signature and is answered with kStateBadSignature. The check after it
    // sends the right text with no signature and gets a plain 0.
    EXPECT_EQ(pay(R"(out_trade_no="T9"&subject="Quvela:60金币"&body="coin_6"&total_fee="0.01")").value("state", 1),
              kStateBadSignature);
    EXPECT_EQ(askVendor("/vendor/alipay/pay", {{"order", text}}).value("state", 1), 0) << "no signature";
    // Both refusals come before the genuine payment, so an unchanged balance here shows that
    // neither of them paid the order.
    EXPECT_EQ(scalar("SELECT coins FROM users WHERE id = ?", me.userId), kStartingCoins);
    EXPECT_EQ(pay(text).value("state", 0), 1);
    // Paying again is answered as a success and not as an error, so only the balance on the next
    // line can show that coin_6 was credited once, as 60 coins.
    EXPECT_EQ(pay(text).value("state", 0), 1);  // paid once
    EXPECT_EQ(scalar("SELECT coins FROM users WHERE id = ?", me.userId), kStartingCoins + 60);

    // The chat platform: a prepay id that its prepay endpoint issued.
    ASSERT_EQ(call("/wx_genPackage", {{"product", "coin_30"}, {"out_trade_no", "W9"}, {"total_fee", "3000"}}, &me, true)
                  .value("state", 0),
              1);
    const std::string appid = server_->settings().wechatAppId;
    const std::string token = call("/wx_gettoken", {{"appid", appid}}, &me).value("access_token", "");
    // Sent without a session: the access token in the query stands in its place. The out_trade_no
    // inside package links the new prepay id to order W9, which the signed-in user created above.
    const std::string prepay = call("/pay/genprepay?access_token=" + token,
                                    {{"appid", appid}, {"package", "out_trade_no=W9&total_fee=3000"}, {"app_signature", "s"}},
                                    nullptr, true)
                                   .value("prepayid", "");
    ASSERT_FALSE(prepay.empty());
    EXPECT_EQ(askVendor("/vendor/wechat/pay", {{"appid", appid}, {"prepayid", "wx-made-up"}}).value("state", 1),
              kStateNotFound);
    // The prepay id is genuine but the appid is not the one it was issued for. The answer differs
    // from that for an unknown id, which is kStateNotFound.
    EXPECT_EQ(askVendor("/vendor/wechat/pay", {{"appid", "wx-other"}, {"prepayid", prepay}}).value("state", 1), 0);
    EXPECT_EQ(askVendor("/vendor/wechat/pay", {{"appid", appid}, {"prepayid", prepay}}).value("state", 0), 1);
    EXPECT_EQ(scalar("SELECT coins FROM users WHERE id = ?", me.userId), kStartingCoins + 60 + 300);
}

// A notification arrives from the vendor's side, so it carries no session and is trusted by its
// signature alone. The account to credit follows from the order number T42, which was created by a
// signed-in user beforehand.
TEST_F(StandinTest, AVendorsSignedNotificationPaysAnOrderOnce) {
    const std::string key = server_->settings().paymentNotifyKey;
    Session me = registerUser("13900001234");
    ASSERT_EQ(call("/zfb_genSign", {{"pid", "coin_98"}, {"out_trade_no", "T42"}, {"total_fee", "98.00"}}, &me, true)
                  .value("state", 0),
              1);
    // The parameter key hides the test's own key on purpose, so the same helper can sign with a
    // wrong one. The signed text joins the two fields as name=value pairs with an ampersand,
    // out_trade_no first, and leaves out sign itself.
    auto notify = [&](const std::string& key) {
        std::string sign = hmacSha256Hex(key, "out_trade_no=T42&trade_status=TRADE_SUCCESS");
        return call("/zfb_Callback", {{"out_trade_no", "T42"}, {"trade_status", "TRADE_SUCCESS"}, {"sign", sign}},
                    nullptr, true);
    };
    // The wrongly signed notification goes first, while the order is still unpaid; sent after the
    // genuine one, an unchanged balance would prove nothing.
    EXPECT_EQ(notify("guess").value("state", 1), kStateBadSignature);
    EXPECT_EQ(scalar("SELECT coins FROM users WHERE id = ?", me.userId), kStartingCoins);  // still unpaid
    EXPECT_EQ(notify(key).value("state", 0), 1);
    EXPECT_EQ(notify(key).value("state", 0), 1);  // told twice, paid once
    EXPECT_EQ(scalar("SELECT coins FROM users WHERE id = ?", me.userId), kStartingCoins + 980);
    // coin_98 credits 980 coins once, and the single row shows that the repeated notification was
    // not recorded as a second recharge either.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM recharges WHERE user_id = ?", me.userId), 1);
}

// Here the notification does not carry the order number. The server has to get from the prepay id
// back to order W7, so the steps must run in sequence: create the order, fetch a token, obtain the
// prepay id, then notify.
TEST_F(StandinTest, TheChatPlatformsNotificationNamesItsPrepayIdAndPaysItsOrderOnce) {
    const std::string key = server_->settings().paymentNotifyKey;
    Session me = registerUser("13900001235");
    ASSERT_EQ(call("/wx_genPackage", {{"product", "coin_30"}, {"out_trade_no", "W7"}, {"total_fee", "3000"}}, &me, true)
                  .value("state", 0),
              1);
    const std::string token = call("/wx_gettoken", {{"appid", server_->settings().wechatAppId}}, &me).value(
        "access_token", "");
    ASSERT_FALSE(token.empty());
    // package is itself a query-style text inside one parameter. Its out_trade_no and total_fee
    // repeat those of the order created above.
    Json prepay = call("/pay/genprepay?access_token=" + token,
                       {{"appid", server_->settings().wechatAppId},
                        {"package", "bank_type=WX&out_trade_no=W7&total_fee=3000"},
                        {"app_signature", "s"}},
                       nullptr, true);
    const std::string prepayId = prepay.value("prepayid", "");
    ASSERT_FALSE(prepayId.empty()) << prepay.dump();
    // Takes the id as well as the key, so that a wrong key and an unknown id can be tried
    // separately. This platform's signed text starts with prepay_id, and its status is SUCCESS
    // where the other vendor's is TRADE_SUCCESS.
    auto notify = [&](const std::string& key, const std::string& id) {
        std::string sign = hmacSha256Hex(key, "prepay_id=" + id + "&trade_status=SUCCESS");
        return call("/wx_Callback", {{"prepay_id", id}, {"trade_status", "SUCCESS"}, {"sign", sign}}, nullptr, true);
    };
    EXPECT_EQ(notify("guess", prepayId).value("state", 1), kStateBadSignature);
    EXPECT_EQ(notify(key, "wx-unknown").value("state", 0), 1);  // signed, but no such prepay id: nothing paid
    EXPECT_EQ(scalar("SELECT coins FROM users WHERE id = ?", me.userId), kStartingCoins);
    EXPECT_EQ(notify(key, prepayId).value("state", 0), 1);
    EXPECT_EQ(notify(key, prepayId).value("state", 0), 1);
    // Two accepted notifications for the same prepay id add one coin_30, that is 300 coins.
    EXPECT_EQ(scalar("SELECT coins FROM users WHERE id = ?", me.userId), kStartingCoins + 300);
}

// Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock also writes a
// terminating zero, hence the extra 1. For 5 bytes the buffer is (5 + 2) / 3 * 4 + 1 = 9; the call
// returns 8, and the resize drops the zero. Empty input gives an empty string. The output has no
// line breaks, and the length must fit an int.
std::string base64Encode(const std::string& bytes) {
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

// Sends a genuine receipt in wrapped Base64 instead of raw JSON, and then a text that is neither,
// which must be refused.
TEST_F(StandinTest, AReceiptSentAsBase64LinesIsCheckedLikeTheRawOne) {
    Session me = registerUser("13900001236");
    Json issued = askVendor("/vendor/store/receipt", {{"product_id", "coin_6"}}, &me);
    std::string encoded = base64Encode(issued.value("receipt", ""));
    // Breaks the text into lines of 64 characters. The step is 66 because each break adds 2
    // characters, and the size is read again on each pass because the text grows. With 150
    // characters, breaks go in at 64 and 130, giving lines of 64, 64 and 22. A text of exactly 64
    // or 128 characters gets no break at its end.
    for (size_t at = 64; at < encoded.size(); at += 66) encoded.insert(at, "\r\n");
    Json paid = call("/charge",
                     {{"charge_type", "apple"}, {"product", "coin_6"}, {"transcationid", issued.value("transaction_id", "")},
                      {"receipt", encoded}},
                     &me, true);
    ASSERT_EQ(paid.value("state", 0), 1) << paid.dump();
    EXPECT_EQ(paid.value("coins", ""), std::to_string(kStartingCoins + 60));
    // Not Base64, not a receipt.
    EXPECT_EQ(call("/charge",
                   {{"charge_type", "apple"}, {"product", "coin_6"}, {"transcationid", "1000000000000010"},
                    {"receipt", "not base64 at all"}},
                   &me, true)
                  .value("state", 1),
              0);
}

}  // namespace
}  // namespace standin::test
