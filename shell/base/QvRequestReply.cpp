/*
 * Turns the three callbacks of a request's delegate into calls of one closure, with the reply
 * object passed along so the handler can tell which request answered.
 */
#include "shell/base/QvRequestReply.h"

#include <nlohmann/json.hpp>

// The reply holds the request, so keeping the reply keeps both. request must not be null.
std::shared_ptr<QvRequestReply> QvRequestReply::make(const std::shared_ptr<RequestBase>& request, Handler handler) {
    auto reply = std::make_shared<QvRequestReply>();
    reply->request = request;
    reply->handler_ = std::move(handler);
    request->initWithDelegate(std::static_pointer_cast<RequestDelegate>(reply));
    request->cacheType = RequestCacheTypeNone;
    return reply;
}

void QvRequestReply::onReceiveResponse(const nlohmann::json& data, const std::string&) {
    auto keep = self<QvRequestReply>();  // the handler may let go of this object
    if (handler_) handler_(*this, &data, nullptr);
}

void QvRequestReply::onReceiveCache(const nlohmann::json& data, const std::string&) {
    auto keep = self<QvRequestReply>();  // the handler may let go of this object
    if (handler_) handler_(*this, &data, nullptr);
}

void QvRequestReply::onReceiveException(const RequestError& error, const std::string&) {
    // Without this hold, a handler that drops the last reference would destroy handler_ while it
    // is still running.
    auto keep = self<QvRequestReply>();
    if (handler_) handler_(*this, nullptr, &error);
}
