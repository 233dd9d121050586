// The stand-in's private messages, contacts, video notices and badge counts, as the
// message screens and pollers use them.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/tools/standin-server/StandinFixture.h"

namespace standin::test {
namespace {

// Every message of a poll as "from>to:content".
std::vector<std::string> inbox(const Json& reply) {
    // The order of pm_list is kept, so comparing with a vector checks the order of delivery as
    // well as the contents.
    std::vector<std::string> out;
    for (const auto& m : reply["pm_list"]) {
        out.push_back(m.value("from_userid", "") + ">" + m.value("to_userid", "") + ":" + m.value("pm_content", ""));
    }
    return out;
}

// poll consumes what it returns: a message handed out once does not come again. The tests
// therefore poll new sessions first, to empty them of greetings before they compare an inbox
// exactly or expect it to be empty.
class MessagesTest : public StandinTest {
protected:
    Json poll(const Session& s) { return call("/pm/new", {{"quvela_userid", s.userId}, {"count", "100"}}, &s); }
    Json send(const Session& from, const std::string& to, const std::string& text, const std::string& type = "0") {
        return call("/pm/send",
                    {{"from_userid", from.userId}, {"to_userid", to}, {"pm_content", text}, {"pm_type", type}}, &from);
    }
    // The video badge is found by its position, the fourth entry of badge_list. A missing count
    // gives -1, which satisfies neither the "greater than 0" nor the "equal to 0" check.
    int64_t videoBadge(const Session& s) { return call("/badges", {}, &s)["badge_list"][3].value("count", int64_t(-1)); }
};

TEST_F(MessagesTest, OwnSendsAreNeverHandedBackAndEachMessageReachesItsRecipientOnce) {
    Session a = registerUser("13900001111");
    Session b = registerUser("13900002222");
    poll(a);  // the welcomes of the system account
    poll(b);
    ASSERT_EQ(send(a, b.userId, "你好B").value("state", 0), 1);
    ASSERT_EQ(send(a, b.userId, "在吗", "1").value("state", 0), 1);
    // Polled while both messages still wait for b, so an answer that took a sender's messages for
    // incoming ones would show here.
    EXPECT_TRUE(poll(a)["pm_list"].empty()) << "the sender's own messages";

    Json got = poll(b);
    EXPECT_EQ(inbox(got), (std::vector<std::string>{a.userId + ">" + b.userId + ":你好B",
                                                    a.userId + ">" + b.userId + ":在吗"}));
    // The type was sent as the text "1" and comes back as the number 1.
    EXPECT_EQ(got["pm_list"][1].value("pm_type", -1), 1);
    EXPECT_TRUE(poll(b)["pm_list"].empty());  // delivered once

    ASSERT_EQ(send(b, a.userId, "你好A").value("state", 0), 1);
    EXPECT_EQ(inbox(poll(a)), (std::vector<std::string>{b.userId + ">" + a.userId + ":你好A"}));
    EXPECT_TRUE(poll(b)["pm_list"].empty());
}

TEST_F(MessagesTest, FeedbackToTheSystemAccountIsKeptWithItsContactAndAnswered) {
    Session me = registerUser("13900004444");
    poll(me);  // the welcome
    // The string holds the outcome of the check, not an id: "" when the world has a system
    // account, "none" when it has not, which ends the test before the feedback is sent.
    const std::string system = scalar("SELECT COUNT(*) FROM users WHERE is_system = 1") ? "" : "none";
    ASSERT_EQ(system, "");
    // userinfo is JSON text inside one parameter, so its quotes are escaped a second time: the
    // Phone written as qq \"1\" decodes to qq "1", the contact the query below looks for.
    Json sent = call("/pm/send",
                     {{"from_userid", me.userId}, {"to_userid", "55d6c4f0e4b0a1b2c3d4e5f6"}, {"pm_content", "按钮太小"},
                      {"pm_type", "0"}, {"key", ""},
                      {"userinfo", R"({"QuvelaVersion":"1","UserNickName":"Quvela小秘书","Phone":"qq \"1\""})"}},
                     &me);
    ASSERT_EQ(sent.value("state", 0), 1) << sent.dump();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM feedback WHERE user_id = ? AND content = '按钮太小' AND contact = 'qq \"1\"'",
                     me.userId),
              1);
    advance(60);
    Json got = poll(me);
    // Needed before the first entry is read; the thanks must be the first message waiting, ahead
    // of anything else that came in the minute.
    ASSERT_FALSE(got["pm_list"].empty());
    EXPECT_EQ(got["pm_list"][0].value("pm_content", ""), "感谢您的反馈,我们会尽快处理~");
}

TEST_F(MessagesTest, WorldUsersAnswerButTheDemoAccountReadsItsOwnInbox) {
    Session me = registerUser("13900003333");
    Session demoUser = demo();
    poll(me);
    poll(demoUser);
    // The first polls take what waits at sign-up and the second ones what the world sends within
    // the next minute. Left in place, either would upset the empty inboxes and the exact counts
    // below.
    advance(60);  // past the world's greetings of both
    poll(me);
    poll(demoUser);

    // A world user nobody signs in as answers within 3 to 8 seconds.
    std::string worldUser = call("/top_user", {{"count", "5"}})["user_list"][1].value("user_id", "");
    // The second user of the list is taken for one that answers by itself; were it the demo
    // account, no answer would ever come.
    ASSERT_NE(worldUser, demoUser.userId);
    ASSERT_EQ(send(me, worldUser, "hi").value("state", 0), 1);
    // Two seconds lie before the earliest answer at 3; the six that follow bring the total to 8,
    // the latest moment at which it is due.
    advance(2);
    EXPECT_TRUE(poll(me)["pm_list"].empty());
    advance(6);
    auto answer = inbox(poll(me));
    ASSERT_EQ(answer.size(), 1u);
    // The sender and recipient are fixed but the wording is not, so the check stops at the colon.
    EXPECT_EQ(answer[0].rfind(worldUser + ">" + me.userId + ":", 0), 0u) << answer[0];

    // The demo account is a person: the message waits for it, and nothing answers.
    ASSERT_EQ(send(me, demoUser.userId, "你好演示").value("state", 0), 1);
    // Ten seconds are more than the 8 a world user may take, so an empty inbox means that no
    // answer is coming.
    advance(10);
    EXPECT_TRUE(poll(me)["pm_list"].empty());
    EXPECT_EQ(inbox(poll(demoUser)), (std::vector<std::string>{me.userId + ">" + demoUser.userId + ":你好演示"}));
}

TEST_F(MessagesTest, VideoNoticesPageCountAndDelete) {
    Session owner = demo();
    // Someone comments on two of the owner's videos and likes one.
    Session fan = registerUser("13900004444");
    Json videos = call("/user/compresseduservideos", {{"user_id", owner.userId}, {"count", "2"}}, &owner);
    ASSERT_GE(videos["user_video_list"].size(), 2u) << videos.dump();
    // Moving the clock gives the comments a later time than the notices the account already had,
    // which the check of the newest notice below relies on.
    advance(5);
    for (const auto& v : videos["user_video_list"]) {
        Json added = call("/blog_comment",
                          {{"blog_id", v.value("blog_id", "")}, {"type", "add"}, {"content", "好看"}}, &fan, true);
        ASSERT_EQ(added.value("state", 0), 1) << added.dump();
    }
    advance(5);

    // The badge counts what came since the list was last read.
    EXPECT_GT(videoBadge(owner), 0);
    // Reading this list resets the badge, so the badge had to be asked for before it.
    Json first = call("/my_messages", {{"relative", "after"}, {"count", "20"}}, &owner);
    ASSERT_EQ(first.value("state", 0), 1);
    // The fan's comments alone do not fill a page; the rest are notices the demo account has from
    // its world.
    ASSERT_EQ(first["messages_list"].size(), 20u);
    Json top = first["messages_list"][0];
    EXPECT_EQ(top.value("user_id", ""), fan.userId);
    EXPECT_EQ(top.value("message_type", ""), "comment");
    EXPECT_EQ(top.value("message_content", ""), "好看");
    for (const char* key : {"message_id", "message_time", "message_vid", "message_video", "user_nickname",
                            "user_avatar", "blog_id"}) {
        // A key that is absent and one that is empty fail alike.
        EXPECT_FALSE(top.value(key, "").empty()) << key;
    }
    EXPECT_EQ(videoBadge(owner), 0);  // read now

    // Pages follow one another without repeating a notice.
    std::set<std::string> seen;
    for (const auto& m : first["messages_list"]) seen.insert(m.value("message_id", ""));
    std::string cursor = first.value("next_cursor", "");
    ASSERT_FALSE(cursor.empty());
    Json second = call("/my_messages", {{"cursor", cursor}, {"relative", "after"}, {"count", "20"}}, &owner);
    // insert reports false for an id already present, so this catches a repeat of the first page
    // and one within the second page.
    for (const auto& m : second["messages_list"]) EXPECT_TRUE(seen.insert(m.value("message_id", "")).second);

    // One notice, then all of them.
    std::string gone = top.value("message_id", "");
    ASSERT_EQ(call("/delete_messages", {{"messageid", gone}}, &owner).value("state", 0), 1);
    Json after = call("/my_messages", {{"relative", "after"}, {"count", "20"}}, &owner);
    for (const auto& m : after["messages_list"]) EXPECT_NE(m.value("message_id", ""), gone);
    // An empty id must be refused, not taken as a request to delete everything; that takes the
    // word "all".
    EXPECT_NE(call("/delete_messages", {{"messageid", ""}}, &owner).value("state", 0), 1);
    ASSERT_EQ(call("/delete_messages", {{"messageid", "all"}}, &owner).value("state", 0), 1);
    EXPECT_TRUE(call("/my_messages", {{"relative", "after"}, {"count", "20"}}, &owner)["messages_list"].empty());
}

TEST_F(MessagesTest, ContactsAreTheUsersFollowsWithWhatTheListShows) {
    Session me = registerUser("13900005555");
    EXPECT_TRUE(call("/pm/contact", {{"quvela_userid", me.userId}, {"count", "200"}}, &me)["user_list"].empty());
    Json hot = call("/top_user", {{"count", "3"}});
    for (const auto& u : hot["user_list"]) {
        call("/follow_user", {{"type", "add"}, {"from_user_id", me.userId}, {"to_user_id", u.value("user_id", "")}},
             &me);
    }
    Json contacts = call("/pm/contact", {{"quvela_userid", me.userId}, {"count", "200"}, {"relative", "after"}}, &me);
    // The replies to the follow calls are not looked at; one that failed would show here as a
    // missing contact.
    ASSERT_EQ(contacts["user_list"].size(), 3u);
    for (const auto& c : contacts["user_list"]) {
        EXPECT_FALSE(c.value("user_id", "").empty());
        EXPECT_FALSE(c.value("nickname", "").empty());
        // The avatar must be an absolute address, not a bare path; "https" passes as well.
        EXPECT_EQ(c.value("avatar_url", "").rfind("http", 0), 0u);
    }
    // Another user's contacts are not to be had.
    Session other = registerUser("13900006666");
    // The parameters name the first user while the call is made in the other's session, and the
    // session decides whose contacts may be read.
    EXPECT_NE(call("/pm/contact", {{"quvela_userid", me.userId}, {"count", "200"}}, &other).value("state", 0), 1);
}

}  // namespace
}  // namespace standin::test
