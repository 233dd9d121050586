#include "social/QvMessageService.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/requests/GetNewPrivateMessageReq.h"
#include "core/store/QvChatUserService.h"
#include "core/store/QvDBMessageService.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Checks.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "social/QvMessageBadge.h"

namespace {

// Empty polls after which the interval grows, and after which a batch speeds it up.
constexpr int32_t kBackOffStep = 5;
constexpr int32_t kSpeedUpAfter = 6;

}  // namespace

void QvMessageService::startRead() {
    kit::checkMainThread("QvMessageService::startRead");
    if (isStarted) return;
    if (!messageReq) {
        messageReq = std::make_shared<GetNewPrivateMessageReq>();
        messageReq->initWithDelegate(self<QvMessageService>());
        messageReq->cacheType = RequestCacheTypeNone;
    }
    scheduleTimer(kInterval);
    isStarted = true;
}

void QvMessageService::stopRead() {
    kit::checkMainThread("QvMessageService::stopRead");
    if (!isStarted) return;
    messageReq.reset();
    isStarted = false;
    if (timer) timer->invalidate();
    timer.reset();
}

void QvMessageService::readNow() {
    if (timer) timer->fire();
}

void QvMessageService::scheduleTimer(double interval) {
    scheduledInterval_ = interval;
    if (timer) timer->invalidate();
    std::weak_ptr<QvMessageService> weak = self<QvMessageService>();
    const double running = fastHolders_ > 0 ? std::min(interval, kFastInterval) : interval;
    timer = kit::Timer::scheduled(running, true, [weak](kit::Timer&) {
        if (auto service = weak.lock()) service->getMessageFromServer();
    });
}

void QvMessageService::retime() {
    if (!isStarted || !timer) return;
    const double due = timer->fireDate();
    scheduleTimer(scheduledInterval_);
    if (due < timer->fireDate()) timer->setFireDate(due);
}

std::shared_ptr<void> QvMessageService::keepFast() {
    if (++fastHolders_ == 1) retime();
    std::weak_ptr<QvMessageService> weak = self<QvMessageService>();
    return std::shared_ptr<void>(nullptr, [weak](void*) {
        if (auto service = weak.lock()) service->releaseFast();
    });
}

void QvMessageService::releaseFast() {
    if (fastHolders_ > 0 && --fastHolders_ == 0) retime();
}

void QvMessageService::getMessageFromServer() {
    auto user = QvCurrentUserInfo::getQvUserId();
    // No user, no poll (the server would only answer that the login expired).
    if (!messageReq || kit::isMissing(user)) return;
    pollUserId_ = *user;
    messageReq->getNewPrivateMessage(kPollCount);
}

void QvMessageService::countEmptyPoll() {
    ++retryCount;
    if (retryCount % kBackOffStep != 0) return;
    scheduleTimer(std::min(kMaxInterval, double(retryCount / kBackOffStep + 1) * kInterval));
    readNow();
}

void QvMessageService::onReceiveResponse(const nlohmann::json& data, const std::string& type) {
    if (type != GetNewPrivateMessageReq::getRequestType()) return;
    // The request is the poller's alone and never cached: its reply succeeded when its
    // state is 1 (the request object may already have been replaced by a restart).
    if (kit::jsonInt(data, "state") != 1) return;
    const std::string owner = pollUserId_;
    if (owner.empty()) return;
    // A reply that arrives after its user signed out (or another signed in) is still
    // stored for its user, whom the server has marked it delivered to, but it changes
    // neither the schedule nor the counts of the user now signed in.
    const bool current = isStarted && QvCurrentUserInfo::getQvUserId() == owner;
    const nlohmann::json* list = kit::member(data, "pm_list");
    if (!list || !list->is_array() || list->empty()) {
        if (current) countEmptyPoll();
        return;
    }
    if (current && retryCount >= kSpeedUpAfter) {
        retryCount = 0;
        scheduleTimer(kFastInterval);
        readNow();
    }
    storeBatch(*list, owner, current);
}

void QvMessageService::storeBatch(const nlohmann::json& list, const std::string& owner, bool counts) {
    auto store = QvDBMessageService::sharedInstance();
    int64_t chatCount = 0, greetCount = 0;
    std::vector<std::string> partners;
    for (const auto& element : list) {
        if (!element.is_object()) continue;
        auto row = std::make_shared<DBMessage>();
        row->setNSDictionary(element, owner);
        const std::string partner = row->targetUserId.value_or("");
        // A message polled again (a reply lost on its way, a second device) is kept once.
        if (!kit::isMissing(row->pmId) && store->hasMessage(owner, partner, *row->pmId)) continue;
        // The user's own messages are read from the start and never counted as unread.
        const bool own = row->sendOrReceive == "s";
        if (own) row->isRead = 1;
        if (std::find(partners.begin(), partners.end(), partner) == partners.end()) partners.push_back(partner);
        store->saveMessageOnce(row);
        if (own) continue;
        if (row->pmType == PmTypeChat || row->pmType == 2) {
            ++chatCount;
        } else if (row->pmType == PmTypeGreeting) {
            ++greetCount;
        }
    }
    for (const auto& partner : partners) {
        if (!partner.empty()) fetchPartner(partner);
    }
    if (!counts) return;
    auto& center = kit::NotificationCenter::defaultCenter();
    if (chatCount > 0) {
        QvMessageBadge::setCount(QvMessageBadge::kChatBadgeKey,
                                 QvMessageBadge::count(QvMessageBadge::kChatBadgeKey) + chatCount);
        QvMessageBadge::raiseIconBadge(chatCount);
        center.postOnMain(QVPNewPrivateMessageNotificaton);
    }
    if (greetCount > 0) {
        QvMessageBadge::setCount(QvMessageBadge::kHiBadgeKey,
                                 QvMessageBadge::count(QvMessageBadge::kHiBadgeKey) + greetCount);
        QvMessageBadge::raiseIconBadge(greetCount);
        center.postOnMain(QVPNewHiMessageNotificaton);
    }
}

void QvMessageService::fetchPartner(const std::string& partnerId) {
    RequestService::get(
        QvConfigService::httpServer() + "/user_info", nlohmann::json{{"user_id", partnerId}},
        [](const nlohmann::json& reply) {
            if (!reply.is_object() || kit::jsonInt(reply, "state") != 1) return;
            auto user = std::make_shared<ChatUser>();
            user->targetUserId = kit::jsonScalarText(reply, "user_id");
            user->targetUserVip = kit::jsonScalarText(reply, "is_vip");
            user->targetUserName = kit::jsonScalarText(reply, "nickname");
            user->targetUserImage = kit::jsonScalarText(reply, "avatar");
            QvChatUserService::sharedInstance()->saveUserInfo(user);
        },
        [](const RequestError&) {});
}
