#include "shell/base/HomeTabs.h"

namespace {
std::weak_ptr<HomeTabs> g_home;  // main thread only
}  // namespace

void HomeTabs::registerHome(const std::shared_ptr<HomeTabs>& home) { g_home = home; }

std::shared_ptr<HomeTabs> HomeTabs::current() { return g_home.lock(); }

void HomeTabs::hiddenTabbarView(bool hidden) {
    if (auto home = current()) home->setTabbarHidden(hidden);
}

void HomeTabs::pushViewController(long index) {
    if (auto home = current()) home->selectTab(index);
}
