// Views are mutated, laid out and drawn on the main thread only: debug and test builds
// treat anything else as a broken rule.

#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/Checks.h"
#include "platform/ui/Label.h"
#include "tests/platform/ui/RecordingCanvas.h"
#include "tests/support/UiDriver.h"

namespace kit {
namespace {

class MainThreadRule : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        if (!kRuleChecks) GTEST_SKIP() << "rule checks are compiled out of this build";
    }
};

TEST_F(MainThreadRule, MutationsLayoutAndDrawingOffTheMainThreadBreakIt) {
    auto root = View::create({0, 0, 100, 100});
    auto label = View::create<Label>({0, 0, 50, 20});
    root->addSubview(label);
    std::vector<std::string> broken;
    setRuleHandler([&](const std::string& message) { broken.push_back(message); });  // for this case's context

    struct Case {
        const char* what;
        std::function<void()> touch;
    } cases[] = {
        {"a frame", [&] { label->setFrame({1, 2, 3, 4}); }},
        {"a text", [&] { label->setText("后台"); }},
        {"a colour", [&] { root->setBackgroundColor(Color::white()); }},
        {"a new subview", [&] { root->addSubview(View::create({0, 0, 1, 1})); }},
        {"a removal", [&] { label->removeFromSuperview(); }},
        {"layout", [&] { root->layoutIfNeeded(); }},
        {"drawing", [&] {
             test::RecordingCanvas canvas;
             root->render(canvas);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        broken.clear();
        std::thread worker(c.touch);
        worker.join();
        EXPECT_FALSE(broken.empty());
        if (!broken.empty()) {
            EXPECT_NE(broken.front().find("off the main thread"), std::string::npos) << broken.front();
        }
    }
    // The same on the main thread is fine.
    broken.clear();
    for (const auto& c : cases) c.touch();
    EXPECT_TRUE(broken.empty()) << (broken.empty() ? "" : broken.front());
}

// Without a handler a broken rule stops the program, so that no test run passes over it.
TEST_F(MainThreadRule, ByDefaultABrokenRuleStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto view = View::create({0, 0, 10, 10});
    EXPECT_DEATH(std::thread([&] { view->setAlpha(0.5); }).join(), "off the main thread");
}

}  // namespace
}  // namespace kit
