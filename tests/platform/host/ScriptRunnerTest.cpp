// Developer scripts: every step is read (and bad lines refused with where they stand),
// and a script walks a small application headless: taps, typing, alerts, sheets, going
// back, opening a registered screen, waiting for a late text, expectations and snapshots.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/ApplicationDelegate.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/Lifecycle.h"
#include "platform/host/ScriptRunner.h"
#include "platform/host/WindowHost.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/net/ImageCache.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toast.h"
#include "platform/ui/Transition.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/HeldReply.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestImages.h"
#include "tests/support/Xvfb.h"

namespace kit {
namespace {

using host::Script;
using host::ScriptCommand;

// ---- reading ---------------------------------------------------------------------------

struct StepCase {
    const char* line;
    ScriptCommand command;
    std::string text;
    std::vector<double> numbers;
};

TEST(ScriptParseTest, ReadsEveryStep) {
    using C = ScriptCommand;
    StepCase cases[] = {
        {"settle", C::Settle, "", {}},
        {"settle 2.5", C::Settle, "", {2.5}},
        {"wait 1", C::Wait, "", {1}},
        {"wait-for-text \"已加载\"", C::WaitForText, "已加载", {}},
        {"wait-for-text 已加载 3", C::WaitForText, "已加载", {3}},
        {"tap \"点我 试试\"", C::Tap, "点我 试试", {}},
        {"tap 广场", C::Tap, "广场", {}},
        {"tap-tag -3", C::TapTag, "", {-3}},
        {"tap-outlet loginButton", C::TapOutlet, "loginButton", {}},
        {"tap-at 187.5 600", C::TapAt, "", {187.5, 600}},
        {"type \"你好，世界\"", C::Type, "你好，世界", {}},
        {"type \"say \\\"hi\\\"\\n\"", C::Type, "say \"hi\"\n", {}},
        {"return", C::Return, "", {}},
        {"backspace", C::Backspace, "", {}},
        {"backspace 4", C::Backspace, "", {4}},
        {"swipe 300 400 50 400", C::Swipe, "", {300, 400, 50, 400}},
        {"swipe 300 400 50 400 0.1", C::Swipe, "", {300, 400, 50, 400, 0.1}},
        {"back", C::Back, "", {}},
        {"alert 确定", C::Alert, "确定", {}},
        {"sheet \"拍照\"", C::Sheet, "拍照", {}},
        {"expect-text \"计数 1\"", C::ExpectText, "计数 1", {}},
        {"expect-no-text 登录", C::ExpectNoText, "登录", {}},
        {"snapshot shots/home.PNG", C::Snapshot, "shots/home.PNG", {}},
        {"check-layout", C::CheckLayout, "", {}},
        {"open RankViewController", C::Open, "RankViewController", {}},
        {"open-url zadodeda://safepay/?a=1#x", C::OpenUrl, "zadodeda://safepay/?a=1#x", {}},
        {"print-texts", C::PrintTexts, "", {}},
        {"quit", C::Quit, "", {}},
    };
    for (auto& c : cases) {
        Script s = host::parseScript(std::string("  ") + c.line + "   # a comment\n", "t.txt");
        ASSERT_EQ(s.error, "") << c.line;
        ASSERT_EQ(s.steps.size(), 1u) << c.line;
        EXPECT_EQ(s.steps[0].command, c.command) << c.line;
        EXPECT_EQ(s.steps[0].text, c.text) << c.line;
        EXPECT_EQ(s.steps[0].numbers, c.numbers) << c.line;
        EXPECT_EQ(s.steps[0].line, 1) << c.line;
    }
}

TEST(ScriptParseTest, LinesCommentsSemicolonsAndQuotes) {
    Script s = host::parseScript("# a walk\n\nsettle\ntap 广场; expect-text \"a;b # c\"\n\n  back\n", "walk.txt");
    ASSERT_EQ(s.error, "");
    ASSERT_EQ(s.steps.size(), 4u);
    EXPECT_EQ(s.steps[0].line, 3);
    EXPECT_EQ(s.steps[1].line, 4);
    EXPECT_EQ(s.steps[2].line, 4);
    EXPECT_EQ(s.steps[2].text, "a;b # c");
    EXPECT_EQ(s.steps[2].written, "expect-text \"a;b # c\"");
    EXPECT_EQ(s.steps[3].line, 6);
    EXPECT_EQ(s.where(6), "walk.txt:6");

    // On the command line the steps are counted.
    Script t = host::parseScript("tap 加一;;expect-text \"计数 1\"; wait x", "--script-text", true);
    EXPECT_EQ(t.error, "--script-text, step 3: wait: \"x\" is not a number of seconds from 0 to 3600");
    EXPECT_TRUE(t.steps.empty());
    EXPECT_TRUE(host::parseScript("", "empty.txt").steps.empty());
}

TEST(ScriptParseTest, RefusesBadLinesNamingTheLine) {
    struct Bad {
        const char* text;
        const char* error;
    } cases[] = {
        {"tapp 广场", "w.txt:1: unknown step \"tapp\""},
        {"settle\n\ntap", "w.txt:3: tap: wrong arguments; usage: tap TEXT"},
        {"tap 点我 试试", "w.txt:1: tap: wrong arguments; usage: tap TEXT (put a text with spaces in double quotes)"},
        {"tap \"\"", "w.txt:1: tap: the text is empty"},
        {"wait", "w.txt:1: wait: wrong arguments; usage: wait SECONDS"},
        {"wait -1", "w.txt:1: wait: \"-1\" is not a number of seconds from 0 to 3600"},
        {"wait 1e9", "w.txt:1: wait: \"1e9\" is not a number of seconds from 0 to 3600"},
        {"wait nan", "w.txt:1: wait: \"nan\" is not a number of seconds from 0 to 3600"},
        {"settle 1 2", "w.txt:1: settle: wrong arguments; usage: settle [SECONDS]"},
        {"tap-tag 1.5", "w.txt:1: tap-tag: \"1.5\" is not a whole number"},
        {"tap-at 10", "w.txt:1: tap-at: wrong arguments; usage: tap-at X Y"},
        {"tap-at 10 y", "w.txt:1: tap-at: \"y\" is not a coordinate in points"},
        {"backspace 0", "w.txt:1: backspace: \"0\" is not a count from 1 to 10000"},
        {"swipe 1 2 3", "w.txt:1: swipe: wrong arguments; usage: swipe X1 Y1 X2 Y2 [SECONDS]"},
        {"back now", "w.txt:1: back: wrong arguments; usage: back"},
        {"snapshot home.jpg", "w.txt:1: snapshot: \"home.jpg\" is not a .png file"},
        {"wait-for-text 好 soon", "w.txt:1: wait-for-text: \"soon\" is not a number of seconds from 0 to 3600"},
        {"back\ntype \"你好", "w.txt:2: unterminated quote"},
        {"type \"你好\nreturn\"", "w.txt:1: unterminated quote"},
        {"type \"a\\qb\"", "w.txt:1: unknown escape \\q"},
        {"tap ab\"c\"", "w.txt:1: a quote inside a word: quote the whole text"},
        {"tap \"ab\"c", "w.txt:1: a quoted text must stand alone: put a space after the closing quote"},
    };
    for (auto& c : cases) {
        Script s = host::parseScript(c.text, "w.txt");
        EXPECT_EQ(s.error, c.error) << c.text;
        EXPECT_TRUE(s.steps.empty()) << c.text;
    }
    Script missing = host::loadScript("/nonexistent/walk.txt");
    EXPECT_EQ(missing.error, "/nonexistent/walk.txt: cannot read the script");
}

// ---- running ---------------------------------------------------------------------------

// A small application: a counter, a field that greets on return, an alert, a sheet, a
// text that comes late, a toast, and a second screen pushed by a button or opened by
// its class name (its heading comes from init(), the second step of making a screen).
class ScriptDetailController : public ViewController {
public:
    std::string className() const override { return "ScriptDetailController"; }
    void init() override { heading = "详情页"; }
    void viewDidLoad() override {
        view()->setBackgroundColor(Color::white());
        auto label = Label::make(heading);
        label->setFrame({20, 120, 200, 30});
        view()->addSubview(label);
    }
    std::string heading;
};
const bool detailRegistered = ClassRegistry::add<ScriptDetailController>("ScriptDetailController");

class ScriptHomeController : public ViewController, public TextFieldDelegate {
public:
    std::string className() const override { return "ScriptHomeController"; }

    void viewDidLoad() override {
        view()->setBackgroundColor(Color::hex("f4f2f7"));
        counter = addLabel("计数 0", 80);
        greeting = addLabel("", 120);
        status = addLabel("", 160);
        field = TextField::make({20, 200, 335, 36});
        field->borderStyle = TextBorderStyle::RoundedRect;
        field->placeholder = "名字";
        field->setTag(7);
        field->setOutletName("nameField");
        field->delegate = std::static_pointer_cast<ScriptHomeController>(shared_from_this());
        view()->addSubview(field);
        addButton("加一", 250, [this] { counter->setText("计数 " + std::to_string(++count)); });
        addButton("删除", 300, [this] {
            auto a = AlertView::make("确定删除?", "", {}, std::string("取消"), {"删除"});
            a->onClick = [this](AlertView& alert, int i) {
                status->setText(alert.buttonTitleAtIndex(i) == "删除" ? "已删除" : "未删除");
            };
            a->show();
        });
        addButton("更多", 350, [this] {
            auto s = ActionSheet::make(std::nullopt, {}, std::string("取消"), std::nullopt, {"分享", "举报"});
            s->onClick = [this](ActionSheet& sheet, int i) { status->setText("已" + sheet.buttonTitleAtIndex(i)); };
            s->showInView(view());
        });
        addButton("加载", 400, [this] {
            RunLoop::main().schedule(Clock::now() + 3, [this] { status->setText("已加载"); });
        });
        addButton("下一页", 450, [this] {
            auto detail = std::make_shared<ScriptDetailController>();
            detail->init();
            navigationController()->pushViewController(detail, true);
        });
        addButton("提示", 500, [this] { Toast::makeToast(view(), "已保存"); });
        addButton("挤一挤", 250, [this] {
            auto label = Label::make("挤进来");
            label->setFrame({30, 85, 200, 30});
            view()->addSubview(label);
        });
        addButton("遮住", 610, [this] {
            auto cover = View::create(view()->bounds());
            cover->setBackgroundColor(Color::white());
            auto label = Label::make("封面");
            label->setFrame({20, 300, 200, 30});
            cover->addSubview(label);
            view()->addSubview(cover);
        });
        strip = ScrollView::make({0, 560, 375, 45});
        strip->setContentSize({1500, 45});
        view()->addSubview(strip);
    }

    bool textFieldShouldReturn(TextField& f) override {
        greeting->setText("你好，" + f.text());
        f.resignFirstResponder();
        return true;
    }

    LabelPtr counter, greeting, status;
    std::shared_ptr<TextField> field;
    std::shared_ptr<ScrollView> strip;
    int count = 0;

private:
    LabelPtr addLabel(const std::string& text, double y) {
        auto l = Label::make(text);
        l->setFrame({20, y, 335, 30});
        view()->addSubview(l);
        return l;
    }
    void addButton(const std::string& title, double y, std::function<void()> action) {
        // A second button on a line stands on its right.
        double x = view()->viewWithTag(1000 + int(y)) ? 195 : 20;
        auto b = Button::make(ButtonType::Custom, {x, y, 160, 40});
        b->setTag(1000 + int(y));
        b->setBackgroundColor(Color::tint());
        b->setTitle(title);
        b->addAction([action](Control&) { action(); }, ControlEvent::TouchUpInside);
        view()->addSubview(b);
    }
};

class ScriptAppDelegate : public ApplicationDelegate {
public:
    std::string className() const override { return "ScriptAppDelegate"; }
    bool applicationDidFinishLaunchingWithOptions(Application&, const Json&) override {
        window = Window::make();
        home = std::make_shared<ScriptHomeController>();
        window->setRootViewController(NavigationController::make(home));
        window->makeKeyAndVisible();
        return true;
    }
    WindowPtr window;
    std::shared_ptr<ScriptHomeController> home;
};
const bool delegateRegistered = ClassRegistry::add<ScriptAppDelegate>("ScriptAppDelegate");

class ScriptRunTest : public test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        cleanUi();
        delegate = std::make_shared<ScriptAppDelegate>();
        Application::shared().setDelegate(delegate);
        host::connectApplication();
        host::launch(nlohmann::json::object());
    }
    void TearDown() override {
        Transition::finishAll();
        cleanUi();
        host::disconnectApplication();
        TestEnv::TearDown();
    }
    static void cleanUi() {
        AlertView::dismissAll();
        ActionSheet::dismissAll();
        Toast::hideAll();
    }

    // Runs `text` headless on the virtual clock; the exit status.
    int run(const std::string& text, bool checkLayout = false) {
        Script script = host::parseScript(text, "walk.txt");
        EXPECT_EQ(script.error, "");
        out.str("");
        err.str("");
        host::HeadlessHost headless;
        return host::runScriptHeadless(headless, script, 1, out, err, checkLayout);
    }

    std::shared_ptr<ScriptAppDelegate> delegate;
    std::ostringstream out, err;
};

TEST_F(ScriptRunTest, WalksTheApplicationAndWritesSnapshots) {
    auto shot = home_ / "shots" / "greeting.png";
    int status = run(R"(# the home screen
tap 加一
tap 加一
expect-text "计数 2"
tap-outlet nameField
type "小鹿 Deer"
backspace 5
type "丸"
return
expect-text "你好，小鹿丸"
tap-tag 7
backspace 3
expect-no-text "小鹿丸"
snapshot )" + shot.string() + R"(
tap 删除
alert 删除
expect-text 已删除
tap 更多
sheet 举报
expect-text 已举报
tap 加载
expect-no-text 已加载
wait-for-text 已加载 5
tap 提示
expect-text 已保存
tap 下一页
expect-text 详情页
back
expect-text "计数 2"
open ScriptDetailController
expect-text 详情页
back
swipe 300 590 100 590
print-texts
tap-at 100 270
expect-text "计数 3"
tap 遮住
expect-text 封面
expect-no-text "计数 3"
)");
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(delegate->home->count, 3);
    EXPECT_EQ(delegate->home->greeting->text(), "你好，小鹿丸");
    EXPECT_GT(delegate->home->strip->contentOffset().x, 150);
    // The loading text came 3 s (of the virtual clock) after the tap.
    EXPECT_NE(out.str().find("walk.txt:23: wait-for-text 已加载 5\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("snapshot: " + shot.string() + "\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("texts on screen:\n"), std::string::npos);
    EXPECT_NE(out.str().find("  \"计数 2\"\n"), std::string::npos) << out.str();

    Image png = Image::fromFile(shot.string());
    EXPECT_EQ(png.pixelWidth(), 750);
    EXPECT_EQ(png.pixelHeight(), 1334);
}

// wait-for-pictures waits for the image views on screen whose picture is on its way (not
// for those hidden or off screen, nor for a picture that failed) and says how long they
// took; one that never comes fails the step, saying how many still wait. The cover is let
// go only once the server has its call, so the step ends with it only by waiting for it.
TEST_F(ScriptRunTest, WaitForPicturesWaitsForThePicturesOnScreen) {
    test::FixtureServer server;
    test::HeldReply held;  // a server that never answers
    test::HeldReply cover;  // answers once its first call came
    server.reply("GET", "/cover.png", cover.reply(test::CannedReply::text(test::pngBytes(60, 80, 200, 30, 30), "image/png")));
    std::thread letCoverGo([&server, cover] {
        if (server.waitForRequests(1, 120)) cover.release();  // the first call of the case is the cover's
    });
    server.reply("GET", "/missing.png", test::CannedReply::text("not here", "text/plain", 404));
    server.handle("GET", "/held.png", [held](const test::RecordedRequest&) {
        return held.wait(test::CannedReply::text(test::pngBytes(4, 4, 0, 0, 0), "image/png"));
    });
    enum Where { OnScreen, OffScreen, Hidden };
    struct Picture {
        const char* path;
        Where where;
    };
    struct Case {
        const char* name;
        std::vector<Picture> pictures;
        const char* step;
        const char* said;  // the step's line on success, or the first line of its error
        bool fails;
    } cases[] = {
        {"one that comes", {{"/cover.png", OnScreen}}, "wait-for-pictures 30",
         "walk.txt:2: the pictures on screen came in ", false},
        {"nothing to wait for", {}, "wait-for-pictures", "walk.txt:2: the pictures on screen came in ", false},
        {"off screen or hidden", {{"/held.png", OffScreen}, {"/held.png", Hidden}}, "wait-for-pictures 30",
         "walk.txt:2: the pictures on screen came in ", false},
        {"one that failed", {{"/missing.png", OnScreen}}, "wait-for-pictures 30",
         "walk.txt:2: the pictures on screen came in ", false},
        {"one never comes", {{"/held.png", OnScreen}, {"/cover.png", Hidden}}, "wait-for-pictures 0.5",
         "walk.txt:2: wait-for-pictures 0.5: 1 image view on screen still waits for its picture", true},
        {"two never come", {{"/held.png", OnScreen}, {"/held.png", OnScreen}}, "wait-for-pictures 0.5",
         "walk.txt:2: wait-for-pictures 0.5: 2 image views on screen still wait for their pictures", true},
    };
    const auto home = delegate->home->view();
    std::vector<ImageViewPtr> views;
    std::vector<Picture> pictures;
    // The script's first step starts the loads: the pictures are on their way when it waits.
    auto load = Button::make(ButtonType::Custom, {195, 640, 160, 24});
    load->setTitle("载入图片");
    load->addAction([&](Control&) {
        for (size_t i = 0; i < views.size(); ++i)
            setImageWithURL(views[i], server.url(pictures[i].path), Image::solid(Color::gray(), {6, 8}));
    }, ControlEvent::TouchUpInside);
    home->addSubview(load);
    for (const auto& c : cases) {
        pictures = c.pictures;
        for (const auto& p : c.pictures) {
            auto view = ImageView::make();
            view->setFrame({p.where == OffScreen ? 600.0 : 20.0 + 90.0 * double(views.size()), 440, 60, 80});
            view->setHidden(p.where == Hidden);
            home->addSubview(view);
            views.push_back(view);
        }
        const bool fails = c.fails;
        const int status = run(std::string("tap 载入图片\n") + c.step);
        EXPECT_EQ(status, fails ? 1 : 0) << c.name << ": " << err.str();
        const std::string said = fails ? err.str().substr(0, err.str().find('\n')) : out.str();
        EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
        if (!fails) {
            // It says how long it waited, in seconds.
            const std::string printed = said.substr(said.find(c.said) + std::strlen(c.said));
            EXPECT_TRUE(!printed.empty() && std::isdigit(static_cast<unsigned char>(printed[0]))) << c.name << ": " << said;
        }
        for (size_t i = 0; i < views.size(); ++i) {
            if (c.pictures[i].where == OnScreen) {
                const bool came = views[i]->image().size() == Size(60, 80);
                EXPECT_EQ(came, c.pictures[i].path == std::string("/cover.png")) << c.name << ", picture " << i;
            }
            cancelImageLoad(*views[i]);
            views[i]->removeFromSuperview();
        }
        views.clear();
        imageLoaderCache().clearMemory();
        imageLoaderCache().clearDisk();
    }
    held.release();
    cover.release();
    letCoverGo.join();
}

// A password typed by a script is printed as the field shows it: masked.
TEST_F(ScriptRunTest, SecureFieldsPrintMasked) {
    ASSERT_TRUE(delegate->home);
    delegate->home->field->secureTextEntry = true;
    int status = run("tap-outlet nameField\ntype \"秘密pw\"\nprint-texts\n");
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_EQ(delegate->home->field->text(), "秘密pw");
    const std::string shown = out.str().substr(out.str().find("texts on screen:"));
    EXPECT_EQ(shown.find("秘密pw"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  ••••\n"), std::string::npos) << shown;
}

TEST_F(ScriptRunTest, FailedExpectationGoesOnAndFails) {
    int status = run("expect-text \"计数 9\"\ntap 加一\nexpect-no-text \"计数 1\"\ntap 加一\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(delegate->home->count, 2);  // the steps after the expectations ran
    std::string e = err.str();
    EXPECT_NE(e.find("walk.txt:1: expect-text \"计数 9\": \"计数 9\" is not on screen\ntexts on screen:\n"),
              std::string::npos)
        << e;
    EXPECT_NE(e.find("  \"计数 0\"\n"), std::string::npos) << e;
    EXPECT_NE(e.find("walk.txt:3: expect-no-text \"计数 1\": \"计数 1\" is on screen"), std::string::npos) << e;
}

TEST_F(ScriptRunTest, FailedStepEndsTheScript) {
    // A waiting step that gave up says how it ended.
    const std::string five = " (5 s passed on the clock with nothing under way)";
    struct Case {
        const char* script;
        std::string error;
    } cases[] = {
        {"tap 没有这个\ntap 加一", "walk.txt:1: tap 没有这个: no view shows \"没有这个\"" + five},
        {"tap-tag 4242\ntap 加一", "walk.txt:1: tap-tag 4242: no view has tag 4242" + five},
        {"type 你好\ntap 加一", "walk.txt:1: type 你好: no text field has the keyboard (tap one first)"},
        {"back\ntap 加一", "walk.txt:1: back: nothing to go back from"},
        {"alert 好\ntap 加一", "walk.txt:1: alert 好: no alert is shown" + five},
        {"tap 删除\nalert 好\ntap 加一", "walk.txt:2: alert 好: the alert has no button \"好\" (its buttons: 取消, 删除)"},
        {"open NoSuchController\ntap 加一", "walk.txt:1: open NoSuchController: no class \"NoSuchController\" is registered"},
        {"open ScriptAppDelegate\ntap 加一", "walk.txt:1: open ScriptAppDelegate: \"ScriptAppDelegate\" is not a view controller"},
        {"wait-for-text 永远不来 2\ntap 加一",
         "walk.txt:1: wait-for-text 永远不来 2: \"永远不来\" did not appear (2 s passed on the clock with nothing under way)"},
    };
    for (auto& c : cases) {
        int before = delegate->home->count;
        double started = Clock::now();
        EXPECT_EQ(run(c.script), 1) << c.script;
        EXPECT_EQ(err.str().substr(0, err.str().find('\n')), c.error) << c.script;
        EXPECT_EQ(delegate->home->count, before) << c.script;  // nothing after the failed step
        // Waiting steps give up on the clock of the run.
        EXPECT_LT(Clock::now() - started, 10) << c.script;
        AlertView::dismissAll();
        RunLoop::main().advance(1);
    }
}

// A page the application keeps in a window it does not show is found, but neither read
// nor tapped, and the step says why; so is a button under a cover.
TEST_F(ScriptRunTest, StepsOnWhatIsNotShownFailSayingWhy) {
    auto hidden = Window::make();
    auto page = std::make_shared<ViewController>();
    hidden->setRootViewController(page);
    int paid = 0;
    auto success = Button::make(ButtonType::Custom, {40, 224, 295, 44});
    success->setTitle("Success");
    success->addAction([&paid](Control&) { ++paid; }, ControlEvent::TouchUpInside);
    page->view()->addSubview(success);
    hidden->makeKeyWindow();  // key, as a page left behind, yet not shown

    const std::string five = " (5 s passed on the clock with nothing under way)";
    struct Case {
        const char* script;
        std::string error;
    } cases[] = {
        {"tap Success", "walk.txt:1: tap Success: \"Success\": in a window that is not shown" + five},
        {"expect-text Success",
         "walk.txt:1: expect-text Success: \"Success\" is not on screen: in a window that is not shown"},
        {"wait-for-text Success 1", "walk.txt:1: wait-for-text Success 1: \"Success\" did not appear: in a window that is not shown (1 s passed on the "
         "clock with nothing under way)"},
        {"tap 遮住\ntap 加一", "walk.txt:2: tap 加一: \"加一\": covered by View" + five},
    };
    for (auto& c : cases) {
        EXPECT_EQ(run(c.script), 1) << c.script;
        EXPECT_EQ(err.str().substr(0, err.str().find('\n')), c.error) << c.script;
        EXPECT_EQ(err.str().find("  Success\n"), std::string::npos) << err.str();  // not among the texts read
    }
    EXPECT_EQ(paid, 0);
    EXPECT_EQ(delegate->home->count, 0);
    // Shown (over the application's window), the page is read and tapped.
    hidden->setHidden(false);
    EXPECT_EQ(run("expect-no-text 加一\ntap Success"), 0) << err.str();
    EXPECT_EQ(paid, 1);
}

// The layout check as a step, and after every step: a finding fails the step that led to
// it, the script goes on, and each finding is told once.
TEST_F(ScriptRunTest, LayoutCheckFailsWithTheFindings) {
    EXPECT_EQ(run("tap 加一\ncheck-layout\ntap 加一", true), 0) << err.str();
    EXPECT_EQ(run("tap 挤一挤\nwait 1\ncheck-layout\ntap 加一", true), 1);
    EXPECT_EQ(delegate->home->count, 3);  // the steps after the finding ran
    const std::string e = err.str();
    EXPECT_EQ(e.find("walk.txt:1: tap 挤一挤: the layout check found 1:\n  clash: Label in ScriptHomeController \"计数 2\""), 0)
        << e;
    EXPECT_NE(e.find("overlaps Label in ScriptHomeController \"挤进来\""), std::string::npos) << e;
    EXPECT_EQ(e.find("walk.txt:2"), std::string::npos) << e;  // not told again after the next step
    // The step lists every finding, told before or not.
    EXPECT_NE(e.find("walk.txt:3: check-layout: the layout check found 1:"), std::string::npos) << e;
}

TEST_F(ScriptRunTest, QuitEndsTheScript) {
    Script script = host::parseScript("tap 加一; quit; tap 加一", "--script-text", true);
    host::ScriptRunner runner(host::ScriptHost{}, out, err);
    EXPECT_TRUE(runner.run(script));
    EXPECT_TRUE(runner.quitRequested());
    EXPECT_EQ(delegate->home->count, 1);
    EXPECT_EQ(out.str(), "--script-text, step 1: tap 加一\n--script-text, step 2: quit\n");
}

// The whole entry: the script runs once start-up settled and sets the exit status; a bad
// script ends the run before the application starts.
TEST_F(ScriptRunTest, ApplicationRunReturnsTheScriptsStatus) {
    cleanUi();
    auto runApp = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"quvela", "--headless", "--settle", "0.2", "--data", (home_ / "data").string()});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The run's context (its real clock, its screen) ends with it; this case's is in force again.
        int status = Application::run(static_cast<int>(args.size()), argv.data(), "ScriptAppDelegate");
        cleanUi();
        return status;
    };
    auto shot = (home_ / "end.png").string();
    EXPECT_EQ(runApp({"--script-text", "tap 加一; expect-text \"计数 1\"", "--snapshot", shot}), 0);
    EXPECT_TRUE(std::filesystem::exists(shot));
    EXPECT_EQ(runApp({"--script-text", "expect-text \"计数 1\""}), 1);
    EXPECT_EQ(runApp({"--script-text", "tap"}), 2);
    auto file = (home_ / "walk.txt").string();
    std::ofstream(file) << "tap 加一\nexpect-text \"计数 1\"\n";
    EXPECT_EQ(runApp({"--script", file}), 0);
    EXPECT_EQ(runApp({"--script", file, "--script-text", "back"}), 2);
}


// ---- waiting for work done in real time ---------------------------------------------------

// A screen whose texts come from outside the clock: a server that answers a second later
// (a call of the main loop), a worker of the pool that asks it and waits for the answer
// (a call the main loop knows nothing of), a server that never answers, and a button
// that asks nothing.
class ScriptWaitController : public ViewController {
public:
    static inline std::string server;  // the fixture server's address

    std::string className() const override { return "ScriptWaitController"; }
    void viewDidLoad() override {
        view()->setBackgroundColor(Color::white());
        answer = Label::make("等待中");
        answer->setFrame({20, 120, 335, 30});
        view()->addSubview(answer);
        addButton("问服务器", 200, [this] { ask("/late"); });
        addButton("问不来", 250, [this] { ask("/never"); });
        addButton("不问", 300, [] {});
        addButton("问工人", 350, [this] {
            std::weak_ptr<ScriptWaitController> weak = me();
            dispatch::global().async([weak] {
                auto reply = HttpClient::shared().sendAndWait(HttpRequest::get(server + "/late"));
                const std::string text = reply.ok() ? "工人" + reply.body : reply.error.description;
                dispatch::main().async([weak, text] {
                    if (auto c = weak.lock()) c->answer->setText(text);
                });
            });
        });
    }
    LabelPtr answer;

private:
    std::shared_ptr<ScriptWaitController> me() {
        return std::static_pointer_cast<ScriptWaitController>(shared_from_this());
    }
    void ask(const std::string& path) {
        std::weak_ptr<ScriptWaitController> weak = me();
        HttpClient::shared().send(HttpRequest::get(server + path), [weak](const HttpResponse& reply) {
            if (auto c = weak.lock()) c->answer->setText(reply.ok() ? reply.body : reply.error.description);
        });
    }
    void addButton(const std::string& title, double y, std::function<void()> action) {
        auto b = Button::make(ButtonType::Custom, {20, y, 160, 40});
        b->setBackgroundColor(Color::tint());
        b->setTitle(title);
        b->addAction([action](Control&) { action(); }, ControlEvent::TouchUpInside);
        view()->addSubview(b);
    }
};
const bool waitRegistered = ClassRegistry::add<ScriptWaitController>("ScriptWaitController");

class ScriptWaitTest : public ScriptRunTest {
protected:
    void SetUp() override {
        ScriptRunTest::SetUp();
        ScriptWaitController::server = server.baseUrl();
        server.reply("GET", "/late", test::CannedReply::text("服务器答了", "application/octet-stream").after(1.0));
    }
    // Runs `text` in `where` with waits bounded by `realTimeBound` s of real time (by
    // default far past any work here on any machine); the exit status.
    int runIn(host::ScriptHost where, const std::string& text, double realTimeBound = 60) {
        Script script = host::parseScript(text, "walk.txt");
        EXPECT_EQ(script.error, "");
        out.str("");
        err.str("");
        where.pause = 0;
        where.clock.realTimeBound = realTimeBound;
        host::ScriptRunner runner(std::move(where), out, err);
        return runner.run(script) ? 0 : 1;
    }

    test::FixtureServer server;
};

// The rule of every wait (platform/foundation/ClockWait.h), headless and in a window: a
// text that comes a second after the tap, from a server or a worker, passes a
// `wait-for-text ... 2` however fast the clock could run, the clock standing still while
// the work is under way; a wait that gives up says whether its seconds passed on the clock
// with nothing under way, or its real-time bound with work still under way, and what.
TEST_F(ScriptWaitTest, WaitsWaitForWorkUnderWayAndSayWhyTheyGaveUp) {
    struct Case {
        const char* tap;
        const char* text;
        std::string error;  // the first line of the failure; "" when the text appears
        double realTimeBound = 60;
    } cases[] = {
        {"问服务器", "服务器答了", ""},
        {"问工人", "工人服务器答了", ""},
        {"不问", "不会来", "walk.txt:2: wait-for-text 不会来 2: \"不会来\" did not appear (2 s passed on the clock with nothing under way)"},
        {"问不来", "不会来",
         "walk.txt:2: wait-for-text 不会来 2: \"不会来\" did not appear (3 s of real time passed with 1 piece of work still "
         "under way: GET " + server.url("/never") + ")", 3},
    };
    host::HeadlessHost headless;
    host::WindowHost window;
    auto ended = std::make_shared<bool>(false);
    for (bool inWindow : {false, true}) {
        SCOPED_TRACE(inWindow ? "in a window" : "headless");
        if (inWindow) {
            if (test::Xvfb::display().empty()) GTEST_SKIP() << "Xvfb is not available";
            ::setenv("DISPLAY", test::Xvfb::display().c_str(), 1);
            ::unsetenv("WAYLAND_DISPLAY");
            std::string error;
            ASSERT_TRUE(window.open(&error)) << error;
        }
        test::HeldReply never;  // let go after its case, and whatever happens at the end of the round
        server.handle("GET", "/never", [never](const test::RecordedRequest&) {
            return never.wait(test::CannedReply::text("不会来", "application/octet-stream"));
        });
        for (auto& c : cases) {
            SCOPED_TRACE(c.tap);
            auto where = [&] {
                return inWindow ? host::windowScriptHost(window, ended) : host::headlessScriptHost(headless);
            };
            ASSERT_EQ(runIn(where(), "open ScriptWaitController"), 0) << err.str();
            const double started = Clock::now();
            const int status =
                runIn(where(), std::string("tap ") + c.tap + "\nwait-for-text " + c.text + " 2\n", c.realTimeBound);
            EXPECT_EQ(status, c.error.empty() ? 0 : 1) << err.str();
            EXPECT_EQ(err.str().substr(0, err.str().find('\n')), c.error);
            // The clock stood still while the work was under way; with nothing under way
            // the wait's two seconds passed on it.
            if (c.tap == std::string("不问")) {
                EXPECT_NEAR(Clock::now() - started, 2, 0.05);
            } else {
                EXPECT_LT(Clock::now() - started, 0.5);
            }
            // The answer that never came is let go; the next case starts from a quiet loop.
            if (c.tap == std::string("问不来")) never.release();
            ASSERT_TRUE(test::runMainUntilQuiescent());
            std::static_pointer_cast<NavigationController>(delegate->window->rootViewController())
                ->popToRootViewControllerAnimated(false);
        }
    }
    EXPECT_FALSE(*ended);
    window.close();
}

}  // namespace
}  // namespace kit
