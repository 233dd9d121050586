#include "social/QvMessageBadge.h"

#include <limits>

#include "core/store/QvDBMessageService.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"

int64_t QvMessageBadge::count(const char* key) {
    auto text = kit::UserDefaults::standard().stringForKey(key);
    return text ? kit::integerValue(*text) : 0;
}

void QvMessageBadge::setCount(const char* key, int64_t value) {
    kit::UserDefaults::standard().setString(std::to_string(value), key);
    changed();
}

void QvMessageBadge::setIconBadge(int64_t value) {
    constexpr int64_t kMax = std::numeric_limits<int>::max();
    kit::Application::shared().applicationIconBadgeNumber = static_cast<int>(value < 0 ? 0 : std::min(value, kMax));
    changed();
}

void QvMessageBadge::raiseIconBadge(int64_t by) {
    setIconBadge(int64_t(kit::Application::shared().applicationIconBadgeNumber) + by);
}

void QvMessageBadge::removeAll() {
    auto& defaults = kit::UserDefaults::standard();
    for (const char* key : {kChatBadgeKey, kHiBadgeKey, kVideoBadgeKey}) defaults.removeObjectForKey(key);
    setIconBadge(0);
}

int64_t QvMessageBadge::unreadTotal(const std::string& userId) {
    if (userId.empty()) return 0;
    auto store = QvDBMessageService::sharedInstance();
    const uint64_t stored = store->getUnreadeMessageTotal(userId) + store->getUnreadeHiMessageTotal(userId) +
                            store->getUnreadeAdminMessageTotal(userId);
    return static_cast<int64_t>(stored) + std::max<int64_t>(0, count(kVideoBadgeKey));
}

void QvMessageBadge::changed() { kit::NotificationCenter::defaultCenter().postOnMain(QvMessageBadgeDidChangeNotification); }
