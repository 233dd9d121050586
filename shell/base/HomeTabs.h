#pragma once
// What screens may ask of the signed-in home without knowing it: slide its tab bar out
// or back, switch to a tab, and reach the navigation controller of the tab on screen.
// The home (in the application library) implements it and registers itself when it
// loads; screens call the class methods, which act on the newest home of the application
// context while it lives and do nothing before a home loaded or after it is gone (signed
// out). A new context has no home.

#include <memory>

#include "platform/ui/NavigationController.h"

class HomeTabs {
public:
    virtual ~HomeTabs() = default;

    // YES slides the tab bar out of sight, NO brings it back.
    virtual void setTabbarHidden(bool hidden) = 0;
    // Selects the tab button at `index` and switches to that tab.
    virtual void selectTab(long index) = 0;
    // The navigation controller of the tab on screen.
    virtual std::shared_ptr<kit::NavigationController> currentTab() const = 0;

    // The home that loaded last in the application context; held weakly.
    static void registerHome(const std::shared_ptr<HomeTabs>& home);
    static std::shared_ptr<HomeTabs> current();

    // For screens, on the newest home.
    static void hiddenTabbarView(bool hidden);
    static void pushViewController(long index);
};
