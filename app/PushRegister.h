#pragma once
// The relay registration as a request object: "appkey", "token" and "sign" to the
// relay's "/register" endpoint. Kept for completeness; the application registers through
// IXTNotification and sends no PushRegister.

#include "core/request/RequestBase.h"

class PushRegister : public RequestBase {
public:
    QV_REQUEST_TYPE("pushRegister")
    std::string getRelativeURLPath() const override;
    // Puts the relay's application key (a number), the token and the sign, then sends.
    void pushRegister(const std::string& token);
    static std::string md5(const std::string& text);
    std::string className() const override { return "PushRegister"; }
};
