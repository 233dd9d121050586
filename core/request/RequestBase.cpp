/*
 * Turns the result of a server call into delegate callbacks, the request's outcome and stored
 * replies. A request is initialised, then send() records its parameters and passes it to
 * RequestService; the result comes back through onSuccessWithData or onFailureWithException. A
 * good server reply is delivered and then stored under cacheKey(), while a failed one is delivered
 * and may be followed by a stale stored reply. RequestOutcomeScope counts these endings per thread
 * to check that a road has exactly one.
 */
#include "core/request/RequestBase.h"

#include "UtilHelper/Other/Digests.h"
#include "UtilHelper/Other/QvText.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "core/store/CacheBean.h"
#include "core/store/CacheService.h"
#include "platform/foundation/Checks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"

const char* const RequestError::kDomain = "quvela.request";

std::string RequestError::localizedDescription() const {
    // Only the code decides the text; userInfo is not consulted, so a description given to
    // requestFailure() does not appear here.
    switch (code) {
        case RequestErrorCodeOffline: return "亲,网络异常,请检查配置";
        case RequestErrorCodeLoginExpired: return kRequestLoginExpiredMessage;
        default: return kRequestDefaultFailMessage;
    }
}

RequestError requestFailure(const std::string& description) {
    RequestError e;
    e.code = RequestErrorCodeFailed;
    e.userInfo = {{"description", description}};
    return e;
}

namespace {
// Head of a chain of open scopes linked through outer_. It is per thread, so an outcome counts
// only if it arrives on the thread that opened the scope.
thread_local RequestOutcomeScope* t_innermostScope = nullptr;
}  // namespace

RequestOutcomeScope::RequestOutcomeScope(const RequestBase& request, const char* road)
    : request_(&request), road_(road), outer_(t_innermostScope) {
    t_innermostScope = this;
}

// Scopes must close in reverse order of opening, and the request must outlive its scope because
// only a raw pointer is kept.
RequestOutcomeScope::~RequestOutcomeScope() {
    t_innermostScope = outer_;
    if (kit::kRuleChecks && outcomes_ != 1) {
        kit::ruleBroken("a send of request \"" + request_->requestType() + "\" ended in " +
                        std::to_string(outcomes_) + " outcomes instead of one (" + road_ + ")");
    }
}

// Looks at the innermost scope alone: while a nested scope for request B is open, an outcome of
// request A is not counted.
void RequestOutcomeScope::count(const RequestBase& request) {
    if (t_innermostScope && t_innermostScope->request_ == &request) ++t_innermostScope->outcomes_;
}

// Calls the virtual address method, so a subclass supplies its own path. It overwrites method,
// cache time (1800 seconds, half an hour) and cache type, so set other values afterwards.
RequestBase& RequestBase::initWithDelegate(std::weak_ptr<RequestDelegate> d) {
    relativeURLPath = getRelativeURLPath();
    requestMethod = "get";
    cacheTime = 1800;
    cacheType = RequestCacheTypeCacheFirst;
    delegate = std::move(d);
    return *this;
}

std::string RequestBase::getRelativeURLPath() const { return ServerRoles::current()->configServer; }

void RequestBase::putParam(nlohmann::json& p, const char* key, const Arg& value) {
    if (!kit::isMissing(value)) p[key] = *value;
}

void RequestBase::send(nlohmann::json p) {
    params = std::move(p);
    RequestService::instance().requestWithRequestBase(*this);
}

std::string RequestBase::cacheKey() const {
    // Escaped: the characters never legal in an address and "!*'();:@&=+$,/?%#[]";
    // that leaves letters, digits and "-._~".
    std::string query;
    if (params && params->is_object()) {
        for (const auto& [key, value] : params->items()) {  // key order: same for equal sets
            if (!query.empty()) query += "&";
            // For example {"b": "1", "a": "x y"} gives "a=x%20y&b=1", whichever key was inserted
            // first.
            query += key + "=" + QvText::percentEscape(kit::textValue(value, "(null)"), "-._~");
        }
    }
    return NSString_Hash::md5String(relativeURLPath + "?" + query);
}

void RequestBase::onSuccessWithData(const std::optional<nlohmann::json>& data, const std::optional<std::string>& from) {
    onSuccessWithData(data ? &*data : nullptr, from);
}

void RequestBase::onSuccessWithData(const nlohmann::json* data, const std::optional<std::string>& from) {
    // Counted before any early return, so a reply whose owner is gone still counts as an outcome.
    RequestOutcomeScope::count(*this);
    if (kit::isMissing(from)) return;
    auto keep = self<RequestBase>();  // a callback may drop the owner's last reference
    if (*from == "Cache") {
        isSucess = true;
        static const nlohmann::json kNone;
        if (auto d = delegate.lock()) d->onReceiveCache(data ? *data : kNone, requestType());
        return;
    }
    if (*from != "Serve") return;
    if (!data || !data->is_object()) {
        isSucess = false;
        failMessage = kRequestDefaultFailMessage;
        // The send still ends in an outcome: the reply is unusable, as after a transport
        // failure. A stale stored reply follows as after any failed reply.
        if (auto d = delegate.lock()) {
            d->onReceiveException(requestFailure(data ? "The reply is not a JSON object." : "The reply is empty."),
                                  requestType());
        }
        getCacheDataFromDb();
        return;
    }
    isSucess = true;
    auto d = delegate.lock();
    if (!d) return;  // the owner is gone: neither delivered nor stored
    // The outcome fields are set before the callback, so the delegate can read them from the
    // request. Only a reply with state 1 is stored, and the key is computed after the callback,
    // from the address and params as they then stand.
    if (kit::jsonInt(*data, "state") == 1) {
        d->onReceiveResponse(*data, requestType());
        if (cacheType != RequestCacheTypeNone) {
            auto bean = std::make_shared<CacheBean>();
            bean->cacheKey = cacheKey();
            bean->cacheValue = kit::toJsonText(*data);
            bean->cacheTime = kit::Clock::nowSeconds();
            CacheService::sharedInstance()->saveCacheBean(bean);
        }
        return;
    }
    isSucess = false;
    // A "reason" that is a list or a dictionary is no text for the user.
    auto reason = kit::jsonScalarText(*data, "reason");
    failMessage = kit::isMissing(reason) ? std::string(kRequestDefaultFailMessage) : *reason;
    d->onReceiveResponse(*data, requestType());
    // Releases the delegate before the fall-back, which locks it again; an owner that went away
    // during the callback gets no second call.
    d.reset();
    getCacheDataFromDb();
}

void RequestBase::getCacheDataFromDb() {
    if (cacheType == RequestCacheTypeNone) return;
    auto bean = CacheService::sharedInstance()->getCacheBeanByKey(cacheKey());
    if (!bean || kit::isMissing(bean->cacheValue)) return;
    // With cacheTime 1800, an entry aged 1800 seconds is skipped and one aged 1801 is delivered.
    // isSucess stays false after that delivery, so it still tells a fall-back from a good server
    // reply.
    if (kit::Clock::nowSeconds() - bean->cacheTime <= cacheTime) return;
    auto parsed = kit::parseJson(*bean->cacheValue);
    if (!parsed) return;  // a damaged or hostile entry is no reply
    if (auto d = delegate.lock()) d->onReceiveResponse(*parsed, requestType());
}

// Leaves isSucess and failMessage as they were and reads no stored reply; the delegate takes the
// details from the error.
void RequestBase::onFailureWithException(const RequestError& error) {
    RequestOutcomeScope::count(*this);
    auto keep = self<RequestBase>();
    if (auto d = delegate.lock()) d->onReceiveException(error, requestType());
}
