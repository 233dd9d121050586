/*
 * Keeps one weak reference to a home per application context and forwards the class calls to it,
 * holding the home alive for the length of each call.
 */
#include "shell/base/HomeTabs.h"

#include "platform/foundation/AppContext.h"

namespace {
// The home of the application context; main thread only.
kit::ContextLocal<std::weak_ptr<HomeTabs>> g_home;
}  // namespace

void HomeTabs::registerHome(const std::shared_ptr<HomeTabs>& home) { g_home = home; }

std::shared_ptr<HomeTabs> HomeTabs::current() { return g_home.get().lock(); }

void HomeTabs::hiddenTabbarView(bool hidden) {
    if (auto home = current()) home->setTabbarHidden(hidden);
}

void HomeTabs::pushViewController(long index) {
    if (auto home = current()) home->selectTab(index);
}
