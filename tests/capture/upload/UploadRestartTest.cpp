// A process that dies in the middle of a chunk: a child process (this test program,
// running only the hidden child case) uploads a stored task from a shared data root and
// is killed while the server holds its third chunk unanswered; a new service in this
// process on the same data root finishes the task from the row, and the server ends
// with the very bytes of the video.

#include "tests/capture/upload/UploadFixture.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>

#include "platform/foundation/UserDefaults.h"
#include "tests/support/ChildCase.h"

namespace uploadtest {
namespace {

constexpr const char* kChildHome = "QV_UPLOAD_CHILD_HOME";
constexpr const char* kChildServer = "QV_UPLOAD_CHILD_SERVER";

class UploadRestartTest : public UploadFixture {
protected:
    // Starts this program running only the child case, with the data root and server.
    pid_t spawnChild() {
        return kit::test::startChildCase(
            "UploadRestartTest.DISABLED_ChildUploadsUntilKilled",
            {std::string(kChildHome) + "=" + home_.string(), std::string(kChildServer) + "=" + server().baseUrl()});
    }
};

// Runs only inside the child process that the test below starts.
TEST_F(UploadRestartTest, DISABLED_ChildUploadsUntilKilled) {
    const char* home = std::getenv(kChildHome);
    const char* base = std::getenv(kChildServer);
    if (!home || !base) GTEST_SKIP() << "started by UploadRestartTest.ResumesFromTheRowAfterTheProcessDied";
    ::setenv("QUVELA_HOME", home, 1);
    restartContext();  // on the parent's data root
    useServer(base);
    QVPUploadService::launch();
    // Uploads until the parent kills this process.
    kit::test::runMainUntil([] { return false; }, 30);
    ADD_FAILURE() << "the child was not killed";
}

TEST_F(UploadRestartTest, ResumesFromTheRowAfterTheProcessDied) {
    auto task = makeTask("RESTART", 250000);
    const std::string video = *kit::files::readFile(*task->videoPath);
    world().hold(2);

    pid_t child = spawnChild();
    ASSERT_GT(child, 0);
    bool held = world().waitUntilHeld(30);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(held) << "the child never sent its third chunk";
    EXPECT_TRUE(WIFSIGNALED(status));
    world().release();  // the answer goes to a dead connection

    // What the dead process left in the row: two confirmed chunks, the publish step.
    auto stored = row("RESTART");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->uploadedVideoSize, 200000u);
    EXPECT_EQ(stored->publishStep, QVPUploadStepPreCheckUpload);

    server().clearRequests();
    QVPUploadService::launch();
    auto service = QVPUploadService::sharedInstance();
    ASSERT_TRUE(kit::test::runMainUntil(
        [&] {
            auto list = service->uploadTasksArray();
            return list && list->size() == 1 && list->front()->publishStep == QVPUploadStepDone;
        }));
    auto chunks = server().requests("/video_post");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].field("seq"), "2");
    EXPECT_EQ(chunks[0].field("offset"), "200000");
    EXPECT_TRUE(world().file("RESTART") == video);
    EXPECT_EQ(server().requests("/video_complete").at(0).field("fullfile_md5"), QvUtil::md5(video));
}

}  // namespace
}  // namespace uploadtest
