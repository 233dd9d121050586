// The square as a signed-in user scrolls it, against the stand-in server in this process:
// the real home and square screens, their cells, the request road and the image cache,
// the pages arriving as the grid nears its end. A frame is the main thread's whole step:
// the new offset, the work the loop has due (answers, pictures come in, pages applied),
// layout and drawing of what changed. Frames are paced at 60 a second, so that pictures
// arrive while the grid moves, as on a phone; waiting for a page at the end of the grid
// is not a frame. Reported: per-frame main-thread CPU time and wall time, p50 and p99,
// over 500 items, the mean of the worst 1 % of frames (`worst1pct_cpu_ms`, with its
// drawing `worst1pct_draw_ms`), and the main thread's CPU time in drawing over the whole
// scroll (`draw_cpu_ms`) (run pinned to one CPU: `taskset -c N feeds_bench`).

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/Timing.h"
#include "bench/feeds/SignedInApp.h"
#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "core/user/QvCurrentUserInfo.h"
#include "feeds/New_SquareViewController.h"
#include "shell/widgets/ShoeVideoCollectionViewCell.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "app/New_HomeViewController.h"
#include "shell/base/RootSwitch.h"
#include "tests/support/Await.h"
#include "tests/tools/standin-server/DemoSignIn.h"
#include "tools/standin-server/Server.h"
#include "tools/standin-server/World.h"

namespace {

namespace fs = std::filesystem;

// Arg 1: the renderer moves the pixels of the scrolled grid and draws only the strip that
// came into view and what changed; arg 0: it draws all of the grid each frame.
void BM_SquareScroll500Items(benchmark::State& state) {
    feedsbench::SignedInApp app;
    if (std::string why = app.start(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto& window = app.window;
    auto& square = app.square;
    auto grid = square->showVideoCollection;
    kit::render::Renderer renderer;
    renderer.movesScrolledPixels = state.range(0) != 0;
    kit::render::Frame frame;
    window->layoutIfNeeded();
    renderer.renderChanges(frame);

    constexpr int kItems = 500;
    constexpr double kStep = 24;          // points a frame: a brisk scroll
    constexpr double kFrame = 1.0 / 60;   // the display's pace
    std::vector<double> cpu, wallTimes;
    std::vector<double> drawCpu;  // main-thread CPU of each frame's drawing
    size_t pages = 0;
    // Items scrolled past in earlier passes: at the end of the list (the world has a few
    // hundred videos) a pull-down starts it again in random order, as a user would.
    double itemsBefore = 0, itemsPassed = 0;
    size_t refreshes = 0;
    size_t checked = 0, mismatched = 0, differing = 0;
    int step = 0;  // the largest difference of a colour component
    for (auto _ : state) {
        double y = grid->contentOffset().y;
        double next = bench::wallSeconds();
        while (itemsBefore + itemsPassed < kItems) {
            const double rows = double((square->videoArray.size() + 1) / 2);
            const double rowHeight = grid->contentSize().height / std::max(1.0, rows);
            itemsPassed = 2 * (y + grid->bounds().height()) / std::max(1.0, rowHeight);
            // The farthest a finger takes the grid: the footer (44 points) in sight.
            const double end = grid->contentSize().height + grid->contentInset().bottom - grid->bounds().height() + 45;
            if (y >= end) {
                // At the end: the footer asks for the next page; waiting for it is no frame.
                const size_t had = square->videoArray.size();
                kit::test::runMainUntil(
                    [&] {
                        window->layoutIfNeeded();  // the footer in sight starts the page
                        return square->videoArray.size() > had;
                    },
                    10);
                if (square->videoArray.size() == had) {
                    // No more pages: back to the top and a pull-down.
                    itemsBefore += std::min(itemsPassed, double(had));
                    itemsPassed = 0;
                    grid->setContentOffset({0, 0});
                    square->headerRefresh();
                    kit::test::runMainUntil(
                        [&] {
                            window->layoutIfNeeded();
                            return !square->currentList().flight.isLoading() && !square->videoArray.empty();
                        },
                        30);
                    ++refreshes;
                    y = 0;
                } else {
                    ++pages;
                }
                next = bench::wallSeconds();
                continue;
            }
            while (bench::wallSeconds() < next) std::this_thread::sleep_for(std::chrono::microseconds(200));
            next += kFrame;
            const double c0 = bench::threadCpuSeconds(), w0 = bench::wallSeconds();
            y = std::min(y + kStep, end);
            grid->setContentOffset({0, y});
            kit::RunLoop::main().runUntilIdle();
            window->layoutIfNeeded();
            const double d0 = bench::threadCpuSeconds();
            renderer.renderChanges(frame);
            const double c1 = bench::threadCpuSeconds();
            cpu.push_back(c1 - c0);
            drawCpu.push_back(c1 - d0);
            wallTimes.push_back(bench::wallSeconds() - w0);
            // Now and then (outside the frame's time) the frame against a full redraw.
            if (cpu.size() % 25 == 0) {
                // The window drawn whole by a renderer of its own (which takes no damage);
                // the status bar's rows are left out.
                kit::render::Renderer full;
                kit::render::Frame whole;
                full.renderView(*window, whole, kit::Color::black());
                ++checked;
                const size_t first = size_t(kit::Screen::statusBarHeight() * full.scale()) * size_t(whole.width());
                const size_t n = size_t(whole.width()) * size_t(whole.height());
                size_t differ = 0;
                for (size_t i = first; i < n; ++i) {
                    const uint32_t a = whole.data()[i], b = frame.data()[i];
                    if (a == b) continue;
                    ++differ;
                    for (int shift : {0, 8, 16, 24})
                        step = std::max(step, std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)));
                }
                if (differ) ++mismatched;
                differing = std::max(differing, differ);
                next = bench::wallSeconds() + kFrame;
            }
        }
    }
    state.counters["checked"] = double(checked);
    state.counters["mismatched"] = double(mismatched);
    state.counters["max_px_differing"] = double(differing);
    state.counters["max_component_step"] = double(step);
    state.counters["refreshes"] = double(refreshes);
    state.counters["items_passed"] = itemsBefore + itemsPassed;
    state.counters["frames"] = double(cpu.size());
    state.counters["pages"] = double(pages);
    state.counters["draw_cpu_ms"] = std::accumulate(drawCpu.begin(), drawCpu.end(), 0.0) * 1000;
    // The worst 1 % of the frames (their mean: steadier than one order statistic) and the
    // drawing's part of them.
    {
        std::vector<size_t> order(cpu.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cpu[a] > cpu[b]; });
        const size_t n = std::max<size_t>(1, cpu.size() / 100);
        double worst = 0, worstDrawing = 0;
        for (size_t k = 0; k < n && k < order.size(); ++k) {
            worst += cpu[order[k]];
            worstDrawing += drawCpu[order[k]];
        }
        state.counters["worst1pct_cpu_ms"] = worst / double(n) * 1000;
        state.counters["worst1pct_draw_ms"] = worstDrawing / double(n) * 1000;
    }
    state.counters["cpu_p50_ms"] = bench::percentile(cpu, 0.5) * 1000;
    state.counters["cpu_p99_ms"] = bench::percentile(cpu, 0.99) * 1000;
    state.counters["wall_p50_ms"] = bench::percentile(wallTimes, 0.5) * 1000;
    state.counters["wall_p99_ms"] = bench::percentile(wallTimes, 0.99) * 1000;

}
BENCHMARK(BM_SquareScroll500Items)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
