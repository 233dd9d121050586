// Frames of a real screen, drawn by the renderer with the real text engine:
// - a screenful of the square's video cells (cover, avatar, Chinese description,
//   nickname, play count) scrolled 12 points a frame: the time of each frame (layout
//   and drawing), as p50 and p99;
// - one changed label on that full screen, drawn as damage, against a full redraw of
//   the same screen in the same run (the ratio; the goal is at most 0.2);
// - a producer view (a 375 x 211 video picture) fed at 30 frames a second over the still
//   screen in the SDL window host at 750 x 1334 pixels: the host thread's CPU time per
//   frame drawn, against the same with every frame drawn in full (goal under 2 ms on one
//   core). This one needs Xvfb (it starts its own) and runs in real time.

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/Timing.h"
#include "platform/host/WindowHost.h"
#include "platform/render/Renderer.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProducerView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/Xvfb.h"

namespace {

using namespace kit;

constexpr int kItems = 2000;


// A picture of `w` x `h` pixels: a diagonal gradient from `a` to `b` (ARGB).
std::shared_ptr<Bitmap> gradient(int w, int h, uint32_t a, uint32_t b, int shift = 0) {
    auto bm = std::make_shared<Bitmap>();
    bm->width = w;
    bm->height = h;
    bm->pixels.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int t = ((x + y + shift) * 255 / (w + h)) % 256;
            auto mix = [&](int s) { return ((((a >> s) & 0xff) * (255 - t) + ((b >> s) & 0xff) * t) / 255) << s; };
            bm->pixels[size_t(y) * w + x] = 0xff000000u | mix(16) | mix(8) | mix(0);
        }
    return bm;
}

// The square's video cell: cover, a dark strip with the description, the author's round
// avatar, nickname and play count.
class VideoCell : public CollectionViewCell {
public:
    ImageViewPtr cover, avatar;
    ViewPtr strip;
    LabelPtr describe, name, plays;

    void initWithFrame(const Rect& frame) override {
        CollectionViewCell::initWithFrame(frame);
        cover = ImageView::make();
        cover->setContentMode(ContentMode::ScaleAspectFill);
        cover->setClipsToBounds(true);
        strip = View::create();
        strip->setBackgroundColor(Color::black().withAlpha(0.5));
        avatar = ImageView::make();
        avatar->layer().cornerRadius = 14;
        avatar->setClipsToBounds(true);
        describe = Label::make("", Font::system(13));
        describe->setTextColor(Color::white());
        describe->setNumberOfLines(2);
        name = Label::make("", Font::system(11));
        name->setTextColor(Color::white());
        plays = Label::make("", Font::system(11));
        plays->setTextColor(Color::white());
        plays->setTextAlignment(TextAlignment::Right);
        for (auto& v : std::vector<ViewPtr>{cover, strip, describe, avatar, name, plays}) contentView()->addSubview(v);
    }
    void layoutSubviews() override {
        CollectionViewCell::layoutSubviews();
        Rect b = contentView()->bounds();
        cover->setFrame(b);
        strip->setFrame({0, b.height() - 74, b.width(), 74});
        describe->setFrame({8, b.height() - 70, b.width() - 16, 34});
        avatar->setFrame({8, b.height() - 34, 28, 28});
        name->setFrame({40, b.height() - 30, b.width() - 110, 20});
        plays->setFrame({b.width() - 70, b.height() - 30, 62, 20});
    }
};

const char* const kTexts[] = {"今晚的晚霞太美了，一起去江边散步吧", "第一次尝试做蛋糕，结果出乎意料",
                              "周末带狗狗去爬山，它比我还兴奋", "这家小店的牛肉面，吃了十年还是这个味道",
                              "雨后的城市，霓虹灯倒映在水里", "练了三个月的吉他，终于能弹完整首歌"};
const char* const kNames[] = {"小鹿乱撞", "北极星", "橘子汽水", "风吹麦浪", "山海有约", "晚安喵"};

struct Videos : CollectionViewDataSource {
    std::vector<Image> covers, avatars;
    int numberOfItemsInSection(CollectionView&, int) override { return kItems; }
    CollectionViewCellPtr cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) override {
        auto cell = cv.dequeueReusableCellAs<VideoCell>("video", ip);
        int i = ip.row;
        cell->cover->setImage(covers[size_t(i) % covers.size()]);
        cell->avatar->setImage(avatars[size_t(i) % avatars.size()]);
        cell->describe->setText(kTexts[i % 6]);
        cell->name->setText(kNames[(i / 2) % 6]);
        cell->plays->setText(std::to_string(1000 + i * 37) + "次");
        return cell;
    }
};

// The square's screen: the two-column grid of video cells filling a window.
struct Square {
    WindowPtr window;
    std::shared_ptr<Videos> videos = std::make_shared<Videos>();
    std::shared_ptr<CollectionView> grid;

    Square() {
        render::install();
        Application::shared().reset();
        for (int i = 0; i < 4; ++i)
            videos->covers.push_back(Image::fromBitmap(std::move(*gradient(360, 480, 0xff203060u + i * 0x200000u, 0xffe0a070u)), 2));
        for (int i = 0; i < 3; ++i)
            videos->avatars.push_back(Image::fromBitmap(std::move(*gradient(56, 56, 0xffffc0c0u, 0xff4060a0u + i * 0x100000u)), 2));
        window = Window::make();
        window->setBackgroundColor(Color::white());
        window->setRootViewController(std::make_shared<ViewController>());
        window->makeKeyAndVisible();
        auto layout = CollectionViewFlowLayout::make();
        layout->itemSize = {186, 248};
        layout->minimumInteritemSpacing = 3;
        layout->minimumLineSpacing = 3;
        grid = CollectionView::make({0, 64, 375, 603}, layout);
        grid->registerClass<VideoCell>("video");
        grid->setDataSource(videos);
        window->rootViewController()->view()->addSubview(grid);
        window->layoutIfNeeded();
    }
    ~Square() { Application::shared().reset(); }
};

void BM_SquareScrollFrame(benchmark::State& state) {
    Square square;
    render::Renderer renderer;
    render::Frame frame;
    renderer.renderChanges(frame);
    double end = square.grid->contentSize().height - square.grid->bounds().height();
    double y = 0;
    std::vector<double> frames;
    for (auto _ : state) {
        double t0 = bench::wallSeconds();
        y += 12;
        if (y > end) y = 0;
        square.grid->setContentOffset({0, y});
        renderer.renderChanges(frame);
        frames.push_back(bench::wallSeconds() - t0);
    }
    state.counters["p50_ms"] = bench::percentile(frames, 0.5) * 1000;
    state.counters["p99_ms"] = bench::percentile(frames, 0.99) * 1000;
}
BENCHMARK(BM_SquareScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(1500);

void BM_OneChangedLabelAgainstFullRedraw(benchmark::State& state) {
    Square square;
    render::Renderer renderer, fullRenderer;
    render::Frame frame, full;
    renderer.renderChanges(frame);
    auto cell = std::dynamic_pointer_cast<VideoCell>(square.grid->cellForItemAtIndexPath({0, 3}));
    double damaged = 0, whole = 0;
    int n = 0;
    for (auto _ : state) {
        cell->plays->setText(std::to_string(5000 + n % 2) + "次");
        double t0 = bench::wallSeconds();
        renderer.renderChanges(frame);
        double t1 = bench::wallSeconds();
        fullRenderer.renderApplication(full);
        double t2 = bench::wallSeconds();
        damaged += t1 - t0;
        whole += t2 - t1;
        ++n;
    }
    state.counters["damaged_ms"] = damaged / n * 1000;
    state.counters["full_ms"] = whole / n * 1000;
    state.counters["ratio"] = damaged / whole;
}
BENCHMARK(BM_OneChangedLabelAgainstFullRedraw)->Unit(benchmark::kMillisecond)->Iterations(300);

// Runs the host for `seconds` with a producer at 30 frames a second; gives the host
// thread's CPU seconds per frame drawn.
double producerRun(host::WindowHost& host, Window& window, ProducerView& video, double seconds, bool full) {
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread producer([&] {
        double next = bench::wallSeconds();
        while (!stop) {
            Size px = video.preferredFrameSize();  // the decoder scales while it converts
            video.presentFrame(gradient(int(px.width), int(px.height), 0xff102040u, 0xffc06030u, sent++ * 8));
            next += 1.0 / 30;
            std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, next - bench::wallSeconds())));
        }
    });
    uint64_t frames0 = host.framesDrawn();
    double cpu0 = bench::threadCpuSeconds(), end = bench::wallSeconds() + seconds;
    uint64_t shown = video.framesShown();
    while (bench::wallSeconds() < end) {
        host.step(0.004);
        if (full && video.framesShown() != shown) {
            shown = video.framesShown();
            window.setNeedsDisplay();  // the whole window, as before damage was tracked
        }
    }
    double cpu = bench::threadCpuSeconds() - cpu0;
    stop = true;
    producer.join();
    uint64_t frames = host.framesDrawn() - frames0;
    return frames ? cpu / double(frames) : 0;
}

void BM_ProducerViewInWindowHost(benchmark::State& state) {
    std::string display = test::Xvfb::display("1600x1440x24");
    if (display.empty()) {
        state.SkipWithError("Xvfb is not available");
        return;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QUVELA_WINDOW_SCALE", "2", 1);  // 750 x 1334 window pixels
    Square square;
    auto video = View::create<ProducerView>({0, 64, 375, 211});
    video->setContentMode(ContentMode::ScaleAspectFit);
    video->setBackgroundColor(Color::black());
    square.window->rootViewController()->view()->addSubview(video);
    auto caption = Label::make("正在直播 · 1.2万人在看", Font::boldSystem(14));
    caption->setFrame({12, 240, 240, 24});
    caption->setTextColor(Color::white());
    square.window->rootViewController()->view()->addSubview(caption);
    host::WindowHost host;
    std::string error;
    if (!host.open(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int i = 0; i < 20; ++i) host.step(0.01);
    double damaged = 0, full = 0;
    for (auto _ : state) {
        damaged = producerRun(host, *square.window, *video, 4, false);
        full = producerRun(host, *square.window, *video, 4, true);
    }
    state.counters["cpu_ms_per_frame"] = damaged * 1000;
    state.counters["full_cpu_ms_per_frame"] = full * 1000;
    host.close();
}
BENCHMARK(BM_ProducerViewInWindowHost)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
