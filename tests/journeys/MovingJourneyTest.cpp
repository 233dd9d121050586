// Moving: a signed-in user queues an upload while the server does not answer, ends the
// application, moves its data root to another place (as `mv ~/.local/share/quvela
// /disk2/quvela` with XDG_DATA_HOME=/disk2 from then on) and starts it from there: still
// signed in, the queued upload is published from the new place (its clip and cover are
// named relative to the data root), nothing of it is set aside, and nothing was said but
// what the user sees.

#include "accounts/QueueUploadStep.h"
#include "capture/upload/QVDBUploadService.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "tests/journeys/JourneyFixture.h"
#include "tests/support/TestImages.h"
#include "tests/tools/standin-server/CallHold.h"

namespace journeys {
namespace {

class Moving : public Journey {
protected:
    std::string name() const override { return "moving"; }

    void TearDown() override {
        if (hold_) hold_->release();
        if (server_) server_->setCallHook(nullptr);
        Journey::TearDown();
    }
    std::shared_ptr<standin::test::CallHold> hold_;

    // A clip of three chunks and its cover.
    std::pair<std::string, std::string> clipAndCover() {
        const fs::path clip = temp_.path() / "sunset.mp4", cover = temp_.path() / "sunset.png";
        std::string bytes(250'000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
        EXPECT_TRUE(kit::files::writeFileAtomic(clip.string(), bytes));
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 150; ++x) rgba.insert(rgba.end(), {uint8_t(250 - y / 2), uint8_t(140 + x / 3), 90, 255});
        EXPECT_TRUE(kit::files::writeFileAtomic(cover.string(), kit::test::pngBytes(150, 200, rgba)));
        return {clip.string(), cover.string()};
    }
};

TEST_F(Moving, ADataRootMovedToAnotherPlaceKeepsItsQueuedUpload) {
    const auto [phone, password] = demo();
    steps(guide() + signIn(phone, password));
    const std::string me = signedInUser();
    ASSERT_FALSE(me.empty());

    // The server away: its first permission check is held unanswered.
    hold_ = std::make_shared<standin::test::CallHold>("/get_userAuthorityState", 1);
    server_->setCallHook([hold = hold_](const std::string& path) { hold->onCall(path); });
    const auto [clip, cover] = clipAndCover();
    std::string uuid;
    ASSERT_EQ(upload_dev::queueUpload(clip, cover, "搬家前的日落", &uuid), "");
    ASSERT_TRUE(runApplicationUntil([&] { return hold_->isHeld(); }));
    EXPECT_EQ(text("SELECT id FROM videos WHERE upload_uuid = ?", uuid), "");

    // Ended; the data root moved; started from its new place.
    std::vector<std::string> lines;
    auto before = kit::log::setSink([&](std::string_view line) { lines.emplace_back(line); });
    kit::host::terminate();
    kit::RunLoop::main().runUntilIdle();
    kit::host::disconnectApplication();
    delegate_.reset();
    const fs::path moved = home_.string() + "-moved";
    restartContext([&] {
        hold_->release();  // answered to nobody
        server_->setCallHook(nullptr);
        fs::rename(home_, moved);
        home_ = moved;
        ::setenv("QUVELA_HOME", moved.c_str(), 1);
    });
    EXPECT_EQ(signedInUser(), me);
    ASSERT_TRUE(runApplicationUntil([&] { return !text("SELECT id FROM videos WHERE upload_uuid = ?", uuid).empty(); }))
        << "the upload was not published from the moved data root";
    EXPECT_EQ(scalar("SELECT received FROM uploads WHERE uuid = ?", uuid), 250'000);
    steps("settle 2\ntap-tag 104; settle 3\nsnapshot 01-after-moving.png\ntap 个人Quvela; settle 5\n"
          "snapshot 02-own-videos-after-moving.png\n");
    kit::log::setSink(std::move(before));
    EXPECT_FALSE(fs::exists(moved / "Library" / "quveladb" / "uploadtasks-refused"));
    for (const auto& line : lines) EXPECT_EQ(line.find("outside its folder"), std::string::npos) << line;
    expectCleanJournal();
}

}  // namespace
}  // namespace journeys
