/*
 * Runs request objects and plain service calls against a fixture server and checks what the caller
 * hears, what the cache keeps and what travels on the wire. A test registers the server's reply,
 * takes a request and its recorder from make(), sends, and then reads the deliveries from
 * rec->seen in the order they came. The cache, the signed-in user, the reachability switch and the
 * referer are shared by the whole process, so a test sets them before it sends. Cache entries are
 * planted with a chosen age, so time limits are tested without waiting.
 */
#include <gtest/gtest.h>

#include "core/store/CacheBean.h"
#include "core/store/CacheService.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/core/request/RequestFixture.h"
#include "tests/support/HeldReply.h"
#include "tests/support/SignatureCheck.h"

namespace reqtest {
namespace {

using kit::test::CannedReply;

// Adds helpers that plant or read back a cache entry under a request's own key, and that flatten a
// recorded call for the signature check.
class RequestServiceTest : public RequestFixture {
protected:
    // Stores a reply for `req` with the given age.
    void store(const std::shared_ptr<TestReq>& req, const json& params, const json& reply, int64_t age) {
        // The parameters go in before cacheKey() is read. A test must then load with the same
        // parameters, or the request will not meet this entry.
        req->params = params;
        auto bean = std::make_shared<CacheBean>();
        bean->cacheKey = req->cacheKey();
        bean->cacheValue = reply.dump();
        // In the bean, cacheTime is the moment of storing in seconds, while cacheTime on a request
        // is the allowed age. An age of 1800 dates the entry half an hour back.
        bean->cacheTime = kit::Clock::nowSeconds() - age;
        CacheService::sharedInstance()->saveCacheBean(bean);
    }
    // Looks under the key the request has now, so the result depends on the parameters of its last
    // load. Null means nothing is stored there.
    std::shared_ptr<CacheBean> stored(const std::shared_ptr<TestReq>& req) {
        return CacheService::sharedInstance()->getCacheBeanByKey(req->cacheKey());
    }
    // The parameters of a recorded call, as the server reads them.
    static std::map<std::string, std::string> paramsOf(const kit::test::RecordedRequest& r) {
        // Query, form and JSON body are merged into one map; if a name came in two places, the
        // later source wins.
        std::map<std::string, std::string> out;
        for (auto& [k, v] : r.queryParams) out[k] = v;
        for (auto& [k, v] : r.form) out[k] = v;
        json body = r.json();
        // Strings are taken bare and other values as their JSON text, so the number 20 and the
        // form text "20" compare equal. A body that is not an object adds nothing.
        if (body.is_object())
            for (auto& [k, v] : body.items()) out[k] = v.is_string() ? v.get<std::string>() : v.dump();
        return out;
    }
    static kit::test::SignedCall signedCall(const kit::test::RecordedRequest& r) {
        kit::test::SignedCall call;
        for (auto& [k, v] : r.headers) call.headers[k] = v;
        call.params = paramsOf(r);
        return call;
    }
};

// Success needs state 1, as a number or as text. In the other cases the server's reason becomes
// the message, and an empty, null or missing reason gives way to the general network text.
TEST_F(RequestServiceTest, ReplyStatesMapToOutcomes) {
    struct Case {
        const char* name;
        json reply;
        bool isSucess;
        // No value means that failMessage must be unset after the send, not merely empty.
        std::optional<std::string> failMessage;
        bool cached;
    } cases[] = {
        {"state 1", {{"state", 1}, {"v", 1}}, true, std::nullopt, true},
        {"state \"1\"", {{"state", "1"}}, true, std::nullopt, true},
        {"no state", {{"v", 1}}, false, "亲,网络异常,请重试", false},
        {"state 0 with reason", {{"state", 0}, {"reason", "没有权限"}}, false, "没有权限", false},
        {"empty reason", {{"state", 2}, {"reason", ""}}, false, "亲,网络异常,请重试", false},
        {"null reason", {{"state", 2}, {"reason", nullptr}}, false, "亲,网络异常,请重试", false},
    };
    for (const auto& c : cases) {
        server.reply("GET", "/test", CannedReply::json(c.reply));
        auto [req, rec] = make(RequestCacheTypeServerFirst);
        // The case name travels as a parameter and gives each case its own cache key. Under a
        // shared key, the reply stored by "state 1" would make the later `cached` checks find an
        // entry.
        ASSERT_TRUE(sendAndWait(req, rec, {{"case", c.name}})) << c.name;
        ASSERT_EQ(rec->seen.size(), 1u) << c.name;
        EXPECT_EQ(rec->seen[0].kind, "response") << c.name;
        EXPECT_EQ(rec->seen[0].type, "test");
        EXPECT_EQ(rec->seen[0].isSucess, c.isSucess) << c.name;
        EXPECT_EQ(rec->seen[0].failMessage, c.failMessage) << c.name;
        EXPECT_EQ(stored(req) != nullptr, c.cached) << c.name;
    }
}

// State 5005 ends the user's session and arrives as an exception instead of a response with a
// failed state.
TEST_F(RequestServiceTest, LoginExpiredSignsOutAndReportsOnly1004) {
    auto& me = QvCurrentUserInfo::sharedInstance();
    me.quvelaToken = "t";
    me.quvelaUserId = "5";
    me.saveUserInfo();
    server.reply("GET", "/test", CannedReply::json({{"state", 5005}, {"reason", "expired"}}));
    auto [req, rec] = make();
    ASSERT_TRUE(sendAndWait(req, rec, json::object()));
    // Draining leaves room for a second delivery to turn up before the count is checked; without
    // it, an extra response could go unnoticed.
    drain();
    ASSERT_EQ(rec->seen.size(), 1u);
    EXPECT_EQ(rec->seen[0].kind, "exception");
    EXPECT_EQ(rec->seen[0].code, RequestErrorCodeLoginExpired);
    EXPECT_FALSE(me.isLogined());
}

// The refusal of the signed-in session is heard once, whatever call met it: a request
// object, or a plain call whose caller reads the reply and hands the refusal on, as the
// upload pipeline does. The refusal of an earlier
// session that answers after another sign-in signs nobody out and says nothing; both
// orders of the answer and the new sign-in.
TEST_F(RequestServiceTest, ARefusedSessionSignsOutAndIsAnnouncedOnceFromEveryKindOfCall) {
    struct Case {
        const char* name;
        bool plain;
        bool signedInAgainFirst;  // another user signed in while the refusal was on its way
    };
    const Case cases[] = {{"request object", false, false}, {"plain call", true, false},
                          {"request object, late", false, true}, {"plain call, late", true, true}};
    // The observer's lambda shares ownership of the counter, so the counter lives at least as long
    // as the observer can be called.
    auto announced = std::make_shared<int>(0);
    auto token = kit::NotificationCenter::defaultCenter().addObserverForName(
        RequestService::kSessionRefusedNotification, nullptr, [announced](const kit::Notification&) { ++*announced; });
    // Both sign-ins use user id 5, so the token alone tells the earlier session from the later
    // one.
    auto signIn = [](const std::string& session) {
        auto& me = QvCurrentUserInfo::sharedInstance();
        me.quvelaToken = session;
        me.quvelaUserId = "5";
        me.saveUserInfo();
    };
    const json refusal = {{"state", 5005}, {"reason", "expired"}};
    for (const auto& c : cases) {
        *announced = 0;
        signIn("t1");
        kit::test::HeldReply held;
        // The handler keeps the server's answer back until held.release() is called below, which
        // lets the test place the second sign-in before the refusal.
        server.handle("GET", "/test", [held, refusal](const kit::test::RecordedRequest&) {
            return held.wait(CannedReply::json(refusal));
        });
        kit::test::Arrival<json> plainReply;
        auto [req, rec] = make();
        if (c.plain) {
            RequestService::get(
                server.url("/test"), std::nullopt,
                [session = RequestService::currentSession(), done = plainReply.callback()](const json& reply) {
                    // `session` was captured when the call was made, so it still names "t1" after
                    // a sign-in as "t2". The object check comes first because a plain call can
                    // hand over an array, on which value() would throw.
                    if (reply.is_object() && reply.value("state", 0) == 5005) RequestService::sessionRefused(session);
                    done(reply);
                },
                nullptr);
        } else {
            req->load(json::object());
        }
        // The call must have reached the server before "t2" signs in; otherwise it could go out
        // under the new session and its refusal would be a current one.
        ASSERT_TRUE(kit::test::runMainUntil([&] { return held.arrived() > 0; })) << c.name;
        if (c.signedInAgainFirst) signIn("t2");
        held.release();
        if (c.plain) {
            ASSERT_TRUE(plainReply.wait()) << c.name;
            // Handling the refusal does not swallow the reply: the plain caller still gets it
            // whole.
            EXPECT_EQ(plainReply.value(), refusal) << c.name;
        } else {
            ASSERT_TRUE(kit::test::runMainUntil([&] { return !rec->seen.empty(); })) << c.name;
            EXPECT_EQ(rec->seen[0].code, RequestErrorCodeLoginExpired) << c.name;
        }
        drain();
        auto& me = QvCurrentUserInfo::sharedInstance();
        if (c.signedInAgainFirst) {
            EXPECT_EQ(me.quvelaToken.value_or(""), "t2") << c.name;
            EXPECT_EQ(*announced, 0) << c.name;
        } else {
            EXPECT_FALSE(me.isLogined()) << c.name;
            EXPECT_EQ(*announced, 1) << c.name;
            // Refused again with nobody signed in: nothing more to say.
            RequestService::sessionRefused(std::string("t1"));
            EXPECT_EQ(*announced, 1) << c.name;
        }
    }
}

// The HTTP status counts before the body: a 500 whose body says state 1 is still a failure, and so
// is a dropped connection.
TEST_F(RequestServiceTest, TransportFailuresReport1003) {
    server.reply("GET", "/test", CannedReply::json({{"state", 1}}, 500));
    server.reply("GET", "/drop", CannedReply::dropped());
    auto [req, rec] = make(RequestCacheTypeNone);
    ASSERT_TRUE(sendAndWait(req, rec, json::object()));
    EXPECT_EQ(rec->seen[0].kind, "exception");
    EXPECT_EQ(rec->seen[0].code, RequestErrorCodeFailed);
    // The same request is pointed at the second address and reports to the same recorder, so its
    // failure is seen[1].
    req->setMyRelativeURLPath(server.url("/drop"));
    ASSERT_TRUE(sendAndWait(req, rec, json::object()));
    EXPECT_EQ(rec->seen[1].code, RequestErrorCodeFailed);
}

// Pins the limit that holds when the request sets no cacheTime: an entry 1800 seconds old is still
// served, one of 1801 seconds is not.
TEST_F(RequestServiceTest, CacheFirstAnswersUpToCacheTimeThenAsksTheServer) {
    server.reply("GET", "/test", CannedReply::json({{"state", 1}, {"from", "server"}}));
    auto [req, rec] = make(RequestCacheTypeCacheFirst);
    json params = {{"page", "1"}};
    store(req, params, {{"state", 1}, {"from", "cache"}}, 1800);
    req->load(params);  // delivered synchronously, inside the builder
    ASSERT_EQ(rec->seen.size(), 1u);
    EXPECT_EQ(rec->seen[0].kind, "cache");
    EXPECT_TRUE(rec->seen[0].isSucess);
    EXPECT_EQ(server.requestCount(), 0u);

    // Replaces the entry under the same key with one a second past the limit, so the send below
    // goes to the server.
    store(req, params, {{"state", 1}, {"from", "cache"}}, 1801);
    ASSERT_TRUE(sendAndWait(req, rec, params));
    EXPECT_EQ(rec->seen[1].kind, "response");
    EXPECT_EQ(rec->seen[1].data["from"], "server");
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(RequestServiceTest, OfflineServesAnyAgeOrFailsWith1001) {
    kit::Reachability::shared().setForcedReachable(false);
    json params = {{"k", "v"}};
    {
        auto [req, rec] = make(RequestCacheTypeServerFirst);
        // Five days is 432000 seconds, far over the 1800-second limit, yet offline the entry is
        // served as a success.
        store(req, params, {{"state", 1}, {"old", true}}, 5 * 86400);
        req->failMessage = "earlier";
        req->load(params);
        ASSERT_EQ(rec->seen.size(), 1u);
        EXPECT_EQ(rec->seen[0].kind, "cache");
        EXPECT_TRUE(rec->seen[0].isSucess);
        EXPECT_EQ(rec->seen[0].failMessage, "earlier");  // a cache hit keeps the message
    }
    {
        auto [req, rec] = make(RequestCacheTypeNone);
        // The entry is only ten seconds old, so it is the cache type None, not age, that keeps it
        // from being served.
        store(req, params, {{"state", 1}}, 10);
        req->load(params);
        ASSERT_EQ(rec->seen.size(), 1u);
        EXPECT_EQ(rec->seen[0].kind, "exception");
        EXPECT_EQ(rec->seen[0].code, RequestErrorCodeOffline);
    }
    {
        auto [req, rec] = make(RequestCacheTypeCacheFirst);
        req->load({{"nothing", "stored"}});
        ASSERT_EQ(rec->seen.size(), 1u);
        EXPECT_EQ(rec->seen[0].code, RequestErrorCodeOffline);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

// A stored reply older than cacheTime follows a failed one as a second delivery. With a limit of
// 60, an entry of 61 seconds is delivered and one of 60 is not.
TEST_F(RequestServiceTest, FailedReplyFallsBackToAStaleStoredReply) {
    server.reply("GET", "/test", CannedReply::json({{"state", 3}, {"reason", "忙"}}));
    json params = {{"p", "1"}};
    auto [req, rec] = make(RequestCacheTypeServerFirst);
    req->cacheTime = 60;
    store(req, params, {{"state", 1}, {"list", {1, 2}}}, 61);
    // The last argument is the number of deliveries to wait for: first the server's refusal, then
    // the stored reply.
    ASSERT_TRUE(sendAndWait(req, rec, params, 2));
    ASSERT_EQ(rec->seen.size(), 2u);
    EXPECT_EQ(rec->seen[0].data["state"], 3);
    EXPECT_EQ(rec->seen[1].data["list"], json({1, 2}));
    // Though the stored reply says state 1, both deliveries carry the outcome of the send: failed,
    // with the server's reason.
    for (auto& d : rec->seen) {
        EXPECT_FALSE(d.isSucess);
        EXPECT_EQ(d.failMessage, "忙");
    }
    // An entry exactly cacheTime old is not delivered.
    store(req, params, {{"state", 1}}, 60);
    ASSERT_TRUE(sendAndWait(req, rec, params, 1));
    drain();
    // Two deliveries from the first send and one from the second make three.
    EXPECT_EQ(rec->seen.size(), 3u);
}

// The body is valid JSON but an array, so there is no state to read.
TEST_F(RequestServiceTest, NonObjectReplyFailsWithoutCrashing) {
    server.reply("GET", "/test", CannedReply::text("[1,2,3]", "application/json"));
    auto [req, rec] = make(RequestCacheTypeServerFirst);
    ASSERT_TRUE(sendAndWait(req, rec, json::object()));
    drain();
    // No stale entry: the send still ends, as after a transport failure.
    ASSERT_EQ(rec->seen.size(), 1u);
    EXPECT_EQ(rec->seen[0].kind, "exception");
    EXPECT_EQ(rec->seen[0].code, RequestErrorCodeFailed);
    EXPECT_FALSE(req->isSucess);
    EXPECT_EQ(req->failMessage, "亲,网络异常,请重试");
}

TEST_F(RequestServiceTest, ReleasedDelegateNeitherReceivesNorStores) {
    server.reply("GET", "/test", CannedReply::json({{"state", 1}}).after(0.2));
    auto [req, rec] = make(RequestCacheTypeServerFirst);
    // The weak pointer proves that the recorder is gone after reset(), that is, that the request
    // does not own its delegate. The 0.2 second delay keeps the reply from coming before that.
    std::weak_ptr<Recorder> weak = rec;
    req->load({{"a", "1"}});
    rec.reset();
    ASSERT_TRUE(weak.expired());
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());  // the reply came back and was dropped
    EXPECT_EQ(server.requestCount(), 1u);
    // The reply was a success and would have been stored under ServerFirst had the delegate still
    // been there.
    EXPECT_EQ(stored(req), nullptr);
}

TEST_F(RequestServiceTest, JsonAndFormCallsAlternateAndAllCarryTheHeaders) {
    server.reply("POST", "/test", CannedReply::json({{"state", 1}}));
    auto [req, rec] = make(RequestCacheTypeNone);
    req->requestMethod = "post";
    // Going form, JSON, form on one request shows that the JSON setting does not stick to later
    // calls.
    for (bool asJson : {false, true, false}) {
        req->isJsonReq = asJson;
        // The name holds a space, "&", "=" and a Chinese character, which must be escaped in a
        // form and still arrive unchanged.
        ASSERT_TRUE(sendAndWait(req, rec, {{"count", 20}, {"name", "小 & ="}}));
        auto r = server.lastRequest();
        // A position of 0 means the type starts with this text, so a charset suffix is allowed.
        EXPECT_EQ(r.contentType.find(asJson ? "application/json" : "application/x-www-form-urlencoded"), 0u)
            << r.contentType;
        auto p = paramsOf(r);
        EXPECT_EQ(p["name"], "小 & =");
        EXPECT_EQ(p["count"], "20");
        for (const char* h : kit::test::kSignedHeaderNames) EXPECT_TRUE(r.hasHeader(h)) << h;
        std::string why;
        EXPECT_TRUE(kit::test::verifySignature(signedCall(r), QvConfigPlist::signSecret(), &why)) << why;
    }
    if (server.lastRequest().json().is_object()) FAIL() << "the last call should be a form";
}

TEST_F(RequestServiceTest, RefererTravelsAndIsSignedButStaysOutOfTheCacheKey) {
    server.reply("GET", "/test", CannedReply::json({{"state", 1}}));
    auto [req, rec] = make(RequestCacheTypeServerFirst);
    json params = {{"cursor", ""}, {"count", "20"}};
    req->params = params;
    // The key is taken before the referer is set and compared after the send; if the referer
    // entered the key, the same query from two pages would be cached twice.
    std::string keyBefore = req->cacheKey();
    RequestService::setReferer("hot_square");
    ASSERT_TRUE(sendAndWait(req, rec, params));
    auto r = server.lastRequest();
    EXPECT_EQ(r.param("quvela_refer"), "hot_square");
    EXPECT_TRUE(kit::test::verifySignature(signedCall(r), QvConfigPlist::signSecret()));
    EXPECT_EQ(req->cacheKey(), keyBefore);
    EXPECT_NE(stored(req), nullptr);
    // A wrong secret is refused by the server's check.
    EXPECT_FALSE(kit::test::verifySignature(signedCall(r), "not-the-secret"));
    // Tampering with a parameter breaks the signature too.
    auto tampered = signedCall(r);
    // One changed value, 20 to 21, is enough to break the signature made over the original
    // parameters.
    tampered.params["count"] = "21";
    EXPECT_FALSE(kit::test::verifySignature(tampered, QvConfigPlist::signSecret()));
}

// Unlike a request object, a plain call passes an array through as a good reply. Either callback
// may be null.
TEST_F(RequestServiceTest, PlainCallsHandBackAnyReplyAndTheTransportError) {
    server.reply("GET", "/list", CannedReply::json(json::array({1, 2})));
    server.reply("POST", "/fail", CannedReply::json({{"state", 1}}, 503));
    RequestService::setReferer("msg_video");
    kit::test::Arrival<json> ok;
    RequestService::get(server.url("/list"), json{{"a", "1"}}, ok.callback(), nullptr);
    ASSERT_TRUE(ok.wait());
    EXPECT_EQ(ok.value(), json::array({1, 2}));
    // The callback runs on the thread that made the call and waits here.
    EXPECT_EQ(ok.thread(), std::this_thread::get_id());
    auto r = server.lastRequest();
    EXPECT_EQ(r.param("quvela_refer"), "msg_video");
    EXPECT_TRUE(kit::test::verifySignature(signedCall(r), QvConfigPlist::signSecret()));

    kit::test::Arrival<RequestError> failed;
    RequestService::post(server.url("/fail"), std::nullopt, nullptr, failed.callback());
    ASSERT_TRUE(failed.wait());
    EXPECT_EQ(failed.value().code, RequestErrorCodeFailed);
}

}  // namespace
}  // namespace reqtest
