#pragma once
// One private message on the device (table "DBMessageTab"). One table serves every
// account ever signed in here: `userId` names the signed-in user a row belongs to.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/store/ChatUser.h"
#include "platform/foundation/Json.h"

class DBHelper;
struct Message;

// The user id of the service's system account (24 hexadecimal digits): its
// conversation stays out of the chat lists and is counted apart; feedback goes to it.
const std::string& systemAccountUserId();

class DBMessage : public BaseObject {
public:
    std::optional<std::string> pmId;          // the server's "pm_id"; empty for own rows
    std::optional<std::string> targetUserId;  // the other side of the conversation
    std::optional<std::string> content;
    int64_t sendTime = 0;                     // when the row was made, seconds since 1970
    std::optional<std::string> sendOrReceive; // "s" sent, "r" received
    int64_t pmType = 0;                       // 0 chat, 1 greeting, 2 chat of a second kind
    int64_t isRead = 0;                       // 0 unread, 1 read
    int64_t sendState = 0;                    // 0 sent, 1 sending, 2 failed
    std::optional<std::string> reason;
    int64_t unReadCount = 0;                  // display only: the conversation's unread count
    std::optional<std::string> userId;        // the signed-in user the row belongs to
    std::shared_ptr<ChatUser> targetChatUser; // display only: the partner's record

    int64_t rowid = 0;  // the row id, set by saving and by every search

    // Fills the row from one message of the private-message reply, as seen by the
    // signed-in user `currentUserId`: "pm_id", "pm_content", "pm_type", the direction
    // from "from_userid"/"to_userid", the time of arrival as sendTime, sendState 0.
    void setNSDictionary(const Json& message, const std::string& currentUserId);
    // The same from a message bean, for the user `userId`, with the bean's "pm_time" as
    // sendTime: initWithPMResponsePmInfo also sets sendState 0, setPmInfo leaves it.
    void initWithPMResponsePmInfo(const Message& pmInfo, const std::string& userId);
    void setPmInfo(const Message& pmInfo, const std::string& userId);

    static std::shared_ptr<DBHelper> getUsingLKDBHelper();
    static std::string getTableName() { return "DBMessageTab"; }
    static bool isContainParent() { return true; }
    static int getTableVersion() { return 1; }
};
