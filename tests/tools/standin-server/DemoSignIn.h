#pragma once
// The stand-in world's demo account (or another of its accounts) signed in through the
// application's own request, its session stored as a sign-in stores it: the start of the
// walks and benchmarks that run the application's screens against a stand-in server in
// their process.

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "core/request/RequestService.h"
#include "core/requests/LoginReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "tests/support/Await.h"
#include "tools/standin-server/Server.h"
#include "tools/standin-server/World.h"

namespace standin::test {

// The account of `phone` signed in with `password`: "" once signed in; otherwise what went
// wrong.
inline std::string signInWithPhone(const std::string& phone, const std::string& password) {
    class Answer : public RequestDelegate {
    public:
        void onReceiveResponse(const nlohmann::json& data, const std::string&) override { reply = data; }
        void onReceiveException(const RequestError& error, const std::string&) override { failure = error.code; }
        std::optional<nlohmann::json> reply;
        std::optional<int> failure;
    };
    auto answer = std::make_shared<Answer>();
    auto login = std::make_shared<LoginReq>();
    login->initWithDelegate(answer);
    login->cacheType = RequestCacheTypeNone;
    login->loginToServer(std::string("phone"), std::nullopt, std::nullopt, std::nullopt,
                         phone, password, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    if (!kit::test::runMainUntil([&] { return answer->reply || answer->failure; }, 30)) return "no answer to the sign-in";
    if (!answer->reply || !login->isSucess)
        return "sign-in refused (request error " + std::to_string(answer->failure.value_or(0)) + ")";
    CurrentUserLoginCopy(*answer->reply);
    RequestService::reInitHeader();
    return "";
}

// The demo account of `server`'s world signed in: "" once signed in; otherwise what went
// wrong.
inline std::string signInDemo(Server& server) {
    const std::string account = server.world().demoAccount();  // "phone / password"
    return signInWithPhone(account.substr(0, account.find(' ')), account.substr(account.rfind(' ') + 1));
}

}  // namespace standin::test
