// The developer scripts' `open CLASS` shows a screen as the home's roads show what they
// push: on the tab on screen, with the tab bar slid away (the screens that stand at the
// roots of the tabs bring it back when they appear again). A screen opened over another
// presented stack goes the scripts' own way.

#include "platform/host/ScriptRunner.h"
#include "platform/ui/UiAutomation.h"
#include "shell/base/HomeTabs.h"

namespace {

const bool scriptScreenOpenerSet = [] {
    kit::host::setScriptScreenOpener([](const std::shared_ptr<kit::ViewController>& screen) {
        auto home = HomeTabs::current();
        auto top = kit::UiAutomation().visibleController();
        auto tab = home ? home->currentTab() : nullptr;
        if (!tab || !top || top->navigationController() != tab) return false;
        HomeTabs::hiddenTabbarView(true);
        tab->pushViewController(screen, true);
        return true;
    });
    return true;
}();

}  // namespace
