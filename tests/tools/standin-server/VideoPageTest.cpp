// What the video page reads of the stand-in's comment answers: the new comment's id as
// "commentId" and the video's comment total after an add and a delete; the detail with
// the like, follow and gift state of the signed-in viewer.

#include "tests/tools/standin-server/StandinFixture.h"

namespace standin::test {
namespace {

TEST_F(StandinTest, CommentAnswersCarryTheNewIdAndTheVideosTotal) {
    Session me = registerUser("13900006666");
    // The element is copied out of the temporary reply, so it stays valid after this statement.
    Json video = call("/rank", {{"type", "latest"}, {"count", "1"}})["video_list"][0];
    const std::string vid = video.value("video_id", "");
    // Totals travel as text. With "4" here, the add must answer "5" and the delete "4" again.
    const int64_t before = std::stoll(video.value("video_reply_num", "0"));

    Json added = call("/blog_comment", {{"blog_id", vid}, {"type", "add"}, {"content", "第一条"}, {"user_id", me.userId}},
                      &me, true);
    ASSERT_EQ(added.value("state", 0), 1) << added.dump();
    const std::string id = added.value("commentId", "");
    EXPECT_FALSE(id.empty());
    // The new id comes under both spellings, and both must hold the same value.
    EXPECT_EQ(added.value("comment_id", ""), id);
    EXPECT_EQ(added.value("comment_count", ""), std::to_string(before + 1));

    // The detail shows the same total, and the page's first comment is the new one.
    Json detail = call("/user_video_list", {{"blog_id", vid}}, &me)["video_list"][0];
    EXPECT_EQ(detail.value("video_reply_num", ""), std::to_string(before + 1));
    Json first = call("/blog_comment_list", {{"blog_id", vid}, {"count", "20"}, {"relative", "after"}})["comment_list"][0];
    EXPECT_EQ(first.value("comment_id", ""), id);

    // Uses the id from the add answer, which proves that it names the stored comment.
    Json removed = call("/blog_comment", {{"blog_id", vid}, {"type", "delete"}, {"comment_id", id}, {"user_id", me.userId}},
                        &me, true);
    ASSERT_EQ(removed.value("state", 0), 1) << removed.dump();
    EXPECT_EQ(removed.value("comment_count", ""), std::to_string(before));

    // Someone else's comment is not the user's to delete.
    Json other = call("/blog_comment_list", {{"blog_id", vid}, {"count", "20"}, {"relative", "after"}})["comment_list"];
    for (const auto& c : other) {
        // Skips the user's own comments; the first one by somebody else is enough, and the loop
        // ends after it.
        if (c.value("user_id", "") == me.userId) continue;
        Json refused = call("/blog_comment",
                            {{"blog_id", vid}, {"type", "delete"}, {"comment_id", c.value("comment_id", "")},
                             {"user_id", me.userId}},
                            &me, true);
        // Only success is ruled out; which refusal state comes back is left open.
        EXPECT_NE(refused.value("state", 0), 1);
        break;
    }
}

TEST_F(StandinTest, TheDetailTellsTheViewersLikeFollowAndGiftTotal) {
    Session me = registerUser("13900007777");
    Json video = call("/rank", {{"type", "latest"}, {"count", "1"}})["video_list"][0];
    const std::string vid = video.value("video_id", ""), author = video.value("user_id", "");
    // Asks the server anew on every call and returns a copy, so the values after the like and the
    // follow are not those read before.
    auto detail = [&] { return call("/user_video_list", {{"blog_id", vid}}, &me)["video_list"][0]; };
    Json d = detail();
    EXPECT_EQ(d.value("like_state", ""), "0");
    EXPECT_EQ(d.value("follow_status", ""), "0");
    EXPECT_EQ(d.value("my_send_total", ""), "0");
    // The key must be present even if the list has nothing in it.
    EXPECT_TRUE(d.contains("defender_list"));

    ASSERT_EQ(call("/like_video", {{"type", "add"}, {"blog_id", vid}, {"user_id", me.userId}, {"tid", author}}, &me)
                  .value("like_state", ""),
              "1");
    ASSERT_EQ(call("/follow_user", {{"type", "add"}, {"from_user_id", me.userId}, {"to_user_id", author}}, &me, true)
                  .value("follow_state", ""),
              "1");
    d = detail();
    EXPECT_EQ(d.value("like_state", ""), "1");
    EXPECT_EQ(d.value("follow_status", ""), "1");
}

TEST_F(StandinTest, ALikeIsTakenBackByASignedCallOrAnUnsignedFormOfTheSessionsUser) {
    Session me = registerUser("13900008888");
    Json video = call("/rank", {{"type", "latest"}, {"count", "1"}})["video_list"][0];
    const std::string vid = video.value("video_id", ""), author = video.value("user_id", "");
    // A failed ASSERT inside a lambda leaves only the lambda. The loop below therefore checks
    // liked() itself before it goes on.
    auto like = [&] {
        ASSERT_EQ(call("/like_video", {{"type", "add"}, {"blog_id", vid}, {"user_id", me.userId}, {"tid", author}}, &me)
                      .value("like_state", ""),
                  "1");
    };
    auto liked = [&] { return call("/user_video_list", {{"blog_id", vid}}, &me)["video_list"][0].value("like_state", "") == "1"; };
    // Carries no user_id, so the server has to take the user from the session.
    const Params fields = {{"blog_id", vid}, {"tid", author}};
    Session stranger{me.userId, "not-a-token"};
    struct Case {
        const char* what;
        std::function<Json()> send;
        int state;
    };
    // A multipart form may do without a signature if its token is valid, but once it carries one,
    // the signature must be right. A URL-encoded form gets no such exception. The cases do not
    // depend on their order.
    const Case cases[] = {
        {"a signed call", [&] { return call("/cancel_like_video", fields, &me, true); }, kStateOk},
        {"an unsigned multipart form of the session's user", [&] { return upload("/cancel_like_video", fields, "", "", "", &me); },
         kStateOk},
        {"an unsigned form without a session", [&] { return upload("/cancel_like_video", fields, "", "", "", nullptr); },
         kStateLoginExpired},
        {"an unsigned form with a token the server never issued",
         [&] { return upload("/cancel_like_video", fields, "", "", "", &stranger); }, kStateLoginExpired},
        {"an unsigned URL-encoded form",
         [&] {
             // Prepared for the session and then stripped of time and sign, so that the session
             // headers remain and only the signature is missing.
             Prepared p = prepare({}, &me);
             p.headers.erase("time");
             p.headers.erase("sign");
             p.params = fields;
             return send("/cancel_like_video", p, true);
         },
         kStateBadSignature},
        {"a multipart form whose signature is wrong",
         [&] {
             Prepared p = prepare(fields, &me);
             // The headers are a multimap: without the erase, the wrong signature would be added
             // beside the right one.
             p.headers.erase("sign");
             p.headers.emplace("sign", std::string(32, '0'));
             httplib::MultipartFormDataItems items;
             for (const auto& [k, v] : fields) items.push_back({k, v, "", ""});
             auto result = client_->Post("/cancel_like_video", p.headers, items);
             return result ? Json::parse(result->body, nullptr, false) : Json();
         },
         kStateBadSignature},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        like();
        ASSERT_TRUE(liked());
        Json answer = c.send();
        EXPECT_EQ(answer.value("state", 0), c.state) << answer.dump();
        // The server's own view decides: the like is gone only after an accepted form, and a
        // refusal must leave it in place.
        EXPECT_EQ(liked(), c.state != kStateOk);
        if (c.state == kStateOk) {
            EXPECT_EQ(answer.value("like_state", ""), "0");
        }
    }
}

}  // namespace
}  // namespace standin::test
