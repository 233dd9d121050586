/*
 * Polls the server's badge list while started and turns its video entry into a stored badge count
 * and an arrival notification. startRead polls at once and then by a repeating timer, readNow
 * fires that timer, and both ways end in getVideoMessage. A reply counts while the service still
 * lives, is still started and the user who was signed in at the send is still the current one.
 */
#include "social/QvVideoMessageService.h"

#include <nlohmann/json.hpp>

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Checks.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "shell/base/SignInSteps.h"
#include "social/QvMessageBadge.h"

// A sign-out stops this poller explicitly, after the navigation went back to its root.
[[maybe_unused]] static const bool videoMessageStopRegistered = SignInSteps::setVideoMessageStop([] {
    QvVideoMessageService::stop();
});

void QvVideoMessageService::startRead() {
    kit::checkMainThread("QvVideoMessageService::startRead");
    if (isStarted) return;
    // Set before the first poll, because the reply handler drops an answer that finds isStarted
    // false.
    isStarted = true;
    getVideoMessage();
    std::weak_ptr<QvVideoMessageService> weak = self<QvVideoMessageService>();
    // The service owns the timer, so the closure holds the service weakly; a strong hold would tie
    // the two together in a cycle.
    timer = kit::Timer::scheduled(kInterval, true, [weak](kit::Timer&) {
        if (auto service = weak.lock()) service->getVideoMessage();
    });
}

void QvVideoMessageService::stopRead() {
    kit::checkMainThread("QvVideoMessageService::stopRead");
    if (!isStarted) return;
    isStarted = false;
    if (timer) timer->invalidate();
    timer.reset();
}

void QvVideoMessageService::readNow() {
    if (timer) timer->fire();
}

void QvVideoMessageService::getVideoMessage() {
    auto user = QvCurrentUserInfo::getQvUserId();
    if (kit::isMissing(user)) return;
    std::weak_ptr<QvVideoMessageService> weak = self<QvVideoMessageService>();
    RequestService::get(
        QvConfigService::httpServer() + "/badges", std::nullopt,
        [weak, owner = *user](const nlohmann::json& reply) {
            // A count that arrives after its user left belongs to no one now.
            auto service = weak.lock();
            if (!service || !service->isStarted || QvCurrentUserInfo::getQvUserId() != owner) return;
            if (!reply.is_object() || kit::jsonInt(reply, "state") != 1) return;
            const nlohmann::json* list = kit::member(reply, "badge_list");
            // The entry is read at index 3, so a list of three or fewer elements is dropped here
            // before the access.
            if (!list || !list->is_array() || list->size() <= kVideoBadgeIndex) return;
            const nlohmann::json& element = (*list)[kVideoBadgeIndex];
            if (!element.is_object()) return;
            const int64_t count = kit::jsonInt(element, "count");
            if (count <= 0) return;
            QvMessageBadge::setCount(QvMessageBadge::kVideoBadgeKey, count);
            kit::NotificationCenter::defaultCenter().postOnMain(QVPNewVideoMessageNotificaton);
        },
        [](const RequestError&) {});
}
