// Uploads through the stand-in: the permission check, chunks written at their offsets
// and checked against their MD5, the whole file's MD5 at completion, the cover (and the
// pixel budget of covers and avatars), and publishing into the latest feed with a
// playable address.

#include <gtest/gtest.h>

#include <filesystem>

#include "UtilHelper/Other/QvUtil.h"
#include "tests/tools/standin-server/StandinFixture.h"

namespace standin::test {
namespace {

class UploadTest : public StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        me = registerUser("13900006666");
        // 250,000 bytes of a real clip: chunks of 100,000, 100,000 and 50,000.
        video = readFile(std::string(QV_STANDIN_MEDIA) + "/clip-02.mp4").substr(0, 250000);
        // substr returns a shorter string without complaint when the clip is smaller, and the
        // offsets used by the tests rely on exactly 250,000 bytes.
        ASSERT_EQ(video.size(), 250000u);
    }

    // Takes the MD5 from the caller so that a test can send a wrong one. The seq is the offset
    // divided by 100,000: offsets 0, 100,000 and 200,000 give 0, 1 and 2. The range must lie
    // inside the buffer, otherwise substr shortens the content and the declared size no longer
    // matches it.
    Json chunk(size_t offset, size_t size, const std::string& md5) {
        return upload("/video_post",
                      {{"file_uuid", uuid},
                       {"seq", std::to_string(offset / 100000)},
                       {"offset", std::to_string(offset)},
                       {"size", std::to_string(size)},
                       {"md5", md5}},
                      "content", "zaradorurud", video.substr(offset, size), &me);
    }
    // Sends the same range with its true MD5, so a refusal must have another cause than the
    // checksum.
    Json chunk(size_t offset, size_t size) { return chunk(offset, size, QvUtil::md5(video.substr(offset, size))); }

    Session me;
    std::string video;
    // Ties the steps together: chunks and completion send it as file_uuid, the cover and the
    // publishing as video_uuid, and the stored files carry it in their names.
    const std::string uuid = "0B7E1E5C-1111-4222-8333-944455556666";
};

TEST_F(UploadTest, ChunksAreCheckedAndAPublishedVideoIsInTheLatestFeed) {
    Json permission = call("/get_userAuthorityState", {{"authorityType", "upload"}}, &me);
    EXPECT_EQ(permission.value("authorityState", ""), "1");

    EXPECT_EQ(chunk(0, 100000).value("state", 0), 1);
    // A chunk whose MD5 does not match its bytes is refused; sent again correctly it is taken.
    Json spoiled = chunk(100000, 100000, std::string(32, '0'));
    // The default given to value() is the opposite of the expected state, so a reply without a
    // state fails the check.
    EXPECT_EQ(spoiled.value("state", 1), 0);
    EXPECT_FALSE(spoiled.value("reason", "").empty());
    // The same offset has to be free still: the refused bytes must not count as received.
    EXPECT_EQ(chunk(100000, 100000).value("state", 0), 1);
    // A chunk beyond what was received leaves a gap: refused.
    EXPECT_EQ(chunk(240000, 10000).value("state", 1), 0);
    // The refused chunk at 240,000 must not move the end of the received data, which still stands
    // at 200,000. These 50,000 bytes bring it to 250,000.
    EXPECT_EQ(chunk(200000, 50000).value("state", 0), 1);

    // Publishing before completion is refused.
    EXPECT_EQ(call("/video_publish", {{"video_uuid", uuid}, {"video_desc", "早安"}}, &me, true).value("state", 1), 0);
    // The completion checks the whole file's MD5.
    Json wrong = call("/video_complete", {{"file_uuid", uuid}, {"fullfile_md5", QvUtil::md5("another file")}}, &me, true);
    // A failed completion leaves the upload open, as the next call completes the same id with the
    // right MD5.
    EXPECT_EQ(wrong.value("state", 1), 0);
    Json complete = call("/video_complete", {{"file_uuid", uuid}, {"movie_type", "mov"}, {"fullfile_md5", QvUtil::md5(video)}},
                         &me, true);
    ASSERT_EQ(complete.value("state", 0), 1) << complete.dump();

    // A picture of the server's own serves as the cover.
    auto gift = client_->Get("/pictures/gift/1.png");
    // Stops the test here when no answer came, because the result is dereferenced next.
    ASSERT_TRUE(gift);
    std::string cover = gift->body;
    EXPECT_EQ(upload("/video_cover_post", {{"video_uuid", uuid}, {"cover_index", "1"}}, "video_cover", "quvelavideocover",
                     "not a picture", &me)
                  .value("state", 1),
              0);
    // The refused bytes before this must not block the same cover index from being posted again.
    EXPECT_EQ(upload("/video_cover_post", {{"video_uuid", uuid}, {"cover_index", "1"}}, "video_cover", "quvelavideocover",
                     cover, &me)
                  .value("state", 0),
              1);

    advance(5);
    // The audio_uuid is a single space here, and publishing has to succeed with it.
    Json published = call("/video_publish",
                          {{"video_uuid", uuid}, {"video_desc", "早安,新的一天"}, {"is_public", "1"}, {"audio_uuid", " "}},
                          &me, true);
    ASSERT_EQ(published.value("state", 0), 1) << published.dump();
    // One id under two names: the feed gives it as video_id, the user's own list as blog_id.
    std::string id = published.value("blog_id", "");

    // First in the latest feed, with its cover, playing the uploaded bytes.
    Json latest = call("/rank", {{"type", "latest"}, {"count", "20"}});
    ASSERT_FALSE(latest["video_list"].empty());
    const Json& first = latest["video_list"][0];
    EXPECT_EQ(first.value("video_id", ""), id);
    EXPECT_EQ(first.value("video_desc", ""), "早安,新的一天");
    EXPECT_EQ(first.value("user_id", ""), me.userId);
    // The feed gives absolute addresses while the client is already bound to the server, so the
    // server's part is cut off. A missing address reads as an empty string, and substr then
    // throws, which fails the test.
    std::string base = server_->address();
    auto played = client_->Get(first.value("video_play_url", "").substr(base.size()).c_str());
    ASSERT_TRUE(played);
    EXPECT_EQ(played->body, video);
    auto coverFile = client_->Get(first.value("video_screenshots", "").substr(base.size()).c_str());
    ASSERT_TRUE(coverFile);
    EXPECT_EQ(coverFile->body, cover);

    // And in the uploader's own list.
    Json own = call("/user/compresseduservideos", {{"sort", "time"}, {"user_id", me.userId}, {"count", "20"}}, &me);
    ASSERT_EQ(own["user_video_list"].size(), 1u);
    EXPECT_EQ(own["user_video_list"][0].value("blog_id", ""), id);

    // Chunks after completion, and another user's chunks for the same upload, are refused.
    EXPECT_EQ(chunk(0, 100000).value("state", 1), 0);
    // The MD5 fits the three bytes, so the checksum cannot be the cause. The exact state is
    // compared because this upload is also complete by now, and the answer must name the
    // ownership.
    Session other = registerUser("13900007777");
    Json foreign = upload("/video_post",
                          {{"file_uuid", uuid}, {"seq", "0"}, {"offset", "0"}, {"size", "3"}, {"md5", QvUtil::md5("abc")}},
                          "content", "zaradorurud", "abc", &other);
    EXPECT_EQ(foreign.value("state", 1), kStateForbidden);
}

// Asks for the same two files as four readers, before and after publishing. The video is only
// 100,000 of 250,000 bytes long at first, so the uploader can already read an incomplete upload
// and its cover.
TEST_F(UploadTest, AnUnpublishedUploadIsItsUploadersAlone) {
    ASSERT_EQ(chunk(0, 100000).value("state", 0), 1);
    auto cover = client_->Get("/pictures/gift/1.png");
    ASSERT_TRUE(cover);
    ASSERT_EQ(upload("/video_cover_post", {{"video_uuid", uuid}, {"cover_index", "1"}}, "video_cover", "quvelavideocover",
                     cover->body, &me)
                  .value("state", 0),
              1);
    const Session other = registerUser("13900007778");
    // Has the uploader's real user id but not the token of that session: knowing the id alone must
    // not open the files.
    const Session stale{me.userId, std::string(64, '0')};
    struct Reader {
        const char* who;
        httplib::Headers headers;
        bool beforePublishing;
    };
    const Reader readers[] = {{"nobody signed in", {}, false},
                              {"another user", sessionHeaders(other), false},
                              {"the uploader's user with a token of none", sessionHeaders(stale), false},
                              {"the uploader", sessionHeaders(me), true}};
    // Gives 0 when no response came, which matches neither 200 nor 404 and so shows up as a failed
    // check.
    auto status = [&](const std::string& path, const httplib::Headers& headers) {
        auto r = client_->Get(path.c_str(), headers);
        return r ? r->status : 0;
    };
    // This local name hides the member with the clip's bytes, hence this->video in the completion
    // below.
    const std::string video = "/uploads/videos/" + uuid + ".mp4", picture = "/uploads/covers/" + uuid + ".png";
    for (const auto& r : readers) {
        for (const auto& path : {video, picture})
            EXPECT_EQ(status(path, r.headers), r.beforePublishing ? 200 : 404) << r.who << " " << path;
    }
    // An unknown name answers 404 even to the uploader, the same status other readers got above
    // for a file that does exist.
    EXPECT_EQ(status("/uploads/videos/no-such-upload.mp4", sessionHeaders(me)), 404);

    // Published, it is anyone's.
    ASSERT_EQ(chunk(100000, 100000).value("state", 0), 1);
    ASSERT_EQ(chunk(200000, 50000).value("state", 0), 1);
    // Neither movie_type here nor is_public in the next call is sent, and both calls must succeed
    // without them.
    ASSERT_EQ(call("/video_complete", {{"file_uuid", uuid}, {"fullfile_md5", QvUtil::md5(this->video)}}, &me, true)
                  .value("state", 0),
              1);
    ASSERT_EQ(call("/video_publish", {{"video_uuid", uuid}, {"video_desc", "晚安"}}, &me, true).value("state", 0), 1);
    for (const auto& r : readers) {
        for (const auto& path : {video, picture}) EXPECT_EQ(status(path, r.headers), 200) << r.who << " " << path;
    }
}

// Sends the same three bytes twice with only the token changed. The second request is taken at
// offset 0 under the same id, so the refused one neither claimed the id nor stored anything that
// counts.
TEST_F(UploadTest, UploadsCheckTheTokenNotASignature) {
    Session nobody{me.userId, std::string(64, '0')};
    Json refused = upload("/video_post",
                          {{"file_uuid", uuid}, {"seq", "0"}, {"offset", "0"}, {"size", "3"}, {"md5", QvUtil::md5("abc")}},
                          "content", "zaradorurud", "abc", &nobody);
    EXPECT_EQ(refused.value("state", 0), kStateLoginExpired);
    Json taken = upload("/video_post",
                        {{"file_uuid", uuid}, {"seq", "0"}, {"offset", "0"}, {"size", "3"}, {"md5", QvUtil::md5("abc")}},
                        "content", "zaradorurud", "abc", &me);
    EXPECT_EQ(taken.value("state", 0), 1) << taken.dump();
}

TEST_F(UploadTest, PicturesOverThePixelBudgetAreRefusedWithAReasonAndNotKept) {
    ASSERT_EQ(chunk(0, 100000).value("state", 0), 1);  // an upload for the covers
    struct Case {
        const char* what;
        std::string picture;
        bool taken;
    };
    // Two limits show in these numbers. 3840 x 2160 is 8,294,400 pixels and is taken, while 3000 x
    // 3000 is 9,000,000 and is refused. 5000 x 500 is only 2,500,000 pixels and is refused all the
    // same, so a long side counts by itself.
    const Case cases[] = {
        {"a PNG of 4096 x 4096", pictureDeclaring("png", 4096, 4096), false},
        {"a JPEG of 5000 x 500", pictureDeclaring("jpg", 5000, 500), false},
        {"a PNG of 3000 x 3000", pictureDeclaring("png", 3000, 3000), false},
        {"a 4K UHD cover", pictureDeclaring("jpg", 3840, 2160), true},
        {"an avatar of 640 x 640", pictureDeclaring("png", 640, 640), true},
    };
    const std::filesystem::path uploads = std::filesystem::path(folder_) / "uploads";
    // Counts the entries of one upload folder. With the error code, a folder that does not exist
    // yet counts as 0 instead of throwing.
    auto kept = [&](const char* sub) {
        std::error_code ec;
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(uploads / sub, ec); !ec && it != decltype(it)(); ++it) ++n;
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted anew for each case, because pictures taken in earlier cases stay in the folders.
        const size_t covers = kept("covers"), avatars = kept("avatars");
        Json cover = upload("/video_cover_post", {{"video_uuid", uuid}, {"cover_index", "1"}}, "video_cover",
                            "quvelavideocover", c.picture, &me);
        Json avatar = upload("/upload_avatar", {{"is_new", "0"}}, "avatar_file", "avatar.jpg", c.picture, &me);
        for (const Json& reply : {cover, avatar}) {
            EXPECT_EQ(reply.value("state", 0), c.taken ? 1 : 0) << reply.dump();
            if (!c.taken) {
                EXPECT_NE(reply.value("reason", "").find("尺寸太大了"), std::string::npos) << reply.dump();
            }
        }
        EXPECT_EQ(kept("avatars"), avatars + (c.taken ? 1 : 0));
        // The number of covers is compared only after a refusal: every case posts the cover of the
        // same upload, so a taken one may replace the file before it.
        if (!c.taken) {
            EXPECT_EQ(kept("covers"), covers);
        }
    }
}

}  // namespace
}  // namespace standin::test
