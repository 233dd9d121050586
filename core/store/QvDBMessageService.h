#pragma once
// The local private-message store. Every query is limited to one signed-in user (U)
// and, where named, one partner (T). The type 10 stands for any chat message (types
// 0 and 2); 1 is a greeting. Used on the main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/models/BaseObject.h"
#include "core/store/DBMessage.h"

class QvDBMessageService : public BaseObject {
public:
    using Messages = std::vector<std::shared_ptr<DBMessage>>;

    static std::shared_ptr<QvDBMessageService> sharedInstance();

    // Inserts the row; the row then carries its new row id (a provisional one while the
    // file is locked, which the calls below accept as well). A null row: nothing.
    void saveMessage(const std::shared_ptr<DBMessage>& message);
    // Inserts a row of the server's message unless its conversation holds that message
    // already (its `pmId`); a row without one is saved as saveMessage saves it.
    void saveMessageOnce(const std::shared_ptr<DBMessage>& message);
    // Sets the send state of one row.
    void updateMessageById(int64_t rowId, int64_t status);
    // Every row of every user still "sending" becomes "failed": at start, a send that the
    // end of the last process cut off will get no answer. Also the rows of the writes kept
    // from the last run that the start is still making (the update comes after them).
    void failUnfinishedSends();

    // One page of a conversation, oldest first (type 10: chat messages only; any
    // other type: every message with the partner), then marks the conversation read.
    Messages getMessageList(const std::string& userId, const std::string& targetUserId, int32_t pmType,
                            uint64_t count, int64_t offset);
    // The number of rows getMessageList pages through (type 10: chat messages; any
    // other type: every message with the partner).
    uint64_t getMessageCount(const std::string& userId, const std::string& targetUserId, int32_t pmType);
    // Whether the user's conversation with the partner holds the server's message `pmId`.
    bool hasMessage(const std::string& userId, const std::string& targetUserId, const std::string& pmId);
    // Marks the conversation's rows of the type (10: chat) read.
    void clearMessageUnreadNum(const std::string& userId, const std::string& targetUserId, int32_t pmType);
    // The latest row of each conversation of the type (10: chat), newest conversation
    // first, the system account left out.
    Messages getNewMessageList(const std::string& userId, int32_t pmType);
    // Deletes every row of every user.
    void emptyMessageList();

    // Unread chat messages (type 10) or, for any other type, unread greetings of one
    // conversation.
    uint64_t getUnreadeMessageWithTargetTotal(const std::string& userId, const std::string& targetUserId,
                                              int32_t pmType);
    // Unread chat messages of every conversation but the system account's.
    uint64_t getUnreadeMessageTotal(const std::string& userId);
    // Unread received greetings.
    uint64_t getUnreadeHiMessageTotal(const std::string& userId);
    // Unread received messages of the system account.
    uint64_t getUnreadeAdminMessageTotal(const std::string& userId);

    // Deletes every received greeting (sent ones stay), or those of one partner.
    void deleteHiMessage(const std::string& userId);
    void deleteHiMessageTargetUserId(const std::string& userId, const std::string& targetUserId);
    void setReadMessage(int64_t rowId);
    void deleteMessageBymId(int64_t rowId);
    // Deletes a conversation's rows of the type (10: chat).
    void deleteMessagesByUserId(const std::string& userId, const std::string& targetUserId, int32_t pmType);

    // Received greetings, newest first: all, or those of one partner.
    Messages getHiList(const std::string& userId);
    Messages getHiListFromUser(const std::string& userId, const std::string& targetUserId);
};
