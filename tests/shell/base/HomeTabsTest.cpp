// What screens reach of the signed-in home without linking it: the HomeTabs class
// methods on the registered home, and the root switch making the roots by class name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/RootSwitch.h"
#include "tests/support/UiDriver.h"

namespace {

class FakeHome : public kit::ViewController, public HomeTabs {
public:
    std::string className() const override { return "FakeHome"; }
    void setTabbarHidden(bool hidden) override { calls.push_back(hidden ? "hide" : "show"); }
    void selectTab(long index) override { calls.push_back("tab " + std::to_string(index)); }
    std::shared_ptr<kit::NavigationController> currentTab() const override { return nullptr; }
    std::vector<std::string> calls;
};

class FakeLanding : public kit::ViewController {
public:
    std::string className() const override { return "FakeLanding"; }
};

class HomeReach : public kit::test::UiTest {};

TEST_F(HomeReach, ClassMethodsActOnTheLatestLiveHomeOnly) {
    HomeTabs::hiddenTabbarView(true);  // no home in a new context: nothing
    HomeTabs::pushViewController(4);
    EXPECT_FALSE(HomeTabs::current());

    auto first = std::make_shared<FakeHome>();
    auto second = std::make_shared<FakeHome>();
    HomeTabs::registerHome(first);
    HomeTabs::registerHome(second);
    HomeTabs::hiddenTabbarView(true);
    HomeTabs::pushViewController(4);
    HomeTabs::hiddenTabbarView(false);
    EXPECT_TRUE(first->calls.empty());
    EXPECT_EQ(second->calls, (std::vector<std::string>{"hide", "tab 4", "show"}));

    std::weak_ptr<FakeHome> gone = second;
    second.reset();  // held weakly: a home off the window is released
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(HomeTabs::current());
    HomeTabs::hiddenTabbarView(true);
    EXPECT_TRUE(first->calls.empty());
}

TEST_F(HomeReach, RootSwitchMakesTheRootsByClassName) {
    auto window = kit::Window::make();
    window->makeKeyAndVisible();
    // Nothing registered under the names: no root, and the window keeps its own.
    auto before = std::make_shared<kit::ViewController>();
    window->setRootViewController(before);
    if (!kit::ClassRegistry::has(RootSwitch::kHomeClassName)) {
        EXPECT_FALSE(RootSwitch::toHome());
        EXPECT_EQ(window->rootViewController(), before);
    }

    kit::ClassRegistry::add<FakeHome>(RootSwitch::kHomeClassName);
    kit::ClassRegistry::add<FakeLanding>(RootSwitch::kLoginWayClassName);
    auto home = RootSwitch::toHome();
    ASSERT_TRUE(std::dynamic_pointer_cast<FakeHome>(home));
    EXPECT_EQ(window->rootViewController(), home);

    auto landing = std::dynamic_pointer_cast<kit::NavigationController>(RootSwitch::toLoginWay());
    ASSERT_TRUE(landing);
    EXPECT_TRUE(std::dynamic_pointer_cast<FakeLanding>(landing->topViewController()));
    EXPECT_EQ(window->rootViewController(), landing);
    EXPECT_EQ(window->subviews().size(), 1u);  // the new root alone
}

}  // namespace
