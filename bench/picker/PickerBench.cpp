// Opening the music picker over a music folder of 20,000 songs (in 40 folders) with the
// stand-in pages on a window, drawn by the renderer as the window host draws: the longest
// stretch the main thread was held (a probe thread posts a stamped task to the main loop
// every half millisecond; the longest wait of one is the longest stretch), and the time
// until the page shows its rows. The goal: no stretch over 50 ms.
//
// BM_MusicPickerFirstOpening is the first opening in the process (ICU, the fonts and the
// renderer's caches not loaded yet, as at a user's first tap): it runs first and once,
// whatever --benchmark_repetitions says; run the program again for another first
// opening. BM_MusicPickerOverTwentyThousandSongs then opens it again, warm, as often as
// asked.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Renderer.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/sdk/StandInPages.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

namespace fs = std::filesystem;
using namespace kit;
using Clock = std::chrono::steady_clock;

constexpr int kSongs = 20000;

// A home with a music folder of kSongs songs (made once) and a data root of its own.
const fs::path& home() {
    static const fs::path folder = [] {
        fs::path h = fs::temp_directory_path() / ("quvela-picker-bench-" + std::to_string(::getpid()));
        fs::create_directories(h / ".config");
        std::ofstream(h / ".config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Music\"\n";
        const std::string mp3 = std::string("ID3\x04\x00\x00\x00\x00\x00\x00", 10) + std::string(200, 'x');
        for (int i = 0; i < kSongs; ++i) {
            const fs::path dir = h / "Music" / ("Album " + std::to_string(i % 40));
            if (i < 40) fs::create_directories(dir);
            std::ofstream(dir / ("Song number " + std::to_string(i) + ".mp3"), std::ios::binary) << mp3;
        }
        ::setenv("HOME", h.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (h / ".config").c_str(), 1);
        ::setenv("QUVELA_HOME", (h / "data").c_str(), 1);
        return h;
    }();
    return folder;
}

struct Songs : sdk::MediaLibraryPickerDelegate {};

void openMusicPicker(benchmark::State& state) {
    home();
    double longest = 0, listed = 0;
    for (auto _ : state) {
        AppContext context;
        auto window = Window::make();
        // The screen under the picker shows some text, as the edit screen does: the fonts
        // are loaded before the tap, as they are in the application.
        auto screen = std::make_shared<ViewController>();
        auto text = Label::make("添加音乐 Add music", Font::system(15));
        text->setFrame(Rect(20, 100, 300, 30));
        screen->view()->addSubview(text);
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        sdk::StandInPages::install();
        render::Renderer renderer;
        render::Frame frame(renderer.pixelWidth(), renderer.pixelHeight());
        renderer.renderChanges(frame);
        RunLoop& loop = RunLoop::main();

        // The probe: how long a task posted to the main loop waits before it runs.
        std::atomic<bool> probing{true};
        std::atomic<int64_t> worstWait{0};
        std::thread probe([&] {
            while (probing) {
                auto posted = std::make_shared<Clock::time_point>(Clock::now());
                std::atomic<bool> ran{false};
                loop.post([posted, &worstWait, &ran] {
                    const int64_t waited =
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - *posted).count();
                    int64_t seen = worstWait.load();
                    while (waited > seen && !worstWait.compare_exchange_weak(seen, waited)) {
                    }
                    ran = true;
                });
                while (!ran && probing) std::this_thread::sleep_for(std::chrono::microseconds(100));
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });

        auto songs = std::make_shared<Songs>();
        auto picker = std::make_shared<sdk::MediaLibraryPicker>();
        picker->delegate = songs;
        const auto start = Clock::now();
        picker->show();
        renderer.renderChanges(frame);
        bool filled = false;
        std::shared_ptr<sdk::StandInPageController> page;
        // Turns of the main loop, a frame drawn after each, until the rows are on the page.
        while (!filled && Clock::now() - start < std::chrono::seconds(20)) {
            loop.runOnce(0.001);
            renderer.renderChanges(frame);
            if (!page) {
                auto top = window->rootViewController()->presentedViewController();
                page = std::dynamic_pointer_cast<sdk::StandInPageController>(top);
            }
            filled = page && page->page().list && page->page().list->isFilled();
        }
        listed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // A few more turns: the page draws its rows.
        for (int i = 0; i < 20; ++i) {
            loop.runOnce(0.001);
            renderer.renderChanges(frame);
        }
        probing = false;
        probe.join();
        longest = double(worstWait.load()) / 1000.0;
        if (!filled) state.SkipWithError("the page was not filled in");
        if (page) state.counters["rows"] = double(page->shownRows().size());
        window->setHidden(true);
    }
    state.counters["longest_main_thread_stretch_ms"] = longest;
    state.counters["until_rows_shown_ms"] = listed;
}

void BM_MusicPickerFirstOpening(benchmark::State& state) { openMusicPicker(state); }
BENCHMARK(BM_MusicPickerFirstOpening)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

void BM_MusicPickerOverTwentyThousandSongs(benchmark::State& state) { openMusicPicker(state); }
BENCHMARK(BM_MusicPickerOverTwentyThousandSongs)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
