// The media layer against plain FFmpeg loops doing the same work, in the same run:
//
//   BM_DecodeToBgra720p          a 10-s 720p H.264 clip at 3 Mbps read as BGRA pictures
//                                through AssetReader (one decoder thread)
//   BM_PlainDecodeToBgra720p     reference: av_read_frame, avcodec, sws_scale to BGRA
//   BM_PlainDecodeOnly720p       reference: the same without the conversion
//   BM_FirstFrameThumbnail       the first frame of a noisy 640x480 clip through
//                                ImageGenerator (open, probe, decode, BGRA)
//   BM_PlainFirstFrame           reference: the same with plain FFmpeg calls
//   BM_TwelveExactThumbnails     12 exact pictures spread over a 15-s 640x480 clip at 2 Mbps
//                                with a key frame every 30 frames: ImageGenerator's ascending
//                                batch (it seeks where the key frame before a picture lies
//                                ahead, else decodes on)
//   BM_PlainSeekPerThumbnail     reference: plain FFmpeg, one seek and decode per picture
//   ...Gop250                    the same on the clip with one key frame every 250 frames
//   BM_VideoPageFrame            the main thread's work for one new picture of a 30-fps
//                                video on a video-page-like window (375 x 667 points at
//                                scale 2; the video 375 x 500): the display link's ticks
//                                that take the picture and hand it to the player view, and
//                                the window's frame, which draws what changed (the video's
//                                rectangle); every timed frame must draw a new picture
//                                reference, in the same iterations (in turns with the
//                                page's frames): Cairo scaling a picture of the clip,
//                                decoded ahead as the player's are, into the same
//                                rectangle of a screen-sized surface
//   BM_FirstFrameOverHttp        a Player on an http address of the 720p clip served over
//                                loopback with ranges (cpp-httplib): from the address to
//                                the first picture ready (ticks of 1/60 s on the real clock)
//   BM_PlainFirstFrameOverHttp   reference: avformat_open_input on the address, the stream
//                                information and the first decoded picture
//
// The inputs are made once with the ffmpeg command in $MEDIA_BENCH_DIR (default
// /tmp/quvela-media-bench). Run on one core (the summary at the end needs every
// repetition reported, so no --benchmark_report_aggregates_only):
//   taskset -c 2 build/bench/bench/media_bench --benchmark_repetitions=9
// The writing half (exports, live recording) is in WriteBench.cpp.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/RunReporter.h"
#include "bench/common/Timing.h"
#include "bench/media/WriteBench.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AssetReader.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/MediaAccess.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerView.h"
#include "platform/media/audio/AudioBus.h"
#include "platform/media/audio/AudioSink.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tests/support/FixtureServer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

using namespace kit;
using namespace kit::media;
namespace fs = std::filesystem;

std::string g_dir;
kit::test::FixtureServer* g_server = nullptr;

std::string input(const char* name) { return g_dir + "/" + name; }

bool makeInputs() {
    const char* env = std::getenv("MEDIA_BENCH_DIR");
    g_dir = env ? env : "/tmp/quvela-media-bench";
    fs::create_directories(g_dir);
    struct Input {
        const char* name;
        std::string args;
    } inputs[] = {
        {"hd.mp4",
         "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=10 -f lavfi -i sine=frequency=440:duration=10 "
         "-vf noise=alls=12:allf=t -c:v libx264 -preset veryfast -b:v 3M -maxrate 3M -bufsize 6M -g 60 "
         "-pix_fmt yuv420p -c:a aac -b:a 96k -shortest -movflags +faststart"},
        {"noisy480.mp4",
         "-f lavfi -i testsrc2=size=640x480:rate=30:duration=15 -vf noise=alls=20:allf=t -c:v libx264 "
         "-preset veryfast -b:v 2M -maxrate 2M -bufsize 4M -g 30 -keyint_min 30 -sc_threshold 0 "
         "-pix_fmt yuv420p -movflags +faststart"},
        {"noisy480-gop250.mp4",
         "-f lavfi -i testsrc2=size=640x480:rate=30:duration=15 -vf noise=alls=20:allf=t -c:v libx264 "
         "-preset veryfast -b:v 2M -maxrate 2M -bufsize 4M -g 250 -keyint_min 250 -sc_threshold 0 "
         "-pix_fmt yuv420p -movflags +faststart"},
        {"portrait.mp4",
         "-f lavfi -i testsrc2=size=480x640:rate=30:duration=10 -c:v libx264 -preset veryfast -g 30 "
         "-pix_fmt yuv420p -movflags +faststart"},
    };
    for (const auto& in : inputs) {
        if (fs::exists(input(in.name))) continue;
        std::string cmd = "ffmpeg -hide_banner -nostdin -loglevel error -y " + in.args + " '" + input(in.name) + "'";
        std::fprintf(stderr, "making %s\n", in.name);
        if (std::system(cmd.c_str()) != 0) return false;
    }
    MediaAccess::allowFolder(g_dir);
    return true;
}

// ---- plain FFmpeg ---------------------------------------------------------------------

struct Plain {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    SwsContext* sws = nullptr;
    int stream = -1;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> bgra;

    explicit Plain(const std::string& url) {
        if (avformat_open_input(&fmt, url.c_str(), nullptr, nullptr) < 0) return;
        avformat_find_stream_info(fmt, nullptr);
        stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
        dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar);
        dec->thread_count = 1;
        avcodec_open2(dec, codec, nullptr);
    }
    ~Plain() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
    }
    // The next decoded picture (into `frame`); false at the end.
    bool next() {
        for (;;) {
            int r = avcodec_receive_frame(dec, frame);
            if (r == 0) return true;
            if (r == AVERROR_EOF) return false;
            r = av_read_frame(fmt, pkt);
            if (r < 0) {
                avcodec_send_packet(dec, nullptr);
                continue;
            }
            if (pkt->stream_index == stream) avcodec_send_packet(dec, pkt);
            av_packet_unref(pkt);
        }
    }
    void toBgra() {
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                   frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        bgra.resize(size_t(frame->width) * frame->height * 4);
        uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
        int stride[4] = {frame->width * 4, 0, 0, 0};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
    }
    double pts() const {
        AVRational tb = fmt->streams[stream]->time_base;
        return double(frame->best_effort_timestamp) * tb.num / tb.den;
    }
};

// ---- decode and convert ---------------------------------------------------------------

void BM_DecodeToBgra720p(benchmark::State& state) {
    auto asset = Asset::assetWithURL(input("hd.mp4"));
    asset->load();
    long frames = 0;
    for (auto _ : state) {
        auto reader = AssetReader::assetReaderWithAsset(asset);
        auto out = AssetReaderTrackOutput::videoOutput(asset->tracksWithMediaType(MediaType::Video)[0], PixelFormat::BGRA);
        reader->addOutput(out);
        reader->startReading();
        while (auto s = out->copyNextSampleBuffer()) ++frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeToBgra720p)->Unit(benchmark::kMillisecond)->Iterations(1);

void plainDecode(benchmark::State& state, bool convert) {
    long frames = 0;
    for (auto _ : state) {
        Plain p(input("hd.mp4"));
        while (p.next()) {
            if (convert) p.toBgra();
            ++frames;
        }
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
void BM_PlainDecodeToBgra720p(benchmark::State& state) { plainDecode(state, true); }
void BM_PlainDecodeOnly720p(benchmark::State& state) { plainDecode(state, false); }
BENCHMARK(BM_PlainDecodeToBgra720p)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainDecodeOnly720p)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- thumbnails -------------------------------------------------------------------------

void BM_FirstFrameThumbnail(benchmark::State& state) {
    for (auto _ : state) {
        ImageGenerator g(Asset::assetWithURL(input("noisy480.mp4")));
        g.appliesPreferredTrackTransform = true;
        benchmark::DoNotOptimize(g.copyPixelBufferAtTime(MediaTime::make(0, 60)));
    }
}
BENCHMARK(BM_FirstFrameThumbnail)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PlainFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        Plain p(input("noisy480.mp4"));
        p.next();
        p.toBgra();
        benchmark::DoNotOptimize(p.bgra.data());
    }
}
BENCHMARK(BM_PlainFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

std::vector<double> thumbnailTimes() {
    std::vector<double> t;
    for (int k = 0; k < 12; ++k) t.push_back((k + 0.5) * 15.0 / 12);
    return t;
}

void exactThumbnails(benchmark::State& state, const char* clip) {
    for (auto _ : state) {
        ImageGenerator g(Asset::assetWithURL(input(clip)));
        g.requestedTimeToleranceBefore = g.requestedTimeToleranceAfter = MediaTime::zero();
        std::vector<MediaTime> times;
        for (double t : thumbnailTimes()) times.push_back(MediaTime::withSeconds(t, 600));
        auto results = g.generateImagesForTimes(times);
        benchmark::DoNotOptimize(results.data());
        state.counters["seeks"] = double(g.lastSeeks());
        state.counters["decoded"] = double(g.lastDecodedFrames());
    }
}
void BM_TwelveExactThumbnails(benchmark::State& state) { exactThumbnails(state, "noisy480.mp4"); }
void BM_TwelveExactThumbnailsGop250(benchmark::State& state) { exactThumbnails(state, "noisy480-gop250.mp4"); }
BENCHMARK(BM_TwelveExactThumbnails)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TwelveExactThumbnailsGop250)->Unit(benchmark::kMillisecond)->Iterations(2);

void plainSeekPerThumbnail(benchmark::State& state, const char* clip) {
    for (auto _ : state) {
        Plain p(input(clip));
        AVRational tb = p.fmt->streams[p.stream]->time_base;
        long decoded = 0;
        for (double t : thumbnailTimes()) {
            av_seek_frame(p.fmt, p.stream, int64_t(t * tb.den / tb.num), AVSEEK_FLAG_BACKWARD);
            avcodec_flush_buffers(p.dec);
            while (p.next() && ++decoded && p.pts() + 1.0 / 60 < t) {
            }
            p.toBgra();
        }
        state.counters["decoded"] = double(decoded);
    }
}
void BM_PlainSeekPerThumbnail(benchmark::State& state) { plainSeekPerThumbnail(state, "noisy480.mp4"); }
void BM_PlainSeekPerThumbnailGop250(benchmark::State& state) { plainSeekPerThumbnail(state, "noisy480-gop250.mp4"); }
BENCHMARK(BM_PlainSeekPerThumbnail)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainSeekPerThumbnailGop250)->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- the video page's main-thread cost ----------------------------------------------------

// The page: a window over the screen with the video (375 x 500, the clip's 3:4 filling it),
// a translucent bar over its top and four comment labels below it.
struct Page {
    PlayerPtr player;
    WindowPtr window;
    std::shared_ptr<PlayerView> video;
    render::Renderer renderer{{375, 667}, 2};
    render::Frame frame;
};

Page& page() {
    static Page* p = [] {
        auto* p = new Page;
        render::install();
        p->renderer.drawsStatusBar = false;  // the page alone (the clock would damage it now and then)
        p->player = Player::playerWithURL(input("portrait.mp4"));
        p->window = Window::make(Rect{0, 0, 375, 667});
        p->window->setBackgroundColor(Color::white());
        p->window->makeKeyAndVisible();
        p->video = View::create<PlayerView>(Rect{0, 0, 375, 500});
        p->video->setPlayer(p->player);
        p->window->addSubview(p->video);
        auto bar = View::create<View>(Rect{0, 0, 375, 64});
        bar->setBackgroundColor(Color(0, 0, 0, 0.3));
        p->window->addSubview(bar);
        for (int i = 0; i < 4; ++i) {
            auto row = Label::create<Label>(Rect{12, 510 + i * 38.0, 351, 34});
            row->setText("第" + std::to_string(i + 1) + "条评论：这个视频拍得真好看，背景音乐也很棒");
            p->window->addSubview(row);
        }
        return p;
    }();
    return *p;
}

// Brings the page's player to the clip's start, paused, its first picture drawn and the
// decoder's queue full; false when that did not come within a few seconds. It stops half a
// display tick in: the ticks that follow play() then fall between the clip's picture
// times (30 a second), never on one, where rounding would decide which picture is due.
bool rewind(Page& p) {
    p.player->pause();
    bool landed = false;
    const MediaTime start = MediaTime::make(1, 120);
    p.player->seekToTime(start, MediaTime::zero(), MediaTime::zero(), [&](bool done) { landed = done; });
    for (int i = 0; i < 400 && !(landed && p.video->currentFrame()); ++i) {
        p.player->waitForDecoder(0.05);
        RunLoop::main().advance(1.0 / 60);
    }
    if (!landed || !p.video->currentFrame() || !p.player->waitForDecoder(5)) return false;
    p.renderer.renderChanges(p.frame);
    return true;
}

// A cheap fingerprint of the frame's pixels inside `pixels`.
uint64_t fingerprint(const render::Frame& frame, const Rect& pixels) {
    uint64_t h = 1469598103934665603ull;
    for (int y = int(pixels.minY()); y < int(pixels.maxY()); ++y) {
        const uint32_t* row = frame.data() + size_t(y) * size_t(frame.width());
        for (int x = int(pixels.minX()); x < int(pixels.maxX()); ++x) h = (h ^ row[x]) * 1099511628211ull;
    }
    return h;
}

// On one CPU the players' decoder threads, woken when a tick takes a picture from the
// queue, would run inside the timed frame (on a phone they run beside the main thread):
// they get the lowest priority, so that they refill their queues while the benchmark
// waits for them between frames, and the frame's real time is the main thread's.
void yieldDecoders() {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        auto name = files::readFile(task.path().string() + "/comm");
        if (name && name->rfind("kit.player", 0) == 0)
            setpriority(PRIO_PROCESS, id_t(std::stoul(task.path().filename().string())), 19);
    }
}

// The reference: Cairo scaling a picture (bilinear, as the canvas does when it enlarges)
// into the video's rectangle of a screen-sized surface. Its pictures come as the page's
// do: decoded ahead into a queue of as many as the player's decoder keeps (one decoded
// between two frames), so that the picture drawn is as far from the caches as the page's.
class PlainVideoFrame {
public:
    static constexpr size_t kQueued = 8;
    PlainVideoFrame() : screen_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 750, 1334)) {}
    ~PlainVideoFrame() { cairo_surface_destroy(screen_); }
    PlainVideoFrame(const PlainVideoFrame&) = delete;
    PlainVideoFrame& operator=(const PlainVideoFrame&) = delete;

    // Decodes the clip's next pictures (from the start again at its end) until the queue
    // holds kQueued; false when none came.
    bool decode() {
        while (queue_.size() < kQueued) {
            if (!clip_ || !clip_->next()) {
                clip_ = std::make_unique<Plain>(input("portrait.mp4"));
                if (!clip_->next()) return false;
            }
            clip_->toBgra();
            queue_.push_back({std::move(clip_->bgra), clip_->frame->width, clip_->frame->height});
        }
        return true;
    }
    // Draws the oldest picture of the queue and lets it go.
    void draw() {
        const Picture& picture = queue_.front();
        const int w = picture.width, h = picture.height;
        cairo_surface_t* src = cairo_image_surface_create_for_data(const_cast<uint8_t*>(picture.bgra.data()),
                                                                   CAIRO_FORMAT_ARGB32, w, h, w * 4);
        cairo_t* cr = cairo_create(screen_);
        cairo_rectangle(cr, 0, 0, 750, 1000);
        cairo_clip(cr);
        cairo_scale(cr, 750.0 / w, 1000.0 / h);
        cairo_set_source_surface(cr, src, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(src);
        cairo_surface_flush(screen_);
        queue_.pop_front();
    }

private:
    struct Picture {
        std::vector<uint8_t> bgra;
        int width, height;
    };
    cairo_surface_t* screen_;
    std::unique_ptr<Plain> clip_;
    std::deque<Picture> queue_;
};

// One frame of the clip as the application has it: the clock moves on by 1/30 s, the
// player's display link ticks twice (the second tick takes the new picture and hands it
// to the view), and the window draws what changed, the video's rectangle (with the bar
// over it). Before each timed frame the decoder has caught up, so the frame always has a
// new picture to draw; after it, the frame is checked: one new picture shown, only the
// video's pixels drawn and changed, and every tenth frame equal to a full redraw.
//
// Each iteration also times the reference on a picture of the same clip, the two in
// turns (which goes first alternates), so that both see the same machine: the
// iteration's time is the page's frame; the counters give the reference's time and the
// ratios of real and of main-thread CPU time.
void BM_VideoPageFrame(benchmark::State& state) {
    Page& p = page();
    PlainVideoFrame plain;
    if (!rewind(p)) {
        state.SkipWithError("the clip's first picture did not come");
        return;
    }
    // The page has drawn its first picture into its frame (rewind); the reference draws
    // one too, untimed, so that neither side's first timed frame touches a fresh surface.
    if (!plain.decode()) {
        state.SkipWithError("the reference's clip gave no picture");
        return;
    }
    plain.draw();
    const Rect videoPixels{0, 0, 750, 1000};
    uint64_t shown = p.video->framesShown(), last = fingerprint(p.frame, videoPixels);
    long frames = 0, pictures = 0, stale = 0, strayDamage = 0, checked = 0, unequal = 0, waits = 0;
    double pageWall = 0, pageCpu = 0, plainWall = 0, plainCpu = 0;
    yieldDecoders();
    p.player->play();
    for (auto _ : state) {
        if (!p.player->waitForDecoder(5)) ++waits;
        if (!plain.decode()) {
            state.SkipWithError("the reference's clip gave no picture");
            break;
        }
        Region drawn;
        auto pageFrame = [&] {
            const double w0 = bench::wallSeconds(), c0 = bench::threadCpuSeconds();
            RunLoop::main().advance(1.0 / 30);
            drawn = p.renderer.renderChanges(p.frame);
            const double c1 = bench::threadCpuSeconds(), w1 = bench::wallSeconds();
            pageWall += w1 - w0;
            pageCpu += c1 - c0;
            state.SetIterationTime(w1 - w0);
        };
        auto plainFrame = [&] {
            const double w0 = bench::wallSeconds(), c0 = bench::threadCpuSeconds();
            plain.draw();
            plainCpu += bench::threadCpuSeconds() - c0;
            plainWall += bench::wallSeconds() - w0;
        };
        if (frames % 2) {
            plainFrame();
            pageFrame();
        } else {
            pageFrame();
            plainFrame();
        }
        const uint64_t now = fingerprint(p.frame, videoPixels);
        if (p.video->framesShown() == shown + 1 && now != last)
            ++pictures;
        else
            ++stale;
        shown = p.video->framesShown();
        last = now;
        if (drawn != Region(videoPixels)) ++strayDamage;
        if (++frames % 10 == 0) {
            render::Renderer full{{375, 667}, 2};
            full.drawsStatusBar = false;
            render::Frame whole;
            full.renderPicture(whole);
            ++checked;
            if (std::memcmp(whole.data(), p.frame.data(), size_t(whole.stride()) * size_t(whole.height())) != 0) ++unequal;
        }
    }
    p.player->pause();
    state.counters["pictures"] = double(pictures);
    state.counters["checked"] = double(checked);
    if (frames > 0 && plainWall > 0 && plainCpu > 0) {
        state.counters["plain_ms"] = plainWall / double(frames) * 1e3;
        state.counters["cpu_ms"] = pageCpu / double(frames) * 1e3;
        state.counters["plain_cpu_ms"] = plainCpu / double(frames) * 1e3;
        state.counters["ratio"] = pageWall / plainWall;
        state.counters["cpu_ratio"] = pageCpu / plainCpu;
    }
    if (stale || strayDamage || unequal || waits)
        state.SkipWithError(("frames without a new picture " + std::to_string(stale) + ", drawn beyond the video " +
                             std::to_string(strayDamage) + ", unlike a full redraw " + std::to_string(unequal) +
                             ", decoder late " + std::to_string(waits))
                                .c_str());
}
BENCHMARK(BM_VideoPageFrame)->Unit(benchmark::kMillisecond)->Iterations(60)->UseManualTime();

// ---- time to the first picture over http ---------------------------------------------------

void BM_FirstFrameOverHttp(benchmark::State& state) {
    Clock::useReal();
    for (auto _ : state) {
        auto player = Player::playerWithURL(g_server->url("/media/hd.mp4"));
        RunLoop::main().runUntil([&] { return player->status() != PlayerStatus::Unknown; }, 10);
        if (player->status() != PlayerStatus::ReadyToPlay) state.SkipWithError("not ready");
        state.PauseTiming();
        player.reset();
        RunLoop::main().runUntilIdle();
        state.ResumeTiming();
    }
    Clock::useVirtual(Clock::now());
}
BENCHMARK(BM_FirstFrameOverHttp)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_PlainFirstFrameOverHttp(benchmark::State& state) {
    for (auto _ : state) {
        Plain p(g_server->url("/media/hd.mp4"));
        p.next();
        p.toBgra();
    }
}
BENCHMARK(BM_PlainFirstFrameOverHttp)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--record-demo")
        return bench_media::recordDemo(argv[2], argc >= 4 ? std::atof(argv[3]) : 4.0);
    if (!makeInputs() || !bench_media::makeWriteInputs(g_dir)) {
        std::fprintf(stderr, "could not make the inputs (is ffmpeg installed?)\n");
        return 1;
    }
    RunLoop::main().bindToCurrentThread();
    Clock::useVirtual(1700000000.0);
    AudioBus::shared().setSink(std::make_shared<NullAudioSink>());
    kit::test::FixtureServer server;
    auto bytes = files::readFile(input("hd.mp4"));
    if (!server.isRunning() || !bytes) return 1;
    server.reply("GET", "/media/hd.mp4", kit::test::CannedReply::text(*bytes, "video/mp4"));
    g_server = &server;

    bench::RunReporter reporter;
    bench::runInterleaved(argc, argv, reporter);

    auto ratio = [&](const char* ours, const char* plain, const char* what, double scale, const char* unit) {
        double a = reporter.seconds(ours), b = reporter.seconds(plain);
        if (a > 0 && b > 0)
            std::printf("%-44s %8.2f %s   reference %8.2f %s   ratio %.2f\n", what, a * scale, unit, b * scale, unit,
                        a / b);
    };
    std::printf("\nMedians of the repetitions:\n");
    if (reporter.counter("BM_DecodeToBgra720p", "fps") > 0)
        std::printf("%-44s %8.0f fps   reference %8.0f fps (decode only %.0f fps)\n",
                    "decode + BGRA, 720p H.264, 3 Mbps", reporter.counter("BM_DecodeToBgra720p", "fps"),
                    reporter.counter("BM_PlainDecodeToBgra720p", "fps"), reporter.counter("BM_PlainDecodeOnly720p", "fps"));
    ratio("BM_FirstFrameThumbnail", "BM_PlainFirstFrame", "first-frame thumbnail, 640x480", 1e3, "ms");
    ratio("BM_TwelveExactThumbnails", "BM_PlainSeekPerThumbnail", "12 exact thumbnails, 15 s, GOP 30", 1e3, "ms");
    ratio("BM_TwelveExactThumbnailsGop250", "BM_PlainSeekPerThumbnailGop250", "12 exact thumbnails, 15 s, GOP 250", 1e3,
          "ms");
    if (double page = reporter.seconds("BM_VideoPageFrame"); page > 0) {
        std::printf("%-44s %8.2f ms   reference %8.2f ms   ratio %.2f\n", "main thread per video frame, real time",
                    page * 1e3, reporter.counter("BM_VideoPageFrame", "plain_ms"),
                    reporter.counter("BM_VideoPageFrame", "ratio"));
        std::printf("%-44s %8.2f ms   reference %8.2f ms   ratio %.2f\n", "main thread per video frame, CPU",
                    reporter.counter("BM_VideoPageFrame", "cpu_ms"), reporter.counter("BM_VideoPageFrame", "plain_cpu_ms"),
                    reporter.counter("BM_VideoPageFrame", "cpu_ratio"));
    }
    ratio("BM_FirstFrameOverHttp", "BM_PlainFirstFrameOverHttp", "first picture over loopback http", 1e3, "ms");
    bench_media::printWriteSummary(reporter);
    g_server = nullptr;
    return 0;
}
