#pragma once
// Deletes one video message, or "all": "%@/delete_messages" on the main server.

#include "core/request/RequestBase.h"

class DelegateVideoMessageReq : public RequestBase {
public:
    QV_REQUEST_TYPE("review_process")
    std::string getRelativeURLPath() const override;
    // Puts "messageid" whenever given, the empty text included. Never answered from the response
    // cache, never stored there.
    void delegateVideoMessageWithMessageId(const Arg& messageId);
    std::string className() const override { return "DelegateVideoMessageReq"; }
};
