// Publishing: a signed-in user records a clip through a look on the stand-in camera,
// gives it a filter and a song on the edit screen, puts a sticker on the cover, writes a
// description and publishes. The application is killed (SIGKILL) while the server holds
// the clip's third chunk unanswered: that half runs in a child process (this program,
// running only the hidden child case) against this process's stand-in. Started again
// on the same data root, the application resumes the upload from the row the dead
// process left; the clip is first in the latest list and plays, and the server keeps the
// very bytes of the exported file.

#include "tests/journeys/JourneyFixture.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "capture/upload/QVDBUploadService.h"
#include "capture/upload/QVPUploadOperation.h"
#include "feeds/VideoDetailViewController.h"
#include "feeds/VideoPlayView.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/capture/CameraSource.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/ui/UiAutomation.h"
#include "tests/support/Await.h"
#include "tests/support/ChildCase.h"
#include "tests/tools/standin-server/CallHold.h"

namespace journeys {
namespace {

constexpr const char* kChildHome = "QV_PUBLISHING_CHILD_HOME";
constexpr const char* kChildServer = "QV_PUBLISHING_CHILD_SERVER";
constexpr const char* kChildAccount = "QV_PUBLISHING_CHILD_ACCOUNT";  // "phone password"
constexpr const char* kChildResources = "QV_PUBLISHING_CHILD_RESOURCES";
constexpr const char* kDescription = "周末去海边看日落";

// The road from the signed-in home to the publish button, in three stretches (on the
// virtual clock: the recording waits past the eleven recorded seconds that enable the
// complete button). The camera, its look and the recording:
std::string recordingRoad() {
    return R"(
tap-at 187 645
wait 1; settle
tap 美白
snapshot 01-camera.png
tap-outlet centerButton
wait 13
snapshot 02-recording.png
tap-outlet completeButton
)";
}
// The edit screen, once the movie is written, to the cover's export.
std::string editRoad() {
    return R"(
settle
tap-tag 4004
tap song
settle
tap-tag 4005
settle
tap-tag 8003
settle 2
snapshot 03-edit.png
tap-tag 4006
tap 下一步
)";
}
// The cover page, once the export ended, to the publish button.
std::string coverRoad() {
    return std::string(R"(
settle
tap-tag 50007
settle 2
snapshot 04-cover.png
tap 下一步
wait-for-text 发布视频 30
settle
tap-outlet contentTv; type )") +
           kDescription + R"(
settle
snapshot 05-publish.png
tap 发布
)";
}

class Publishing : public Journey {
protected:
    std::string name() const override { return "publishing"; }

    // The child process works against the parent's server and resources: it starts none.
    void SetUp() override {
        if (!std::getenv(kChildHome)) return Journey::SetUp();
        kit::test::UiTest::SetUp();
        startChild();
    }

    // Starts this program running only the child case, on `home`, against this server;
    // its output goes to `log`.
    pid_t spawnChild(const fs::path& home, const fs::path& log) {
        const auto [phone, password] = demo();
        return kit::test::startChildCase("Publishing.DISABLED_ChildPublishesUntilKilled",
                                         {std::string(kChildHome) + "=" + home.string(),
                                          std::string(kChildServer) + "=" + server_->address(),
                                          std::string(kChildAccount) + "=" + phone + " " + password,
                                          std::string(kChildResources) + "=" + std::getenv("QUVELA_RESOURCES")},
                                         log.string());
    }

    // The child: the application started on the parent's data root, as a new process
    // starts it, against the parent's server, with a camera of one picture a second (the
    // look costs much on every picture under the sanitizers), on a device of two cores
    // (whose edit screen has its filter strip) whatever the machine gives the process.
    void startChild() {
        ::setenv("QUVELA_HOME", std::getenv(kChildHome), 1);
        ::setenv("QUVELA_RESOURCES", std::getenv(kChildResources), 1);
        kit::render::install();
        restartContext();  // on the parent's data root and resources
    }

    // Each start of the application; in the child, first its camera and its server.
    void setUpContext() override {
        if (std::getenv(kChildHome)) configureChild();
        Journey::setUpContext();
    }

    void configureChild() {
        const std::string server = std::getenv(kChildServer);
        auto front = kit::media::CaptureDevice::syntheticCamera(kit::media::CaptureDevicePosition::Front);
        ASSERT_TRUE(front->lockForConfiguration());
        front->setActiveVideoMinFrameDuration(kit::media::MediaTime::make(1, 1));
        front->setActiveVideoMaxFrameDuration(kit::media::MediaTime::make(1, 1));
        front->unlockForConfiguration();
        kit::media::capture::setStrictMode(true);  // no picture dropped on the virtual clock
        kit::Device::setProcessorCount(2);
        kit::media::CaptureDevice::setDevices(
            {front, kit::media::CaptureDevice::syntheticCamera(kit::media::CaptureDevicePosition::Back),
             kit::media::CaptureDevice::syntheticMicrophone(440, 0.25)});
        ServerRoles::update([&](ServerRoles& r) {
            for (std::string* role : {&r.configServer, &r.httpServer, &r.httpUploadServer, &r.payServer, &r.pmServer,
                                      &r.flipServer, &r.shareServer})
                *role = server;
        });
        snapshots_ = fs::path(QV_SNAPSHOT_DIR) / "journeys" / name();
    }

    // A new start of the application on the data root of QUVELA_HOME: what the old one
    // kept in memory is dropped, as when its process ended, and read again from the files.
    void restartApplication() {
        if (delegate_) {
            kit::host::disconnectApplication();
            delegate_.reset();
        }
        restartContext();
    }

    // Runs the application until `text` is on screen, for at most `seconds` of real time:
    // the movie's writing and the export run on workers, which the virtual clock waits for
    // (runApplicationUntil); retries and delayed starts come as the clock moves between.
    bool untilShown(const std::string& text, double seconds) {
        kit::UiAutomation ui;
        return runApplicationUntil(
            [&] {
                auto texts = ui.textsOnScreen();
                return std::find(texts.begin(), texts.end(), text) != texts.end();
            },
            seconds);
    }

    // The clip's third chunk: held unanswered until the test lets it go.
    std::shared_ptr<standin::test::CallHold> hold_ = std::make_shared<standin::test::CallHold>("/video_post", 3);
};

// Runs only inside the child process that the journey below starts.
TEST_F(Publishing, DISABLED_ChildPublishesUntilKilled) {
    const char* account = std::getenv(kChildAccount);
    if (!account) GTEST_SKIP() << "started by Publishing.RecordPublishKilledResumedPlayed";
    const std::string phone = std::string(account).substr(0, std::string(account).find(' '));
    const std::string password = std::string(account).substr(phone.size() + 1);
    steps(guide() + signIn(phone, password) + recordingRoad());
    ASSERT_TRUE(untilShown("下一步", 60)) << "the edit screen did not open";
    steps(editRoad());
    ASSERT_TRUE(untilShown("选择封面", 90)) << "the export did not end";
    steps(coverRoad());
    // Uploads until the parent kills this process.
    kit::test::runMainUntil([] { return false; }, 120);
    ADD_FAILURE() << "the child was not killed";
}

TEST_F(Publishing, RecordPublishKilledResumedPlayed) {
    const fs::path home = temp_.path() / "device";
    const fs::path music = home / "MusicLibrary";
    fs::create_directories(music);
    fs::copy_file(std::string(QV_TEST_MEDIA_DIR) + "/song.m4a", music / "song.m4a");
    server_->setCallHook([hold = hold_](const std::string& path) { hold->onCall(path); });

    // The first process: from the guide to the publish button, killed on the third chunk.
    const fs::path childLog = temp_.path() / "child.log";
    pid_t child = spawnChild(home, childLog);
    ASSERT_GT(child, 0);
    // Waits for the third chunk to be held or for the child to end by itself, whichever
    // comes first: a watcher blocks until the child ended (leaving it to be reaped here).
    bool held = false, exited = false;
    std::thread watcher([&] {
        siginfo_t info{};
        ::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT);
        std::lock_guard lock(hold_->mutex);
        exited = true;
        hold_->changed.notify_all();
    });
    {
        std::unique_lock lock(hold_->mutex);
        hold_->changed.wait_for(lock, std::chrono::seconds(240), [&] { return hold_->held || exited; });
        held = hold_->held;
    }
    ::kill(child, SIGKILL);  // an ended child is not reaped yet: the signal cannot reach another
    int status = 0;
    ::waitpid(child, &status, 0);
    watcher.join();
    hold_->release();  // the answer goes to a dead connection
    server_->setCallHook(nullptr);
    ASSERT_TRUE(held) << "the child never sent its third chunk:\n"
                      << kit::files::readFile(childLog.string()).value_or("");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // What the dead process left: its task at the upload step, two chunks confirmed, the
    // exported clip larger than that.
    ::setenv("QUVELA_HOME", home.c_str(), 1);
    const std::string uuid = text("SELECT uuid FROM uploads WHERE received > ?", "0");
    const auto task = QVDBUploadService::sharedInstance()->getUploadTask(uuid);
    ASSERT_TRUE(task) << "no task " << uuid;
    EXPECT_EQ(task->uploadedVideoSize, 2 * QVPUploadOperation::kChunkSize);
    EXPECT_EQ(task->shareContent.value_or(""), kDescription);
    const std::string exported = task->videoPath.value_or("");
    ASSERT_TRUE(fs::exists(exported));
    const auto sent = kit::files::readFile(exported);  // the finished task's files are removed
    ASSERT_TRUE(sent);
    EXPECT_GT(fs::file_size(exported), 2 * QVPUploadOperation::kChunkSize);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM videos WHERE upload_uuid = ?", uuid), 0) << "not published yet";

    // The second process: the application started again on that data root resumes the
    // upload by itself and publishes; the clip leads the latest list and plays.
    kit::media::Player::setStrictMode(true, 30);  // the clip's pictures keep up with the virtual clock
    restartApplication();
    const auto published = [&] { return scalar("SELECT COUNT(*) FROM videos WHERE upload_uuid = ?", uuid) == 1; };
    ASSERT_TRUE(runApplicationUntil(published, 60)) << "the upload was not resumed and published: " << [&] {
        auto row = QVDBUploadService::sharedInstance()->getUploadTask(uuid);
        std::string seen = row ? "step " + std::to_string(int64_t(row->publishStep)) + " state " +
                                     std::to_string(int64_t(row->publishState)) + " " + row->errorText.value_or("")
                               : "no row";
        for (const auto& entry : server_->journal()) seen += "\n" + entry.path + " " + std::to_string(entry.state);
        return seen;
    }();
    steps(R"(
settle 3
tap-at 37 645
wait-for-text 最新; tap 最新
wait-for-text )" + std::string(kDescription) + R"( 30; settle 3
snapshot 06-latest.png
tap-at 90 300
wait-for-text 双击视频,喜欢这个视频 10
tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg
)");
    auto page = std::dynamic_pointer_cast<VideoDetailViewController>(kit::UiAutomation().visibleController());
    ASSERT_TRUE(page);
    const auto plays = [&] {
        return page->player && page->player->rate() > 0 && page->player->currentTime().seconds() > 1;
    };
    EXPECT_TRUE(runApplicationUntil(plays, 30)) << "the clip does not play: " << [&] {
        std::string seen = "rate " + std::to_string(page->player ? page->player->rate() : -1);
        if (page->player) {
            seen += " at " + std::to_string(page->player->currentTime().seconds()) + " s, control " +
                    std::to_string(int(page->player->timeControlStatus.get()));
        }
        if (auto item = page->playerItem) {
            seen += ", item " + std::to_string(int(item->status.get())) + " of " +
                    std::to_string(item->duration().seconds()) + " s, buffer empty " +
                    std::to_string(item->playbackBufferEmpty.get()) + ", keeps up " +
                    std::to_string(item->playbackLikelyToKeepUp.get());
            for (const auto& r : item->loadedTimeRanges.get())
                seen += ", loaded to " + std::to_string(r.end().seconds());
        }
        if (auto view = page->videoPlayView) {
            seen += ", button " + std::string(view->isPlayed ? "pause" : "play") + ", ready " +
                    std::to_string(view->isReadyPlay) + ", spinner " +
                    std::to_string(view->loadingView && view->loadingView->isAnimating());
        }
        return seen;
    }();
    steps("settle\nexpect-text " + std::string(kDescription) + "\nsnapshot 07-playing.png\n");
    const fs::path stored = server_->world().folder() + "/uploads/videos/" + uuid + ".mp4";
    const auto kept = kit::files::readFile(stored.string());
    ASSERT_TRUE(kept);
    EXPECT_TRUE(*sent == *kept) << "the server's file differs from the exported one";
    expectCleanJournal();
}

}  // namespace
}  // namespace journeys
