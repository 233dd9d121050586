// In a real window: the application in the SDL window host on an Xvfb display of its own,
// worked through its developer scripts, with what the X server shows read back and
// compared, at each checked step, with the frame the host presented and with the screen
// the automation believes is there (the window it works, drawn alone). A page drawn where
// no one sees it, or a frame that never reached the display, fails the journey.
//
// The road: sign in; recharge 60 coins by the payment vendor's page, the chat platform's
// pay and in-app purchase, each credited by the server and shown; one VIP month; a
// payment cancelled and one abandoned (the application left and brought back); a song of
// the music library added on the edit screen, playing beside the preview and mixed into
// the export; sign-out to the landing.

#include <cmath>
#include <cstdlib>
#include <memory>

#include "capture/screens/EditVideoCoverViewController.h"
#include "capture/screens/EditVideoViewController.h"
#include "platform/foundation/Files.h"
#include "platform/host/WindowHost.h"
#include "platform/media/Asset.h"
#include "platform/media/capture/CameraSource.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/ui/ProducerView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiAutomation.h"
#include "tests/journeys/JourneyFixture.h"
#include "tests/journeys/XServerPixels.h"
#include "tests/platform/media/WriteTestSupport.h"
#include "tests/support/Xvfb.h"

namespace journeys {
namespace {

// Pixels that differ by more than this in a colour channel count as different.
constexpr int kChannelTolerance = 40;
// The host's own frame reaches the display unchanged; the screen the automation believes
// in is drawn afresh, which has given the same pixels (a caret's blink may differ: at most
// this share of the pixels compared). Two stand-in pages differ in some 1.7 %.
constexpr double kBelievedTolerance = 0.001;

int channelDifference(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
    return most;
}

void writePicture(const std::vector<uint32_t>& rgb, int width, int height, const std::string& path) {
    kit::render::Frame frame(width, height);
    for (size_t i = 0; i < rgb.size(); ++i) frame.data()[i] = 0xff000000u | rgb[i];
    frame.writePNG(path);
}

class WindowJourney : public Journey {
public:
    static WindowJourney* current;

    // The `check-window NAME` step: "" when the X server shows what the host presented
    // and what the automation believes is on screen.
    std::string checkWindow(const std::string& name) {
        const std::string base = (snapshots_ / name).string();
        if (!host_.snapshot(base + "-presented.png")) return "the window host has no window";
        const kit::render::Frame& presented = host_.lastFrame();
        const XPixels shown = readXWindow(host_.nativeWindow());
        if (!shown.error.empty()) return "reading the window back: " + shown.error;
        writePicture(shown.rgb, shown.width, shown.height, base + ".png");
        if (shown.width != presented.width() || shown.height != presented.height())
            return "the window is " + std::to_string(shown.width) + "x" + std::to_string(shown.height) +
                   ", the frame " + std::to_string(presented.width()) + "x" + std::to_string(presented.height());

        // What the automation believes: the window it works, drawn alone; not compared are
        // the status bar (drawn by the host over every window) and the views fed from
        // outside the tree (a playing clip moves on between two pictures).
        kit::UiAutomation ui;
        auto window = ui.window();
        if (!window) return "the automation sees no window";
        kit::render::Renderer renderer;
        kit::render::Frame believed(renderer.pixelWidth(), renderer.pixelHeight());
        renderer.renderView(*window, believed, kit::Color::black());
        const double scale = renderer.scale();
        std::vector<kit::Rect> masked{{0, 0, kit::Screen::width(), kit::Screen::statusBarHeight()}};
        for (auto& v : ui.all([](const kit::View& v) { return dynamic_cast<const kit::ProducerView*>(&v) != nullptr; }))
            if (ui.isVisible(v)) masked.push_back(ui.visibleRect(v));

        size_t presentedOff = 0, believedOff = 0, compared = 0;
        for (int y = 0; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) {
                const size_t i = size_t(y) * size_t(shown.width) + size_t(x);
                const uint32_t seen = shown.rgb[i];
                presentedOff += channelDifference(seen, presented.data()[i]) > 2;
                const kit::Point p{(x + 0.5) / scale, (y + 0.5) / scale};
                if (std::any_of(masked.begin(), masked.end(), [&](const kit::Rect& r) { return r.contains(p); })) continue;
                ++compared;
                believedOff += channelDifference(seen, believed.data()[i]) > kChannelTolerance;
            }
        }
        std::string error;
        if (presentedOff > 0)
            error += std::to_string(presentedOff) + " pixels of the window differ from the frame the host presented; ";
        if (compared && double(believedOff) / double(compared) > kBelievedTolerance) {
            believed.writePNG(base + "-believed.png");
            auto root = window->rootViewController();
            error += std::to_string(believedOff) + " of " + std::to_string(compared) +
                     " pixels differ from the screen the automation works (" +
                     (root ? root->className() : std::string("a window")) + ", " + base + "-believed.png)";
        }
        return error;
    }

protected:
    std::string name() const override { return "window"; }

    void SetUp() override {
        const std::string& display = kit::test::Xvfb::display("800x1400x24");
        ASSERT_FALSE(display.empty()) << "Xvfb is needed (scripts/setup.sh installs it)";
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("QUVELA_WINDOW_SCALE", "2", 1);  // a window pixel for each frame pixel
        Journey::SetUp();
        useSlowCamera();
        std::string error;
        ASSERT_TRUE(host_.open(&error)) << error;
        current = this;
    }
    void TearDown() override {
        current = nullptr;
        host_.close();
        Journey::TearDown();
    }

    // A camera of one picture a second (the looks cost much on every picture under the
    // sanitizers), none dropped on the virtual clock, and a microphone's tone.
    static void useSlowCamera() {
        auto front = kit::media::CaptureDevice::syntheticCamera(kit::media::CaptureDevicePosition::Front);
        ASSERT_TRUE(front->lockForConfiguration());
        front->setActiveVideoMinFrameDuration(kit::media::MediaTime::make(1, 1));
        front->setActiveVideoMaxFrameDuration(kit::media::MediaTime::make(1, 1));
        front->unlockForConfiguration();
        kit::media::capture::setStrictMode(true);
        kit::media::CaptureDevice::setDevices(
            {front, kit::media::CaptureDevice::syntheticCamera(kit::media::CaptureDevicePosition::Back),
             kit::media::CaptureDevice::syntheticMicrophone(440, 0.25)});
    }

    // Developer-script steps in the window, the layout check after each; a failed step or
    // a finding fails the journey with the steps' log.
    void windowSteps(const std::string& text) {
        std::string script = std::regex_replace(text, std::regex("(^|\n)snapshot "), "$1snapshot " + snapshots_.string() + "/");
        auto parsed = kit::host::parseScript(script, name());
        ASSERT_EQ(parsed.error, "");
        auto ended = std::make_shared<bool>(false);
        kit::host::ScriptHost host = kit::host::windowScriptHost(host_, ended);
        host.pause = 0;
        host.checkLayoutAfterEachStep = true;
        host.settleScreen(1);
        std::ostringstream out, err;
        kit::host::ScriptRunner runner(std::move(host), out, err);
        ASSERT_TRUE(runner.run(parsed)) << out.str() << err.str();
        ASSERT_FALSE(*ended) << "the window closed";
    }

    // What the automation sees, for messages.
    static std::string onScreen() {
        kit::UiAutomation ui;
        auto vc = ui.visibleController();
        std::string out = vc ? vc->className() + ":" : std::string("no screen:");
        for (auto& t : ui.textsOnScreen()) out += " \"" + t + "\"";
        return out;
    }

    int64_t coins(const std::string& user) { return scalar("SELECT coins FROM users WHERE id = ?", user); }

    kit::host::WindowHost host_;
};

WindowJourney* WindowJourney::current = nullptr;

const bool checkWindowStep = [] {
    kit::host::registerScriptStep({"check-window", "check-window NAME",
                                   "compare what the X server shows with the frames (the window journey)", 1, 1,
                                   [](const std::vector<std::string>& words) -> std::string {
                                       if (!WindowJourney::current) return "no window journey runs";
                                       return WindowJourney::current->checkWindow(words.front());
                                   }});
    return true;
}();

TEST_F(WindowJourney, PayEachWayAddASongAndSignOut) {
    const auto [phone, password] = demo();
    windowSteps(guide() + "check-window 00-landing\n" + signIn(phone, password) + "check-window 01-home\n");
    const std::string me = signedInUser();
    ASSERT_FALSE(me.empty());
    int64_t expected = coins(me);

    // Coins, three ways: each stand-in page is shown, answered, and the server's new
    // balance appears on the pay screen.
    struct Way {
        const char* row;
        const char* page;
        const char* answer;
        const char* after;  // steps once the page answered
        const char* name;
    };
    const Way ways[] = {
        {"支付宝支付", "Stand-in: Alipay web payment", "Success", "", "03-vendor"},
        {"微信支付", "Stand-in: WeChat Pay", "Success", "alert 确认; settle 2\n", "04-chat-platform"},
        {"\"App Store 支付\"", "Stand-in: App Store purchase", "Buy", "", "05-in-app"},
    };
    windowSteps(R"(
open RechargeViewController
wait-for-text 60金币; settle
tap 60金币
wait-for-text 支付中心; settle
check-window 02-pay-centre
)");
    for (const Way& way : ways) {
        SCOPED_TRACE(way.page);
        windowSteps(std::string("tap ") + way.row + "\nwait-for-text \"" + way.page + "\" 10; settle\ncheck-window " +
                    way.name + "-page\ntap " + way.answer + "; settle 3\n" + way.after);
        expected += 60;
        EXPECT_EQ(coins(me), expected);
        windowSteps("wait-for-text " + std::to_string(expected) + " 10; settle\ncheck-window " + way.name + "-paid\n");
    }

    // A cancelled payment leaves the balance and the screen as they were.
    windowSteps(R"(
tap 支付宝支付
wait-for-text "Stand-in: Alipay web payment" 10; settle
tap Cancel; settle 3
expect-text 支付中心
check-window 06-cancelled
)");
    EXPECT_EQ(coins(me), expected);

    // A month of VIP.
    EXPECT_EQ(scalar("SELECT is_vip FROM users WHERE id = ?", me), 0);
    windowSteps(R"(
back; settle
back; settle
open VIPCenterViewController
wait-for-text 开通会员; settle 2
tap 开通会员
wait-for-text 1个月; settle
tap 1个月
wait-for-text 支付中心; settle
tap 支付宝支付
wait-for-text "Stand-in: Alipay web payment" 10; settle
tap Success; settle 3
expect-no-text 未开通
check-window 07-vip-paid
)");
    EXPECT_EQ(scalar("SELECT is_vip FROM users WHERE id = ?", me), 1);

    // A payment abandoned: the page is left open and the application sent away and
    // brought back, as a person does on the way to another application.
    windowSteps(R"(
tap 支付宝支付
wait-for-text "Stand-in: Alipay web payment" 10; settle
)");
    kit::host::enterBackground();
    kit::host::enterForeground();
    kit::host::becomeActive();
    windowSteps(R"(
settle
expect-no-text "Stand-in: Alipay web payment"
expect-text 支付中心
check-window 08-abandoned
back; back; back; settle
)");

    // A song on the edit screen.
    const fs::path music = fs::path(kit::files::dataRoot()) / "MusicLibrary";
    fs::create_directories(music);
    fs::copy_file(std::string(QV_TEST_MEDIA_DIR) + "/song.m4a", music / "song.m4a");
    windowSteps(R"(
tap-at 187 645
wait 1; settle
tap-outlet centerButton
wait 13
tap-outlet completeButton
)");
    ASSERT_TRUE(runApplicationUntil([] {
        auto texts = kit::UiAutomation().textsOnScreen();
        return std::find(texts.begin(), texts.end(), "下一步") != texts.end();
    })) << "the edit screen did not open: " << onScreen();
    windowSteps(R"(
settle
tap-tag 4004
wait-for-text "Stand-in: music library" 10; settle
check-window 09-music-library
tap song
settle
check-window 10-song-chosen
tap-tag 4003
)");
    auto edit = std::dynamic_pointer_cast<EditVideoViewController>(kit::UiAutomation().visibleController());
    ASSERT_TRUE(edit);
    ASSERT_TRUE(edit->musicUrl().has_value());
    ASSERT_TRUE(runApplicationUntil([&] { return edit->backMusicPlayer() && edit->backMusicPlayer()->isPlaying(); }))
        << "the song does not play beside the preview";
    edit.reset();
    windowSteps("tap 下一步\n");
    ASSERT_TRUE(runApplicationUntil([] {
        auto texts = kit::UiAutomation().textsOnScreen();
        return std::find(texts.begin(), texts.end(), "选择封面") != texts.end();
    })) << "the export did not end: " << onScreen();
    auto cover = std::dynamic_pointer_cast<EditVideoCoverViewController>(kit::UiAutomation().visibleController());
    ASSERT_TRUE(cover);
    auto exported = kit::media::Asset::assetWithURL(cover->videoUrl());
    ASSERT_EQ(exported->load(), kit::media::Asset::Status::Loaded);
    auto video = exported->tracksWithMediaType(kit::media::MediaType::Video);
    auto audio = exported->tracksWithMediaType(kit::media::MediaType::Audio);
    ASSERT_EQ(video.size(), 1u);
    ASSERT_EQ(audio.size(), 1u) << "the clip's sound and the song, mixed into one track";
    EXPECT_LE(audio.front().timeRange.duration.seconds(), video.front().timeRange.duration.seconds() + 0.1);
    // The song (660 Hz, 3 s) sounds under the microphone's tone (440 Hz) while it lasts,
    // and not after.
    const auto sound = kit::media::test::readSound(exported);
    ASSERT_GT(sound.size(), 2 * 6 * 44100u);
    const double during = kit::media::test::toneAmplitude(sound, 660, 4410, 2 * 44100);
    const double after = kit::media::test::toneAmplitude(sound, 660, 4 * 44100, 6 * 44100);
    EXPECT_GT(kit::media::test::toneAmplitude(sound, 440, 4410, 2 * 44100), 0.1);
    EXPECT_GT(during, 0.003) << "the song is not in the export";
    EXPECT_GT(during, 5 * after);
    cover.reset();

    // Back to the home and out: the landing.
    windowSteps(R"(
settle
check-window 11-cover
tap-tag 4001
alert 确定; settle
tap-outlet closeButton; settle 2
tap-at 337 645; settle 2
tap 设置; settle
tap 退出登录; wait 2; settle 5
wait-for-text 手机登录 10; settle
check-window 12-signed-out
)");
    EXPECT_TRUE(signedInUser().empty());
    expectCleanJournal();

    // Signed out, the VIP centre is refused by the server: it says so and offers the
    // sign-in; sent away, the popup leaves a header with neither a VIP badge nor a balance.
    windowSteps(R"(
open VIPCenterViewController
wait-for-text 亲,登录过期,请重新登录 10; settle 2
expect-text 登录Quvela
tap-outlet popupBackground; settle 2
wait-for-text 开通会员; settle 2
check-window 13-vip-centre-signed-out
)");
    kit::UiAutomation ui;
    EXPECT_FALSE(ui.isVisible(ui.byOutlet("uesrVipIcon")));
    EXPECT_FALSE(ui.isVisible(ui.byText("金币余额")));
}

}  // namespace
}  // namespace journeys
