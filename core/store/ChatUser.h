#pragma once
// A chat partner's display data (table "ChatUserTab"): user id, nickname, avatar
// address and VIP flag ("1" or "0"). Looked up by targetUserId; not unique by itself,
// the store inserts a partner only once.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"

class DBHelper;

class ChatUser : public BaseObject {
public:
    std::optional<std::string> targetUserId;
    std::optional<std::string> targetUserName;
    std::optional<std::string> targetUserImage;
    std::optional<std::string> targetUserVip;

    int64_t rowid = 0;

    static std::shared_ptr<DBHelper> getUsingLKDBHelper();
    static std::string getTableName() { return "ChatUserTab"; }
    static bool isContainParent() { return true; }
    static int getTableVersion() { return 1; }
};
