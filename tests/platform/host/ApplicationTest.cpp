// The application object, its life cycle, incoming addresses, the push hand-over, the
// command line and the headless host.

#include <gtest/gtest.h>

#include <link.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SdlLibrary.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/host/ApplicationDelegate.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/LaunchArguments.h"
#include "platform/host/WindowHost.h"
#include "platform/host/Lifecycle.h"
#include "platform/render/Renderer.h"
#include "platform/sdk/Push.h"
#include "platform/sdk/StandIn.h"
#include "platform/sdk/StandInRecord.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProducerView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/foundation/Thread.h"
#include "tests/support/TestEnv.h"

namespace kit {
namespace {

using nlohmann::json;

// Writes down every hook in order.
class RecordingDelegate : public ApplicationDelegate {
public:
    std::string className() const override { return "RecordingDelegate"; }
    std::vector<std::string> calls;
    json launchOptions;
    std::vector<std::string> urls;
    json lastNotification;
    std::string token;
    WindowPtr window;

    bool applicationDidFinishLaunchingWithOptions(Application& app, const Json& options) override {
        calls.push_back("launch");
        launchOptions = options;
        window = Window::make();
        auto vc = std::make_shared<ViewController>();
        window->setRootViewController(vc);
        vc->view()->setBackgroundColor(Color(0, 0.5, 1, 1));
        window->makeKeyAndVisible();
        return true;
    }
    void applicationWillResignActive(Application&) override { calls.push_back("resign"); }
    void applicationDidEnterBackground(Application&) override { calls.push_back("background"); }
    void applicationWillEnterForeground(Application&) override { calls.push_back("foreground"); }
    void applicationDidBecomeActive(Application&) override { calls.push_back("active"); }
    void applicationWillTerminate(Application&) override { calls.push_back("terminate"); }
    bool applicationOpenURLSourceApplicationAnnotation(Application&, const std::string& url, const std::string&,
                                                      const Json&) override {
        urls.push_back(url);
        return true;
    }
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application&, const std::string& t) override {
        token = t;
    }
    void applicationDidReceiveRemoteNotification(Application&, const Json& userInfo) override {
        lastNotification = userInfo;
    }
};

// The delegate made by class name last: Application::run ends its own context before it
// returns, and with it the application object that held the delegate.
std::shared_ptr<RecordingDelegate>& lastMadeDelegate() {
    static std::shared_ptr<RecordingDelegate> made;
    return made;
}
// Registers delegate class T under `name`; each one made is kept as the last made.
template <class T>
bool registerRecording(const char* name) {
    ClassRegistry::registerClass(name, [] {
        auto made = std::make_shared<T>();
        lastMadeDelegate() = made;
        return std::static_pointer_cast<Object>(made);
    });
    return true;
}

// Asked to end from outside (SIGTERM) as soon as it has launched.
class TerminatedDelegate : public RecordingDelegate {
public:
    std::string className() const override { return "TerminatedDelegate"; }
    bool applicationDidFinishLaunchingWithOptions(Application& app, const Json& options) override {
        RecordingDelegate::applicationDidFinishLaunchingWithOptions(app, options);
        std::raise(SIGTERM);
        return true;
    }
};
const bool registered = registerRecording<RecordingDelegate>("RecordingDelegate") &&
                        registerRecording<TerminatedDelegate>("TerminatedDelegate");

class ApplicationTest : public test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        sdk::resetStandIns();
        delegate = std::make_shared<RecordingDelegate>();
        Application::shared().setDelegate(delegate);
        host::connectApplication();
        center().removeAll();
        for (const char* n : {UIApplicationDidFinishLaunchingNotification, UIApplicationWillResignActiveNotification,
                              UIApplicationDidBecomeActiveNotification, UIApplicationDidEnterBackgroundNotification,
                              UIApplicationWillEnterForegroundNotification, UIApplicationWillTerminateNotification})
            center().addObserver(&posted, n, [this](const Notification& note) { posted.push_back(note.name()); });
    }
    void TearDown() override {
        center().removeAll();
        host::disconnectApplication();
        TestEnv::TearDown();
    }

    std::shared_ptr<RecordingDelegate> delegate;
    std::vector<std::string> posted;
    static NotificationCenter& center() { return NotificationCenter::defaultCenter(); }
};

TEST_F(ApplicationTest, WindowListHasTheHiddenPaymentWindowFirst) {
    host::launch(json::object());
    auto windows = Application::shared().windows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_TRUE(windows[0]->isHidden());
    EXPECT_NE(windows[0], delegate->window);
    EXPECT_EQ(windows[1], delegate->window);
    EXPECT_EQ(Application::shared().keyWindow(), delegate->window);
    EXPECT_FALSE(windows[1]->isHidden());
}

TEST_F(ApplicationTest, LifeCycleCallsTheDelegateThenPostsInTheValidOrder) {
    auto& app = Application::shared();
    host::launch(json::object());
    host::becomeActive();
    host::becomeActive();  // no change, nothing said
    host::enterBackground();
    EXPECT_EQ(app.applicationState, ApplicationState::Background);
    host::becomeActive();
    host::resignActive();
    host::terminate();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launch", "active", "resign", "background", "foreground",
                                                         "active", "resign", "terminate"}));
    EXPECT_EQ(posted, (std::vector<std::string>{
                          UIApplicationDidFinishLaunchingNotification, UIApplicationDidBecomeActiveNotification,
                          UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
                          UIApplicationWillEnterForegroundNotification, UIApplicationDidBecomeActiveNotification,
                          UIApplicationWillResignActiveNotification, UIApplicationWillTerminateNotification}));
}

// An outside app in front (the chat app's pay page): the application is not active, and
// the window's focus does not make it so, until the user is back.
TEST_F(ApplicationTest, AnOutsideAppInFrontKeepsTheApplicationInactiveUntilTheUserIsBack) {
    auto& app = Application::shared();
    host::launch(json::object());
    host::becomeActive();
    posted.clear();
    sdk::detail::outsideAppInFront(true);
    EXPECT_EQ(app.applicationState, ApplicationState::Inactive);
    host::becomeActive();  // the window gets the focus
    EXPECT_EQ(app.applicationState, ApplicationState::Inactive);
    sdk::detail::outsideAppInFront(false);
    EXPECT_EQ(app.applicationState, ApplicationState::Active);
    EXPECT_EQ(posted, (std::vector<std::string>{UIApplicationWillResignActiveNotification,
                                                UIApplicationDidBecomeActiveNotification}));
}

TEST_F(ApplicationTest, OpeningAddressesIsRecordedAndRoutedByScheme) {
    auto& app = Application::shared();
    // The application's own scheme comes back to the delegate on a later turn.
    EXPECT_TRUE(app.canOpenURL("zadodeda://safepay/?resultStatus=9000"));
    EXPECT_TRUE(app.openURL("zadodeda://safepay/?resultStatus=9000"));
    EXPECT_TRUE(delegate->urls.empty());
    drain();
    EXPECT_EQ(delegate->urls, std::vector<std::string>{"zadodeda://safepay/?resultStatus=9000"});

    // Web addresses count as opened; nothing leaves the process while the setting is off.
    EXPECT_FALSE(app.opensWebAddresses);
    EXPECT_TRUE(app.openURL("https://example.com/page"));
    // Outside applications: as the stand-ins say.
    sdk::setAppInstalled("wechat", true);
    sdk::setAppInstalled("alipay", false);
    EXPECT_TRUE(app.canOpenURL("weixin://"));
    EXPECT_FALSE(app.canOpenURL("alipay://"));
    EXPECT_FALSE(app.openURL("nosuchscheme://x"));
    // Not addresses at all, or web addresses unfit for another program.
    EXPECT_FALSE(app.openURL("just text"));
    EXPECT_FALSE(app.openURL("https://example.com/a b"));
    EXPECT_FALSE(app.canOpenURL("https:///nohost"));

    EXPECT_EQ(app.openedURLs(),
              (std::vector<std::string>{"zadodeda://safepay/?resultStatus=9000", "https://example.com/page",
                                        "nosuchscheme://x", "just text", "https://example.com/a b"}));
    EXPECT_EQ(sdk::Record::count("app", "openOutsideApp"), 1u);
}

TEST_F(ApplicationTest, OutsideAppsReturnThroughTheDelegate) {
    sdk::returnToApplication("zadodeda://pay/?ret=0");
    drain();
    EXPECT_EQ(delegate->urls, std::vector<std::string>{"zadodeda://pay/?ret=0"});
    EXPECT_TRUE(host::openIncomingURL("zadodeda://platformapi/x"));
    EXPECT_EQ(delegate->urls.back(), "zadodeda://platformapi/x");
}

TEST_F(ApplicationTest, RemoteNotificationsReachTheDelegate) {
    sdk::Push::registerForRemoteNotifications();
    drain();
    EXPECT_EQ(delegate->token.size(), 32u);
    json note = {{"aps", {{"alert", "新视频"}}}, {"extra", R"({"type":"video","data":"42"})"}};
    sdk::Push::deliver(note);
    drain();
    EXPECT_EQ(delegate->lastNotification, note);
}

TEST_F(ApplicationTest, DelegateAddressHooksFallBackToTheOlderForms) {
    class OldestOnly : public ApplicationDelegate {
    public:
        std::string seen;
        bool applicationHandleOpenURL(Application&, const std::string& url) override {
            seen = url;
            return true;
        }
    };
    auto old = std::make_shared<OldestOnly>();
    Application::shared().setDelegate(old);
    EXPECT_TRUE(host::openIncomingURL("zadodeda://pay/"));
    EXPECT_EQ(old->seen, "zadodeda://pay/");
}

TEST_F(ApplicationTest, HeadlessSnapshotIsWrittenOnceTheScreenSettled) {
    host::launch(json::object());
    auto label = Label::make("首页", Font::system(30));
    label->setFrame({100, 300, 175, 60});
    delegate->window->rootViewController()->view()->addSubview(label);
    host::HeadlessHost headless;
    EXPECT_TRUE(headless.settle(2.0, 0.2));
    auto path = (home_ / "shots" / "screen.png").string();
    ASSERT_TRUE(headless.snapshot(path));
    Image png = Image::fromFile(path);
    ASSERT_EQ(png.pixelWidth(), 750);
    ASSERT_EQ(png.pixelHeight(), 1334);
    auto bm = png.bitmap();
    ASSERT_TRUE(bm);
    auto at = [&](int x, int y) { return bm->pixels[static_cast<size_t>(y) * 750 + x]; };
    uint32_t root = at(100, 1000);  // the root view's colour, opaque
    EXPECT_EQ(root >> 24, 0xffu);
    EXPECT_EQ((root >> 16) & 0xff, 0u);
    EXPECT_NEAR(double((root >> 8) & 0xff), 128, 1);
    EXPECT_EQ(root & 0xff, 0xffu);
    int ink = 0;
    for (int y = 600; y < 720; ++y)
        for (int x = 200; x < 550; ++x)
            if (at(x, y) != root) ++ink;
    EXPECT_GT(ink, 300);
}

// Settling ends once the application is quiet, without waiting out a quiet time: what
// is due within the settle window runs first (the virtual clock is moved on to it), work
// in flight on another thread is waited for, and frame work (a display link that keeps
// ticking, the pictures of a video handed to a producer view) holds nothing up.
TEST_F(ApplicationTest, HeadlessSettlingWaitsForWorkButNotForFrames) {
    host::launch(json::object());
    auto root = delegate->window->rootViewController()->view();
    auto label = Label::make("加载中");
    label->setFrame({20, 400, 200, 30});
    root->addSubview(label);
    auto video = View::create<ProducerView>({0, 100, 375, 211});
    root->addSubview(video);
    auto picture = std::make_shared<Bitmap>();
    picture->width = picture->height = 4;
    picture->pixels.assign(16, 0xff2040c0u);
    auto link = DisplayLink::make([video, picture](double) { video->presentFrame(picture); });
    link->start();

    dispatch::after(0.3, [&] { label->setText("完成"); });  // within the window: waited for
    bool late = false;
    dispatch::after(5.0, [&] { late = true; });  // beyond it
    // A worker decodes something once the main loop lets it start, and posts the result.
    std::promise<void> go;
    std::string decoded;
    auto activity = RunLoop::main().beginActivity();
    std::thread worker([started = go.get_future(), &decoded, activity]() mutable {
        started.wait();
        std::string result = "已解码";
        dispatch::main().async([&decoded, result] { decoded = result; });
        activity.reset();
    });
    activity.reset();
    dispatch::main().async([&] { go.set_value(); });

    const double start = Clock::now();
    host::HeadlessHost headless;
    EXPECT_TRUE(headless.settle(4.0, 0.5));
    worker.join();
    EXPECT_EQ(label->text(), "完成");
    EXPECT_EQ(decoded, "已解码");
    EXPECT_FALSE(late);
    EXPECT_LT(Clock::now() - start, 1.0);  // not the limit: quiet once the last timer ran
    EXPECT_TRUE(link->isRunning());
    EXPECT_GT(video->framesShown(), 0u);
    link->stop();
}

// A scroll view moving by itself (here scrolling to an offset; a deceleration or a bounce
// alike) is driven by its display link, whose ticks are frame work: settling still waits
// until it rests, so that a snapshot never catches it half-way.
TEST_F(ApplicationTest, HeadlessSettlingWaitsForAScrollViewToRest) {
    host::launch(json::object());
    auto root = delegate->window->rootViewController()->view();
    auto scroll = ScrollView::make({0, 64, 375, 500});
    scroll->setContentSize({375, 2000});
    root->addSubview(scroll);
    scroll->setContentOffset({0, 600}, true);
    ASSERT_TRUE(scroll->isMovingByItself());

    host::HeadlessHost headless;
    EXPECT_TRUE(headless.settle(4.0, 0.5));
    EXPECT_FALSE(scroll->isMovingByItself());
    EXPECT_FALSE(ScrollView::anyMovingByItself());
    EXPECT_EQ(scroll->contentOffset().y, 600);
}

struct ArgsCase {
    std::vector<std::string> args;
    bool ok;
    std::function<void(const host::LaunchArguments&)> check;
};

TEST(LaunchArgumentsTest, ReadsTheCommandLine) {
    ArgsCase cases[] = {
        {{"quvela"}, true, [](auto& a) {
             EXPECT_FALSE(a.headless);
             EXPECT_EQ(a.screen, Size(375, 667));
             EXPECT_EQ(a.scale, 2);
         }},
        {{"quvela", "--snapshot", "out.png", "--data", "/tmp/d", "--resources", "/tmp/r"}, true, [](auto& a) {
             EXPECT_TRUE(a.headless);
             EXPECT_EQ(a.snapshot, "out.png");
             EXPECT_EQ(a.dataDir, "/tmp/d");
             EXPECT_EQ(a.resourcesDir, "/tmp/r");
         }},
        {{"quvela", "--screen", "320x568", "--scale", "3"}, true, [](auto& a) {
             EXPECT_EQ(a.screen, Size(320, 568));
             EXPECT_EQ(a.scale, 3);
         }},
        {{"quvela", "--open-url", "zadodeda://a", "--open-url", "zadodeda://b", "--open-web-links"}, true,
         [](auto& a) {
             EXPECT_EQ(a.openURLs, (std::vector<std::string>{"zadodeda://a", "zadodeda://b"}));
             EXPECT_TRUE(a.openWebLinks);
         }},
        // A desktop launcher hands its address over bare ("Exec=quvela %u").
        {{"quvela", "quvela://video/12"}, true, [](auto& a) {
             EXPECT_EQ(a.openURLs, std::vector<std::string>{"quvela://video/12"});
         }},
        {{"quvela", "--version"}, true, [](auto& a) { EXPECT_TRUE(a.version); }},
        {{"quvela", "headless"}, false, nullptr},
        {{"quvela", "--headless", "--settle", "1.5"}, true, [](auto& a) {
             EXPECT_TRUE(a.headless);
             EXPECT_EQ(a.settleSeconds, 1.5);
         }},
        {{"quvela", "--screen", "375"}, false, nullptr},
        {{"quvela", "--screen", "10x10"}, false, nullptr},
        {{"quvela", "--scale", "abc"}, false, nullptr},
        {{"quvela", "--snapshot"}, false, nullptr},
        {{"quvela", "--settle", "-1"}, false, nullptr},
        {{"quvela", "--frobnicate"}, false, nullptr},
    };
    for (auto& c : cases) {
        auto a = host::parseLaunchArguments(c.args);
        std::string line;
        for (auto& s : c.args) line += s + " ";
        EXPECT_EQ(a.error.empty(), c.ok) << line << a.error;
        if (c.check) c.check(a);
    }
    EXPECT_TRUE(host::parseLaunchArguments({"quvela", "--help"}).help);
}

// The whole entry: command line, delegate by class name, launch options with the
// incoming address and the launch notification, snapshot, exit status.
TEST_F(ApplicationTest, RunLaunchesTheDelegateAndWritesTheSnapshot) {
    Application::shared().reset();
    auto path = (home_ / "run.png").string();
    std::string push = R"({"aps":{"alert":"你好"},"extra":"{}"})";
    std::vector<std::string> args = {"quvela", "--snapshot", path, "--settle", "0.3",
                                     "--open-url", "zadodeda://safepay/?resultStatus=9000", "--push", push};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A notification dropped into the push inbox reaches the running application.
    std::ofstream(sdk::Push::inboxFolder() + "/1.json") << R"({"aps":{"alert":"收件箱"}})";
    int status = Application::run(static_cast<int>(args.size()), argv.data(), "RecordingDelegate");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::filesystem::exists(path));
    auto d = std::move(lastMadeDelegate());
    ASSERT_TRUE(d);
    d->window.reset();  // its context is gone
    EXPECT_EQ(d->calls.front(), "launch");
    EXPECT_EQ(d->calls.back(), "terminate");
    EXPECT_EQ(d->launchOptions[UIApplicationLaunchOptionsURLKey], "zadodeda://safepay/?resultStatus=9000");
    EXPECT_EQ(d->launchOptions[UIApplicationLaunchOptionsRemoteNotificationKey]["aps"]["alert"], "你好");
    EXPECT_EQ(d->urls, std::vector<std::string>{"zadodeda://safepay/?resultStatus=9000"});
    EXPECT_EQ(d->lastNotification["aps"]["alert"], "收件箱");
    EXPECT_FALSE(sdk::Push::isWatchingInbox());  // only while it runs

    char bad0[] = "quvela", bad1[] = "--screen", bad2[] = "nonsense";
    char* bad[] = {bad0, bad1, bad2, nullptr};
    EXPECT_EQ(Application::run(3, bad, "RecordingDelegate"), 2);
    EXPECT_EQ(Application::run(1, bad, "NoSuchDelegateClass"), 1);
    lastMadeDelegate().reset();
}

// SIGTERM ends a run as a closed window does: the script stops at its next step, the
// application terminates, the context ends (every thread joined) and the status is 0.
TEST_F(ApplicationTest, SigtermEndsTheRunInOrder) {
    Application::shared().reset();
    auto path = (home_ / "never.png").string();
    std::vector<std::string> args = {"quvela", "--headless", "--script-text", "wait 60\nsnapshot " + path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto before = std::signal(SIGTERM, SIG_DFL);
    int status = Application::run(static_cast<int>(args.size()), argv.data(), "TerminatedDelegate");
    EXPECT_EQ(std::signal(SIGTERM, before), SIG_DFL);  // the run's handler is gone again
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    auto d = std::move(lastMadeDelegate());
    ASSERT_TRUE(d);
    d->window.reset();
    EXPECT_EQ(d->calls.front(), "launch");
    EXPECT_EQ(d->calls.back(), "terminate");
}

// --version prints what the program was built from and launches nothing (the delegate
// class does not exist: a launch would fail).
TEST_F(ApplicationTest, VersionPrintsTheBuildAndLaunchesNothing) {
    Application::shared().reset();
    char a0[] = "quvela", a1[] = "--version";
    char* argv[] = {a0, a1, nullptr};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Application::run(2, argv, "NoSuchDelegateClass", "quvela 1.0.0 (0123abcd)"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "quvela 1.0.0 (0123abcd)\n");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Application::run(2, argv, "NoSuchDelegateClass"), 0);  // the bundle's version
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "quvela 1.0.0\n");
}

// Whether a shared library whose file name starts with `prefix` is in the process.
bool isMapped(const char* prefix) {
    struct Look {
        const char* prefix;
        bool found = false;
    } look{prefix};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* l = static_cast<Look*>(data);
            const std::string path = info->dlpi_name ? info->dlpi_name : "";
            const std::string file = path.substr(path.rfind('/') + 1);
            l->found = l->found || file.rfind(l->prefix, 0) == 0;
            return 0;
        },
        &look);
    return look.found;
}

// A headless run loads neither SDL2, nor the sound server's client library, nor ICU: they
// are opened by a window, a sound or the first text that needs ICU, not at start. Seen in
// a fresh process (the test binary runs again for this case alone), where nothing earlier
// loaded them.
TEST_F(ApplicationTest, AHeadlessRunLoadsNoWindowSoundNorTextLibrary) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto runAndLook = [this] {
        Application::shared().reset();
        auto path = (home_ / "headless.png").string();
        std::vector<std::string> args = {"quvela", "--headless", "--snapshot", path, "--settle", "0.3"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int status = Application::run(static_cast<int>(args.size()), argv.data(), "RecordingDelegate");
        const bool shot = std::filesystem::exists(path);
        const int code = status != 0 || !shot ? 1 : isMapped("libSDL2") ? 2 : isMapped("libpulse") ? 3 : isMapped("libicu") ? 4 : 0;
        std::_Exit(code);
    };
    EXPECT_EXIT(runAndLook(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// Without its library the window does not open and says which library is missing (the
// application then runs headless and prints the reason).
TEST_F(ApplicationTest, AWindowWithoutSdlFailsNamingTheLibrary) {
    const std::string right = sdlLibraryFile();
    setSdlLibraryFile("libSDL2-missing.so.0");
    host::WindowHost window;
    std::string error;
    const bool opened = window.open(&error);
    setSdlLibraryFile(right);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(window.isOpen());
    EXPECT_EQ(error.rfind("cannot load libSDL2 (libSDL2-missing.so.0): ", 0), 0u) << error;
}

}  // namespace
}  // namespace kit
