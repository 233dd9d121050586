#pragma once
// The one sender of server calls. It decides between the response cache and the
// server, sends each call with the fifteen common headers and the request signature,
// maps the reply or failure back onto the request object and signs the user out when
// the server reports an expired login. Two plain calls send to a full address for
// callers that read the raw reply themselves.
//
// Every call builds its own headers, "time", "sign", body and referer parameter when
// it is sent, so calls made at the same moment from the main thread and the upload
// thread never mix their values.

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/request/RequestBase.h"
#include "platform/foundation/Object.h"
#include "platform/net/HttpRequest.h"

class RequestService : public kit::Object {
public:
    using Success = std::function<void(const nlohmann::json& reply)>;
    using Failure = std::function<void(const RequestError& error)>;

    // The application context's (kit::AppContext). Any thread.
    static RequestService& instance();
    // Reloads the header record and applies it.
    static void reInitHeader();

    // Applies the fifteen common headers ("unknown" for an empty value) to `headers`
    // and remembers them as the header part of the signature. Loads the header record
    // first when it was never loaded. Also used for the upload client's own calls.
    void initHeader(kit::HttpFields& headers);

    // The entry point of every request object (called by each builder). The request
    // must be held by a shared_ptr, which keeps it alive until its reply: one that is
    // not fails at once with the error 1003.
    void requestWithRequestBase(RequestBase& request);
    void requestWithRequestBase(const std::shared_ptr<RequestBase>& request);
    // The offline path.
    void getCacheDataFromDb(const std::shared_ptr<RequestBase>& request);
    void getDataFromServer(const std::shared_ptr<RequestBase>& request);

    // Headers, "time" and "sign" of one call over `params` (the call's parameters,
    // referer included).
    kit::HttpFields initReqData(const RequestBase* request, const nlohmann::json& params);
    // Applies the common headers to a call of the application's own (the upload
    // client's) and what goes with them: such a call follows redirects only on its own
    // host, and its reply is held to the request layer's size limit.
    void initHeader(kit::HttpRequest& call);

    // The reply size limit of the request layer's calls (setting "maxReplyBytes",
    // 4 MB when it is not set).
    static uint64_t maxReplyBytes();

    // Posted (no object, main thread) when a refusal signed the signed-in user out, so
    // that the user hears of it whatever call met it (a poll, an upload, a screen not
    // shown); the shell says it over the screen on display.
    static constexpr char kSessionRefusedNotification[] = "QvSessionRefusedNotification";

    // The server refused `session`, the session a call went out with (its "state" 5005):
    // the user is signed out and kSessionRefusedNotification posted, unless someone else
    // signed in since (the late refusal of an earlier session signs nobody out and says
    // nothing). Every 5005 ends here: the request objects' and the callers' that read
    // their replies themselves (the upload pipeline, the unsigned forms). Main thread.
    static void sessionRefused(const std::optional<std::string>& session);
    // The session the calls go out with now (the signed-in user's token). Any thread.
    static std::optional<std::string> currentSession();

    // Plain calls: a full address; success gets the parsed reply as it came (any
    // JSON value), failure the transport error (code 1003). Both run on the main
    // thread. No reachability test, no cache, no envelope: a caller that meets "state"
    // 5005 calls sessionRefused itself.
    static void get(const std::string& url, const std::optional<nlohmann::json>& params, Success success,
                    Failure failure);
    static void post(const std::string& url, const std::optional<nlohmann::json>& params, Success success,
                     Failure failure);

    // The referer tag: where the user came from. Every later call to an own server
    // carries it as "quvela_refer" until it is set again. The configuration's
    // setReferer and getReferer keep it here; read by the upload thread too.
    static void setReferer(const std::optional<std::string>& referer);
    static std::optional<std::string> referer();

    // The host the reachability test asks about (setting "reachabilityHost", else the
    // configuration server's host).
    static std::string reachabilityHost();
    static constexpr double kTimeout = 20.0;

    std::string className() const override { return "RequestService"; }

private:
    static void plain(bool isPost, const std::string& url, const std::optional<nlohmann::json>& params,
                      Success success, Failure failure);

    mutable std::mutex mutex_;
    std::map<std::string, std::string> headSercet_;
    std::optional<std::string> referer_;
};
