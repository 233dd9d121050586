#pragma once
// Fixtures the view tests share: a screen worked through the UI driver, or a bare key
// window to add views to.

#include <memory>

#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/UiDriver.h"

namespace kit::test {

// A `Screen` controller as the root of the driver's window; `root` is its view.
template <class Screen = ViewController>
class ScreenTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        screen = std::make_shared<Screen>();
        ui = std::make_unique<UiDriver>(screen);
        root = screen->view();
    }
    void TearDown() override {
        ui.reset();
        UiTest::TearDown();
    }

    std::shared_ptr<Screen> screen;
    std::unique_ptr<UiDriver> ui;
    ViewPtr root;
};

// A key, visible window per case. Fixtures that hold views release them before calling
// TearDown here.
class WindowTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = Window::make();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        UiTest::TearDown();
    }

    WindowPtr window;
};

}  // namespace kit::test
