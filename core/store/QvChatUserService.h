#pragma once
// The store of chat partners: the message lists and the chat screen look a partner's
// name and avatar up here. Insert-if-absent: the first record of an id wins and is
// never updated. Main thread.

#include <memory>
#include <string>

#include "core/store/ChatUser.h"
#include "platform/foundation/Object.h"

class QvChatUserService : public kit::Object {
public:
    static std::shared_ptr<QvChatUserService> sharedInstance();

    std::string className() const override { return "QvChatUserService"; }

    // The stored partner with this id, or null.
    std::shared_ptr<ChatUser> getUserInfoByUserId(const std::string& userId);
    // Stores the partner when its id and avatar are present and the id is not stored
    // yet; otherwise nothing.
    void saveUserInfo(const std::shared_ptr<ChatUser>& user);
};
