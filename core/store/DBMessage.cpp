#include "core/store/DBMessage.h"

#include <nlohmann/json.hpp>

#include "core/models/Message.h"
#include "core/store/DBHelper.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"

const std::string& systemAccountUserId() {
    // "systemAccountUserId" of the Config.plist of the application context's resources,
    // else the service's own account id; read once in each context.
    struct SystemAccount {
        const std::string id = [] {
            if (auto config = kit::Bundle::main().plistResource("Config")) {
                std::string value = kit::jsonText(*config, "systemAccountUserId");
                if (!value.empty()) return value;
            }
            return std::string("55d6c4f0e4b0a1b2c3d4e5f6");
        }();
    };
    return kit::AppContext::current().get<SystemAccount>().id;
}

void DBMessage::setNSDictionary(const Json& message, const std::string& currentUserId) {
    pmId = kit::jsonOptText(message, "pm_id");
    content = kit::jsonOptText(message, "pm_content");
    sendTime = kit::Clock::nowSeconds();
    userId = currentUserId;
    auto from = kit::jsonOptText(message, "from_userid");
    if (from && !currentUserId.empty() && *from == currentUserId) {
        targetUserId = kit::jsonOptText(message, "to_userid");
        sendOrReceive.emplace("s");
    } else {
        targetUserId = from;
        sendOrReceive.emplace("r");
    }
    pmType = kit::jsonInt(message, "pm_type");
    sendState = 0;
}

void DBMessage::initWithPMResponsePmInfo(const Message& pmInfo, const std::string& userId) {
    setPmInfo(pmInfo, userId);
    sendState = 0;
}

void DBMessage::setPmInfo(const Message& pmInfo, const std::string& currentUserId) {
    pmId = pmInfo.pm_id;
    content = pmInfo.pm_content;
    sendTime = kit::integerValue(pmInfo.pm_time.value_or(""));
    userId = currentUserId;
    if (pmInfo.from_userid && !currentUserId.empty() && *pmInfo.from_userid == currentUserId) {
        targetUserId = pmInfo.to_userid;
        sendOrReceive.emplace("s");
    } else {
        targetUserId = pmInfo.from_userid;
        sendOrReceive.emplace("r");
    }
    pmType = pmInfo.pm_type;
}

std::shared_ptr<DBHelper> DBMessage::getUsingLKDBHelper() {
    static const auto helper = std::make_shared<DBHelper>(
        DBTableBuilder<DBMessage>(getTableName(), getTableVersion())
            .text("pmId", &DBMessage::pmId)
            .text("targetUserId", &DBMessage::targetUserId)
            .text("content", &DBMessage::content)
            .integer("sendTime", &DBMessage::sendTime)
            .text("sendOrReceive", &DBMessage::sendOrReceive)
            .integer("pmType", &DBMessage::pmType)
            .integer("isRead", &DBMessage::isRead)
            .integer("sendState", &DBMessage::sendState)
            .text("reason", &DBMessage::reason)
            .integer("unReadCount", &DBMessage::unReadCount)
            .text("userId", &DBMessage::userId)
            // The partner's record is looked up for display, never stored with the row.
            .column(
                "targetChatUser", DBColumnType::Text,
                [](const DBMessage&) -> std::optional<DBValue> { return std::nullopt; },
                [](DBMessage&, DBValue&) {})
            .rowid(&DBMessage::rowid)
            // A message whose writes could not be kept is named to the user by its text.
            .describe([](const DBMessage& m) -> std::optional<std::string> { return "消息：" + m.content.value_or(""); })
            // Conversations of a user: pages, unread counts and the latest row per partner.
            .index({"userId", "targetUserId", "sendTime"})
            .build());
    return helper;
}

namespace {

// The table is the program's from the start: a journal of writes kept from the last run
// may name it before anything of this run uses it.
[[maybe_unused]] const bool kDBMessageTableRegistered = (DBMessage::getUsingLKDBHelper(), true);

}  // namespace
