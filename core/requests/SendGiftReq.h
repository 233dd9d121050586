#pragma once
// Sends a gift to a video's author: "%@/gift" on the payment server.

#include "core/request/RequestBase.h"

class SendGiftReq : public RequestBase {
public:
    QV_REQUEST_TYPE("sendGift")
    std::string getRelativeURLPath() const override;
    // Puts "uid", "vid", "tid" and "stars", each when given, and "scode": the MD5 (lower-case
    // hex) applied three times to the five arguments joined without separator (a missing
    // one adds nothing). The fifth argument, the gift-code constant, is never sent itself.
    // Never answered from the response cache, never stored there.
    void sendGift(const Arg& uid, const Arg& vId, const Arg& tid, const Arg& stars, const Arg& scode);
    // The gift-code constant shared with the server (setting "giftCodeConstant").
    static std::string giftCodeConstant();
    std::string className() const override { return "SendGiftReq"; }
};
