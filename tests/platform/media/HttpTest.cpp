/*
 * Plays and thumbnails clips over HTTP and HTTPS from a local server, judging the pictures by the
 * frame number frameIndexOf reads out of them. A test starts its own server, registers a clip with
 * serveClip if it needs one, then lets readyPlayer tick a player until its status is decided. The
 * extra CA file belongs to the shared HttpClient rather than to a test, so the HTTPS test has to
 * clear it again.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/Player.h"
#include "platform/net/HttpClient.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/support/FixtureServer.h"

namespace kit::media {
namespace {

using test::clipPath;
using test::frameIndexOf;

class HttpMediaTest : public test::MediaTest {
protected:
    // ASSERT_TRUE returns from this helper alone: after an unreadable clip the test goes on with
    // nothing served at the path.
    static void serveClip(kit::test::FixtureServer& server, const std::string& clip) {
        auto bytes = files::readFile(clipPath(clip));
        ASSERT_TRUE(bytes);
        server.reply("GET", "/media/" + clip, kit::test::CannedReply::text(*bytes, "video/mp4"));
    }
    // Stops at ReadyToPlay or Failed, or gives up after 600 ticks with the status still Unknown,
    // so callers check the status before they take a picture.
    static PlayerPtr readyPlayer(const std::string& address) {
        auto player = Player::playerWithURL(address);
        for (int i = 0; i < 600 && player->status() == PlayerStatus::Unknown; ++i) tick();
        return player;
    }
};

TEST_F(HttpMediaTest, PlaysAndSeeksAClipServedWithRanges) {
    kit::test::FixtureServer server;
    serveClip(server, "frames.mov");
    auto player = readyPlayer(server.url("/media/frames.mov"));
    ASSERT_EQ(player->status(), PlayerStatus::ReadyToPlay) << player->error();
    auto first = server.requests("/media/frames.mov");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front().header("User-Agent"), "Quvela");
    EXPECT_EQ(frameIndexOf(*player->currentPicture()), 0);
    player->seekToTime(MediaTime::make(80, 30));
    tick();
    EXPECT_EQ(frameIndexOf(*player->currentPicture()), 80);
    player->play();
    // At 30 frames a second 0.2 s is 6 frames, so 80 becomes 86, give or take one.
    advance(0.2);
    EXPECT_NEAR(frameIndexOf(*player->currentPicture()), 86, 1);

    // A thumbnail reads the same address.
    ImageGenerator generator(Asset::assetWithURL(server.url("/media/frames.mov")));
    generator.requestedTimeToleranceBefore = generator.requestedTimeToleranceAfter = MediaTime::zero();
    auto picture = generator.copyPixelBufferAtTime(MediaTime::make(65, 30));
    ASSERT_TRUE(picture);
    EXPECT_EQ(frameIndexOf(*picture), 65);
    // Reading from the middle asked for a range.
    bool ranged = false;
    // The list holds the player's requests as well as the generator's; a range from either is
    // enough.
    for (const auto& r : server.requests("/media/frames.mov")) ranged = ranged || r.hasHeader("Range");
    EXPECT_TRUE(ranged);
}

TEST_F(HttpMediaTest, HttpsIsVerifiedWithTheHttpClientsCa) {
    kit::test::FixtureServer server(kit::test::FixtureServer::Options{true});
    ASSERT_TRUE(server.isRunning());
    serveClip(server, "frames-noaudio.mov");
    std::string address = server.url("/media/frames-noaudio.mov");

    HttpClient::shared().setExtraCaFile("");
    auto refused = readyPlayer(address);
    EXPECT_EQ(refused->status(), PlayerStatus::Failed);
    EXPECT_LT(refused->error().code, 0);  // FFmpeg's TLS error

    HttpClient::shared().setExtraCaFile(server.caFile());
    auto trusted = readyPlayer(address);
    // Cleared before the assertion, which on failure would leave the test with this CA still set.
    HttpClient::shared().setExtraCaFile("");
    ASSERT_EQ(trusted->status(), PlayerStatus::ReadyToPlay) << trusted->error();
    EXPECT_EQ(frameIndexOf(*trusted->currentPicture()), 0);
}

TEST_F(HttpMediaTest, AMissingClipFails) {
    kit::test::FixtureServer server;
    auto player = readyPlayer(server.url("/media/missing.mov"));
    EXPECT_EQ(player->status(), PlayerStatus::Failed);
    EXPECT_TRUE(player->error().isError());
}

}  // namespace
}  // namespace kit::media
