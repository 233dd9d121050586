#pragma once
// Registration with a phone number: "%@/reg" on the main server.

#include "core/request/RequestBase.h"

class RegistReq : public RequestBase {
public:
    QV_REQUEST_TYPE("registReq")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "tid", "pwd", "type" = "phone", "verify_code". Never
    // answered from the response cache, never stored there. Always a POST form.
    void registTid(const Arg& tid, const Arg& pwd, const Arg& verify_code);
    std::string className() const override { return "RegistReq"; }
};
