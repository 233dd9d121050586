#pragma once
// Sign-in with a password ("phone" or "noThirdLogin") or an outside account: "%@/login" on the main
// server.

#include "core/request/RequestBase.h"

class LoginReq : public RequestBase {
public:
    QV_REQUEST_TYPE("login")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "third_token", "third_id", "third_type", "email", "pwd",
    // "phone", "third_nickname", "third_sex" (whenever given: a number, null or the empty text too),
    // "third_headimage", "third_userdesc". Never answered from the response cache, never stored there.
    // Always a POST form.
    void loginToServer(const Arg& thirdType, const Arg& thirdId, const Arg& thirdToken, const Arg& email,
                       const Arg& phone, const Arg& pwd, const Arg& thirdNickname,
                       const std::optional<nlohmann::json>& thirdSex, const Arg& thirdHeadImage,
                       const Arg& thirdUserDesc);
    std::string className() const override { return "LoginReq"; }
};
