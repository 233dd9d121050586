// A web page opened in the web view, as a push's activity page opens it: fetched from a
// server on loopback, parsed, laid out and drawn by the real renderer frame after frame
// until the page is ready, then scrolled to its end. For an ordinary activity page and
// for the hostile page (10 MB of broken character references and 50,000 unclosed
// tables), each measured:
// - main_stretch_ms: the longest time the main thread was busy at a stretch (its CPU
//   time over one turn of the loop and the frame drawn after it; main_stretch_wall_ms the
//   same in wall time, which a loaded machine lengthens);
// - main_cpu_ms: the main thread's CPU time in all, from the load to the page's end drawn;
// - ready_ms: wall time from the load to the page shown;
// - peak_mb: the process's peak resident memory during the case (VmHWM, reset before it);
//   base_mb is the resident memory when the benchmark began.
// The reference, in the same run: the same bytes fetched through the HTTP client alone.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "bench/common/Timing.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "tests/support/WebPages.h"

namespace {

using namespace kit;

// Resident memory figures of this process, in MB.
double statusMb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024.0;
    return 0;
}

void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The pages, served on loopback.
struct Pages {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::string normal, hostile;

    Pages() {
        hostile = test::pages::badReferencesPage();
        server.Get("/hostile", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(hostile, "text/html; charset=utf-8");
        });
        server.Get("/normal", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(normal, "text/html; charset=utf-8");
        });
        server.Get("/help", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>help</p>", "text/html");
        });
        port = server.bind_to_any_port("127.0.0.1");
        normal = test::pages::normalPage();
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Pages() {
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

Pages& pages() {
    static Pages* p = new Pages;
    return *p;
}

struct Finished : WebViewDelegate {
    bool done = false;
    std::string error;
    void webViewDidFinishLoad(WebView&) override { done = true; }
    void didFailLoadWithError(WebView&, const std::string& e) override {
        error = e;
        done = true;
    }
};

void BM_Page(benchmark::State& state, const char* path) {
    render::install();
    Application::shared().reset();
    std::string url = pages().url(path);
    std::vector<double> stretches, wallStretches, totals, readies, peaks;
    double base = statusMb("VmRSS:");
    for (auto _ : state) {
        state.PauseTiming();
        auto window = Window::make();
        window->setBackgroundColor(Color::white());
        window->setRootViewController(std::make_shared<ViewController>());
        window->makeKeyAndVisible();
        auto web = WebView::make({0, 64, 375, 603});
        auto finished = std::make_shared<Finished>();
        web->delegate = finished;
        web->cachesPages = false;
        window->rootViewController()->view()->addSubview(web);
        render::Renderer renderer;
        render::Frame frame;
        renderer.renderChanges(frame);
        RunLoop::main().runUntilIdle();
        resetPeakMemory();
        state.ResumeTiming();

        // Each turn of the loop (what was ready, then a frame), polled without sleeping:
        // its CPU time and its wall time are the main thread's stretch.
        double longest = 0, longestWall = 0, total = 0, start = bench::wallSeconds();
        auto measured = [&](const std::function<void()>& work) {
            double c0 = bench::threadCpuSeconds(), w0 = bench::wallSeconds();
            work();
            renderer.renderChanges(frame);
            double c = bench::threadCpuSeconds() - c0;
            longest = std::max(longest, c);
            longestWall = std::max(longestWall, bench::wallSeconds() - w0);
            total += c;
        };
        measured([&] { web->loadRequest(url); });
        while (!finished->done && bench::wallSeconds() - start < 300) {
            measured([] { RunLoop::main().runOnce(0); });  // polls: a turn never sleeps
        }
        double ready = bench::wallSeconds() - start;
        // The whole page, down to its end.
        auto scroll = web->scrollView();
        measured([] { RunLoop::main().runUntilIdle(); });
        measured([&] {
            scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->bounds().height())});
        });
        measured([] { RunLoop::main().runUntilIdle(); });

        state.PauseTiming();
        if (!finished->error.empty()) state.SkipWithError(finished->error.c_str());
        stretches.push_back(longest);
        wallStretches.push_back(longestWall);
        totals.push_back(total);
        readies.push_back(ready);
        peaks.push_back(statusMb("VmHWM:"));
        window->setHidden(true);
        window.reset();
        web.reset();
        RunLoop::main().runUntilIdle();
        state.ResumeTiming();
    }
    state.counters["main_stretch_ms"] = bench::percentile(stretches, 0.5) * 1000;
    state.counters["main_stretch_wall_ms"] = bench::percentile(wallStretches, 0.5) * 1000;
    state.counters["main_cpu_ms"] = bench::percentile(totals, 0.5) * 1000;
    state.counters["ready_ms"] = bench::percentile(readies, 0.5) * 1000;
    state.counters["peak_mb"] = *std::max_element(peaks.begin(), peaks.end());
    state.counters["base_mb"] = base;
    Application::shared().reset();
}

// The reference: the page's bytes through the HTTP client, nothing shown.
void BM_BytesOnly(benchmark::State& state, const char* path) {
    std::string url = pages().url(path);
    for (auto _ : state) {
        bool done = false;
        HttpRequest request = HttpRequest::get(url);
        request.parsing = ReplyParsing::Raw;
        HttpClient::shared().send(request, [&](const HttpResponse& r) {
            benchmark::DoNotOptimize(r.body.size());
            done = true;
        });
        RunLoop::main().runUntil([&] { return done; }, 60);
    }
}

BENCHMARK_CAPTURE(BM_BytesOnly, normal, "/normal")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_Page, normal, "/normal")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_BytesOnly, hostile, "/hostile")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Page, hostile, "/hostile")->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
