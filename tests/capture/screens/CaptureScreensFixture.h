#pragma once
// Shared ground of the cover page and publish screen tests: a fixture server standing
// for every server role, a signed-in user with a stored place, the SDK stand-ins at
// their defaults, a stopped upload queue, and the clip of a recording as the edit step
// leaves it: a generated movie in the image folder, its thumbnails, and the task's row
// at step 0.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "UtilHelper/Other/QvUtil.h"
#include "capture/screens/EditVideoCoverViewController.h"
#include "capture/screens/PublishViewController.h"
#include "capture/upload/QVDBUploadService.h"
#include "capture/upload/QVPUploadService.h"
#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/ImageGenerator.h"
#include "platform/render/Renderer.h"
#include "platform/sdk/StandIn.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Toast.h"
#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/LayoutShot.h"
#include "tests/support/UiDriver.h"

namespace capturetest {

using nlohmann::json;
using kit::test::CannedReply;

inline const std::string kMe = "5b00000000000000000000c1";

// The screen the road returns to (the camera screen in the application).
class RootStandIn : public kit::ViewController {
public:
    std::string className() const override { return "RootStandIn"; }
};

class CaptureScreensTest : public kit::test::SuiteServer<kit::test::UiTest> {
protected:
    void SetUp() override {
        UiTest::SetUp();
        kit::render::install();  // text measured and pictures decoded as in the application
        kit::sdk::resetStandIns();
        ServerRoles::update([&](ServerRoles& r) {
            r.configServer = r.httpServer = r.httpUploadServer = r.pmServer = r.shareServer = server().baseUrl();
        });
        server().clearRequests();
        auto& user = QvCurrentUserInfo::sharedInstance();
        user.quvelaUserId = kMe;
        user.quvelaToken = "token-" + kMe;
        user.quvelaNickname = "小鱼";
        user.intro = "爱拍视频";
        user.saveUserInfo();
        QvLocationService::updateLocationData(31.23f, 121.47f, "上海市");
        RequestService::reInitHeader();
    }

    void TearDown() override {
        if (auto fr = kit::Responder::currentFirstResponder()) fr->forceResignFirstResponder();
        kit::RunLoop::main().runUntilIdle();
        UiTest::TearDown();
    }

    // The mark list: `stickers` image marks, then `labels` text-label marks.
    static json marks(int stickers, int labels) {
        json list = json::array();
        for (int i = 0; i < stickers + labels; ++i) {
            const bool text = i >= stickers;
            list.push_back({{"waterId", std::to_string(i + 1)},
                            {"editStatus", text ? "1" : "0"},
                            {"img", ""},
                            {"littleImg", ""},
                            {"waterType", 1}});
        }
        return {{"state", 1}, {"warterMarkList", list}};
    }

    // The exported clip of a recording: a copy of a generated movie in the image folder,
    // the task's row at step 0 naming it, the camera screen's global key.
    std::string makeRecording() {
        uuid = QvUtil::stringWithNewUUID();
        clipPath = QvUtil::imageFolderPath() + "/" + QvUtil::stringWithNewUUID() + ".mp4";
        std::filesystem::copy_file(std::string(QV_TEST_MEDIA_DIR) + "/clip.mp4", clipPath);
        auto task = std::make_shared<QVPUploadTask>();
        task->videoUUID = uuid;
        task->userId = kMe;
        task->videoOrientation = "v";
        task->isMirror = true;
        task->recordTime = "2026-12-14 10:00:00";
        task->videoPath = clipPath;
        task->videoEffect = "原片";
        QVDBUploadService::sharedInstance()->insertOrReplaceTask(task);
        kit::UserDefaults::standard().setString(uuid, "QVCurrentVideoId");
        return clipPath;
    }

    // Thumbnails of the clip as the edit screen makes them, spread over its two seconds.
    static std::vector<QvThumbImage> thumbnails(const std::string& clip, int count) {
        kit::media::ImageGenerator generator(kit::media::Asset::assetWithURL(clip));
        generator.appliesPreferredTrackTransform = true;
        generator.maximumSize = {66, 88};
        std::vector<QvThumbImage> thumbs;
        for (int i = 0; i < count; ++i) {
            auto t = kit::media::MediaTime::make(i * 59 / count, 30);
            thumbs.push_back({generator.copyImageAtTime(t), t});
        }
        return thumbs;
    }

    // The cover page of the recording, pushed over the root in a driven window.
    std::shared_ptr<EditVideoCoverViewController> openCover(kit::test::UiDriver& ui, int thumbCount = 4) {
        auto nav = kit::NavigationController::make(std::make_shared<RootStandIn>());
        ui.setRoot(nav);
        auto cover = std::make_shared<EditVideoCoverViewController>();
        cover->initWithVideoUrl(clipPath, thumbnails(clipPath, thumbCount));
        cover->setVideoUUID(uuid);
        nav->pushViewController(cover, false);
        ui.settle();
        // Its own first picture of the clip, made on a worker (a thumbnail stands in for it
        // until then).
        EXPECT_TRUE(kit::test::runMainUntil([&] {
            auto iv = cover->coverIv.lock();
            return iv && !iv->image().isEmpty() && cover->coverPictureShown();
        })) << "the cover page's first picture";
        ui.settle();
        return cover;
    }

    // The publish screen of the recording with a cover file.
    std::shared_ptr<PublishViewController> openPublish(kit::test::UiDriver& ui) {
        auto nav = kit::NavigationController::make(std::make_shared<RootStandIn>());
        ui.setRoot(nav);
        coverPath = QvUtil::imageFolderPath() + "/" + QvUtil::stringWithNewUUID() + ".jpg";
        kit::render::Frame frame(48, 64);
        EXPECT_TRUE(frame.writePNG(coverPath));
        auto publish = std::make_shared<PublishViewController>();
        publish->initWithVideoPath(clipPath, "", coverPath);
        publish->setVideoUUID(uuid);
        nav->pushViewController(publish, false);
        ui.settle();
        return publish;
    }

    // The application's windows as PNG in the build folder's snapshots/capture.
    static void snapshot(const std::string& name) {
        std::filesystem::create_directories(QV_CAPTURE_SNAPSHOTS);
        kit::test::snapshotAndCheckLayout(std::string(QV_CAPTURE_SNAPSHOTS) + "/" + name + ".png");
    }

    static std::shared_ptr<QVPUploadTask> row(const std::string& id) {
        return QVDBUploadService::sharedInstance()->getUploadTask(id);
    }

    std::string uuid;
    std::string clipPath;
    std::string coverPath;
};

}  // namespace capturetest
