#include "social/QvMessageSend.h"

#include <nlohmann/json.hpp>

#include "core/requests/SendMessageReq.h"
#include "core/store/DBHelper.h"
#include "core/store/QvDBMessageService.h"
#include "platform/foundation/Clock.h"
#include "social/QvMessageService.h"

std::shared_ptr<DBMessage> QvMessageSend::makeRow(const std::string& userId, const std::string& targetUserId,
                                                  const std::string& content, int64_t pmType) {
    auto row = std::make_shared<DBMessage>();
    row->pmId = "";
    row->targetUserId = targetUserId;
    row->content = content;
    row->sendTime = kit::Clock::nowSeconds();
    row->sendOrReceive = "s";
    row->pmType = pmType;
    row->isRead = 1;
    row->sendState = MessageSendStateSending;
    row->userId = userId;
    return row;
}

std::shared_ptr<QvMessageSend> QvMessageSend::send(const std::shared_ptr<DBMessage>& row,
                                                   const std::optional<std::string>& nickname, Done done) {
    auto send = std::make_shared<QvMessageSend>();
    send->row = row;
    send->done_ = std::move(done);
    row->sendState = MessageSendStateSending;
    QvDBMessageService::sharedInstance()->saveMessage(row);
    send->keepAlive_ = send;
    send->request = std::make_shared<SendMessageReq>();
    send->request->initWithDelegate(std::static_pointer_cast<RequestDelegate>(send));
    send->request->cacheType = RequestCacheTypeNone;
    send->request->sendMessage(row->targetUserId, row->content, row->pmType, std::string(), nickname, false);
    return send;
}

void QvMessageSend::onReceiveResponse(const nlohmann::json&, const std::string& type) {
    if (type != SendMessageReq::getRequestType() || finished) return;
    if (!request->isSucess) failMessage = request->failMessage.value_or(kRequestDefaultFailMessage);
    finish(request->isSucess);
}

void QvMessageSend::onReceiveException(const RequestError& error, const std::string& type) {
    if (type != SendMessageReq::getRequestType() || finished) return;
    errorCode = error.code;
    finish(false);
}

void QvMessageSend::finish(bool succeeded) {
    finished = true;
    ok = succeeded;
    row->sendState = succeeded ? MessageSendStateSent : MessageSendStateFailed;
    // The row's id, also a provisional one of an insert queued behind a lock: the update
    // follows the insert and reaches the row it made.
    if (row->rowid != 0) {
        QvDBMessageService::sharedInstance()->updateMessageById(row->rowid, row->sendState);
        row->rowid = DBHelper::rowidOf(row->rowid);
    }
    auto self = std::move(keepAlive_);  // released when this function ends
    if (done_) {
        Done done = std::move(done_);
        done(*this);
    }
}
