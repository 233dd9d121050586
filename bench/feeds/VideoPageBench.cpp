// The video page against the stand-in server in this process, with the signed-in home
// drawn as the window host draws it (see SignedInApp.h). Each round, with videos not
// opened before:
//  - a tap on a cell of the square (a touch at its centre through the window) until the
//    frame that shows the page's first video picture;
//  - the page opened as the square opens it (pushed, animated) until the frame that
//    shows its first video picture, and until the frame that shows its first comment
//    page;
//  - then, while that clip (540 x 960) plays on the page, the CPU time of the whole
//    process (decoding, audio, drawing, and the in-process server) over 1.5 s.
// The frame times fall on the display's ticks (60 a second), which hide a few
// milliseconds either way. Apart from them, the same two paths are timed to the moment
// the page's player view has its first picture ready to draw (`*_to_picture_ms`; the
// player hands pictures over on its own 60-a-second link, started with the player) and to
// the moment that picture came out of the decoder (`*_to_decoded_ms`, free of any tick).
// The taps also give the CPU time until their frame, of the process (the stand-in in it
// too) and of its main thread (`*tap_cpu_ms`, `*tap_main_cpu_ms`): on a loaded machine
// they vary less than the times.
// Reported: medians over the rounds, after one round not counted (run pinned to one CPU:
// `taskset -c N feeds_bench --benchmark_filter=VideoPage`).

#include <benchmark/benchmark.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/common/Timing.h"
#include "bench/feeds/SignedInApp.h"
#include "feeds/FeedSupport.h"
#include "feeds/VideoDetailViewController.h"
#include "feeds/VideoPlayView.h"
#include "platform/foundation/Clock.h"
#include "platform/media/PlayerView.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/NavigationController.h"

namespace {

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The page's first picture has been drawn.
bool showsPicture(const std::shared_ptr<VideoDetailViewController>& page) {
    return page && page->videoPlayView && page->videoPlayView->playerView &&
           page->videoPlayView->playerView->framesShown() > 0;
}

// When the page's first picture became ready to draw (a kit::Clock::monotonic()
// reading), or 0.
double pictureTime(const std::shared_ptr<VideoDetailViewController>& page) {
    return showsPicture(page) ? page->videoPlayView->playerView->firstFrameTime() : 0;
}

// When the picture the page's player showed first came out of its decoder (a
// kit::Clock::monotonic() reading), or 0.
double decodedTime(const std::shared_ptr<VideoDetailViewController>& page) {
    return showsPicture(page) && page->videoPlayView->playerView->player()
               ? page->videoPlayView->playerView->player()->firstPictureDecodedTime()
               : 0;
}

// The page's first comment page has been applied.
bool showsComments(const std::shared_ptr<VideoDetailViewController>& page) {
    return page && page->commentListReq && !page->commentPageLoading;
}

void BM_VideoPage(benchmark::State& state) {
    feedsbench::SignedInApp app;
    if (std::string why = app.start(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto nav = app.square->navigationController();
    auto grid = app.square->showVideoCollection;
    feedsbench::Display display;
    display.drawAll();
    display.runFor(0.5);

    auto top = [&] { return std::dynamic_pointer_cast<VideoDetailViewController>(nav->topViewController()); };
    auto back = [&] {
        nav->popViewControllerAnimated(false);
        display.runFor(0.4);
    };
    // A tap on the cell of video `index`, scrolled into sight first; the time of the
    // frame that shows the picture after the tap, or -1; the times until the picture was
    // ready to draw and until it was decoded go to `picture` and `decoded` (-1 without),
    // the CPU time the process and its main thread spent until that frame to `cpu` and
    // `mainCpu`.
    double cpu = 0, mainCpu = 0;
    auto tapCell = [&](int index, double& picture, double& decoded) -> double {
        picture = decoded = -1;
        cpu = mainCpu = 0;
        const kit::IndexPath ip{1, index};
        grid->scrollToItem(ip, kit::CollectionViewScrollPosition::CenteredVertically, false);
        display.runFor(0.3);
        auto cell = grid->cellForItemAtIndexPath(ip);
        if (!cell) return -1;
        const kit::Rect r = cell->convertRectTo(cell->bounds(), nullptr);
        const kit::Point at{r.midX(), r.midY()};
        const double t0 = bench::wallSeconds(), m0 = kit::Clock::monotonic();
        const double c0 = processCpuSeconds(), mc0 = bench::threadCpuSeconds();
        app.window->touchBegan(1, at);
        app.window->touchEnded(1, at);
        const double t = display.runUntil([&] { return showsPicture(top()); }, 10);
        if (t < 0) return -1;
        cpu = processCpuSeconds() - c0;
        mainCpu = bench::threadCpuSeconds() - mc0;
        picture = pictureTime(top()) - m0;
        if (const double d = decodedTime(top()); d > 0) decoded = d - m0;
        return t - t0;
    };

    std::vector<double> tapFrame, openFrame, openComments, playCpu, playMainCpu, playFrames;
    std::vector<double> tapPicture, openPicture, tapDecoded, openDecoded;
    std::vector<double> tapCpu, tapMainCpu;
    double firstTap = -1, firstTapPicture = -1, firstTapDecoded = -1;  // the first video of the process
    double firstTapCpu = -1, firstTapMainCpu = -1;
    const int rounds = int(state.range(0));
    const size_t videos = app.square->videoArray.size();
    int failures = 0;
    for (auto _ : state) {
        for (int round = 0; round <= rounds && size_t(2 * round + 1) < videos; ++round) {
            // A tap on the square.
            double tapReady = -1, tapDecode = -1;
            const double tap = tapCell(2 * round, tapReady, tapDecode);
            const double tapCpuNow = cpu, tapMainCpuNow = mainCpu;
            if (tap < 0) ++failures;
            back();
            // The page opened as the square opens it.
            const std::string id = feeds::videoIdOf(*app.square->videoArray[size_t(2 * round + 1)]);
            const double t0 = bench::wallSeconds(), k0 = kit::Clock::monotonic();
            feeds::openVideo(*app.square, id, "hot_square");
            auto page = top();
            double picture = -1, comments = -1;
            display.runUntil(
                [&] {
                    const double now = bench::wallSeconds();
                    if (picture < 0 && showsPicture(page)) picture = now - t0;
                    if (comments < 0 && showsComments(page)) comments = now - t0;
                    return picture >= 0 && comments >= 0;
                },
                10);
            if (picture < 0 || comments < 0) ++failures;
            const double openReady = showsPicture(page) ? pictureTime(page) - k0 : -1;
            const double openDecode = decodedTime(page) > 0 ? decodedTime(page) - k0 : -1;
            // The clip playing on the page.
            const uint64_t shown = showsPicture(page) ? page->videoPlayView->playerView->framesShown() : 0;
            const double c0 = processCpuSeconds(), m0 = bench::threadCpuSeconds(), w0 = bench::wallSeconds();
            display.runFor(1.5);
            const double wall = bench::wallSeconds() - w0;
            const double cpu = processCpuSeconds() - c0, mainCpu = bench::threadCpuSeconds() - m0;
            const uint64_t played = showsPicture(page) ? page->videoPlayView->playerView->framesShown() - shown : 0;
            back();
            if (round == 0) firstTap = tap, firstTapPicture = tapReady, firstTapDecoded = tapDecode;
            if (round == 0 && tap >= 0) firstTapCpu = tapCpuNow, firstTapMainCpu = tapMainCpuNow;
            if (round == 0) continue;  // the first round warms the caches up
            if (tap >= 0) tapFrame.push_back(tap), tapCpu.push_back(tapCpuNow), tapMainCpu.push_back(tapMainCpuNow);
            if (tapReady >= 0) tapPicture.push_back(tapReady);
            if (picture >= 0) openFrame.push_back(picture);
            if (openReady >= 0) openPicture.push_back(openReady);
            if (tapDecode >= 0) tapDecoded.push_back(tapDecode);
            if (openDecode >= 0) openDecoded.push_back(openDecode);
            if (comments >= 0) openComments.push_back(comments);
            playCpu.push_back(cpu / wall);
            playMainCpu.push_back(mainCpu / wall);
            playFrames.push_back(double(played) / wall);
        }
    }
    state.counters["rounds"] = double(tapFrame.size());
    state.counters["failures"] = double(failures);
    state.counters["tap_to_frame_ms"] = bench::percentile(tapFrame, 0.5) * 1000;
    state.counters["first_tap_to_frame_ms"] = firstTap * 1000;
    state.counters["open_to_frame_ms"] = bench::percentile(openFrame, 0.5) * 1000;
    state.counters["tap_to_picture_ms"] = bench::percentile(tapPicture, 0.5) * 1000;
    state.counters["first_tap_to_picture_ms"] = firstTapPicture * 1000;
    state.counters["open_to_picture_ms"] = bench::percentile(openPicture, 0.5) * 1000;
    state.counters["tap_cpu_ms"] = bench::percentile(tapCpu, 0.5) * 1000;
    state.counters["first_tap_cpu_ms"] = firstTapCpu * 1000;
    state.counters["tap_main_cpu_ms"] = bench::percentile(tapMainCpu, 0.5) * 1000;
    state.counters["first_tap_main_cpu_ms"] = firstTapMainCpu * 1000;
    state.counters["tap_to_decoded_ms"] = bench::percentile(tapDecoded, 0.5) * 1000;
    state.counters["first_tap_to_decoded_ms"] = firstTapDecoded * 1000;
    state.counters["open_to_decoded_ms"] = bench::percentile(openDecoded, 0.5) * 1000;
    state.counters["open_to_comments_ms"] = bench::percentile(openComments, 0.5) * 1000;
    state.counters["play_cpu_pct"] = bench::percentile(playCpu, 0.5) * 100;
    state.counters["play_main_cpu_pct"] = bench::percentile(playMainCpu, 0.5) * 100;
    state.counters["play_fps"] = bench::percentile(playFrames, 0.5);
}
BENCHMARK(BM_VideoPage)->Arg(7)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
