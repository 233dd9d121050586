#pragma once
// The store of chat partners: the message lists and the chat screen look a partner's
// name and avatar up here. One record per id; a newer record with an avatar replaces
// the stored name, avatar and VIP flag (an avatar address that changed would otherwise
// go dead in every list). Main thread.

#include <memory>
#include <string>

#include "core/store/ChatUser.h"
#include "platform/foundation/Object.h"

// Posted on the main thread when a partner was stored or changed; the user info's
// "targetUserId" is the partner's id.
inline constexpr char QvChatUserDidChangeNotification[] = "QvChatUserDidChangeNotification";

class QvChatUserService : public kit::Object {
public:
    static std::shared_ptr<QvChatUserService> sharedInstance();

    std::string className() const override { return "QvChatUserService"; }

    // The stored partner with this id, or null.
    std::shared_ptr<ChatUser> getUserInfoByUserId(const std::string& userId);
    // Stores the partner when its id and avatar are present: a new row for a new id,
    // else the stored row takes the record's avatar and its nickname and VIP flag where
    // those are present. A record without id or avatar changes nothing. A write is
    // announced with QvChatUserDidChangeNotification.
    void saveUserInfo(const std::shared_ptr<ChatUser>& user);
};
