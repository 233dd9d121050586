// The request road's hot paths:
// - a cache-first hit end to end (builder call to the delegate's callback), with the
//   reachability answer and the cache lookup in SQLite;
// - a signed GET through RequestService (headers, "time", "sign", delegate callback on
//   the main loop) against a raw libcurl GET of the same address, in the same run, to
//   the fixture server on loopback. Prints the ratio of the medians.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/common/PlainCurl.h"
#include "bench/common/RunReporter.h"
#include "core/request/RequestBase.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/FixtureServer.h"

namespace {

kit::test::FixtureServer* g_server = nullptr;

class BenchReq : public RequestBase {
public:
    QV_REQUEST_TYPE("bench")
    std::string getRelativeURLPath() const override { return ServerRoles::current()->configServer + "/bench"; }
    void load(const nlohmann::json& p) { send(p); }
};

class Counter : public kit::Object, public RequestDelegate {
public:
    int responses = 0, caches = 0, errors = 0;
    void onReceiveResponse(const nlohmann::json&, const std::string&) override { ++responses; }
    void onReceiveCache(const nlohmann::json&, const std::string&) override { ++caches; }
    void onReceiveException(const RequestError&, const std::string&) override { ++errors; }
};

const nlohmann::json kParams = {{"type", "top_day"}, {"cursor", ""}, {"count", "20"}, {"relative", "after"}};

void BM_CacheFirstHit(benchmark::State& state) {
    auto counter = std::make_shared<Counter>();
    auto req = std::make_shared<BenchReq>();
    req->initWithDelegate(counter);
    req->cacheType = RequestCacheTypeCacheFirst;
    req->load(kParams);  // the first call goes to the server and stores the reply
    kit::RunLoop::main().runUntil([&] { return counter->responses > 0; }, 10.0);
    for (auto _ : state) {
        int before = counter->caches;
        req->load(kParams);
        if (counter->caches != before + 1) state.SkipWithError("not answered from the cache");
    }
}

void BM_SignedGet(benchmark::State& state) {
    auto counter = std::make_shared<Counter>();
    auto req = std::make_shared<BenchReq>();
    req->initWithDelegate(counter);
    req->cacheType = RequestCacheTypeNone;
    auto once = [&] {
        int before = counter->responses;
        req->load(kParams);
        kit::RunLoop::main().runUntil([&] { return counter->responses > before; }, 10.0);
        return counter->responses > before;
    };
    once();
    for (auto _ : state) {
        if (!once()) state.SkipWithError("call failed");
    }
}

// The raw side sends the same address with the same header lines as a signed call, so
// that the server's work is the same on both sides.
void BM_RawCurlGet(benchmark::State& state) {
    std::string url = g_server->url("/bench") + "?count=20&cursor=&relative=after&type=top_day";
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : g_server->lastRequest().headers) {
        if (name == "Host" || name == "Accept" || name == "REMOTE_ADDR" || name == "REMOTE_PORT" ||
            name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    {
        bench::PlainCurl curl(url, headers);
        auto once = [&] {
            // Parse as the request layer does, so that both sides do the same work.
            return curl.perform() == 200 && !nlohmann::json::parse(curl.body(), nullptr, false).is_discarded();
        };
        once();
        for (auto _ : state) {
            if (!once()) state.SkipWithError("call failed");
        }
    }
    curl_slist_free_all(headers);
}

BENCHMARK(BM_CacheFirstHit)->Iterations(2000)->Repetitions(5)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawCurlGet)->Iterations(1000)->Repetitions(7)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SignedGet)->Iterations(1000)->Repetitions(7)->Unit(benchmark::kMicrosecond)->UseRealTime();


}  // namespace

int main(int argc, char** argv) {
    std::string home = std::string("/tmp/quvela-request-bench-") + std::to_string(::getpid());
    ::setenv("QUVELA_HOME", home.c_str(), 1);
    kit::RunLoop::main().bindToCurrentThread();
    kit::test::FixtureServer server;
    if (!server.isRunning()) return 1;
    nlohmann::json reply = {{"state", 1}, {"next_cursor", "abc"}, {"list", nlohmann::json::array()}};
    for (int i = 0; i < 20; ++i) reply["list"].push_back({{"video_id", std::to_string(i)}, {"nickname", "用户"}});
    server.reply("GET", "/bench", kit::test::CannedReply::json(reply));
    g_server = &server;
    ServerRoles::update([&](ServerRoles& r) { r.configServer = server.baseUrl(); });

    {
        // One signed call, so that the raw side can copy its header lines.
        auto counter = std::make_shared<Counter>();
        auto req = std::make_shared<BenchReq>();
        req->initWithDelegate(counter);
        req->cacheType = RequestCacheTypeNone;
        req->load(kParams);
        kit::RunLoop::main().runUntil([&] { return counter->responses > 0; }, 10.0);
    }
    bench::RunReporter reporter;
    bench::runInterleaved(argc, argv, reporter);

    double hit = reporter.seconds("BM_CacheFirstHit"), signedGet = reporter.seconds("BM_SignedGet"),
           raw = reporter.seconds("BM_RawCurlGet");
    std::printf("\ncache-first hit end to end: %.1f us; signed GET through RequestService %.1f us vs raw libcurl "
                "%.1f us: ratio %.2f\n",
                hit * 1e6, signedGet * 1e6, raw * 1e6, raw > 0 ? signedGet / raw : 0);
    kit::files::remove(home);
    return 0;
}
