#pragma once
// The outcome of one request object, handed to a closure: for screens that keep several
// requests of one kind in flight (deletes, black-list actions) and must know which
// answer belongs to which item. The screen keeps the reply object until its answer; a
// reply object that is gone hears nothing.

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>

#include "core/request/RequestBase.h"
#include "platform/foundation/Object.h"

class QvRequestReply : public kit::Object, public RequestDelegate {
public:
    // `data` for a reply or a cached reply (the request's isSucess tells which way it
    // went), `error` for a failed request; exactly one of them is set.
    using Handler = std::function<void(QvRequestReply& reply, const nlohmann::json* data, const RequestError* error)>;

    // Makes `request` report here (initWithDelegate) with the cache off.
    static std::shared_ptr<QvRequestReply> make(const std::shared_ptr<RequestBase>& request, Handler handler);

    std::shared_ptr<RequestBase> request;

    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;
    void onReceiveCache(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;

    std::string className() const override { return "QvRequestReply"; }

private:
    Handler handler_;
};
