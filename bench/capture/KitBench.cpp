// The recording kit's figures, each against its reference in the same run:
//
//   export   a 15-s 640x480 clip (30 fps, 2 Mbps, AAC) exported through
//            KtAssetExportSession with a 64^3 colour-cube filter and the cap of 15 fps,
//            against the ffmpeg command doing the same (fps=15, lut3d with the same
//            cube, libx264 veryfast at 2 Mbps, AAC 128 kb/s); interleaved rounds, the
//            medians and their ratio. Run it on one CPU:
//              taskset -c 3 build/bench/bench/capture_bench export 5
//   edit     the same clip exported as the edit screen exports it (its session: the cap
//            of 15 fps, 800 kb/s, AAC at the highest-quality preset, metadata) through
//            the strip's first colour look (filter file "filter-033", a 16^3 cube),
//            against the ffmpeg command doing the same (fps=15, lut3d with that cube,
//            libx264 veryfast at 800 kb/s, AAC 320 kb/s); interleaved rounds, medians
//            and their ratio:
//              taskset -c 3 build/bench/bench/capture_bench edit 5
//   record   recording 640x480 at 30 fps through KtRecorder into a record session with
//            the beauty look as the video configuration's filter, on the real clock from
//            the synthetic camera and microphone; frames dropped per minute (by the
//            camera, by the capture output and refused by the session). Run it on two:
//              taskset -c 2,3 build/bench/bench/capture_bench record 60
//
// Inputs are made with the ffmpeg command in $KIT_BENCH_DIR (default /tmp/kit-bench).

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/kit/KtAssetExportSession.h"
#include "bench/common/BenchCube.h"
#include "capture/kit/KtRecorder.h"
#include "capture/screens/EditVideoViewController.h"
#include "capture/screens/QvFilter.h"
#include "platform/filters/ColorCube.h"
#include "platform/filters/Filter.h"
#include "platform/filters/LookGroup.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/MediaAccess.h"
#include "platform/media/capture/CameraSource.h"

namespace {

using namespace kit;
using namespace kit::media;
namespace fs = std::filesystem;

std::string g_folder;
std::string path(const char* name) { return g_folder + "/" + name; }

const filters::ColorCube& cube() { return bench::benchCube(); }

bool makeInputs() {
    fs::create_directories(g_folder);
    std::string input = path("export480.mp4");
    if (!fs::exists(input)) {
        std::string cmd =
            "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=30:duration=15 "
            "-f lavfi -i sine=frequency=440:duration=15 -vf noise=alls=20:allf=t -c:v libx264 -preset veryfast "
            "-b:v 2M -maxrate 2M -bufsize 4M -g 30 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "
            "-movflags +faststart '" + input + "'";
        if (std::system(cmd.c_str()) != 0) return false;
    }
    return bench::writeBenchCubeFile(path("cube.cube"));
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs one export to its end on the real clock; its seconds, or -1 when it failed.
double timedExport(const KtAssetExportSessionPtr& session) {
    std::atomic<bool> done{false};
    double start = now();
    session->exportAsynchronouslyWithCompletionHandler([&] { done = true; });
    RunLoop::main().runUntil([&] { return done.load(); }, 600);
    double seconds = now() - start;
    if (!done || session->error()) {
        std::fprintf(stderr, "export failed: %s\n", session->error().localizedDescription.c_str());
        return -1;
    }
    return seconds;
}

// The ffmpeg command on the benchmark clip with `filters` and `encoding` into `output`.
double timedFfmpeg(const std::string& filters, const std::string& encoding, const std::string& output) {
    std::string cmd = "ffmpeg -hide_banner -nostdin -loglevel error -y -i '" + path("export480.mp4") + "' -vf \"" +
                      filters + "\" " + encoding + " '" + output + "'";
    double start = now();
    if (std::system(cmd.c_str()) != 0) return -1;
    return now() - start;
}

double exportOnce() {
    std::string output = path("ours.mov");
    fs::remove(output);
    auto session = KtAssetExportSession::initWithAsset(Asset::assetWithURL(path("export480.mp4")));
    session->outputUrl = output;
    session->videoConfiguration()->maxFrameRate = 15;
    session->videoConfiguration()->bitrate = 2'000'000;
    session->audioConfiguration()->bitrate = 128'000;
    auto engine = filters::Filter::named("CIColorCube");
    engine->setValue("inputCubeDimension", double(cube().dimension));
    engine->setValue("inputCubeData", std::make_shared<const std::string>(cube().data()));
    session->videoConfiguration()->filter = KtFilter::filterWithCIFilter(engine);
    return timedExport(session);
}

double ffmpegOnce() {
    return timedFfmpeg("fps=15,lut3d=file='" + path("cube.cube") + "':interp=trilinear",
                       "-c:v libx264 -preset veryfast -b:v 2M -pix_fmt yuv420p -c:a aac -b:a 128k -movflags +faststart",
                       path("reference.mov"));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Interleaved rounds of ours and the reference; the medians and their ratio.
int runRounds(int rounds, const char* what, const char* ourName, double (*ours)(), double (*theirs)()) {
    std::vector<double> a, b;
    for (int i = 0; i < rounds; ++i) {
        double x = ours(), y = theirs();
        if (x < 0 || y < 0) return 1;
        a.push_back(x);
        b.push_back(y);
        std::printf("round %d: %s %.0f ms, ffmpeg %.0f ms\n", i + 1, ourName, x * 1e3, y * 1e3);
    }
    double ma = median(a), mb = median(b);
    std::printf("%s: %s %.0f ms, ffmpeg %.0f ms (medians of %d), ratio %.2f\n", what, ourName, ma * 1e3, mb * 1e3,
                rounds, ma / mb);
    return 0;
}

int runExport(int rounds) {
    return runRounds(rounds, "export 15 s 640x480, cube 64, cap 15", "kit", exportOnce, ffmpegOnce);
}

// ---- the edit screen's export ----------------------------------------------------------

KtFilterPtr editLook() {
    static KtFilterPtr look = QvFilter::createFilter(QvFilterTypeBundleFile, "filter-033");
    return look;
}

bool writeEditCube(const std::string& file) {
    auto look = editLook();
    if (!look || !look->CIFilter()) return false;
    const int n = int(look->CIFilter()->number("inputCubeDimension"));
    const auto* data = std::get_if<filters::Data>(&look->CIFilter()->value("inputCubeData"));
    if (!data || !*data || (*data)->size() != size_t(n) * n * n * 16) return false;
    const float* f = reinterpret_cast<const float*>((*data)->data());
    std::ofstream out(file);
    out << "LUT_3D_SIZE " << n << "\n";
    for (size_t i = 0; i < size_t(n) * n * n; ++i) out << f[i * 4] << " " << f[i * 4 + 1] << " " << f[i * 4 + 2] << "\n";
    return bool(out);
}

double editExportOnce() {
    std::string output = path("edit-ours.mov");
    fs::remove(output);
    return timedExport(EditVideoViewController::exportSessionFor(Asset::assetWithURL(path("export480.mp4")),
                                                                 editLook()->copy(), std::nullopt, output));
}

double editFfmpegOnce() {
    return timedFfmpeg("fps=15,lut3d=file='" + path("edit.cube") + "':interp=trilinear",
                       "-c:v libx264 -preset veryfast -b:v 800k -pix_fmt yuv420p -c:a aac -b:a 320k",
                       path("edit-reference.mov"));
}

int runEdit(int rounds) {
    if (!writeEditCube(path("edit.cube"))) {
        std::fprintf(stderr, "the filter file filter-033 could not be read\n");
        return 1;
    }
    return runRounds(rounds, "edit export 15 s 640x480, look filter-033, cap 15, 800 kb/s", "edit screen",
                     editExportOnce, editFfmpegOnce);
}

class Counter : public KtRecorderDelegate {
public:
    std::atomic<long> appended{0}, skipped{0};
    void recorderDidAppendVideoSampleBufferInSession(KtRecorder&, KtRecordSession&) override { ++appended; }
    void recorderDidSkipVideoSampleBufferInSession(KtRecorder&, KtRecordSession&) override { ++skipped; }
};

int runRecord(double seconds) {
    auto camera = CaptureDevice::syntheticCamera(CaptureDevicePosition::Front);
    auto microphone = CaptureDevice::syntheticMicrophone(440, 0.25);
    CaptureDevice::setDevices({camera, microphone});
    auto recorder = KtRecorder::recorder();
    recorder->setCaptureSessionPreset(AVCaptureSessionPreset640x480);
    recorder->setDevice(2);
    recorder->videoConfiguration()->filter = KtFilter::filterWithLook(filters::beautyLook(), "beauty");
    auto counter = std::make_shared<Counter>();
    recorder->delegate = counter;
    auto session = KtRecordSession::recordSession();
    session->setFileType(FileType::QuickTimeMovie);
    recorder->setSession(session);
    recorder->startRunning();
    recorder->setFrameRate(30);
    recorder->record();
    double end = Clock::now() + seconds;
    RunLoop::main().runUntil([&] { return Clock::now() >= end; }, seconds + 5);
    std::atomic<bool> paused{false};
    recorder->pause([&] { paused = true; });
    RunLoop::main().runUntil([&] { return paused.load(); }, 60);
    recorder->stopRunning();
    long cameraDrops = camera->cameraSource()->droppedFrames();
    long outputDrops = recorder->videoOutput()->droppedFrames();
    long refused = counter->skipped.load();
    double recorded = session->segmentsDuration().seconds();
    double perMinute = double(cameraDrops + outputDrops + refused) * 60.0 / seconds;
    std::printf("recorded %.1f s at 640x480 with the beauty look: %ld frames written, dropped %ld by the camera, "
                "%ld by the output, %ld refused: %.1f dropped per minute\n",
                recorded, counter->appended.load(), cameraDrops, outputDrops, refused, perMinute);
    session->removeAllSegments(true);
    recorder->unprepare();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir = std::getenv("KIT_BENCH_DIR");
    g_folder = dir ? dir : "/tmp/kit-bench";
    std::string mode = argc > 1 ? argv[1] : "export";
    Clock::useReal();
    RunLoop::main().bindToCurrentThread();
    if (!makeInputs()) {
        std::fprintf(stderr, "could not make the inputs (is ffmpeg installed?)\n");
        return 1;
    }
    MediaAccess::allowFolder(g_folder);
    if (mode == "export") return runExport(argc > 2 ? std::atoi(argv[2]) : 5);
    if (mode == "edit") return runEdit(argc > 2 ? std::atoi(argv[2]) : 5);
    if (mode == "record") return runRecord(argc > 2 ? std::atof(argv[2]) : 60);
    std::fprintf(stderr, "usage: capture_bench export [rounds] | edit [rounds] | record [seconds]\n");
    return 2;
}
