#pragma once
// The contract of every server call made through a request object: one RequestBase
// subclass per server operation, a weakly held delegate that receives the outcome,
// and the rules that turn a reply, a cached reply or an error into callbacks and into
// the request's outcome (isSucess, failMessage).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"

// How the response cache is used. Any other value behaves as ServerFirst.
enum RequestCacheType : int32_t {
    RequestCacheTypeNone = 1001,         // never stored, never read
    RequestCacheTypeCacheFirst = 1002,   // a fresh stored reply answers without the server
    RequestCacheTypeServerFirst = 1003,  // the server is asked; a good reply is stored
};

enum RequestErrorCode : int {
    RequestErrorCodeOffline = 1001,       // no network and no usable stored reply
    RequestErrorCodeFailed = 1003,        // transport or HTTP failure
    RequestErrorCodeLoginExpired = 1004,  // "state" 5005; the user is already signed out
};

// The error handed to onReceiveException.
struct RequestError {
    static const char* const kDomain;
    std::string domain = kDomain;
    int code = 0;
    nlohmann::json userInfo;  // the transport error's information for 1003
    std::string localizedDescription() const;
};

// An error of code 1003 (RequestErrorCodeFailed) that did not come from the transport:
// `description` says what went wrong.
RequestError requestFailure(const std::string& description);

// The default failure text.
inline constexpr const char* kRequestDefaultFailMessage = "亲,网络异常,请重试";
// What the screens say of an expired sign-in (1004).
inline constexpr const char* kRequestLoginExpiredMessage = "亲,登录过期,请重新登录";

// The receiver of request results. The optional callbacks do nothing by default.
class RequestDelegate {
public:
    virtual ~RequestDelegate() = default;
    // A server reply, or a stored reply delivered as fall-back after a failed one.
    virtual void onReceiveResponse(const nlohmann::json& data, const std::string& type) = 0;
    // A reply served from the response cache.
    virtual void onReceiveCache(const nlohmann::json& data, const std::string& type) {}
    virtual void onReceiveException(const RequestError& error, const std::string& type) {}
};

class RequestBase : public kit::Object {
public:
    using Arg = std::optional<std::string>;

    std::weak_ptr<RequestDelegate> delegate;
    bool isSucess = false;
    bool isJsonReq = false;
    int32_t cacheType = RequestCacheTypeCacheFirst;
    std::optional<std::string> httpContentType;
    std::optional<std::string> failMessage;
    std::optional<nlohmann::json> params;  // an object; values are texts (a few numbers)
    std::string requestMethod = "get";
    int64_t cacheTime = 1800;
    std::string relativeURLPath;

    // Fixes the address (getRelativeURLPath) and the defaults; the delegate is held
    // weakly.
    RequestBase& initWithDelegate(std::weak_ptr<RequestDelegate> delegate);
    RequestBase& init() { return initWithDelegate({}); }

    // The type text of the request's class (the base has none).
    static std::string getRequestType() { return ""; }
    // The same, reached through an object of any request class.
    virtual std::string requestType() const { return getRequestType(); }
    // The full address: the base address of a server role, "/" and the path. The
    // base class answers the configuration server.
    virtual std::string getRelativeURLPath() const;
    void setMyRelativeURLPath(const std::string& url) { relativeURLPath = url; }

    // Delivery of a reply ("Serve") or a stored reply ("Cache").
    void onSuccessWithData(const std::optional<nlohmann::json>& data, const std::optional<std::string>& from);
    // The same for a reply held elsewhere (nullptr: no reply), so that it is not copied.
    void onSuccessWithData(const nlohmann::json* data, const std::optional<std::string>& from);
    // The fall-back after a failed reply: a stored reply older than cacheTime.
    void getCacheDataFromDb();
    void onFailureWithException(const RequestError& error);

    // The response-cache key: MD5 of "<address>?<query of params>" (params in key
    // order, each value percent-escaped).
    std::string cacheKey() const;

    std::string className() const override { return "RequestBase"; }

protected:
    // Builders put each argument that is present (not absent, not null, not empty).
    static void putParam(nlohmann::json& params, const char* key, const Arg& value);
    // Stores the parameters and hands the request to the request service.
    void send(nlohmann::json params);
};

// One road of a send (an answer found at once, or the handling of the server's reply)
// hands its request exactly one outcome: onSuccessWithData or onFailureWithException;
// the stale fall-back after a failed reply comes inside the first. The request service
// opens a scope around each ending of a road; in debug builds it is a broken rule when
// the request received no outcome or more than one inside the scope. A send started
// from a delegate callback inside the scope counts for a scope of its own.
class RequestOutcomeScope {
public:
    RequestOutcomeScope(const RequestBase& request, const char* road);
    ~RequestOutcomeScope();
    RequestOutcomeScope(const RequestOutcomeScope&) = delete;
    RequestOutcomeScope& operator=(const RequestOutcomeScope&) = delete;

    // Counts an outcome of `request` (its outcome methods call it).
    static void count(const RequestBase& request);

private:
    const RequestBase* request_;
    const char* road_;
    int outcomes_ = 0;
    RequestOutcomeScope* outer_;
};

// Declares a request class's type text: the static getRequestType() and its virtual
// counterpart.
#define QV_REQUEST_TYPE(text)                                     \
    static std::string getRequestType() { return text; }          \
    std::string requestType() const override { return text; }
