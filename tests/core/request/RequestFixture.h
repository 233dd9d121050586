#pragma once
// Shared fixture of the request-road tests: a fixture server standing for the
// configuration server (each case has its own application context) and a recording
// delegate.

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "core/request/RequestBase.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "platform/foundation/Object.h"
#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestEnv.h"

namespace reqtest {

using nlohmann::json;

// One delivery seen by the delegate.
struct Delivery {
    std::string kind;  // "response", "cache", "exception"
    json data;
    int code = 0;
    std::string type;
    bool isSucess = false;
    std::optional<std::string> failMessage;
};

class Recorder : public kit::Object, public RequestDelegate {
public:
    std::weak_ptr<RequestBase> request;
    std::vector<Delivery> seen;

    void onReceiveResponse(const json& data, const std::string& type) override { add("response", data, 0, type); }
    void onReceiveCache(const json& data, const std::string& type) override { add("cache", data, 0, type); }
    void onReceiveException(const RequestError& e, const std::string& type) override {
        add("exception", nullptr, e.code, type);
    }

private:
    void add(const char* kind, const json& data, int code, const std::string& type) {
        Delivery d;
        d.kind = kind;
        d.data = data;
        d.code = code;
        d.type = type;
        if (auto r = request.lock()) {
            d.isSucess = r->isSucess;
            d.failMessage = r->failMessage;
        }
        seen.push_back(std::move(d));
    }
};

// A request of the test's own, on the configuration server's "/test" path.
class TestReq : public RequestBase {
public:
    QV_REQUEST_TYPE("test")
    std::string getRelativeURLPath() const override { return ServerRoles::current()->configServer + "/test"; }
    void load(const json& params) { send(params); }
};

class RequestFixture : public kit::test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        RequestFixture::setUpContext();
    }
    // The fixture server stands for the configuration server in each context.
    void setUpContext() override {
        ServerRoles::update([&](ServerRoles& r) { r.configServer = server.baseUrl(); });
    }

    // A request with a recorder as delegate.
    std::pair<std::shared_ptr<TestReq>, std::shared_ptr<Recorder>> make(int32_t cacheType = RequestCacheTypeCacheFirst) {
        auto rec = std::make_shared<Recorder>();
        auto req = std::make_shared<TestReq>();
        req->initWithDelegate(rec);
        req->cacheType = cacheType;
        rec->request = req;
        return {req, rec};
    }

    // Sends and waits until `count` deliveries arrived (or the deadline passed).
    bool sendAndWait(const std::shared_ptr<TestReq>& req, const std::shared_ptr<Recorder>& rec, const json& params,
                     size_t count = 1) {
        size_t before = rec->seen.size();
        req->load(params);
        return kit::test::runMainUntil([&] { return rec->seen.size() >= before + count; });
    }

    kit::test::FixtureServer server;
};

}  // namespace reqtest
