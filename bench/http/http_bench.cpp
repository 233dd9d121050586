// 1,000 sequential GETs through kit::HttpClient (completion on the main run loop)
// against plain libcurl easy calls with one reused handle, both to the fixture server
// in this process. Prints the ratio of the two (best of the repetitions).

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/common/PlainCurl.h"
#include "bench/common/RunReporter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "tests/support/FixtureServer.h"

namespace {

constexpr int kCalls = 1000;
kit::test::FixtureServer* g_server = nullptr;

std::string replyUrl() { return g_server->url("/config"); }

void BM_HttpClient(benchmark::State& state) {
    kit::HttpClient client;
    auto once = [&] {
        bool done = false;
        long status = 0;
        client.send(kit::HttpRequest::get(replyUrl()), [&](const kit::HttpResponse& r) {
            status = r.status;
            done = true;
        });
        kit::RunLoop::main().runUntil([&] { return done; }, 10.0);
        return status;
    };
    once();  // connect outside the measurement
    for (auto _ : state) {
        if (once() != 200) state.SkipWithError("call failed");
    }
}

void BM_CurlEasy(benchmark::State& state) {
    bench::PlainCurl curl(replyUrl());
    curl.perform();
    for (auto _ : state) {
        if (curl.perform() != 200) state.SkipWithError("call failed");
    }
}

// Repetitions run interleaved in random order (see main) so that a change of machine
// load affects both sides alike.
BENCHMARK(BM_CurlEasy)->Iterations(kCalls)->Repetitions(7)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HttpClient)->Iterations(kCalls)->Repetitions(7)->Unit(benchmark::kMicrosecond)->UseRealTime();


}  // namespace

int main(int argc, char** argv) {
    kit::RunLoop::main().bindToCurrentThread();
    kit::test::FixtureServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "fixture server did not start\n");
        return 1;
    }
    server.reply("GET", "/config",
                 kit::test::CannedReply::json({{"state", 1}, {"reason", ""}, {"data", {{"http_server", "x"}}}}));
    g_server = &server;

    bench::RunReporter reporter;
    bench::runInterleaved(argc, argv, reporter);

    double client = reporter.seconds("BM_HttpClient"), easy = reporter.seconds("BM_CurlEasy");
    if (client > 0 && easy > 0) {
        std::printf("\n%d sequential GETs, median of the repetitions: kit::HttpClient %.1f us/call, "
                    "libcurl easy %.1f us/call, ratio %.2f (best: %.1f / %.1f = %.2f)\n",
                    kCalls, client * 1e6, easy * 1e6, client / easy, reporter.best("BM_HttpClient") * 1e6,
                    reporter.best("BM_CurlEasy") * 1e6, reporter.best("BM_HttpClient") / reporter.best("BM_CurlEasy"));
    }
    g_server = nullptr;
    return 0;
}
