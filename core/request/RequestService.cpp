/*
 * Routes request objects and plain calls to the cache or the server and hands the outcome back. A
 * request object is first tested for reachability: offline it gets a stored reply or an error,
 * online a cache-first one may take a fresh stored reply, and otherwise it goes to the server. For
 * an own server, getDataFromServer and plain add the referer tag before initReqData signs, so the
 * signature covers the parameters that are sent. The referer and the remembered headers are shared
 * between threads under one mutex. State 5005 on a request object's reply leads to sessionRefused,
 * while plain leaves that to its caller.
 */
#include "core/request/RequestService.h"

#include <iterator>
#include <utility>
#include <vector>

#include "UtilHelper/Other/QvUtil.h"
#include "core/request/ServerRoles.h"
#include "core/store/CacheBean.h"
#include "core/store/CacheService.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/Url.h"
#include "platform/net/HttpClient.h"

namespace {

RequestError errorWithCode(int code, nlohmann::json userInfo = nullptr) {
    RequestError e;
    e.code = code;
    e.userInfo = std::move(userInfo);
    return e;
}

// The curl code is added only when it is not zero: with status 500 and curlCode 0 the info holds
// just "description" and "status".
RequestError transportError(const kit::HttpResponse& r) {
    nlohmann::json info = {{"description", r.error.description}, {"status", r.status}};
    if (r.error.curlCode) info["curlCode"] = r.error.curlCode;
    return errorWithCode(RequestErrorCodeFailed, std::move(info));
}

// The call's parameters, with the referer tag when one is set and the call goes to one
// of the own servers.
nlohmann::json callParams(const std::optional<nlohmann::json>& params, bool own) {
    // Works on a copy, so the request's own parameters stay without the tag. Absent parameters, or
    // a value that is not an object, become an empty object, which lets the signing and the field
    // conversion walk it by name.
    nlohmann::json p = params && params->is_object() ? *params : nlohmann::json::object();
    if (!own) return p;
    auto referer = RequestService::referer();
    // Replaces a "quvela_refer" the caller may have put. It must happen before initReqData runs,
    // or the tag would be sent unsigned.
    if (!kit::isMissing(referer)) p["quvela_refer"] = *referer;
    return p;
}

// Expects an object, which callParams provides. The fields come out sorted by name, the order in
// which nlohmann::json keeps its keys.
kit::HttpFields asFields(const nlohmann::json& params) {
    kit::HttpFields out;
    for (const auto& [k, v] : params.items()) out.emplace_back(k, kit::textValue(v, "(null)"));
    return out;
}

// Whether the address goes to one of the product's own server roles. The common
// headers, the signature and the referer tag go only there, never to an outside host.
bool isOwnServer(const std::string& url) { return ServerRoles::current()->isOwnServer(url); }

}  // namespace

RequestService& RequestService::instance() { return kit::AppContext::current().get<RequestService>(); }

void RequestService::reInitHeader() {
    // The record must be reloaded first, because initHeader reads its texts from there. The field
    // list is dropped; what stays is the refreshed headSercet_.
    QvHttpHeader::sharedInstance().loadHeader();
    kit::HttpFields ignored;
    instance().initHeader(ignored);
}

void RequestService::initHeader(kit::HttpFields& headers) {
    auto& record = QvHttpHeader::sharedInstance();
    if (record.fields().appName.empty()) {
        // The record is loaded on the main thread, from the signed-in user's record there;
        // a call of another thread that finds it never loaded waits for that.
        kit::dispatch::runOnMain([&record] {
            // Tested again on the main thread: two callers may both have found the name empty, and
            // the second then finds the record already loaded by the first.
            if (record.fields().appName.empty()) record.loadHeader();
        }, true);
    }
    auto common = record.commonHeaders();
    {
        // Remembered only when they changed: the texts stay the same from call to call.
        std::lock_guard lock(mutex_);
        // Equal sizes plus an equal text under each name mean nothing changed. With 15 pairs and
        // one changed text, the loop stops at that pair and the map is rebuilt.
        bool same = headSercet_.size() == common.size();
        for (size_t i = 0; same && i < common.size(); ++i) {
            auto it = headSercet_.find(common[i].first);
            same = it != headSercet_.end() && it->second == common[i].second;
        }
        if (!same) headSercet_ = std::map<std::string, std::string>(common.begin(), common.end());
    }
    // Moves the texts out of the local list, so it has to come after the comparison and the copy
    // above. Fields already in the caller's list are kept.
    headers.insert(headers.end(), std::make_move_iterator(common.begin()), std::make_move_iterator(common.end()));
}

void RequestService::initHeader(kit::HttpRequest& call) {
    initHeader(call.headers);
    call.redirects = kit::RedirectPolicy::SameHost;  // the headers would go along
    call.maxReplyBytes = maxReplyBytes();
}

// A setting of zero or below counts as not set and gives 4 << 20 = 4194304 bytes. Without the
// test, a negative number would turn into a huge unsigned limit.
uint64_t RequestService::maxReplyBytes() {
    int64_t bytes = QvConfigPlist::integer("maxReplyBytes");
    return bytes > 0 ? uint64_t(bytes) : uint64_t{4} << 20;
}

std::string RequestService::reachabilityHost() {
    std::string host = QvConfigPlist::text("reachabilityHost");
    return host.empty() ? kit::hostOf(ServerRoles::current()->configServer) : host;
}

void RequestService::requestWithRequestBase(RequestBase& request) {
    if (auto owned = request.self<RequestBase>()) {
        // The argument is a shared_ptr here, so this picks the other overload and does not call
        // itself.
        requestWithRequestBase(owned);
        return;
    }
    RequestOutcomeScope scope(request, "not held by a shared_ptr");
    request.onFailureWithException(requestFailure("The request is not held by a shared_ptr: it cannot wait for its reply."));
}

void RequestService::requestWithRequestBase(const std::shared_ptr<RequestBase>& request) {
    if (!request) return;  // nobody to tell
    // Comes before the cache policy: an unreachable host leads to the stored reply whatever its
    // age, while the age test below applies only when the host is reachable.
    if (!kit::Reachability::shared().isReachable(reachabilityHost())) {
        getCacheDataFromDb(request);
        return;
    }
    if (request->cacheType == RequestCacheTypeCacheFirst) {
        auto bean = CacheService::sharedInstance()->getCacheBeanByKey(request->cacheKey());
        // The age limit is inclusive and in seconds: with cacheTime 60, a reply stored at 1000 is
        // still used at 1060, and at 1061 the call goes to the server.
        if (bean && kit::Clock::nowSeconds() - bean->cacheTime <= request->cacheTime &&
            !kit::isMissing(bean->cacheValue)) {
            // A stored reply that does not parse (damaged, or nested beyond the limit)
            // counts as none.
            if (auto stored = kit::parseJson(*bean->cacheValue)) {
                RequestOutcomeScope scope(*request, "a fresh stored reply");
                // The data pointer refers to a local value and is valid only during this call.
                // "Cache" tells the request where the data came from; server replies say "Serve".
                request->onSuccessWithData(&*stored, std::string("Cache"));
                return;
            }
        }
    }
    getDataFromServer(request);
}

// Takes a stored reply without looking at its age. Caching turned off, no stored value and a value
// that does not parse all end in the offline error, so the request gets one outcome either way.
void RequestService::getCacheDataFromDb(const std::shared_ptr<RequestBase>& request) {
    RequestOutcomeScope scope(*request, "offline");
    if (request->cacheType != RequestCacheTypeNone) {
        auto bean = CacheService::sharedInstance()->getCacheBeanByKey(request->cacheKey());
        if (bean && !kit::isMissing(bean->cacheValue)) {
            if (auto stored = kit::parseJson(*bean->cacheValue)) {
                request->onSuccessWithData(&*stored, std::string("Cache"));
                return;
            }
        }
    }
    request->onFailureWithException(errorWithCode(RequestErrorCodeOffline));
}

kit::HttpFields RequestService::initReqData(const RequestBase* request, const nlohmann::json& params) {
    kit::HttpFields headers;
    initHeader(headers);
    // The signature input: the header texts this call carries (as just remembered in
    // headSercet; taken from the call itself, since another thread may apply newer ones
    // meanwhile), then the parameters, then "time"; a later name replaces an earlier one.
    std::vector<std::pair<std::string, std::string>> input(headers.begin(), headers.end());
    input.reserve(input.size() + params.size() + 1);
    // Overwrites in place, so the entry keeps its earlier position. If a header and a parameter
    // share a name, with texts "a" and "b", the input holds one entry "b", while the header itself
    // still goes out as "a".
    auto put = [&input](const std::string& name, std::string text) {
        for (auto& entry : input)
            if (entry.first == name) {
                entry.second = std::move(text);
                return;
            }
        input.emplace_back(name, std::move(text));
    };
    if (params.is_object())
        for (const auto& [k, v] : params.items()) put(k, kit::textValue(v));
    // Added after the signature input was copied from the headers, so the content type is not part
    // of the signature. A JSON request gets its type later, in getDataFromServer.
    if (request && !request->isJsonReq && !kit::isMissing(request->httpContentType)) {
        headers.emplace_back("Content-Type", *request->httpContentType);
    }
    // The clock is read once, because the signed text and the "time" header must be the same. A
    // parameter named "time" gives way to this value in the signature input.
    std::string time = std::to_string(kit::Clock::nowSeconds());
    put("time", time);
    headers.emplace_back("time", time);
    // Has to follow the last put, since later entries would not be covered. An empty signature
    // sends the call without a "sign" header.
    std::string sign = QvUtil::paramsSignOfTexts(input, QvConfigPlist::signSecret());
    if (!sign.empty()) headers.emplace_back("sign", sign);
    return headers;
}

void RequestService::getDataFromServer(const std::shared_ptr<RequestBase>& request) {
    const bool isPost = request->requestMethod == "post";
    // The comparison is exact, so "GET" in capitals is refused too. The request fails here, before
    // anything is signed or sent.
    if (!isPost && request->requestMethod != "get") {
        RequestOutcomeScope scope(*request, "an unknown method");
        request->onFailureWithException(requestFailure("Unknown request method \"" + request->requestMethod +
                                                       "\": only \"get\" and \"post\" are sent."));
        return;
    }
    bool own = isOwnServer(request->relativeURLPath);
    // Built once and used for both the signature and the query or body, so the two cannot differ
    // in their parameters.
    nlohmann::json params = callParams(request->params, own);
    kit::HttpRequest call;
    call.url = request->relativeURLPath;
    call.timeout = kTimeout;
    call.maxReplyBytes = maxReplyBytes();
    if (own) {
        call.headers = initReqData(request.get(), params);
        call.redirects = kit::RedirectPolicy::SameHost;  // the headers would go along
    }
    if (isPost) {
        call.method = kit::HttpMethod::Post;
        call.body = request->isJsonReq ? kit::HttpBody::json(params) : kit::HttpBody::form(asFields(params));
    } else {
        call.method = kit::HttpMethod::Get;
        call.query = asFields(params);
    }
    // Holds for a "get" as well, whose parameters still travel in the query.
    if (request->isJsonReq) {
        // The header set above may name a form type; the JSON body names its own.
        call.setHeader("Content-Type", "application/json");
    }
    // Kept with the call, because by the time the reply comes another user may have signed in;
    // sessionRefused compares the two.
    auto session = currentSession();
    kit::HttpClient::shared().send(std::move(call), [request, session](const kit::HttpResponse& reply) {
        RequestOutcomeScope scope(*request, "the server's reply");
        if (!reply.ok()) {
            request->onFailureWithException(transportError(reply));
            return;
        }
        const nlohmann::json* data = reply.json.get();  // the client's parsed reply, not copied
        if (data && data->is_object()) {
            int64_t state = kit::jsonInt(*data, "state");
            // State 0, for example, sets isSucess to false and fills failMessage, yet the data
            // still goes to onSuccessWithData below. Of the states, only 5005 ends in
            // onFailureWithException.
            if (state != 1) {
                request->isSucess = false;
                request->failMessage = kit::jsonScalarText(*data, "reason");
            }
            if (state == 5005) {
                sessionRefused(session);
                request->onFailureWithException(errorWithCode(RequestErrorCodeLoginExpired));
                return;
            }
        }
        // Also reached by a reply that is not an object, or with a null pointer when there is no
        // parsed JSON. The data belongs to the reply, so a request that needs it later must copy
        // it.
        request->onSuccessWithData(data, std::string("Serve"));
    });
}

void RequestService::sessionRefused(const std::optional<std::string>& session) {
    auto& me = QvCurrentUserInfo::sharedInstance();
    // If the call went out with token "A" and "B" is signed in now, the refusal is dropped. With
    // nobody signed in it goes on, but posts nothing.
    if (me.isLogined() && me.quvelaToken != session) return;  // someone signed in since
    // Read before logout, which ends the very state it asks about. Several refusals of one session
    // thus lead to one notification.
    const bool ended = me.isLogined();
    me.logout();
    if (ended) kit::NotificationCenter::defaultCenter().post(kSessionRefusedNotification);
}

std::optional<std::string> RequestService::currentSession() { return QvCurrentUserInfo::identity()->quvelaToken; }

void RequestService::get(const std::string& url, const std::optional<nlohmann::json>& params, Success success,
                         Failure failure) {
    plain(false, url, params, std::move(success), std::move(failure));
}

void RequestService::post(const std::string& url, const std::optional<nlohmann::json>& params, Success success,
                          Failure failure) {
    plain(true, url, params, std::move(success), std::move(failure));
}

void RequestService::plain(bool isPost, const std::string& url, const std::optional<nlohmann::json>& params,
                           Success success, Failure failure) {
    // The referer, the common headers and the signature go to the own servers only.
    const bool own = isOwnServer(url);
    nlohmann::json p = callParams(params, own);
    kit::HttpRequest call;
    call.url = url;
    call.timeout = kTimeout;
    call.maxReplyBytes = maxReplyBytes();
    if (own) {
        // Without a request object, initReqData adds no Content-Type of its own.
        call.headers = instance().initReqData(nullptr, p);
        call.redirects = kit::RedirectPolicy::SameHost;  // the headers would go along
    }
    if (isPost) {
        call.method = kit::HttpMethod::Post;
        call.body = kit::HttpBody::form(asFields(p));
    } else {
        // No method is set on this branch: a GET relies on the default of kit::HttpRequest.
        call.query = asFields(p);
    }
    kit::HttpClient::shared().send(std::move(call), [success = std::move(success),
                                                     failure = std::move(failure)](const kit::HttpResponse& reply) {
        if (!reply.ok()) {
            if (failure) failure(transportError(reply));
            return;
        }
        // Stands in as JSON null when the reply has no parsed JSON, so the callback gets a valid
        // reference in either case.
        static const nlohmann::json kNone;
        if (success) success(reply.json ? *reply.json : kNone);  // a reference, not a copy
    });
}

// An empty optional clears the tag, and callParams then leaves "quvela_refer" out.
void RequestService::setReferer(const std::optional<std::string>& referer) {
    auto& service = instance();
    std::lock_guard lock(service.mutex_);
    service.referer_ = referer;
}

// Returns a copy, so the text can be used after the lock is released. The mutex is not recursive:
// do not call this while holding it.
std::optional<std::string> RequestService::referer() {
    auto& service = instance();
    std::lock_guard lock(service.mutex_);
    return service.referer_;
}
