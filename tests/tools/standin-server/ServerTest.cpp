// The stand-in server through its HTTP interface: signatures, sessions, the caller named
// in parameters, paging, gifts and balances, accounts, messages and static files.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "tests/tools/standin-server/StandinFixture.h"
#include "tools/standin-server/Pictures.h"
#include "tools/standin-server/World.h"

namespace standin::test {
namespace {

// ---- the request signature -------------------------------------------------------------

TEST_F(StandinTest, SignedCallsAreAcceptedAndSpoiledOnesRefused) {
    Session me = demo();
    struct Case {
        const char* what;
        std::function<void(Prepared&)> spoil;
        int state;
    };
    // Each entry makes one change to a request that was signed correctly, so a refusal can be put
    // down to that change. The first entry changes nothing: without it, a server that refused all
    // calls would pass the rest of the table.
    const Case cases[] = {
        {"as signed", [](Prepared&) {}, 1},
        {"no sign", [](Prepared& p) { p.headers.erase("sign"); }, kStateBadSignature},
        {"no time", [](Prepared& p) { p.headers.erase("time"); }, kStateBadSignature},
        {"sign of another call",
         [](Prepared& p) {
             // The headers can hold several values under one name, so emplace alone would add a
             // second sign beside the real one. Erasing first makes the false sign the only one
             // sent.
             p.headers.erase("sign");
             p.headers.emplace("sign", std::string(32, 'a'));
         },
         kStateBadSignature},
        {"a parameter changed after signing", [](Prepared& p) { p.params["count"] = "99"; }, kStateBadSignature},
        {"a parameter added after signing", [](Prepared& p) { p.params["extra"] = "1"; }, kStateBadSignature},
        {"a common header changed after signing",
         [](Prepared& p) {
             p.headers.erase("Phone-Type");
             p.headers.emplace("Phone-Type", "ios_other_12");
         },
         kStateBadSignature},
        {"the time changed after signing",
         [](Prepared& p) {
             // Only the header moves to the new time. The sign was made over the old one, so the
             // two no longer belong together.
             p.headers.erase("time");
             p.headers.emplace("time", "1700000001");
         },
         kStateBadSignature},
    };
    for (const auto& c : cases) {
        // The request is prepared anew for each case because spoil alters it in place. With one
        // shared request the changes would pile up: the sign erased by the second case would still
        // be missing in the third.
        Prepared p = prepare({{"type", "top_day"}, {"count", "20"}, {"relative", "after"}}, &me);
        c.spoil(p);
        Json reply = send("/top_video", p);
        // A reply without a state reads as -1, which is not 1, so it cannot pass for an accepted
        // call.
        EXPECT_EQ(reply.value("state", -1), c.state) << c.what << ": " << reply.dump();
        if (c.state != 1) {
            EXPECT_FALSE(reply.value("reason", "").empty()) << c.what;
        }
    }
}

// Plain character order would put item10 before item2, because '1' comes before '2'. The two keys
// are here so that a signer and a checker that sort differently disagree.
TEST_F(StandinTest, SignatureCoversEscapedTextAndNumericKeyOrder) {
    // Chinese text, blanks and reserved characters, keys that sort numerically
    // (item2 before item10), and the referer the application adds: all as the
    // application signs them, by GET and by POST.
    Params params = {{"keyword", "夕阳 & 海边!*'()"}, {"item2", "b"}, {"item10", "a"}, {"quvela_refer", "hot_square"}};
    // GET carries the parameters in the address and POST in the body, so they are escaped and read
    // back along different ways. The same set goes through both.
    for (bool post : {false, true}) {
        Json reply = call("/search_video", params, nullptr, post);
        EXPECT_EQ(reply.value("state", -1), 1) << (post ? "POST " : "GET ") << reply.dump();
    }
}

// ---- sessions and the caller ---------------------------------------------------------

TEST_F(StandinTest, CallsThatNeedAUserAnswer5005WithoutAValidSession) {
    Session me = demo();
    // The two false sessions fail in opposite ways: forged has a real user with an invented token,
    // otherUser a real token under another id. The server therefore has to check the token
    // together with the user it was given to, not one of them alone.
    Session forged{me.userId, std::string(64, 'f')};
    Session otherUser{"5a0000000000000000000001", me.token};  // the token names someone else
    EXPECT_EQ(call("/user/likes").value("state", 0), kStateLoginExpired);
    EXPECT_EQ(call("/user/likes", {}, &forged).value("state", 0), kStateLoginExpired);
    EXPECT_EQ(call("/user/likes", {}, &otherUser).value("state", 0), kStateLoginExpired);
    // The genuine session works here, before the clock moves and after its token was tried under a
    // false id. The refusal further down can then only come from the time that has passed.
    EXPECT_EQ(call("/user/likes", {}, &me).value("state", 0), 1);

    // Thirty days later the session has expired.
    advance(31 * 86400);
    // The clock was moved by 31 * 86400 = 2678400 seconds, a full day beyond the thirty, so the
    // check does not depend on what happens exactly at the limit.
    Json expired = call("/user/likes", {}, &me);
    EXPECT_EQ(expired.value("state", 0), kStateLoginExpired);
    EXPECT_EQ(expired.value("reason", ""), "登录已过期,请重新登录");
    // A call that needs no user still answers: a stale token is not a reason to refuse.
    EXPECT_EQ(call("/top_video", {{"type", "top_day"}}, &me).value("state", 0), 1);
}

TEST_F(StandinTest, ParametersNamingTheCallerMustBeTheSessionsUser) {
    Session me = demo();
    Session other = registerUser("13900001111");
    auto video = call("/rank", {{"type", "latest"}, {"count", "1"}})["video_list"][0];
    std::string blog = video.value("blog_id", "");
    std::string author = video.value("user_id", "");

    // Liking in one's own name is accepted; in another user's name it is refused.
    EXPECT_EQ(call("/like_video", {{"type", "add"}, {"blog_id", blog}, {"user_id", me.userId}, {"tid", author}}, &me)
                  .value("state", 0),
              1);
    // This call differs from the accepted like only in user_id. The session, the video and its
    // author are the same, so the refusal must come from the user named.
    Json refused =
        call("/like_video", {{"type", "add"}, {"blog_id", blog}, {"user_id", other.userId}, {"tid", author}}, &me);
    EXPECT_EQ(refused.value("state", 0), kStateForbidden);
    EXPECT_FALSE(refused.value("reason", "").empty());
    // The state alone would not show whether the like had been stored before the refusal, so the
    // table is asked too. The other user is newly registered and has no likes of their own to
    // disturb the count.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM likes WHERE user_id = ?", other.userId), 0);

    // Following another user names that user as the target: allowed.
    Json follow = call("/follow_user", {{"type", "add"}, {"from_user_id", me.userId}, {"to_user_id", other.userId}}, &me);
    EXPECT_EQ(follow.value("state", 0), 1) << follow.dump();
    EXPECT_EQ(follow.value("follow_state", ""), "1");
    // Making someone else follow is not.
    EXPECT_EQ(call("/follow_user", {{"type", "add"}, {"from_user_id", other.userId}, {"to_user_id", me.userId}}, &me)
                  .value("state", 0),
              kStateForbidden);
    // As with the likes, the refused call must leave no row behind. The accepted follow above has
    // the other user as its target, not as from_id, so it does not count here.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM follows WHERE from_id = ?", other.userId), 0);
}

// ---- paging -------------------------------------------------------------------------------

TEST_F(StandinTest, ListsPageUntilNoCursorComesBack) {
    struct Case {
        const char* path;
        Params params;
        const char* listKey;
        // The parameter in which the next request sends the cursor back. It differs by path
        // (next_cursor for the stars, cursor for the others), while the replies give it as
        // next_cursor throughout.
        const char* cursorKey;
        int64_t expected;  // rows in the world, -1: at least one
    };
    // The expected numbers are counted in the database when the test runs, so they follow the
    // generated world. The daily list holds only the plaza's videos, the latest list also those
    // outside it; both leave out videos in review and deleted ones.
    const int64_t hot = scalar("SELECT COUNT(*) FROM videos WHERE plaza = 1 AND in_review = 0 AND deleted = 0");
    const Case cases[] = {
        {"/top_video", {{"type", "top_day"}}, "video_list", "cursor", hot},
        {"/rank", {{"type", "latest"}}, "video_list", "cursor",
         scalar("SELECT COUNT(*) FROM videos WHERE in_review = 0 AND deleted = 0")},
        {"/top_stars", {{"type", "4"}}, "hotList", "next_cursor", -1},
        {"/top_user", {{"type", "top"}}, "user_list", "cursor", scalar("SELECT COUNT(*) FROM users WHERE is_system = 0")},
    };
    for (const auto& c : cases) {
        // Ids are gathered over all pages of one list. No repeats, together with the right total
        // at the end, means that no row was shown twice and none was skipped between two pages.
        std::set<std::string> seen;
        std::string cursor;
        int pages = 0;
        // The limit keeps a list that always gives a cursor from hanging the test. A list that
        // ends leaves the loop by the break with pages at 99 or less; one that does not runs it to
        // 100 and fails below. At 20 rows a page this covers 2000 rows.
        for (; pages < 100; ++pages) {
            Params params = c.params;
            params["count"] = "20";
            // The first request names no cursor at all, which has to mean the start of the list.
            if (!cursor.empty()) params[c.cursorKey] = cursor;
            Json reply = call(c.path, params);
            ASSERT_EQ(reply.value("state", 0), 1) << c.path;
            for (const auto& item : reply[c.listKey]) {
                // The order of the tests matters. Video rows carry a user_id as well, so video_id
                // has to be looked for first: otherwise two videos of one author would count as a
                // repeated row.
                std::string id = item.contains("video_id") ? item.value("video_id", "")
                                 : item.contains("userId") ? item.value("userId", "")
                                                           : item.value("user_id", "");
                EXPECT_TRUE(seen.insert(id).second) << c.path << " repeats " << id;
            }
            // A missing cursor and an empty one both read as "" and end the list. A cursor given
            // as a number would make value throw, so it has to be text.
            cursor = reply.value("next_cursor", "");
            if (cursor.empty()) break;
            // This stands after the break, so it applies only to pages that announce another one.
            // With 45 rows the pages hold 20, 20 and 5, and the last may be short.
            EXPECT_EQ(reply[c.listKey].size(), 20u) << c.path;
        }
        EXPECT_LT(pages, 100) << c.path << " never ends";
        if (c.expected >= 0) {
            EXPECT_EQ(int64_t(seen.size()), c.expected) << c.path;
        }
        EXPECT_FALSE(seen.empty()) << c.path;
    }
}

TEST_F(StandinTest, FeedVideosCarryTheFieldsTheScreensRead) {
    Json reply = call("/top_video", {{"type", "top_day"}, {"count", "20"}});
    // The size is asserted first because the loop below would check nothing on an empty list and
    // still pass.
    ASSERT_EQ(reply["video_list"].size(), 20u);
    for (const auto& v : reply["video_list"]) {
        for (const char* key : {"video_id", "blog_id", "user_id", "nickname", "user_avatar", "video_screenshots",
                                "video_play_url", "video_play_num", "video_reply_num", "is_vip", "like_state",
                                "follow_status", "s_receive", "s_receive_value", "my_send_total", "color"}) {
            EXPECT_TRUE(v.contains(key)) << key;
        }
        EXPECT_TRUE(v["share_count"].is_number());
        // rfind with position 0 looks only at the beginning, so a result of 0 means that the text
        // starts with this prefix. The play address must be a full one on this very server.
        EXPECT_EQ(v.value("video_play_url", "").rfind(server_->address() + "/media/clip-", 0), 0u);
    }
}

// Opening a video page counts a play, and the page's answer already holds it: what the
// page shows is what the server keeps.
TEST_F(StandinTest, AVideoPageAnswersWithThePlayItsOpeningCounted) {
    const std::string vid = call("/rank", {{"type", "latest"}, {"count", "1"}})["video_list"][0].value("video_id", "");
    ASSERT_FALSE(vid.empty());
    // Two openings show that the count goes on from the stored value. If the table holds 7, the
    // first reply must show 8 and leave 8 stored, and the second must show 9.
    for (int opening = 0; opening < 2; ++opening) {
        const int64_t before = scalar("SELECT play_num FROM videos WHERE id = ?", vid);
        // The page is asked for with the video's id in the blog_id parameter.
        Json reply = call("/user_video_list", {{"blog_id", vid}});
        ASSERT_EQ(reply.value("state", 0), 1) << reply.dump();
        const auto& shown = reply["video_list"][0]["video_play_num"];
        // The count may come as text or as a number; both are brought to one type so that the
        // comparison is about the value alone.
        const int64_t plays = shown.is_string() ? std::stoll(shown.get<std::string>()) : shown.get<int64_t>();
        EXPECT_EQ(plays, before + 1);
        // Read after the reply, this shows that the opening was counted exactly once. A second
        // count made after the answer was built would leave the table one ahead of what the page
        // shows.
        EXPECT_EQ(scalar("SELECT play_num FROM videos WHERE id = ?", vid), plays);
    }
}

// ---- gifts and balances -------------------------------------------------------------

TEST_F(StandinTest, GiftsAreChargedAtCatalogueValueAgainstTheBalance) {
    Session me = registerUser("13900002222");  // starts with the starting coins
    ASSERT_EQ(scalar("SELECT coins FROM users WHERE id = ?", me.userId), kStartingCoins);
    auto video = call("/rank", {{"type", "latest"}, {"count", "1"}})["video_list"][0];
    std::string vid = video.value("video_id", ""), author = video.value("user_id", "");
    // giftParams needs the server's own constant for the check code. Taking it from the running
    // server's settings keeps the good cases good when the setting changes; one case below uses
    // another text on purpose.
    const std::string constant = server_->settings().giftCodeConstant;
    // The author comes from the generated world and may hold beans already, so the last check
    // compares with this starting value and not with a fixed number.
    int64_t authorBeans = scalar("SELECT beans FROM users WHERE id = ?", author);

    struct Case {
        const char* what;
        Params params;
        bool accepted;
    };
    // The refused entries differ from the accepted one in a single argument: the value, the
    // constant or the author. They stand before it, so the accepted gift is also paid from a
    // balance the refusals must have left whole.
    const Case cases[] = {
        {"more than the balance (520 > 100)", giftParams(me.userId, vid, author, "520", constant), false},
        {"a value no gift has", giftParams(me.userId, vid, author, "7", constant), false},
        {"a check code made without the constant", giftParams(me.userId, vid, author, "10", "guess"), false},
        {"the author not the video's", giftParams(me.userId, vid, me.userId, "10", constant), false},
        {"a gift of 10", giftParams(me.userId, vid, author, "10", constant), true},
    };
    // The balance the test expects, kept beside the server's own. It stays at 100 through the four
    // refusals and is 90 after the gift of 10.
    int64_t balance = kStartingCoins;
    for (const auto& c : cases) {
        Json reply = call("/gift", c.params, &me, true);
        EXPECT_EQ(reply.value("state", 0) == 1, c.accepted) << c.what << ": " << reply.dump();
        if (c.accepted) {
            // The 10 belongs to the one accepted entry in the table. Another accepted gift of a
            // different value would need its own amount here.
            balance -= 10;
            EXPECT_EQ(reply.value("left", ""), std::to_string(balance));
        } else {
            EXPECT_FALSE(reply.value("reason", "").empty()) << c.what;
        }
        // Nothing is charged for a refused gift.
        EXPECT_EQ(scalar("SELECT coins FROM users WHERE id = ?", me.userId), balance) << c.what;
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM gift_records WHERE from_id = ?", me.userId), 1);
    // The author gains one bean for each coin of the gift. The exact difference also shows that
    // the four refused gifts credited nothing.
    EXPECT_EQ(scalar("SELECT beans FROM users WHERE id = ?", author), authorBeans + 10);
}

TEST_F(StandinTest, GiftsSentAtOnceNeverSpendMoreThanTheBalance) {
    Session me = registerUser("13900009999");
    auto video = call("/rank", {{"type", "latest"}, {"count", "1"}})["video_list"][0];
    // Eight gifts of 52 at the same moment against a balance of 100: one can be paid.
    Prepared gift = prepare(giftParams(me.userId, video.value("video_id", ""), video.value("user_id", ""), "52",
                                       server_->settings().giftCodeConstant),
                            &me);
    // Eight threads add to this counter, so it has to be atomic.
    std::atomic<int> accepted{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 8; ++i) {
        senders.emplace_back([&] {
            // Each thread has a client of its own, so the requests can overlap at the server. On
            // one shared client they would queue behind each other and the balance would not be
            // contested.
            httplib::Client client("127.0.0.1", server_->port());
            httplib::Params params(gift.params.begin(), gift.params.end());
            auto r = client.Post("/gift", gift.headers, params);
            // A request that got no answer leaves r empty and counts as not accepted; the body is
            // read only after that test.
            if (r && Json::parse(r->body, nullptr, false).value("state", 0) == 1) ++accepted;
        });
    }
    // The threads hold references to gift, accepted and this object, so they must all have ended
    // before the results are read and before the locals go away.
    for (auto& t : senders) t.join();
    EXPECT_EQ(accepted.load(), 1);
    // 100 - 52 = 48, which is too little for a second gift. The count of accepted replies alone
    // would miss a charge made for a gift that was reported as refused.
    EXPECT_EQ(scalar("SELECT coins FROM users WHERE id = ?", me.userId), kStartingCoins - 52);
}

// ---- accounts -----------------------------------------------------------------------------

TEST_F(StandinTest, RegistrationNeedsTheTextedCodeAndStoresAHashedPassword) {
    const std::string phone = "13900003333";
    // Five digits are not a phone number, so no code is sent. The good number that follows is
    // therefore the first one to start the one-minute wait.
    EXPECT_EQ(call("/get_verified_code", {{"phone_number", "12345"}, {"type", "reg"}}).value("state", 0), 0);
    ASSERT_EQ(call("/get_verified_code", {{"phone_number", phone}, {"type", "reg"}}).value("state", 0), 1);
    // A second code within a minute is refused.
    EXPECT_EQ(call("/get_verified_code", {{"phone_number", phone}, {"type", "reg"}}).value("state", 0), 0);
    // The reply does not hand out the code; the test picks it up from the log. The repeated
    // request just above was refused, so the code in use is the one from the first request.
    std::string code = codeFromLog(phone);
    ASSERT_EQ(code.size(), 6u);
    // The fallback makes sure that the wrong code differs from the real one even when the real one
    // happens to be 000000.
    std::string wrong = code == "000000" ? "111111" : "000000";
    Json refused = call("/reg", {{"tid", phone}, {"pwd", "secret-pw"}, {"type", "phone"}, {"verify_code", wrong}},
                        nullptr, true);
    // The default is 1, the opposite of what is expected, so a reply without a state fails here
    // and does not pass for a refusal.
    EXPECT_EQ(refused.value("state", 1), 0);
    // The same code is used right after a failed try. One wrong entry must not use up the code, or
    // this registration would fail.
    Json reply = call("/reg", {{"tid", phone}, {"pwd", "secret-pw"}, {"type", "phone"}, {"verify_code", code}},
                      nullptr, true);
    ASSERT_EQ(reply.value("state", 0), 1) << reply.dump();
    EXPECT_FALSE(reply.value("quvela_token", "").empty());
    EXPECT_FALSE(reply.value("quvela_nickname", "").empty());

    // The password is kept as a scrypt hash only.
    auto c = server_->world().db().acquire();
    auto s = c->prepare("SELECT password FROM users WHERE phone = ?");
    s.with(phone);
    ASSERT_TRUE(s.step());
    // The prefix names the kind of hash at the start of the stored text; the next check adds that
    // the plain password does not occur anywhere in it.
    EXPECT_EQ(s.text(0).rfind("scrypt$", 0), 0u);
    EXPECT_EQ(s.text(0).find("secret-pw"), std::string::npos);

    EXPECT_EQ(call("/login", {{"third_type", "phone"}, {"phone", phone}, {"pwd", "secret-pw"}}, nullptr, true)
                  .value("state", 0),
              1);
    // This password differs from the right one in its last letter only (px for pw), so the whole
    // text has to be compared.
    EXPECT_EQ(call("/login", {{"third_type", "phone"}, {"phone", phone}, {"pwd", "secret-px"}}, nullptr, true)
                  .value("state", 1),
              0);
    // The code was used up.
    EXPECT_EQ(call("/reg", {{"tid", phone}, {"pwd", "x123456"}, {"type", "phone"}, {"verify_code", code}}, nullptr, true)
                  .value("state", 1),
              0);
}

TEST_F(StandinTest, APasswordIsResetWithTheForgetCodeAndEndsTheOldSessions) {
    const std::string phone = "13900006666";
    Session me = registerUser(phone, "old-secret");
    // An unknown account: the first step says so, and no code goes out for it.
    Json unknown = call("/forget_pwd", {{"account", "13900006667"}});
    // The state is 1 although the account is unknown: the question itself was answered. The result
    // is in type, "0" for no such account and "1" for one that exists.
    EXPECT_EQ(unknown.value("state", 0), 1);
    EXPECT_EQ(unknown.value("type", ""), "0");
    EXPECT_EQ(unknown.value("msg", ""), "该账号不存在");
    EXPECT_EQ(call("/get_verified_code", {{"phone_number", "13900006667"}, {"type", "forget"}}).value("reason", ""),
              "该手机号未注册");
    EXPECT_EQ(call("/forget_pwd", {{"account", phone}}).value("type", ""), "1");

    ASSERT_EQ(call("/get_verified_code", {{"phone_number", phone}, {"type", "forget"}}).value("state", 0), 1);
    std::string code = codeFromLog(phone);
    ASSERT_EQ(code.size(), 6u);
    std::string wrong = code == "000000" ? "111111" : "000000";
    struct Case {
        const char* what;
        Params params;
        const char* reason;  // "" for the reset that goes through
    };
    // The order of the entries is part of the test, because they share one code. The first three
    // must fail without using it up, the fourth succeeds with it, and the fifth shows that the
    // success spent it. Moving the fourth entry up would change the reasons the later ones get.
    const Case cases[] = {
        {"a wrong code", {{"account", phone}, {"validate_code", wrong}, {"password", "new-secret"}}, "验证码不正确"},
        {"five characters", {{"account", phone}, {"validate_code", code}, {"password", "12345"}}, "密码输入至少6位"},
        {"an unknown account", {{"account", "13900006667"}, {"validate_code", code}, {"password", "new-secret"}},
         "该账号不存在"},
        {"the right code", {{"account", phone}, {"validate_code", code}, {"password", "new-secret"}}, ""},
        {"the code once more", {{"account", phone}, {"validate_code", code}, {"password", "other-secret"}},
         "验证码已失效,请重新获取"},
    };
    for (const auto& c : cases) {
        Json reply = call("/reset_password", c.params, nullptr, true);
        // An empty reason in the table stands for the reset that goes through, so acceptance is
        // expected exactly where the reason is empty.
        EXPECT_EQ(reply.value("state", 0) == 1, std::string(c.reason).empty()) << c.what << ": " << reply.dump();
        // The first character of an empty C string is the closing zero, so this skips the one
        // successful entry.
        if (*c.reason) {
            EXPECT_EQ(reply.value("reason", ""), c.reason) << c.what;
        }
    }
    // The old session ended with the old password; the new password signs in.
    EXPECT_EQ(call("/get_profile", {}, &me).value("state", 0), kStateLoginExpired);
    auto login = [&](const char* password) {
        return call("/login", {{"third_type", "phone"}, {"phone", phone}, {"pwd", password}}, nullptr, true);
    };
    EXPECT_EQ(login("old-secret").value("reason", ""), "用户名或密码不正确!");
    // This also shows that the refused fifth reset changed nothing: the account still opens with
    // new-secret and not with the other-secret sent there.
    EXPECT_EQ(login("new-secret").value("state", 0), 1);
}

TEST_F(StandinTest, AnEmailAccountGetsItsResetCodeByMail) {
    Session me = registerUser("13900007777");
    {
        // The block lets go of the connection before the server is asked again. The address is
        // written straight into the table because registerUser makes an account from a phone
        // number only.
        auto c = server_->world().db().acquire();
        c->prepare("UPDATE users SET email = ? WHERE id = ?").with(std::string("lu@quvela.example"), me.userId).run();
    }
    EXPECT_EQ(call("/forget_pwd", {{"account", "lu@quvela.example"}}).value("type", ""), "1");
    // Mail is only for a forgotten password, and only for an address that has an account.
    EXPECT_EQ(call("/get_verified_code", {{"phone_number", "lu@quvela.example"}, {"type", "reg"}}).value("reason", ""),
              "请输入正确手机号码");
    EXPECT_EQ(call("/get_verified_code", {{"phone_number", "no@quvela.example"}, {"type", "forget"}}).value("reason", ""),
              "该邮箱未注册");
    ASSERT_EQ(call("/get_verified_code", {{"phone_number", "lu@quvela.example"}, {"type", "forget"}}).value("state", 0), 1);
    // The dot is escaped so that it stands for itself in the search through the log and not for
    // any character.
    std::string code = codeFromLog("lu@quvela\\.example");
    ASSERT_EQ(code.size(), 6u);
    Json reset = call("/reset_password", {{"account", "lu@quvela.example"}, {"validate_code", code}, {"password", "mail-secret"}},
                      nullptr, true);
    ASSERT_EQ(reset.value("state", 0), 1) << reset.dump();
    // Signing in by mail goes with the type noThirdLogin and the address in email, where a phone
    // account sends the type phone and the number in phone.
    Json login = call("/login", {{"third_type", "noThirdLogin"}, {"email", "lu@quvela.example"}, {"pwd", "mail-secret"}},
                      nullptr, true);
    // Comparing the user's id shows that the address leads to the account registered above and not
    // to a new one.
    EXPECT_EQ(login.value("quvela_userid", ""), me.userId);
}

TEST_F(StandinTest, APhoneIsBoundWithTheBindCode) {
    // The user comes from an outside sign-in and not from registerUser, which would already have
    // given the account a phone and left nothing to bind.
    Json outside = call("/login", {{"third_type", "qq"}, {"third_id", "qq-bind"},
                                   {"third_token", outsideToken("qq-bind")}},
                        nullptr, true);
    ASSERT_EQ(outside.value("state", 0), 1) << outside.dump();
    Session me{outside.value("quvela_userid", ""), outside.value("quvela_token", "")};
    // This account exists only to occupy its number; its session is not needed.
    registerUser("13900008888");
    // A number that has an account already gets no code; a new one does.
    EXPECT_EQ(call("/get_verified_code", {{"phone_number", "13900008888"}, {"type", "bind"}}, &me).value("reason", ""),
              "该手机号已注册");
    const std::string phone = "13900008889";
    ASSERT_EQ(call("/get_verified_code", {{"phone_number", phone}, {"type", "bind"}}, &me).value("state", 0), 1);
    std::string code = codeFromLog(phone);
    // The call is made with the session of me whatever userId says, so the parameter can name
    // somebody else while the session stays valid.
    auto bind = [&](const std::string& userId, const std::string& verification) {
        return call("/bind_account",
                    {{"third_type", "phone"}, {"third_id", phone}, {"user_id", userId}, {"verification_code", verification}},
                    &me);
    };
    // Both refusals come before the good call and use the same request for a code, so neither a
    // wrong code nor a wrong user may spend it.
    EXPECT_EQ(bind(me.userId, code == "000000" ? "111111" : "000000").value("reason", ""), "验证码不正确");
    // The code is the right one here, which leaves the user named as the only cause for a refusal.
    EXPECT_NE(bind("someone-else", code).value("state", 1), 1) << "the caller named must be the session's user";
    Json bound = bind(me.userId, code);
    ASSERT_EQ(bound.value("state", 0), 1) << bound.dump();
    // The profile is read back because the reply to the binding alone does not show that the
    // number was stored with this user.
    EXPECT_EQ(call("/get_profile", {}, &me).value("mobile", ""), phone);
}

TEST_F(StandinTest, OutsideAccountsAreBoundAndUnboundByTheAccountPagesNames) {
    Session me = registerUser("13900007777");
    // The token is issued for the same uid that is bound, so these calls pass the token check. The
    // forged case below has to build its request by hand.
    auto bind = [&](const std::string& type, const std::string& uid) {
        return call("/bind_account",
                    {{"third_type", type}, {"third_id", uid}, {"user_id", me.userId},
                     {"third_token", outsideToken(uid)}},
                    &me);
    };
    // The states are asked for anew at each call, so a check after an unbinding sees the current
    // state. A reply without the list gives an empty map, which then fails the comparison.
    auto status = [&] {
        std::map<std::string, std::string> out;
        Json reply = call("/user_thirdpart_status", {{"quvela_userid", me.userId}}, &me);
        for (const auto& row : reply.value("socialList", Json::array()))
            out[row.value("socialName", "")] = row.value("socialStatus", "");
        return out;
    };
    ASSERT_EQ(bind("wechat", "wx-page-1").value("state", 0), 1);
    ASSERT_EQ(bind("qq", "qq-page-1").value("state", 0), 1);
    // Comparing the whole map also catches a missing or an extra name. The phone is bound from the
    // start because the account was registered with one.
    EXPECT_EQ(status(), (std::map<std::string, std::string>{{"phone", "1"}, {"qq", "1"}, {"sina", "0"}, {"wechat", "1"}}));
    EXPECT_NE(call("/bind_account", {{"third_type", "sina"}, {"third_id", "wb-1"}, {"user_id", me.userId},
                                     {"third_token", "forged"}},
                   &me)
                  .value("state", 1),
              1)
        << "an unsigned outside token binds nothing";
    // "weixin" is the chat app's unbind name; the phone is never unbound here.
    Json unbound = call("/unbind_account", {{"third_type", "weixin"}, {"user_id", me.userId}}, &me);
    ASSERT_EQ(unbound.value("state", 0), 1) << unbound.dump();
    // The list still calls the account wechat although it was unbound as weixin: two names for one
    // binding. The line after it checks that the other binding stayed.
    EXPECT_EQ(status()["wechat"], "0");
    EXPECT_EQ(status()["qq"], "1");
    EXPECT_NE(call("/unbind_account", {{"third_type", "phone"}, {"user_id", me.userId}}, &me).value("state", 1), 1);
    // The qq account is bound at this point, so the refusal cannot come from having nothing to
    // unbind.
    EXPECT_NE(call("/unbind_account", {{"third_type", "qq"}, {"user_id", "someone-else"}}, &me).value("state", 1), 1)
        << "the caller named must be the session's user";
    // The same account binds again at once.
    EXPECT_EQ(bind("wechat", "wx-page-1").value("state", 0), 1);
    EXPECT_EQ(status()["wechat"], "1");
}

TEST_F(StandinTest, ProfileOfTheSignedInUserHasWhatTheProfileCopyReads) {
    Session me = registerUser("13900004444");
    Json profile = call("/get_profile", {}, &me);
    ASSERT_EQ(profile.value("state", 0), 1) << profile.dump();
    for (const char* key : {"nickname", "quvela_userid", "avatar", "photos", "mobile", "age", "intro", "gender",
                            "birthday", "city", "constellation", "is_vip", "pid", "vipExpire", "coins"}) {
        EXPECT_TRUE(profile.contains(key)) << key;
    }
    EXPECT_EQ(profile.value("quvela_userid", ""), me.userId);
    // The coins are given as text, so the number is turned into text for the comparison.
    EXPECT_EQ(profile.value("coins", ""), std::to_string(kStartingCoins));
    // Another user's page shows no private fields.
    Json page = call("/get_profile", {{"quvela_userid", me.userId}}, nullptr);
    // The call names the same user but has no session. The page itself is answered; only the
    // private fields are held back.
    EXPECT_EQ(page.value("state", 0), 1);
    EXPECT_FALSE(page.contains("mobile"));
    EXPECT_FALSE(page.contains("coins"));
    EXPECT_EQ(page.value("coin_num", ""), "0") << "the coins of received gifts";
    // Without a session the own profile answers 5005.
    EXPECT_EQ(call("/get_profile").value("state", 0), kStateLoginExpired);
}

// A world user's age is the one their birthday gives on the world's clock (the
// difference of the years, as the profile editor's date picker counts it), so that the
// editor's age and the date its picker opens on agree.
TEST_F(StandinTest, AWorldUsersAgeIsTheOneTheirBirthdayGives) {
    // The date comes from the test's own clock and not from the machine's, so that it is the day
    // the server's world is living in.
    const std::time_t now = std::time_t(now_.load());
    std::tm today{};
    gmtime_r(&now, &today);
    Session me = demo();
    // The demo user is checked first, then up to five users of the world. The order by id makes
    // the choice the same on each run over the same world.
    std::vector<std::string> users{me.userId};
    {
        auto db = server_->world().db().acquire();
        auto s = db->prepare("SELECT id FROM users WHERE is_world = 1 AND is_system = 0 ORDER BY id LIMIT 5");
        while (s.step()) users.push_back(s.text(0));
    }
    for (const auto& id : users) {
        SCOPED_TRACE(id);
        Json profile = call("/get_profile", {{"quvela_userid", id}}, &me);
        ASSERT_EQ(profile.value("state", 0), 1) << profile.dump();
        const std::string birthday = profile.value("birthday", "");
        // Ten characters are the length of a date with a four-digit year, and the year is read
        // from the first four below.
        ASSERT_EQ(birthday.size(), 10u) << profile.dump();
        // As with the play count, the age may come as text or as a number; both end up as an int.
        const int age = std::stoi(profile["age"].is_string() ? profile["age"].get<std::string>()
                                                             : std::to_string(profile["age"].get<int64_t>()));
        // tm_year counts from 1900. Only the years are subtracted, the month and day play no part:
        // someone born on 2000-12-31 is 26 on 2026-01-01.
        EXPECT_EQ(age, today.tm_year + 1900 - std::stoi(birthday.substr(0, 4))) << birthday;
    }
}

// One rule for the avatar, whoever reads it (the own profile, another user's view of the
// page): the first photo of the wall, the drawn one without photos. The world's users keep
// it, a world made before the rule is brought to it when opened, and a new picture becomes
// the avatar at once only for a user without photos (else it waits for the wall's save).
TEST_F(StandinTest, TheAvatarIsTheFirstPhotoOfTheWall) {
    // Counts the users with photos whose avatar is not the first of them. The comma added before
    // the search makes a single photo work too: for 'a.png' the comma is found at 6 and substr
    // takes 5 characters, while without it instr would give 0.
    const char* const kOff =
        "SELECT COUNT(*) FROM users WHERE COALESCE(photos, '') <> '' AND avatar <> substr(photos, 1, instr(photos || ',', ',') - 1)";
    // There must be users with photos at all, or the zero on the next line would prove nothing.
    EXPECT_GT(scalar("SELECT COUNT(*) FROM users WHERE COALESCE(photos, '') <> ''"), 0);
    EXPECT_EQ(scalar(kOff), 0);

    Session me = demo();
    // Number 2 stands before number 1, so the test tells the first photo of the wall from the one
    // with the lowest number.
    const std::string photos = "pictures/photo/" + me.userId + "-2.png,pictures/photo/" + me.userId + "-1.png";
    server_->world().db().acquire()->exec("UPDATE users SET avatar = '', photos = '" + photos + "' WHERE id = '" +
                                          me.userId + "'");
    // Makes sure that the change above really broke the rule for one user, so that the zero after
    // the restart is the server's doing.
    ASSERT_EQ(scalar(kOff), 1) << "a world from before the rule";
    startServer();  // the world opened again
    EXPECT_EQ(scalar(kOff), 0);
    // Gives the avatar and the first photo as one viewer sees them. With a single photo find
    // returns npos and substr then takes the whole text.
    auto avatarAndFirstPhoto = [&](const Session* viewer) {
        Json profile = call("/get_profile", {{"quvela_userid", me.userId}}, viewer);
        const std::string wall = profile.value("photos", "");
        return std::make_pair(profile.value("avatar", ""), wall.substr(0, wall.find(',')));
    };
    // The first viewer is the user with their own session, the second a caller without one. The
    // session was made before the restart and has to be valid after it.
    for (const Session* viewer : std::vector<const Session*>{&me, nullptr}) {
        auto [avatar, first] = avatarAndFirstPhoto(viewer);
        // Without this, an empty avatar beside an empty wall would count as agreeing.
        EXPECT_NE(first, "");
        EXPECT_EQ(avatar, first) << (viewer ? "own" : "another's view");
    }

    const std::string png = pictureDeclaring("png", 64, 64);
    // The file is named .jpg while its content is a PNG, and it is accepted: the name does not
    // have to match the picture.
    Json added = upload("/upload_avatar", {{"is_new", "1"}}, "avatar_file", "avatar.jpg", png, &me);
    ASSERT_EQ(added.value("state", 0), 1) << added.dump();
    EXPECT_EQ(avatarAndFirstPhoto(&me).first, avatarAndFirstPhoto(&me).second) << "one more photo, not yet the avatar";

    Session fresh = registerUser("13900006666");
    Json picked = upload("/upload_avatar", {{"is_new", "1"}}, "avatar_file", "avatar.jpg", png, &fresh);
    ASSERT_EQ(picked.value("state", 0), 1) << picked.dump();
    // The two defaults differ ("" and "x"), so the check fails if both replies lack the address.
    EXPECT_EQ(call("/get_profile", {}, &fresh).value("avatar", ""), picked.value("avatar_url", "x"));
}

TEST_F(StandinTest, TheProfileEditorsPhotosAvatarAndFieldsAreSavedAndAnEmptiedWallClearsThem) {
    Session me = registerUser("13900005555");
    const std::string png = pictureDeclaring("png", 640, 640);
    Json first = upload("/upload_avatar", {{"is_new", "1"}}, "avatar_file", "avatar.jpg", png, &me);
    Json second = upload("/upload_avatar", {{"is_new", "1"}}, "avatar_file", "avatar.jpg", png, &me);
    ASSERT_EQ(first.value("state", 0), 1) << first.dump();
    // The addresses the server gave to the two uploads. The wall below is put together from them
    // in reverse order, so that a saved order can be told from the order of uploading.
    const std::string a = first.value("avatar_url", ""), b = second.value("avatar_url", "");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(upload("/upload_avatar", {{"is_new", "1"}}, "avatar_file", "avatar.jpg", "not a picture", &me)
                  .value("state", 0),
              0);
    // The wall in its new order, with a picture of another host left out.
    Json saved = call("/update_profile",
                      {{"photos", b + ",http://elsewhere.example/p.png," + a},
                       {"nickname", "新昵称"},
                       {"gender", "f"},
                       {"self_intro", "心情不错"},
                       {"interest", "音乐,电影"}},
                      &me);
    ASSERT_EQ(saved.value("state", 0), 1) << saved.dump();
    Json profile = call("/get_profile", {}, &me);
    // The picture of the other host is dropped from the list while the rest of the save goes
    // through, and the two that stay keep the order they were sent in.
    EXPECT_EQ(profile.value("photos", ""), b + "," + a);
    // The avatar follows the saved wall. It is b, the second upload, because b now stands first.
    EXPECT_EQ(profile.value("avatar", ""), b);
    EXPECT_EQ(profile.value("nickname", ""), "新昵称");
    EXPECT_EQ(profile.value("gender", ""), "f");
    EXPECT_EQ(profile.value("self_intro", ""), "心情不错");
    EXPECT_EQ(profile.value("interest", ""), "音乐,电影");
    // A gender the server does not know is refused with state 0, not passed over in silence.
    EXPECT_EQ(call("/update_profile", {{"gender", "x"}}, &me).value("state", 0), 0);
    // Absent photos keep the wall; an empty text clears it and the avatar.
    call("/update_profile", {{"city", "北京市"}}, &me);
    EXPECT_EQ(call("/get_profile", {}, &me).value("photos", ""), b + "," + a);
    ASSERT_EQ(call("/update_profile", {{"photos", ""}}, &me).value("state", 0), 1);
    profile = call("/get_profile", {}, &me);
    // The default "x" tells a missing field from one that is there and empty; only the empty one
    // is right.
    EXPECT_EQ(profile.value("photos", "x"), "");
    EXPECT_NE(profile.value("avatar", ""), b);
    // With the wall empty the avatar falls back to the drawn picture, which lies in its own
    // folder, so the address must be there and must point to it.
    EXPECT_NE(profile.value("avatar", "").find("pictures/avatar/"), std::string::npos);
}

TEST_F(StandinTest, OutsideSignInNeedsATokenTheOutsidePlatformsServerIssued) {
    // The server's own key signs the tokens; the application's files hold none.
    const std::string key = server_->settings().outsideAccountTokenKey;
    ASSERT_EQ(key.size(), 64u);
    const std::string issued = outsideToken("wx-42");
    // Builds a token by hand: a fixed start, the expiry and a signature over the uid, a line break
    // and the expiry. The layout has to stay the one the server reads. If it drifts apart, the
    // expired token would still be refused, but for its form, and the case would no longer say
    // anything about the expiry.
    auto signedWith = [&](const std::string& k, int64_t expiry) {
        return "sdk1." + std::to_string(expiry) + "." + hmacSha256Hex(k, "wx-42\n" + std::to_string(expiry));
    };
    struct Case {
        const char* what;
        std::string uid, token;
        bool accepted;
    };
    // The uid is not written in the token, only covered by its signature. That is why the token of
    // wx-42 fails for wx-43: the signature worked out for the other name does not match.
    const Case cases[] = {
        {"issued by the platform's server", "wx-42", issued, true},
        {"for another outside account", "wx-43", issued, false},
        {"unsigned, as the share stand-in makes without a server", "wx-42", "token-wx-42", false},
        {"signed with another key", "wx-42", signedWith("a key of the application's files", now_.load() + 3600), false},
        {"expired", "wx-42", signedWith(key, now_.load() - 1), false},
        {"spoiled", "wx-42", issued + "0", false},
        {"none", "wx-42", "", false},
    };
    for (const auto& c : cases) {
        Json reply = call("/login", {{"third_type", "wechat"}, {"third_id", c.uid}, {"third_token", c.token}}, nullptr,
                          true);
        // All refusals give the same reason, whatever is wrong with the token, so the text cannot
        // tell the cases apart; the table's own wording is printed for that.
        EXPECT_EQ(reply.value("state", 0) == 1, c.accepted) << c.what << ": " << reply.dump();
        if (!c.accepted) {
            EXPECT_EQ(reply.value("reason", ""), "第三方授权无效,请重新授权") << c.what;
        }
    }
    // The same outside account signs in to the same user again.
    Json again = call("/login", {{"third_type", "wechat"}, {"third_id", "wx-42"}, {"third_token", outsideToken("wx-42")}},
                      nullptr, true);
    // The defaults "a" and "b" differ, so two replies without an id do not pass for the same user.
    // The first token is used a second time here and still works, as it has not expired.
    EXPECT_EQ(again.value("quvela_userid", "a"),
              call("/login", {{"third_type", "wechat"}, {"third_id", "wx-42"}, {"third_token", issued}}, nullptr, true)
                  .value("quvela_userid", "b"));
    // The platform's server authorises plain account names only.
    EXPECT_NE(askVendor("/vendor/sns/authorize", {{"uid", "a b"}}).value("state", 1), 1);
    // A blank in the name and a length of 65 characters are both refused.
    EXPECT_NE(askVendor("/vendor/sns/authorize", {{"uid", std::string(65, 'a')}}).value("state", 1), 1);
}

TEST_F(StandinTest, TheServersOwnKeysAreMadeOnceInTheWorldAndNoneInTheApplication) {
    const auto file = std::filesystem::path(folder_) / "settings.json";
    ASSERT_TRUE(std::filesystem::exists(file));
    // Masking with all leaves just the nine read, write and run bits, so special bits do not
    // disturb the comparison. What remains must be reading and writing for the owner and nothing
    // for others.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // This has to be a copy. The server is started again below, and the old keys must still be
    // there to compare with.
    const SharedSettings first = server_->settings();
    for (const std::string* key : {&first.outsideAccountTokenKey, &first.paymentNotifyKey, &first.storeReceiptKey})
        EXPECT_EQ(key->size(), 64u);
    EXPECT_NE(first.outsideAccountTokenKey, first.paymentNotifyKey);
    // Kept across a restart; a key taken out of the file is made again, the others stay.
    Json own = Json::parse(readFile(file));
    // One key is taken out and the file written back with the others untouched, as if it came from
    // a world that had no such key yet.
    own.erase("storeReceiptKey");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the server reads it on the next line.
    std::ofstream(file) << own.dump();
    startServer();
    EXPECT_EQ(server_->settings().outsideAccountTokenKey, first.outsideAccountTokenKey);
    EXPECT_EQ(server_->settings().paymentNotifyKey, first.paymentNotifyKey);
    EXPECT_EQ(server_->settings().storeReceiptKey.size(), 64u);
    EXPECT_NE(server_->settings().storeReceiptKey, first.storeReceiptKey);
    // A world of its own has keys of its own.
    folder_ = (temp_.path() / "another").string();
    // folder_ now points to a place without a world, so this start makes a new one, where the
    // start above reopened the old.
    startServer();
    EXPECT_NE(server_->settings().outsideAccountTokenKey, first.outsideAccountTokenKey);
    // The application's resources name none of them.
    const std::string config = readFile(std::string(QV_STANDIN_RESOURCES) + "/Config.plist");
    for (const char* name : {"outsideAccountTokenKey", "paymentNotifyKey", "storeReceiptKey"})
        EXPECT_EQ(config.find(name), std::string::npos) << name;
}

// ---- messages -------------------------------------------------------------------------

TEST_F(StandinTest, WorldUsersAnswerPrivateMessagesAfterAShortDelay) {
    Session me = registerUser("13900005555");
    // At once: the system account's welcome; the greetings of world users come later.
    Json first = call("/pm/new", {{"quvela_userid", me.userId}, {"count", "100"}}, &me);
    // The reply is checked for exactly one message next, so the greetings of other users must not
    // be in it before the clock moves.
    ASSERT_EQ(first.value("state", 0), 1);
    ASSERT_EQ(first["pm_list"].size(), 1u);
    EXPECT_EQ(first["pm_list"][0].value("from_userid", ""), server_->settings().systemAccountUserId);

    std::string friendId = call("/top_user", {{"count", "1"}})["user_list"][0].value("user_id", "");
    Json sent = call("/pm/send",
                     {{"from_userid", me.userId}, {"to_userid", friendId}, {"pm_content", "你好"}, {"pm_type", "0"}}, &me);
    ASSERT_EQ(sent.value("state", 0), 1) << sent.dump();
    EXPECT_EQ(call("/badges", {}, &me)["badge_list"].size(), 4u);

    // The test's clock is moved and nothing waits for real, so the delayed answers are due at
    // once.
    advance(10);
    Json later = call("/pm/new", {{"quvela_userid", me.userId}, {"count", "100"}}, &me);
    bool answered = false;
    for (const auto& m : later["pm_list"]) {
        // Both ends are compared because the user's own message runs the other way between the
        // same two and must not count as the answer. Greetings from other users may be in the list
        // as well, hence the search.
        if (m.value("from_userid", "") == friendId && m.value("to_userid", "") == me.userId) answered = true;
        // The type was sent as the text "0" but has to come back as a number.
        EXPECT_TRUE(m["pm_type"].is_number());
    }
    EXPECT_TRUE(answered) << later.dump();
    // Delivered messages are not delivered twice.
    EXPECT_TRUE(call("/pm/new", {{"count", "100"}}, &me)["pm_list"].empty());
}

// ---- configuration and files ---------------------------------------------------------

TEST_F(StandinTest, ConfigurationNamesThisServerForEveryRole) {
    Json config = call("/config");
    ASSERT_EQ(config.value("state", 0), 1);
    // One server plays all these roles, so the addresses must be equal to its own in full and not
    // just be present.
    for (const char* role : {"http_server", "http_upload_server", "tcp_upload_server", "apns_server", "pm_server",
                             "pay_server", "flip_server", "share_server"}) {
        EXPECT_EQ(config.value(role, ""), server_->address()) << role;
    }
    EXPECT_TRUE(config["switch"].is_object());
    EXPECT_EQ(call("/version_control", {{"channel", "linux"}}).value("state", 0), 1);
}

// A script that finds a server on a port asks it which world it serves (scripts/run.sh).
TEST_F(StandinTest, TheServerSaysWhichWorldItServes) {
    auto reply = client_->Get("/standin/world");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // The world is named by its folder, which differs between worlds, so a caller can tell whether
    // the server it found is the one it wants.
    EXPECT_EQ(Json::parse(reply->body).value("world", ""), folder_);
}

TEST_F(StandinTest, FilesAreServedWithRanges) {
    std::string clip = readFile(std::string(QV_STANDIN_MEDIA) + "/clip-01.mp4");
    // The clip must be longer than the range asked for below, or the cut would be shorter than 100
    // bytes or empty.
    ASSERT_GT(clip.size(), 1000u);
    auto whole = client_->Get("/media/clip-01.mp4");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, clip);
    auto part = client_->Get("/media/clip-01.mp4", {{"Range", "bytes=100-199"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    // Both ends of an HTTP range are included: 100-199 is 100 bytes, the same as substr from 100
    // with length 100. The status 206 marks the answer as a part.
    EXPECT_EQ(part->body, clip.substr(100, 100));
    // %2F is an escaped slash, so the name would lead one folder up to the world's database. The
    // media folder must not serve it.
    EXPECT_EQ(client_->Get("/media/..%2Fworld.db")->status, 404);

    // Pictures are drawn on first request.
    std::string avatar = call("/top_user", {{"count", "1"}})["user_list"][0].value("avatar_url", "");
    // The list gives full addresses while the client wants a path, so the server's address is cut
    // off the front.
    auto picture = client_->Get(avatar.substr(server_->address().size()).c_str());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    // A PNG file begins with one byte that is not text, followed by the letters PNG, so the
    // comparison starts at the second byte.
    EXPECT_EQ(picture->body.substr(1, 3), "PNG");
    EXPECT_EQ(client_->Get("/pictures/avatar/nobody.png")->status, 404);
}

TEST_F(StandinTest, AWorldsPicturesCanAllBeDrawnBeforeTheyAreAskedFor) {
    namespace fs = std::filesystem;
    const fs::path pictures = fs::path(folder_) / "pictures";
    // Lists the files below the pictures folder by their relative paths, such as mark/1.png. The
    // error code makes a missing folder give an empty set and not an exception.
    auto drawn = [&] {
        std::set<std::string> files;
        std::error_code ec;
        for (const auto& f : fs::recursive_directory_iterator(pictures, ec))
            if (f.is_regular_file()) files.insert(fs::relative(f.path(), pictures).string());
        return files;
    };
    const int named = drawAllPictures(*server_);
    const std::set<std::string> files = drawn();
    // The function returns how many pictures it named. Equality with the files found means that
    // each named picture was written and that none was counted twice.
    EXPECT_EQ(size_t(named), files.size());
    // Every kind, the marks all, the drawn avatars of users without photos and the
    // photos that are the others' avatars.
    for (const char* kind : {"avatar/", "photo/", "cover/", "gift/", "advert/"})
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& f) { return f.rfind(kind, 0) == 0; }))
            << kind;
    for (int n = 1; n <= kWaterMarkCount; ++n) EXPECT_TRUE(files.count("mark/" + std::to_string(n) + ".png")) << n;
    // What the feed names is at hand before it is asked for.
    const Json feed = call("/top_video", {{"type", "top_day"}, {"count", "20"}});
    ASSERT_FALSE(feed["video_list"].empty());
    for (const Json& v : feed["video_list"]) {
        for (const char* key : {"video_screenshot", "user_avatar"}) {
            const std::string address = v.value(key, "");
            const size_t at = address.find("/pictures/");
            ASSERT_NE(at, std::string::npos) << address;
            // "/pictures/" is 10 characters long, so cutting at + 10 leaves the path in the form
            // the set holds it, relative to the pictures folder.
            EXPECT_TRUE(files.count(address.substr(at + 10))) << address;
        }
    }
    // A second time there is nothing to draw.
    const auto before = fs::last_write_time(pictures / *files.begin());
    // The result is the number of pictures named and not of those drawn, so it is the same on the
    // second run although nothing is written.
    EXPECT_EQ(drawAllPictures(*server_), named);
    EXPECT_EQ(drawn(), files);
    // The first file stands as a sample: an unchanged time shows that it was not written again,
    // which the equal set of names alone could not show.
    EXPECT_EQ(fs::last_write_time(pictures / *files.begin()), before);
}

TEST_F(StandinTest, TheSameSeedGeneratesTheSameWorld) {
    Json first = call("/top_video", {{"type", "top_day"}, {"count", "20"}});
    // Kept as a value now, because the world it comes from is gone after the next start.
    std::string firstAccount = server_->world().demoAccount();
    // A new folder is needed here. Starting again in the old one would reopen the first world, and
    // the comparison would say nothing about generating one.
    folder_ = (temp_.path() / "again").string();
    startServer();
    Json again = call("/top_video", {{"type", "top_day"}, {"count", "20"}});
    // The loop below reads both lists by the same index, so their sizes must agree first.
    ASSERT_EQ(first["video_list"].size(), again["video_list"].size());
    for (size_t i = 0; i < first["video_list"].size(); ++i) {
        // The defaults "a" and "b" differ, so a field missing from both lists fails and does not
        // count as equal.
        EXPECT_EQ(first["video_list"][i].value("video_id", "a"), again["video_list"][i].value("video_id", "b"));
        EXPECT_EQ(first["video_list"][i].value("video_desc", "a"), again["video_list"][i].value("video_desc", "b"));
    }
    // The demo account's password is made afresh for every world.
    EXPECT_NE(firstAccount, server_->world().demoAccount());
}

}  // namespace
}  // namespace standin::test
