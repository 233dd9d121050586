#pragma once
// One private message or greeting that the user writes: stored first in the local
// message store (read, sent by the user, state "sending"), then sent to the message
// server; its answer sets that stored row, by row id, to sent, or to failed when the
// server refuses it or the request fails (a row stored while the file was locked has a
// provisional row id, which the update follows to the row). Each send has its own request, so answers
// that come back out of order still reach their own rows. A send keeps itself alive
// until its answer, also when the screen that started it is gone.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/request/RequestBase.h"
#include "core/store/DBMessage.h"
#include "platform/foundation/Object.h"

class SendMessageReq;

class QvMessageSend : public kit::Object, public RequestDelegate {
public:
    // Runs on the main thread when the answer came (the row already updated).
    using Done = std::function<void(const QvMessageSend& send)>;

    // A row as the user writes it: no server id, now, "s", read, sending.
    static std::shared_ptr<DBMessage> makeRow(const std::string& userId, const std::string& targetUserId,
                                              const std::string& content, int64_t pmType);
    // Stores `row` (which receives its row id) and sends it with `nickname`.
    static std::shared_ptr<QvMessageSend> send(const std::shared_ptr<DBMessage>& row,
                                               const std::optional<std::string>& nickname, Done done);

    std::shared_ptr<DBMessage> row;
    std::shared_ptr<SendMessageReq> request;
    // After the answer: whether the server took it; the server's reason when it did not;
    // the error code of a failed request (0 otherwise).
    bool finished = false;
    bool ok = false;
    std::optional<std::string> failMessage;
    int errorCode = 0;

    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;

    std::string className() const override { return "QvMessageSend"; }

private:
    void finish(bool succeeded);
    Done done_;
    std::shared_ptr<QvMessageSend> keepAlive_;  // until the answer
};
