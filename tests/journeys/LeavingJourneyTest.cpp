// Leaving: a signed-in user edits the profile, ends the application and starts it again
// (the profile is still there, kept on the device and answered by the server), queues an
// upload and pauses it, and signs out. Afterwards nothing of the user is left in the
// request headers, the keychain or the preferences; a start signed out leaves the paused
// upload alone (the server receives no chunk), and once the same user signs in again it
// resumes and the video reaches the server and its latest list.

#include "accounts/QueueUploadStep.h"
#include "accounts/TimeSortView.h"
#include "capture/upload/QVDBUploadService.h"
#include "capture/upload/QVPUploadService.h"
#include "core/user/QvHttpHeader.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UiAutomation.h"
#include "tests/journeys/JourneyFixture.h"
#include "tests/support/TestImages.h"
#include "tests/tools/standin-server/CallHold.h"

namespace journeys {
namespace {

class Leaving : public Journey {
protected:
    std::string name() const override { return "leaving"; }

    // A chunk held on the server is let go before the server stops.
    void TearDown() override {
        if (hold_) hold_->release();
        Journey::TearDown();
    }
    std::shared_ptr<standin::test::CallHold> hold_;

    // A clip large enough (120 chunks) to be paused on its way, and its cover.
    std::pair<std::string, std::string> clipAndCover() {
        const fs::path clip = temp_.path() / "beach.mp4", cover = temp_.path() / "beach.png";
        std::string bytes(12'000'000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
        EXPECT_TRUE(kit::files::writeFileAtomic(clip.string(), bytes));
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 150; ++x) rgba.insert(rgba.end(), {uint8_t(250 - y / 2), uint8_t(140 + x / 3), 90, 255});
        EXPECT_TRUE(kit::files::writeFileAtomic(cover.string(), kit::test::pngBytes(150, 200, rgba)));
        return {clip.string(), cover.string()};
    }

    // Every text kept in the preferences (each domain file of the data root, read back
    // through the defaults), in the keychain stand-in, and in the common request headers.
    std::string preferences() {
        std::string all;
        const fs::path folder = fs::path(kit::UserDefaults::standard().path()).parent_path();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().extension() == ".plist")
                all += entry.path().filename().string() + " " +
                       kit::UserDefaults::suite(entry.path().stem().string()).dictionaryRepresentation().dump() + "\n";
        return all;
    }
    static std::string keychain() {
        std::string all;
        for (const auto& item : kit::Keychain::findAll({}))
            all += item.service + " " + item.account + " " + item.generic + " " + item.label + " " + item.value + "\n";
        return all;
    }
    static std::string headers() {
        std::string all;
        for (const auto& [name, value] : QvHttpHeader::sharedInstance().commonHeaders()) all += name + ": " + value + "\n";
        return all;
    }

    int64_t bytesReceived(const std::string& uuid) { return scalar("SELECT received FROM uploads WHERE uuid = ?", uuid); }
};

TEST_F(Leaving, ProfileKeptAcrossARestartSignOutLeavesNothingAndTheUploadWaitsForItsUser) {
    const auto [phone, password] = demo();
    steps(guide() + signIn(phone, password) + R"(
tap-tag 104; settle 2
open UserCenterViewController; settle 5
tap 编辑; settle 5
wait-for-text 昵称; settle 2
tap-at 300 290
backspace 12
type 海边的鹿
return
swipe 187 600 187 250
settle
tap 自我介绍
settle 2
tap-outlet moodTextView
backspace 130
type 今天去海边看日落
tap 完成
settle 2
expect-text 今天去海边看日落
snapshot 01-editor.png
tap 保存
wait 3; settle 5
tap-outlet backButton; settle 2
expect-text 海边的鹿
)");
    const std::string me = signedInUser();
    ASSERT_FALSE(me.empty());
    EXPECT_EQ(text("SELECT nickname FROM users WHERE id = ?", me), "海边的鹿");
    EXPECT_EQ(text("SELECT intro FROM users WHERE id = ?", me), "今天去海边看日落");

    // Ended and started again: the profile is there at once from the device, and the
    // mine tab shows it as the server answers it.
    relaunchOnSameDataRoot();
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaNickname.value_or(""), "海边的鹿");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().intro.value_or(""), "今天去海边看日落");
    EXPECT_EQ(signedInUser(), me);
    const size_t profileCalls = served("/get_profile");
    steps(R"(
settle 5
tap-tag 104; settle 3
expect-text 海边的鹿
snapshot 02-mine-after-restart.png
open UserCenterViewController; settle 5
tap 编辑; settle 5
wait-for-text 昵称; settle 2
expect-text 海边的鹿
swipe 187 600 187 250; settle
expect-text 今天去海边看日落
snapshot 03-editor-after-restart.png
tap-at 27 43
alert 确定; settle 2
tap-outlet backButton; settle 2
)");
    EXPECT_GT(served("/get_profile"), profileCalls) << "the editor asked the server";

    // An upload, paused in the own-video list while a chunk is on its way: the server
    // holds the third chunk until the tap, however fast the machine sends the others. The
    // list is opened and the pause tapped as soon as each shows, not through a script's
    // steps, which would first wait for the held call to end.
    hold_ = std::make_shared<standin::test::CallHold>("/video_post", 3);
    server_->setCallHook([hold = hold_](const std::string& path) { hold->onCall(path); });
    const auto [clip, cover] = clipAndCover();
    ASSERT_EQ(upload_dev::queueUpload(clip, cover, "海边的日落"), "");
    kit::UiAutomation ui;
    ASSERT_TRUE(runApplicationUntil([&] { return ui.tapText("个人Quvela"); }));
    std::shared_ptr<QVPUploadTask> running;
    ASSERT_TRUE(runApplicationUntil([&] {
        auto list = QVPUploadService::sharedInstance()->uploadTasksArray();
        running = list && !list->empty() ? list->front() : nullptr;
        return running && running->publishState.load() == QVPPublishStateUploading &&
               running->uploadedVideoSize.load() > 0 && hold_->isHeld() && ui.tapTag(TimeSortView::kPauseTag);
    })) << ui.whyNotTappable(ui.byTag(TimeSortView::kPauseTag));
    EXPECT_EQ(running->publishState.load(), QVPPublishStatePaused);
    hold_->release();
    EXPECT_EQ(running->publishState.load(), QVPPublishStatePaused);
    EXPECT_LT(running->uploadedVideoSize.load(), running->videoSize);
    running.reset();
    steps("settle 2\nsnapshot 04-upload-paused.png\n");
    auto tasks = QVDBUploadService::sharedInstance()->getAllUnFinishedWithPauseUploadTasksByUserId(me);
    ASSERT_EQ(tasks.size(), 1u);
    const std::string uuid = tasks.front()->videoUUID.value_or("");
    EXPECT_EQ(text("SELECT id FROM videos WHERE upload_uuid = ?", uuid), "");
    const std::string token = QvCurrentUserInfo::sharedInstance().quvelaToken.value_or("");
    ASSERT_FALSE(token.empty());
    EXPECT_NE(keychain().find(token), std::string::npos) << "the token lives in the keychain while signed in";

    // Sign-out from the settings.
    steps(R"(
tap-at 27 43; settle
open New_SettingViewController; settle
snapshot 05-settings.png
tap 退出登录; wait 2; settle 5; wait 1
expect-no-text 退出登录
snapshot 06-signed-out.png
)");
    const auto nothingOfTheUser = [&](const std::string& where, const std::string& kept) {
        for (const std::string& trace : {me, token, phone, std::string("海边的鹿"), std::string("今天去海边看日落")})
            EXPECT_EQ(kept.find(trace), std::string::npos) << where << " still holds " << trace << ":\n" << kept;
    };
    kit::UserDefaults::synchronizeAll();
    nothingOfTheUser("the headers", headers());
    nothingOfTheUser("the keychain", keychain());
    nothingOfTheUser("the preferences", preferences());
    const size_t callsAtSignOut = server_->journal().size();

    // A start signed out: the paused upload stays where it was.
    relaunchOnSameDataRoot();
    EXPECT_FALSE(QvCurrentUserInfo::sharedInstance().isLogined());
    nothingOfTheUser("the preferences after a restart", preferences());
    const size_t chunks = served("/video_post");
    const int64_t received = bytesReceived(uuid);
    steps(R"(
settle 5
wait 30; settle 2
snapshot 07-restarted-signed-out.png
)");
    EXPECT_EQ(served("/video_post"), chunks) << "no chunk without its user";
    EXPECT_EQ(bytesReceived(uuid), received);
    const auto journal = server_->journal();
    for (size_t i = callsAtSignOut; i < journal.size(); ++i)
        EXPECT_EQ(journal[i].user, "") << journal[i].path << " carried the signed-out user's session";

    // The same user signs in again: the upload resumes and is published.
    steps(signIn(phone, password));
    ASSERT_EQ(signedInUser(), me);
    std::string video;
    ASSERT_TRUE(runApplicationUntil([&] {
        video = text("SELECT id FROM videos WHERE upload_uuid = ?", uuid);
        return !video.empty();
    })) << "uploaded " << bytesReceived(uuid) << " bytes";
    EXPECT_GT(served("/video_post"), chunks);
    EXPECT_EQ(text("SELECT title FROM videos WHERE id = ?", video), "海边的日落");
    EXPECT_EQ(text("SELECT id FROM videos WHERE deleted = 0 AND in_review = 0 ORDER BY created_at DESC, id LIMIT ?", "1"),
              video)
        << "first of the latest list";
    steps(R"(
tap-tag 100; settle 2
tap 最新; wait 2; settle 5
snapshot 08-latest.png
)");
    expectCleanJournal();
}

}  // namespace
}  // namespace journeys
