/*
 * Checks what an asset learns from a file and which addresses it may open at all. An asset is made
 * from any address without complaint and knows nothing until it is loaded, either directly or on a
 * worker with a completion on the main thread. MediaAccess decides about the address, and loading
 * must come to the same refusal as asking it directly. The decision rests on where a file really
 * lies and on folders or files that were allowed beforehand, so tests set up links, sibling
 * folders and allowances before they resolve anything.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaAccess.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/support/Await.h"

namespace kit::media {
namespace {

namespace fs = std::filesystem;
using test::clipPath;

class AssetTest : public test::MediaTest {};

TEST_F(AssetTest, ProbesDurationsTracksAndFormats) {
    auto asset = Asset::assetWithURL(clipPath("frames.mov"));
    EXPECT_TRUE(asset->duration().isIndefinite());  // nothing read yet
    ASSERT_EQ(asset->load(), Asset::Status::Loaded) << asset->error();
    auto video = asset->tracksWithMediaType(MediaType::Video);
    auto audio = asset->tracksWithMediaType(MediaType::Audio);
    // These must be ASSERTs, because the lines below index the first element.
    ASSERT_EQ(video.size(), 1u);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(video[0].codec, "h264");
    EXPECT_EQ(video[0].naturalSize, Size(320, 240));
    EXPECT_FLOAT_EQ(video[0].nominalFrameRate, 30);
    EXPECT_EQ(video[0].minFrameDuration, MediaTime::make(1, 30));
    // 90 frames of 1/30 s make exactly 3 s, so the time can be compared without a tolerance.
    EXPECT_EQ(video[0].timeRange.duration, MediaTime::make(3, 1));
    EXPECT_TRUE(video[0].preferredTransform.isIdentity());
    EXPECT_EQ(audio[0].codec, "aac");
    EXPECT_EQ(audio[0].sampleRate, 44100);
    EXPECT_EQ(audio[0].channelCount, 2);
    // The asset lasts as long as its longest track: the audio's last packet ends a
    // little after the last picture.
    EXPECT_GE(asset->duration(), MediaTime::make(3, 1));
    // An AAC packet holds 1024 samples, about 23 ms at 44100 Hz, so the overhang of the last one
    // stays well under this bound.
    EXPECT_LT(asset->duration().seconds(), 3.05);
    EXPECT_TRUE(asset->isPlayable());
}

TEST_F(AssetTest, ClipsWithoutAudioAndWithReorderedFrames) {
    struct Case {
        const char* name;
        bool audio;
        bool reordered;
        double seconds;
    } cases[] = {
        {"clip.mp4", true, true, 2.0},
        {"frames-noaudio.mov", false, false, 3.0},
        {"frames-bframes.mov", false, true, 3.0},
        {"song.m4a", true, false, 3.0},
    };
    for (const auto& c : cases) {
        auto asset = Asset::assetWithURL(clipPath(c.name));
        ASSERT_EQ(asset->load(), Asset::Status::Loaded) << c.name << ": " << asset->error();
        EXPECT_EQ(asset->tracksWithMediaType(MediaType::Audio).size(), c.audio ? 1u : 0u) << c.name;
        auto video = asset->tracksWithMediaType(MediaType::Video);
        // The song has no video track, so its reordered value is never compared.
        if (std::string(c.name) != "song.m4a") {
            ASSERT_EQ(video.size(), 1u) << c.name;
            EXPECT_EQ(video[0].hasReorderedFrames, c.reordered) << c.name;
        } else {
            EXPECT_TRUE(video.empty());
        }
        // The tolerance leaves room for the audio's last packet, which need not end with the
        // picture.
        EXPECT_NEAR(asset->duration().seconds(), c.seconds, 0.05) << c.name;
    }
}

TEST_F(AssetTest, TheRotationTagGivesAQuarterTurnClockwise) {
    auto asset = Asset::assetWithURL(clipPath("frames-rot90.mov"));
    ASSERT_EQ(asset->load(), Asset::Status::Loaded) << asset->error();
    auto video = asset->tracksWithMediaType(MediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    // With these values a point (x, y) goes to (-y, x). As y points down, the direction to the
    // right (1, 0) becomes downwards (0, 1), which is a clockwise turn.
    AffineTransform t = video[0].preferredTransform;
    EXPECT_EQ(t.a, 0);
    EXPECT_EQ(t.b, 1);
    EXPECT_EQ(t.c, -1);
    EXPECT_EQ(t.d, 0);
    EXPECT_EQ(video[0].naturalSize, Size(320, 240));
    // The natural size stays as stored; only the presentation size swaps width and height for the
    // turn.
    EXPECT_EQ(video[0].presentationSize(), Size(240, 320));
}

TEST_F(AssetTest, RefusesAddressesOutsideTheApplication) {
    kit::test::TempDir outside;
    std::string stray = (outside.path() / "stray.mov").string();
    // A real, playable clip is used, so a refusal can only come from its place and not from its
    // content.
    fs::copy_file(clipPath("frames.mov"), stray);
    fs::create_directories(files::libraryPath());
    std::string link = files::libraryPath() + "/link.mov";
    // The link's own path lies inside the Library folder, so a check on the path's text alone
    // would accept it; the link has to be followed first.
    fs::create_symlink(stray, link);
    // Beside the data root, under a name that begins with the root's.
    const std::string beside = files::dataRoot() + "-user/stray.mov";
    fs::create_directories(files::dataRoot() + "-user");
    fs::copy_file(stray, beside);
    // An allowed folder: beside it, under a name that begins with its, and a link in it
    // leading out.
    fs::create_directories(outside.path() / "allowed");
    fs::create_directories(outside.path() / "allowed-not");
    fs::copy_file(stray, outside.path() / "allowed-not" / "stray.mov");
    fs::create_symlink(stray, outside.path() / "allowed" / "link.mov");
    // Allowed before the list is tried, so the entries around this folder are tested against an
    // allowance that is really in force.
    MediaAccess::allowFolder((outside.path() / "allowed").string());
    const std::string refused[] = {
        stray,                                   // a file outside the application's folders
        link,                                    // a link from inside to outside
        "file://" + stray,                       // the same as a file address
        "concat:" + clipPath("frames.mov") + "|" + clipPath("clip.mp4"),
        "subfile:,start,0,end,100,:" + clipPath("frames.mov"),
        "frames.mov",                            // relative paths
        files::libraryPath() + "/../../" + stray.substr(1),  // climbing out
        beside,
        (outside.path() / "allowed-not" / "stray.mov").string(),
        (outside.path() / "allowed" / "link.mov").string(),
        (outside.path() / "allowed").string(),              // a folder
        "ftp://127.0.0.1/x.mov",
        "data:video/mp4;base64,AAAA",
        "file://otherhost" + clipPath("frames.mov"),
    };
    for (const auto& address : refused) {
        // Declared inside the loop, so a code left by the previous address cannot satisfy the
        // check.
        MediaError error;
        EXPECT_FALSE(MediaAccess::resolve(address, &error)) << address;
        EXPECT_EQ(error.code, MediaErrorNotAllowed) << address;
        // The same address goes through the asset too: making it succeeds, and the refusal appears
        // as a failed load with the same code.
        auto asset = Asset::assetWithURL(address);
        EXPECT_EQ(asset->load(), Asset::Status::Failed) << address;
        EXPECT_EQ(asset->error().code, MediaErrorNotAllowed) << address;
        EXPECT_EQ(asset->error().domain, "media");
    }
}

TEST_F(AssetTest, OpensTheApplicationsOwnFilesAndHandedOverOnes) {
    fs::create_directories(files::libraryPath() + "/zaradorurud");
    std::string own = files::libraryPath() + "/zaradorurud/my clip.mov";
    fs::copy_file(clipPath("frames.mov"), own);
    // A file address is percent-decoded, so %20 must find the name with the space, while the plain
    // path in own is taken literally.
    auto resolved = MediaAccess::resolve("file://" + files::libraryPath() + "/zaradorurud/my%20clip.mov");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->kind, MediaAccess::Kind::File);
    // This is a list of protocols for FFmpeg. With only "file" in it, a local file that refers to
    // other media cannot make FFmpeg open a network address.
    EXPECT_EQ(resolved->protocolWhitelist, "file");
    EXPECT_EQ(Asset::assetWithURL(own)->load(), Asset::Status::Loaded);
    // What counts is where the file is: a path that climbs out and back in reaches it.
    EXPECT_TRUE(MediaAccess::resolve(files::libraryPath() + "/../Library/zaradorurud/my clip.mov"));
    kit::test::TempDir allowed;
    fs::copy_file(clipPath("frames.mov"), allowed.path() / "a.mov");
    // Refused first, which proves that the success below comes from the allowance.
    EXPECT_FALSE(MediaAccess::resolve((allowed.path() / "a.mov").string()));
    // The trailing slash must make no difference; the refusal test above allows its folder without
    // one.
    MediaAccess::allowFolder(allowed.path().string() + "/");
    EXPECT_TRUE(MediaAccess::resolve((allowed.path() / "a.mov").string()));

    kit::test::TempDir picked;
    std::string handed = (picked.path() / "picked.mov").string();
    fs::copy_file(clipPath("frames.mov"), handed);
    EXPECT_FALSE(MediaAccess::resolve(handed));
    // Allows this single file by its path, without opening the folder around it by a call to
    // allowFolder.
    MediaAccess::allowFile(handed);
    EXPECT_TRUE(MediaAccess::resolve(handed));

    // The scheme is matched without regard to case. The protocol list names what HTTP and HTTPS
    // run over and leaves out "file", so remote media cannot pull in local files.
    auto web = MediaAccess::resolve("HTTPS://example.com/v.mp4");
    ASSERT_TRUE(web);
    EXPECT_EQ(web->kind, MediaAccess::Kind::Http);
    EXPECT_EQ(web->protocolWhitelist, "http,https,tcp,tls");
}

TEST_F(AssetTest, AFileThatIsNoMovieFailsWithFFmpegsError) {
    fs::create_directories(files::libraryPath());
    // The file lies in the Library folder so that its address is accepted and the failure comes
    // from parsing it.
    std::string junk = files::libraryPath() + "/junk.mov";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(junk) << "this is not a movie";
    auto asset = Asset::assetWithURL(junk);
    EXPECT_EQ(asset->load(), Asset::Status::Failed);
    EXPECT_LT(asset->error().code, 0);  // FFmpeg's code
    EXPECT_FALSE(asset->error().description.empty());
    EXPECT_FALSE(asset->isPlayable());
}

TEST_F(AssetTest, LoadsOnAWorkerAndCompletesOnMain) {
    auto asset = Asset::assetWithURL(clipPath("clip.mp4"));
    kit::test::Arrival<bool> done;
    auto cb = done.callback();
    // The completion only reports which thread it runs on; the check is made in the test's body
    // once the value has arrived. cb is captured by copy, so the completion does not refer to a
    // local variable.
    asset->loadValuesAsynchronously([cb] { cb(dispatch::isMainThread()); });
    ASSERT_TRUE(done.wait(20));
    EXPECT_TRUE(done.value());
    // The status must already be final when the completion runs, not some time after it.
    EXPECT_EQ(asset->status(), Asset::Status::Loaded);
}

}  // namespace
}  // namespace kit::media
