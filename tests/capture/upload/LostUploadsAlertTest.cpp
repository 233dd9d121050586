// The alert about lost uploads, measured and drawn as the application does it: ten lost
// uploads whose records hold 60 KB descriptions each are told in one short alert that is
// laid out and drawn at once, and whose texts fit its box.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "UtilHelper/Other/QvUtil.h"
#include "capture/upload/QVDBUploadService.h"
#include "core/store/DBHelper.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/render/Renderer.h"
#include "platform/ui/AlertView.h"
#include "tests/support/Await.h"
#include "tests/support/LayoutShot.h"
#include "tests/support/UiDriver.h"

namespace {

using LostUploadsAlert = kit::test::UiTest;

TEST_F(LostUploadsAlert, TenLongDescriptionsAreToldInOneShortAlertDrawnAtOnce) {
    kit::render::install();  // text measured and drawn as in the application
    std::string longText;
    for (int i = 0; i < 20000; ++i) longText += "长";  // 60 KB
    for (int i = 0; i < 10; ++i) {
        QVPUploadTask t;
        t.videoUUID = "LOST-" + std::to_string(i);
        t.userId = "user-1";
        t.publishStep = QVPUploadStepPostVideo;
        t.publishState = QVPPublishStateFailed;
        t.videoPath = QvUtil::imageFolderPath() + "/lost-" + std::to_string(i) + ".mov";  // gone
        t.shareContent = "第" + std::to_string(i + 1) + "个" + longText;
        t.publishTime = "2024-05-01 10:00:00";
        ASSERT_TRUE(kit::files::writeFileAtomic(QVDBUploadService::recordsFolder() + "/" + *t.videoUUID + ".json",
                                                QVPUploadTask::getUsingLKDBHelper()->rowAsJson(t).dump()));
    }
    restartContext();  // the next start
    kit::test::UiDriver ui;
    QVDBUploadService::sharedInstance()->getUploadTask("none");  // the table's first use reads the records
    // What the main thread spends on the alert: shown, laid out and drawn (the figure in
    // the test's XML report, "alertMainThreadMs").
    const double start = kit::Clock::realNow();
    ASSERT_TRUE(kit::test::runMainUntil([] { return !kit::AlertView::visibleAlerts().empty(); }));
    std::filesystem::create_directories(QV_UPLOAD_SNAPSHOTS);
    kit::test::snapshotAndCheckLayout(std::string(QV_UPLOAD_SNAPSHOTS) + "/lost-uploads.png");
    RecordProperty("alertMainThreadMs",
                   int((kit::Clock::realNow() - start) * 1000));
    const auto alert = kit::AlertView::visibleAlerts().front();
    EXPECT_NE(alert->message.find("以及另外7个视频"), std::string::npos) << alert->message;
}

}  // namespace
