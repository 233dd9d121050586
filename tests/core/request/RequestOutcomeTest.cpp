// Every send of a request object ends in exactly one outcome for its delegate (a
// reply, a stored reply or an error), followed only by the stale stored reply after a
// failed one; hostile replies end the same way. The plain calls carry the
// application's headers and signature to its own servers only, and no call that
// carries them follows a redirect elsewhere.

#include <gtest/gtest.h>

#include "core/store/CacheBean.h"
#include "core/store/CacheService.h"
#include "platform/foundation/Checks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Reachability.h"
#include "tests/core/request/RequestFixture.h"
#include "tests/support/SignatureCheck.h"

namespace reqtest {
namespace {

using kit::test::CannedReply;
using kit::test::FixtureServer;

// For example, 3 gives "[[[]]]". The result is plain text, so the test itself never builds or
// walks a JSON tree of that depth.
std::string nestedList(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Takes a full address or a bare path such as "/here", which the client resolves against the
// server that sent the redirect.
CannedReply redirectTo(const std::string& location) {
    CannedReply r = CannedReply::text("", "text/plain", 302);
    r.headers = {{"Location", location}};
    return r;
}

class RequestOutcomeTest : public RequestFixture {
protected:
    // The offline paths force the shared Reachability object to unreachable. Setting it back here
    // also covers a test that a failed ASSERT ended early, since TearDown still runs then.
    void TearDown() override {
        kit::Reachability::shared().setForcedReachable(true);
        RequestFixture::TearDown();
    }

    // Puts a reply into the store as if it had been saved age seconds ago. The params are set
    // before cacheKey() is read, so the key is taken from the request in the state the later load
    // gives it. The text is stored unparsed, which allows damaged JSON.
    void storeText(const std::shared_ptr<TestReq>& req, const json& params, const std::string& text, int64_t age) {
        req->params = params;
        auto bean = std::make_shared<CacheBean>();
        bean->cacheKey = req->cacheKey();
        bean->cacheValue = text;
        bean->cacheTime = kit::Clock::nowSeconds() - age;
        CacheService::sharedInstance()->saveCacheBean(bean);
    }

    // "kind" or "exception <code>" of each delivery, in order.
    static std::vector<std::string> kinds(const Recorder& rec) {
        std::vector<std::string> out;
        for (const auto& d : rec.seen) out.push_back(d.kind == "exception" ? "exception " + std::to_string(d.code) : d.kind);
        return out;
    }

    // A server on another host than the own servers (which are on 127.0.0.1).
    FixtureServer outside;
    // localhost reaches this same machine, so a foreign host can be played without any outside
    // network.
    std::string outsideBase() const { return "http://localhost:" + std::to_string(outside.port()); }
};

// Runs one table of situations through the same steps: set the network state, the store and the
// server's reply, send once, then compare the complete list of deliveries and the number of
// requests the server saw.
TEST_F(RequestOutcomeTest, EveryPathOfTheRoadEndsInExactlyOneOutcome) {
    // Apart from its depth this is a valid reply with state 1, so a refusal can only come from the
    // nesting.
    const std::string deep = "{\"state\":1,\"d\":" + nestedList(5000) + "}";
    const std::string damaged = "{\"state\":";
    const json good = {{"state", 1}, {"from", "store"}};
    outside.reply("*", "/land", CannedReply::json({{"state", 1}}));

    // The table names these members in its initialisers, which C++ requires in the order of
    // declaration; a new member must be placed with that in mind. storedAge is in seconds.
    struct Path {
        const char* name;
        bool online = true;
        int32_t cacheType = RequestCacheTypeServerFirst;
        std::optional<std::string> stored = {};  // the stored reply's text
        int64_t storedAge = 0;
        std::optional<CannedReply> reply = {};   // none: the server must not be asked
        std::string method = "get";
        bool owned = true;
        std::vector<std::string> outcomes = {};
    };
    const auto reply = [](const json& j) { return std::optional<CannedReply>(CannedReply::json(j)); };
    const auto text = [](const std::string& body) {
        return std::optional<CannedReply>(CannedReply::text(body, "application/json"));
    };
    const std::string stale = good.dump();
    // An age of 10 counts as fresh and 1801 as stale, yet offline even five days (432000 seconds)
    // is served. A stale reply that follows a failed one arrives as "response", not as "cache", so
    // state 0 with a stored reply gives two responses. HTTP 500 is an error although its body says
    // state 1. The last two paths have no reply set, because they must fail before anything is
    // sent.
    std::vector<Path> paths = {
        {.name = "offline, never from the store", .online = false, .cacheType = RequestCacheTypeNone,
         .stored = stale, .storedAge = 10, .outcomes = {"exception 1001"}},
        {.name = "offline, a stored reply of any age", .online = false, .stored = stale, .storedAge = 5 * 86400,
         .outcomes = {"cache"}},
        {.name = "offline, nothing stored", .online = false, .outcomes = {"exception 1001"}},
        {.name = "offline, a damaged stored reply", .online = false, .stored = damaged, .storedAge = 10,
         .outcomes = {"exception 1001"}},
        {.name = "offline, a stored reply nested too deeply", .online = false, .stored = deep, .storedAge = 10,
         .outcomes = {"exception 1001"}},
        {.name = "cache-first, a fresh stored reply", .cacheType = RequestCacheTypeCacheFirst, .stored = stale,
         .storedAge = 10, .outcomes = {"cache"}},
        {.name = "cache-first, a fresh stored reply nested too deeply", .cacheType = RequestCacheTypeCacheFirst,
         .stored = deep, .storedAge = 10, .reply = reply({{"state", 1}}), .outcomes = {"response"}},
        {.name = "cache-first, a stale stored reply", .cacheType = RequestCacheTypeCacheFirst, .stored = stale,
         .storedAge = 1801, .reply = reply({{"state", 1}}), .outcomes = {"response"}},
        {.name = "state 1", .reply = reply({{"state", 1}}), .outcomes = {"response"}},
        {.name = "state 0", .reply = reply({{"state", 0}}), .outcomes = {"response"}},
        {.name = "state 0 and a stale stored reply", .stored = stale, .storedAge = 1801,
         .reply = reply({{"state", 0}}), .outcomes = {"response", "response"}},
        {.name = "state 0 and a damaged stale stored reply", .stored = damaged, .storedAge = 1801,
         .reply = reply({{"state", 0}}), .outcomes = {"response"}},
        {.name = "state 5005", .reply = reply({{"state", 5005}}), .outcomes = {"exception 1004"}},
        {.name = "HTTP 500", .reply = CannedReply::json({{"state", 1}}, 500), .outcomes = {"exception 1003"}},
        {.name = "a reply nested too deeply", .reply = text(deep), .outcomes = {"exception 1003"}},
        {.name = "a reason nested too deeply",
         .reply = text("{\"state\":0,\"reason\":" + nestedList(3000) + "}"), .outcomes = {"exception 1003"}},
        {.name = "a reply over the size limit", .reply = text("{\"d\":\"" + std::string(5u << 20, 'x') + "\"}"),
         .outcomes = {"exception 1003"}},
        {.name = "a reply that is a list", .reply = text("[1,2]"), .outcomes = {"exception 1003"}},
        {.name = "a reply that is a list and a stale stored reply", .stored = stale, .storedAge = 1801,
         .reply = text("[1,2]"), .outcomes = {"exception 1003", "response"}},
        {.name = "a reply that is a text", .reply = text("\"ok\""), .outcomes = {"exception 1003"}},
        {.name = "an empty reply", .reply = text(""), .outcomes = {"exception 1003"}},
        {.name = "a page that is not JSON", .reply = CannedReply::text("<html>", "text/html"),
         .outcomes = {"exception 1003"}},
        {.name = "a redirect to another host", .reply = redirectTo(outsideBase() + "/land"),
         .outcomes = {"exception 1003"}},
        {.name = "method put", .method = "put", .outcomes = {"exception 1003"}},
        {.name = "not held by a shared_ptr", .owned = false, .outcomes = {"exception 1003"}},
    };

    for (const auto& p : paths) {
        SCOPED_TRACE(p.name);
        // Requests and stored replies of earlier paths are dropped, so the count and the store
        // belong to this path alone.
        server.clearRequests();
        CacheService::sharedInstance()->clearCache();
        kit::Reachability::shared().setForcedReachable(p.online);
        // A path without a reply leaves the previous one registered, so the server could still
        // answer; the request count below proves that it was not asked.
        if (p.reply) server.reply("*", "/test", *p.reply);
        const json params = {{"path", p.name}};
        auto [req, rec] = make(p.cacheType);
        req->requestMethod = p.method;
        if (p.stored) storeText(req, params, *p.stored, p.storedAge);

        if (p.owned) {
            req->load(params);
        } else {
            // No shared_ptr owns this object and it is gone at the end of the block, before the
            // loop runs again. A reply arriving later would find no request, so load has to end in
            // an error without asking the server.
            TestReq onTheStack;
            onTheStack.initWithDelegate(rec);
            onTheStack.load(params);
        }
        // This waits only for the expected number of deliveries. The drain that follows lets a
        // surplus one arrive, so that comparing the whole lists catches it.
        ASSERT_TRUE(kit::test::runMainUntil([&] { return rec->seen.size() >= p.outcomes.size(); }));
        drain();  // a reply's outcomes all come in one turn of the loop
        EXPECT_EQ(kinds(*rec), p.outcomes);
        EXPECT_EQ(server.requestCount(), p.reply ? 1u : 0u);
    }
    // This server is never cleared in the loop, so the zero holds for all paths together,
    // including the redirect that points at it.
    EXPECT_EQ(outside.requestCount(), 0u);
}

// What a hostile or broken server may answer in place of texts and numbers.
TEST_F(RequestOutcomeTest, WrongTypesInAReplyGiveTheDefaultsNotAStructure) {
    // A reason that is a number becomes text, so 42 gives "42", while a list or a dictionary gives
    // the default message. A state that cannot be read as 1 counts as failed, but true converts to
    // 1 and is a success.
    struct Case {
        const char* name;
        json reply;
        bool isSucess;
        std::string failMessage;
    } cases[] = {
        {"reason a list", {{"state", 0}, {"reason", {"a", "b"}}}, false, kRequestDefaultFailMessage},
        {"reason a dictionary", {{"state", 0}, {"reason", {{"text", "x"}}}}, false, kRequestDefaultFailMessage},
        {"reason a number", {{"state", 0}, {"reason", 42}}, false, "42"},
        {"state a list", {{"state", {1}}, {"reason", "忙"}}, false, "忙"},
        {"state a dictionary", {{"state", {{"v", 1}}}}, false, kRequestDefaultFailMessage},
        {"state beyond any integer", {{"state", 1e300}}, false, kRequestDefaultFailMessage},
        {"state true", {{"state", true}}, true, "before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("GET", "/test", CannedReply::json(c.reply));
        auto [req, rec] = make(RequestCacheTypeNone);
        // This marker shows whether the message was replaced: a failed reply overwrites it, and
        // the successful one leaves "before" in place.
        req->failMessage = "before";
        ASSERT_TRUE(sendAndWait(req, rec, json::object()));
        drain();
        ASSERT_EQ(rec->seen.size(), 1u);
        EXPECT_EQ(rec->seen[0].kind, "response");
        EXPECT_EQ(rec->seen[0].isSucess, c.isSucess);
        EXPECT_EQ(rec->seen[0].failMessage, c.failMessage);
    }
}

TEST_F(RequestOutcomeTest, PlainCallsToAnOutsideAddressCarryNothingOfTheApplication) {
    outside.reply("*", "/share", CannedReply::json({{"count", 3}}));
    server.reply("*", "/own", CannedReply::json({{"state", 1}}));
    // The referer is set before the calls, so its absence at the outside server means it was
    // withheld, not that there was none to send.
    RequestService::setReferer("hot_square");
    for (bool isPost : {false, true}) {
        SCOPED_TRACE(isPost ? "post" : "get");
        outside.clearRequests();
        kit::test::Arrival<json> got;
        (isPost ? RequestService::post : RequestService::get)(outsideBase() + "/share", json{{"id", "7"}},
                                                             got.callback(), nullptr);
        ASSERT_TRUE(got.wait());
        EXPECT_EQ(got.value()["count"], 3);
        auto r = outside.lastRequest();
        // A post carries its parameters as form fields and a get carries them in the query, so the
        // same id is looked up in two places.
        EXPECT_EQ(isPost ? r.field("id") : r.param("id"), "7");
        for (const char* h : kit::test::kSignedHeaderNames) EXPECT_FALSE(r.hasHeader(h)) << h;
        for (const char* h : {"time", "sign"}) EXPECT_FALSE(r.hasHeader(h)) << h;
        EXPECT_TRUE(r.param("quvela_refer").empty() && r.field("quvela_refer").empty());
    }
    // The own server still gets all of it.
    kit::test::Arrival<json> own;
    // Even with no parameters given, the call to the own server must add quvela_refer to the
    // query.
    RequestService::get(server.url("/own"), std::nullopt, own.callback(), nullptr);
    ASSERT_TRUE(own.wait());
    auto r = server.lastRequest();
    EXPECT_TRUE(r.hasHeader("Quvela-Token") && r.hasHeader("sign"));
    EXPECT_EQ(r.param("quvela_refer"), "hot_square");
}

TEST_F(RequestOutcomeTest, CallsWithTheApplicationsHeadersFollowNoRedirectElsewhere) {
    // The outside server would answer with a success, so if the redirect were followed, the
    // failure callback awaited below would not be called.
    outside.reply("*", "/land", CannedReply::json({{"state", 1}}));
    server.reply("*", "/moved", redirectTo(outsideBase() + "/land"));
    server.reply("*", "/moved-here", redirectTo("/here"));
    server.reply("*", "/here", CannedReply::json({{"state", 1}, {"here", true}}));

    kit::test::Arrival<RequestError> refused;
    RequestService::post(server.url("/moved"), json{{"a", "1"}}, nullptr, refused.callback());
    ASSERT_TRUE(refused.wait());
    EXPECT_EQ(refused.value().code, RequestErrorCodeFailed);

    kit::test::Arrival<json> followed;
    RequestService::get(server.url("/moved-here"), std::nullopt, followed.callback(), nullptr);
    ASSERT_TRUE(followed.wait());
    EXPECT_EQ(followed.value()["here"], true);
    // The second request, made after the redirect within the same host, must still be signed.
    // at(0) throws when there was none, which fails the test instead of reading past the end.
    EXPECT_TRUE(server.requests("/here").at(0).hasHeader("sign"));
    EXPECT_EQ(outside.requestCount(), 0u);

    // The upload client's calls get the same rules with the headers.
    kit::HttpRequest upload;
    RequestService::instance().initHeader(upload);
    EXPECT_EQ(upload.redirects, kit::RedirectPolicy::SameHost);
    // The limit is 4 MiB, or 4194304 bytes, so the 5 MiB body in the table of paths above lies
    // beyond it.
    EXPECT_EQ(upload.maxReplyBytes, 4u << 20);  // "maxReplyBytes" of Config.plist
    // The exact number is pinned, so adding or removing a header in initHeader means changing it
    // here.
    EXPECT_EQ(upload.headers.size(), 15u);
}

TEST(RequestOutcomeScopeTest, ARoadThatEndsInNoOutcomeOrTwoBreaksTheRule) {
    if (!kit::kRuleChecks) GTEST_SKIP() << "rule checks are compiled out of this build";
    std::vector<std::string> broken;
    // The handler collects the messages, so a broken rule becomes something the test can count and
    // read.
    kit::setRuleHandler([&](const std::string& message) { broken.push_back(message); });  // for this case's context
    auto req = std::make_shared<TestReq>();
    // There is no delegate, so nothing is delivered to anyone; only the scopes' counting is under
    // test.
    req->initWithDelegate({});
    { RequestOutcomeScope none(*req, "none"); }
    {
        // Errors and successes count alike, so one of each inside the same scope makes two
        // outcomes.
        RequestOutcomeScope two(*req, "two");
        req->onFailureWithException(requestFailure("first"));
        req->onSuccessWithData(nullptr, std::string("Cache"));
    }
    {
        // A send started from inside a road counts for a scope of its own: the outer
        // road, which handed nothing itself, breaks the rule.
        RequestOutcomeScope one(*req, "one");
        // Scopes end in reverse order: inner closes first with its one outcome and reports
        // nothing, then the outer one closes with none and is reported by its name.
        RequestOutcomeScope inner(*req, "inner");
        req->onFailureWithException(requestFailure("inner"));
    }
    // The messages come in the order the scopes ended: none, two, one. The assertion stops the
    // test before a missing entry is indexed.
    ASSERT_EQ(broken.size(), 3u);
    EXPECT_NE(broken[0].find("0 outcomes"), std::string::npos) << broken[0];
    EXPECT_NE(broken[1].find("2 outcomes"), std::string::npos) << broken[1];
    EXPECT_NE(broken[2].find("(one)"), std::string::npos) << broken[2];
}

}  // namespace
}  // namespace reqtest
