// The camera screen's figures, each against a reference in the same run, in interleaved
// rounds with their medians:
//
//   look    the beauty look on 640x480 camera pictures as the camera chain runs it (BGRA
//           in, the look, BGRA out) on one core, against the filter engine's look alone
//           on the same picture already unpacked (LookGroup::apply); frames per second.
//   start   from the camera button (the screen made and shown in a window) to the first
//           picture through the beauty look in the preview, against a bare capture
//           session's first picture from the same camera; milliseconds. The preview
//           shows the camera as it is while a new look makes its working planes on a
//           worker (the first opening of a process); later openings reuse the look the
//           last camera screen left. The first picture through the look is given too.
//           The button's press comes first (touch-down to touch-up, 80 ms unless given):
//           its touch-down starts loading the camera's libraries on a worker, as the
//           home's camera button does, so that the first opening does not wait for them.
//
// Run pinned:  taskset -c 3 build/bench/bench/camera_bench look 9
//              taskset -c 2,3 build/bench/bench/camera_bench start 9 [press ms]
// Cameras: /dev/video* when there is one, else the stand-in camera (30 fps).

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/Timing.h"
#include "capture/screens/New_CameraViewController.h"
#include "capture/screens/PixvoBeautifyFilter.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/media/capture/CaptureSession.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

using namespace kit;
using namespace kit::media;

namespace {

// A 640x480 picture with a face-coloured middle, a darker ground and noise.
PixelBufferPtr noisyPicture() {
    auto p = PixelBuffer::create(PixelFormat::BGRA, 640, 480);
    uint32_t seed = 12345;
    for (int y = 0; y < 480; ++y) {
        uint8_t* row = p->data(0) + size_t(y) * size_t(p->bytesPerRow(0));
        for (int x = 0; x < 640; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 27) - 16;
            const bool face = (x - 320) * (x - 320) / 4 + (y - 240) * (y - 240) < 150 * 150;
            const int r = face ? 225 : 70, g = face ? 170 : 90, b = face ? 140 : 120;
            auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            row[x * 4 + 0] = clamp(b + noise);
            row[x * 4 + 1] = clamp(g + noise);
            row[x * 4 + 2] = clamp(r + noise);
            row[x * 4 + 3] = 255;
        }
    }
    return p;
}

double median(std::vector<double> v) { return bench::percentile(std::move(v), 0.5); }

int runLook(int rounds) {
    const int frames = 60;
    auto picture = noisyPicture();
    filters::Context one(1);
    auto beauty = PixvoBeautifyFilter::make();
    auto engine = filters::beautyLook();
    const auto unpacked = filters::RgbaImage::fromBGRA(picture->data(0), 640, 480, picture->bytesPerRow(0));
    const double cold = bench::wallSeconds();
    (void)beauty->processPicture(picture, one);  // planes made once, as for every later frame
    std::printf("first frame of a new look (working planes made): %.1f ms\n", (bench::wallSeconds() - cold) * 1e3);
    (void)engine.apply(unpacked, one);
    std::vector<double> chain, reference;
    for (int r = 0; r < rounds; ++r) {
        double t0 = bench::wallSeconds();
        for (int i = 0; i < frames; ++i) (void)beauty->processPicture(picture, one);
        chain.push_back(frames / (bench::wallSeconds() - t0));
        t0 = bench::wallSeconds();
        for (int i = 0; i < frames; ++i) (void)engine.apply(unpacked, one);
        reference.push_back(frames / (bench::wallSeconds() - t0));
    }
    const double a = median(chain), b = median(reference);
    std::printf("beauty look 640x480, one core, %d rounds of %d frames (medians)\n", rounds, frames);
    std::printf("  camera chain (BGRA in, look, BGRA out)  %7.1f fps  (goal >= 60)\n", a);
    std::printf("  filter engine's look alone (reference)  %7.1f fps\n", b);
    std::printf("  ratio chain / reference                 %7.2f\n", a / b);
    return 0;
}

int runStart(int rounds, double pressSeconds) {
    auto window = Window::make();
    window->makeKeyAndVisible();
    std::vector<double> screen, looked, bare;
    for (int r = 0; r < rounds; ++r) {
        // The camera button pressed, then on its release the screen made, shown, and its
        // first previewed picture.
        CaptureDevice::preloadDevices();
        if (pressSeconds > 0) RunLoop::main().runUntil([] { return false; }, pressSeconds);
        double t0 = bench::wallSeconds();
        auto camera = std::make_shared<New_CameraViewController>();
        camera->init();
        window->setRootViewController(NavigationController::make(camera));
        const bool shown = RunLoop::main().runUntil(
            [&] { return camera->previewView && camera->previewView->currentFrame() != nullptr; }, 10);
        const double t1 = bench::wallSeconds();
        if (!shown) {
            std::fprintf(stderr, "no picture reached the preview\n");
            return 1;
        }
        screen.push_back((t1 - t0) * 1e3);
        // The first picture that went through the look (a new look warms up on a worker).
        RunLoop::main().runUntil([&] { return camera->filter && camera->filter->isWarm(); }, 20);
        const uint64_t before = camera->previewView->framesShown();
        RunLoop::main().runUntil([&] { return camera->previewView->framesShown() > before; }, 10);
        looked.push_back((bench::wallSeconds() - t0) * 1e3);
        window->setRootViewController(nullptr);
        camera.reset();
        RunLoop::main().runUntilIdle();

        // The reference: a bare capture session's first picture from the same camera.
        t0 = bench::wallSeconds();
        auto session = CaptureSession::make();
        session->setSessionPreset(CaptureSessionPreset::k640x480);
        auto device = CaptureDevice::cameraWithPosition(CaptureDevicePosition::Front);
        if (!device) device = CaptureDevice::defaultDevice(MediaType::Video);
        session->addInput(CaptureDeviceInput::deviceInputWithDevice(device));
        auto output = CaptureVideoDataOutput::make();
        std::atomic<bool> got{false};
        output->setSampleBufferDelegate([&](const SampleBufferPtr&, const CaptureConnection&) {
            got = true;
            RunLoop::main().wakeUp();
        });
        session->addOutput(output);
        session->startRunning();
        RunLoop::main().runUntil([&] { return got.load(); }, 10);
        bare.push_back((bench::wallSeconds() - t0) * 1e3);
        session->stopRunning();
        RunLoop::main().runUntilIdle();
    }
    const double a = median(screen), b = median(bare);
    std::printf("camera button to the first previewed picture (beauty look), %d rounds (medians), press %.0f ms\n",
                rounds, pressSeconds * 1e3);
    std::printf("  camera screen                           %7.1f ms  (goal < 300)\n", a);
    std::printf("  the first opening in the process        %7.1f ms\n", screen[0]);
    std::printf("  first picture through the look          %7.1f ms  (first opening %.1f ms: the look's planes made)\n",
                median(looked), looked[0]);
    std::printf("  bare capture session (reference)        %7.1f ms\n", b);
    std::printf("  difference                              %7.1f ms\n", a - b);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Clock::useReal();
    RunLoop::main().bindToCurrentThread();
    const std::string mode = argc > 1 ? argv[1] : "look";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    if (mode == "look") return runLook(rounds);
    if (mode == "start") return runStart(rounds, argc > 3 ? std::max(0, std::atoi(argv[3])) / 1e3 : 0.08);
    std::fprintf(stderr, "usage: camera_bench look|start [rounds] [press ms]\n");
    return 2;
}
