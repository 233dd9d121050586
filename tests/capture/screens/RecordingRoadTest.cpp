// The end of the recording road against an in-process stand-in server: the cover page
// with the server's marks (a sticker, a text label, the place and the user card), the
// publish screen, the upload queue uploading the clip and its cover, and the video first
// in the stand-in's latest feed. Pictures of the two screens go to snapshots/capture.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/requests/LatestRequset.h"
#include "platform/foundation/Clock.h"
#include "tests/capture/screens/CaptureScreensFixture.h"
#include "tests/tools/standin-server/DemoSignIn.h"
#include "tests/tools/standin-server/InProcessStandin.h"
#include "tools/standin-server/Server.h"

namespace capturetest {
namespace {

using kit::test::UiDriver;

class RecordingRoad : public CaptureScreensTest {
protected:
    void SetUp() override {
        CaptureScreensTest::SetUp();
        QvCurrentUserInfo::sharedInstance().logout();
        std::string error;
        clock_.follow();
        server_ = standin::test::startInProcess(standin::test::inProcessOptions(temp_.path(), clock_), &error);
        ASSERT_TRUE(server_) << error;
        ASSERT_EQ(standin::test::signInDemo(*server_), "");
        // What the profile request after a sign-in keeps of the user.
        auto& user = QvCurrentUserInfo::sharedInstance();
        user.quvelaAvatar = server_->address() + "/pictures/avatar/" + user.quvelaUserId.value_or("") + ".png";
        user.intro = "喜欢海边和日落";
        user.saveUserInfo();
        QvLocationService::updateLocationData(31.23f, 121.47f, "上海市");
    }
    void TearDown() override {
        if (server_) server_->stop();
        CaptureScreensTest::TearDown();
    }

    // Lets the pictures in view arrive (real time: until nothing is on its way, however
    // long a slow machine takes for them), then writes the snapshot.
    void look(UiDriver& ui, const std::string& name) {
        EXPECT_TRUE(kit::test::runMainUntilQuiescent()) << "the pictures in view did not arrive";
        ui.settle();
        snapshot(name);
    }

    // The first video of the latest feed, asked as the square asks.
    static nlohmann::json latestFirst() {
        class Answer : public RequestDelegate {
        public:
            void onReceiveResponse(const nlohmann::json& data, const std::string&) override { reply = data; }
            void onReceiveException(const RequestError&, const std::string&) override { failed = true; }
            std::optional<nlohmann::json> reply;
            bool failed = false;
        };
        auto answer = std::make_shared<Answer>();
        auto req = std::make_shared<LatestRequset>();
        req->initWithDelegate(answer);
        req->cacheType = RequestCacheTypeNone;
        req->getHotVideoList(std::string("latest"), std::string("0"), std::nullopt, std::string("20"),
                             std::string("after"));
        kit::test::runMainUntil([&] { return answer->reply || answer->failed; }, 20);
        if (!answer->reply || !answer->reply->contains("video_list") || (*answer->reply)["video_list"].empty())
            return {};
        return (*answer->reply)["video_list"][0];
    }

    kit::test::TempDir temp_;
    standin::test::StandinClock clock_;
    std::unique_ptr<standin::Server> server_;
};

TEST_F(RecordingRoad, FromTheCoverToTheLatestFeed) {
    makeRecording();
    QVDBUploadService::sharedInstance()->insertOrReplaceTask([&] {
        auto t = std::make_shared<QVPUploadTask>();
        t->videoUUID = uuid;
        t->userId = QvCurrentUserInfo::getQvUserId();
        t->videoPath = clipPath;
        return t;
    }());
    UiDriver ui;
    auto cover = openCover(ui, 12);
    // The two built-in marks and the server's nine: two pages.
    ASSERT_TRUE(kit::test::runMainUntil([&] { return cover->waterMaskArray.size() == 11; }, 20));
    EXPECT_EQ(cover->pageControl.lock()->numberOfPages(), 2);
    auto thumbs = ui.all([](const kit::View& v) { return dynamic_cast<const QvThumbButton*>(&v) != nullptr; });
    ASSERT_EQ(thumbs.size(), 12u);
    ASSERT_TRUE(ui.tap(thumbs[5]));
    for (int mark : {0, 1, 2}) ASSERT_TRUE(ui.tapTag(EditVideoCoverViewController::kMarkTagBase + mark));
    // A text-label mark is on the first page too (the server's seventh).
    ASSERT_TRUE(ui.tapTag(EditVideoCoverViewController::kMarkTagBase + 8));
    ASSERT_EQ(cover->moveViews.size(), 2u);
    auto label = std::dynamic_pointer_cast<kit::TextLabelView>(cover->moveViews[1]);
    ASSERT_TRUE(label);
    ASSERT_TRUE(ui.typeInto(label->textField(), "海边日落"));
    ui.pressReturn();
    ui.tapAt({300, 360});  // on the cover beside the decorations: the label lets go
    EXPECT_TRUE(label->isEditingHandlesHidden());
    look(ui, "cover-page");

    ASSERT_TRUE(ui.tapTag(EditVideoCoverViewController::kFinishTag));
    ui.advance(0.5);
    ui.settle();
    auto publish = std::dynamic_pointer_cast<PublishViewController>(ui.visibleController());
    ASSERT_TRUE(publish);
    const std::string coverFile = publish->imgPath;
    auto coverBytes = kit::files::readFile(coverFile);
    ASSERT_TRUE(coverBytes);
    ui.advance(0.2);
    ASSERT_TRUE(ui.typeInto(publish->contentTv.lock(), "周末去海边看日落"));
    ASSERT_TRUE(ui.tap(publish->sinaView.lock()->logoBt.lock()));
    look(ui, "publish-screen");
    ASSERT_TRUE(ui.tap(publish->sinaView.lock()->logoBt.lock()));  // changed my mind: no share
    // The cover as it will be uploaded, to look at beside the screens.
    std::filesystem::copy_file(coverFile, std::string(QV_CAPTURE_SNAPSHOTS) + "/cover.jpg",
                               std::filesystem::copy_options::overwrite_existing);

    ASSERT_TRUE(ui.tapTag(PublishViewController::kPublishTag));
    // The queue uploads the clip in chunks, the cover, and publishes.
    ASSERT_TRUE(kit::test::runMainUntil(
        [&] {
            auto t = row(uuid);
            return t && (t->publishStep >= QVPUploadStepPublishVideo || t->publishState == QVPPublishStateFailed);
        },
        60));
    auto task = row(uuid);
    EXPECT_EQ(int64_t(task->publishState), int64_t(QVPPublishStateUploading)) << task->errorText.value_or("");
    EXPECT_EQ(int64_t(task->publishStep), int64_t(QVPUploadStepPublishVideo));

    auto first = latestFirst();
    ASSERT_FALSE(first.is_null());
    EXPECT_EQ(first.value("video_desc", ""), "周末去海边看日落");
    EXPECT_EQ(first.value("user_id", ""), QvCurrentUserInfo::getQvUserId().value_or(""));
    httplib::Client http(server_->address());
    const std::string base = server_->address();
    auto played = http.Get(first.value("video_play_url", "").substr(base.size()));
    ASSERT_TRUE(played);
    EXPECT_EQ(played->body, *kit::files::readFile(std::string(QV_TEST_MEDIA_DIR) + "/clip.mp4"));
    auto shot = http.Get(first.value("video_screenshots", "").substr(base.size()));
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->body, *coverBytes);
}

}  // namespace
}  // namespace capturetest
