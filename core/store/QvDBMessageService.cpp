/*
 * Reads and writes private messages through the table helper, keeping no state of its own: each
 * method builds a WHERE template with its values and hands both over. Saving inserts rows, paging
 * a conversation also marks rows read, and the unread totals count what is still unmarked. The
 * query value 10 is turned into the stored types 0 and 2 before anything is bound.
 * failUnfinishedSends belongs at start, ahead of new sends, since it cannot tell a live send from
 * a dead one.
 */
#include "core/store/QvDBMessageService.h"

#include "core/store/DBHelper.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Json.h"

namespace {

// Only picks a branch and is never bound to a query, so a row stored with type 10 would not be
// found by asking for 10.
constexpr int32_t kAnyChat = 10;  // query value: chat messages of type 0 or 2
constexpr int64_t kChat = 0;
constexpr int64_t kChatSecondKind = 2;
constexpr int64_t kGreeting = 1;

std::shared_ptr<DBHelper> table() { return DBMessage::getUsingLKDBHelper(); }

// The rows of the latest message of each partner. A partner is found by skipping
// through the (userId, targetUserId, sendTime) index, and its latest row of the
// types is the last of that index range, so the query reads about one index entry per
// partner instead of every message; ties in sendTime go to the later row.
const std::string kLatestPerPartner =
    "WITH RECURSIVE partner(id) AS ("
    " SELECT (SELECT min(targetUserId) FROM DBMessageTab WHERE userId = ?1)"
    " UNION ALL"
    " SELECT (SELECT min(targetUserId) FROM DBMessageTab WHERE userId = ?1 AND targetUserId > partner.id)"
    " FROM partner WHERE partner.id IS NOT NULL)"
    " SELECT m.rowid, m.* FROM partner JOIN DBMessageTab m ON m.rowid = ("
    " SELECT x.rowid FROM DBMessageTab x WHERE x.userId = ?1 AND x.targetUserId = partner.id"
    " AND (x.pmType = ?2 OR x.pmType = ?3) ORDER BY x.sendTime DESC, x.rowid DESC LIMIT 1)"
    " WHERE partner.id IS NOT NULL AND partner.id <> ?4"
    " ORDER BY m.sendTime DESC, m.rowid DESC";

}  // namespace

std::shared_ptr<QvDBMessageService> QvDBMessageService::sharedInstance() { return kit::AppContext::current().getShared<QvDBMessageService>(); }

void QvDBMessageService::saveMessage(const std::shared_ptr<DBMessage>& message) {
    if (!message) return;
    table()->insert(*message);
}

// The lookup and the insert are one write. If the same pmId arrives twice, the first call inserts
// the row and the second finds it; the empty set clause then leaves that row as it is, with its
// read flag and send state.
void QvDBMessageService::saveMessageOnce(const std::shared_ptr<DBMessage>& message) {
    if (!message) return;
    // Without a pmId there is nothing to recognise the message by, so saving it twice makes two
    // rows.
    if (kit::isMissing(message->pmId)) {
        saveMessage(message);
        return;
    }
    // Decided when the row is written, so that a message polled twice while the file
    // was locked is kept once too.
    table()->insertOrUpdate(*message,
                            {"userId = ? and targetUserId = ? and pmId = ?",
                             {message->userId.value_or(""), message->targetUserId.value_or(""), *message->pmId}},
                            DBClause{});
}

void QvDBMessageService::updateMessageById(int64_t rowId, int64_t status) {
    table()->updateRow(rowId, {"sendState = ?", {status}});
}

// One update over the whole table, with no user in its condition. A send started before this call
// is in state 1 too and would be marked failed while still running.
void QvDBMessageService::failUnfinishedSends() {
    // Sending 1, failed 2 (MessageSendState of the message screens). Whatever the file
    // holds now: writes kept from the last run that the start is still making may hold
    // some, and the update comes after them.
    constexpr int64_t kSending = 1, kFailed = 2;
    table()->update({"sendState = ?", {kFailed}}, {"sendState = ?", {kSending}});
}

namespace {

// The rows of one conversation that the chat lists: chat messages (10) or every type.
DBClause conversation(const std::string& userId, const std::string& targetUserId, int32_t pmType) {
    // The brackets matter: "and" binds tighter than "or", so without them every type 0 row of
    // every user would match. For another type the value of pmType is not used at all.
    return pmType == kAnyChat ? DBClause{"(pmType = ? or pmType = ?) and userId = ? and targetUserId = ?",
                                         {kChat, kChatSecondKind, userId, targetUserId}}
                              : DBClause{"userId = ? and targetUserId = ?", {userId, targetUserId}};
}

}  // namespace

// Shares its condition with getMessageList, so the count can be used to place a page. With 45
// rows, offset 25 and count 20 give rows 26 to 45, the newest twenty.
uint64_t QvDBMessageService::getMessageCount(const std::string& userId, const std::string& targetUserId,
                                             int32_t pmType) {
    return table()->count(conversation(userId, targetUserId, pmType));
}

bool QvDBMessageService::hasMessage(const std::string& userId, const std::string& targetUserId,
                                    const std::string& pmId) {
    return table()->count({"userId = ? and targetUserId = ? and pmId = ?", {userId, targetUserId, pmId}}) > 0;
}

QvDBMessageService::Messages QvDBMessageService::getMessageList(const std::string& userId,
                                                                const std::string& targetUserId, int32_t pmType,
                                                                uint64_t count, int64_t offset) {
    DBClause where = conversation(userId, targetUserId, pmType);
    // A count above the signed range is capped; a plain cast would turn the largest one into -1.
    auto limit = count > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(count);
    // The row id settles equal send times. Without it their order is not fixed, and a row could
    // show up on two pages or on none.
    Messages rows = table()->find<DBMessage>(where, "sendTime asc, rowid asc", offset, limit);
    // Runs after the rows are read, so they still show which messages were unread before this
    // call. It covers the conversation, not just the page, and runs even when the page is empty.
    clearMessageUnreadNum(userId, targetUserId, pmType);
    return rows;
}

void QvDBMessageService::clearMessageUnreadNum(const std::string& userId, const std::string& targetUserId,
                                               int32_t pmType) {
    // Unlike conversation(), another type is matched by pmType here: type 1 marks the greetings
    // and leaves chat rows untouched.
    DBClause where = pmType == kAnyChat
                         ? DBClause{"(pmType = ? or pmType = ?) and userId = ? and targetUserId = ?",
                                    {kChat, kChatSecondKind, userId, targetUserId}}
                         : DBClause{"pmType = ? and userId = ? and targetUserId = ?", {pmType, userId, targetUserId}};
    table()->update({"isRead = 1", {}}, where);
}

QvDBMessageService::Messages QvDBMessageService::getNewMessageList(const std::string& userId, int32_t pmType) {
    // The order follows ?1 to ?4 of the query. A single type fills both type places, so one SQL
    // text serves both cases.
    DBValues values = pmType == kAnyChat
                          ? DBValues{userId, kChat, kChatSecondKind, systemAccountUserId()}
                          : DBValues{userId, pmType, pmType, systemAccountUserId()};
    // With partners "12" and "30" the recursion yields "12", "30" and then null, which ends it and
    // is filtered out. A partner with no row of the wanted types finds no row id to join and drops
    // out.
    return table()->query<DBMessage>(kLatestPerPartner, values);
}

void QvDBMessageService::emptyMessageList() { table()->remove({"1=1", {}}); }

// Only 10 is told apart: asking for type 0 counts greetings as well.
uint64_t QvDBMessageService::getUnreadeMessageWithTargetTotal(const std::string& userId,
                                                              const std::string& targetUserId, int32_t pmType) {
    if (pmType == kAnyChat) {
        return table()->count({"(pmType = ? or pmType = ?) and isRead = 0 and userId = ? and targetUserId = ?",
                               {kChat, kChatSecondKind, userId, targetUserId}});
    }
    // Any other type counts the partner's unread greetings.
    return table()->count(
        {"pmType = ? and isRead = 0 and userId = ? and targetUserId = ?", {kGreeting, userId, targetUserId}});
}

// Leaves out the partner that getUnreadeAdminMessageTotal counts, so adding the two totals counts
// no row twice.
uint64_t QvDBMessageService::getUnreadeMessageTotal(const std::string& userId) {
    return table()->count({"(pmType = ? or pmType = ?) and isRead = 0 and userId = ? and targetUserId <> ?",
                           {kChat, kChatSecondKind, userId, systemAccountUserId()}});
}

uint64_t QvDBMessageService::getUnreadeHiMessageTotal(const std::string& userId) {
    return table()->count({"isRead = 0 and userId = ? and pmType = ? and sendOrReceive = ?", {userId, kGreeting, "r"}});
}

uint64_t QvDBMessageService::getUnreadeAdminMessageTotal(const std::string& userId) {
    return table()->count({"isRead = 0 and userId = ? and pmType = ? and sendOrReceive = ? and targetUserId = ?",
                           {userId, kChat, "r", systemAccountUserId()}});
}

// Uses the same condition as getHiList, so what goes is what that list shows; change the two
// together.
void QvDBMessageService::deleteHiMessage(const std::string& userId) {
    table()->remove({"userId = ? and pmType = ? and sendOrReceive = ?", {userId, kGreeting, "r"}});
}

void QvDBMessageService::deleteHiMessageTargetUserId(const std::string& userId, const std::string& targetUserId) {
    table()->remove({"userId = ? and pmType = ? and sendOrReceive = ? and targetUserId = ?",
                     {userId, kGreeting, "r", targetUserId}});
}

void QvDBMessageService::setReadMessage(int64_t rowId) { table()->updateRow(rowId, {"isRead = 1", {}}); }

void QvDBMessageService::deleteMessageBymId(int64_t rowId) { table()->removeRow(rowId); }

// Here the type does limit the rows, unlike in conversation(). Type 1 removes sent greetings along
// with received ones, whereas deleteHiMessageTargetUserId keeps the sent ones.
void QvDBMessageService::deleteMessagesByUserId(const std::string& userId, const std::string& targetUserId,
                                                int32_t pmType) {
    if (pmType == kAnyChat) {
        table()->remove({"userId = ? and targetUserId = ? and (pmType = ? or pmType = ?)",
                         {userId, targetUserId, kChat, kChatSecondKind}});
    } else {
        table()->remove({"userId = ? and targetUserId = ? and pmType = ?", {userId, targetUserId, pmType}});
    }
}

// Equal send times are ordered by row id, the later row first, the reverse of the order in
// getMessageList.
QvDBMessageService::Messages QvDBMessageService::getHiList(const std::string& userId) {
    return table()->find<DBMessage>({"userId = ? and pmType = ? and sendOrReceive = ?", {userId, kGreeting, "r"}},
                                    "sendTime desc, rowid desc");
}

QvDBMessageService::Messages QvDBMessageService::getHiListFromUser(const std::string& userId,
                                                                   const std::string& targetUserId) {
    return table()->find<DBMessage>(
        {"userId = ? and pmType = ? and sendOrReceive = ? and targetUserId = ?", {userId, kGreeting, "r", targetUserId}},
        "sendTime desc, rowid desc");
}
