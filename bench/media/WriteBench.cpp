// The writing half against the ffmpeg command doing the same, in the same run:
//
//   BM_ExportCubeCap15        a 15-s 640x480 clip (30 fps, 2 Mbps, AAC) exported through
//                             ExportSession with a 64^3 colour cube and a cap of 15 fps
//                             (x264 veryfast at 2 Mbps, AAC 128 kb/s)
//   BM_FfmpegCubeCap15        reference: ffmpeg -vf fps=15,lut3d (trilinear) with the
//                             same cube as a .cube file, the same encoders and settings
//   BM_ExportCap15            the same without a filter (the pass-through path)
//   BM_FfmpegCap15            reference: ffmpeg -vf fps=15
//   BM_LiveRecordingFrame     one frame of live recording: a 640x480 camera picture
//                             through the beauty look, then scaled into 480x640 and
//                             encoded (x264 veryfast, one thread)
//   BM_LiveLookOnly, BM_LiveEncodeOnly   its two halves
//
// Run on one core, e.g.
//   taskset -c 3 build/bench/bench/media_bench --benchmark_repetitions=5
//     --benchmark_filter='Export|Ffmpeg|Live'   (one line)
// The references run as child processes and inherit the affinity.
//
// media_bench --record-demo <file.mov> [seconds] records from the synthetic camera and
// microphone through the beauty look into a 480x640 movie on the real clock and exits.

#include "bench/media/WriteBench.h"
#include "bench/common/BenchCube.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/filters/ColorCube.h"
#include "platform/filters/Filter.h"
#include "platform/filters/LookGroup.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/ExportSession.h"
#include "platform/media/MediaAccess.h"
#include "platform/media/capture/CameraSource.h"
#include "platform/media/capture/CaptureSession.h"
#include "tests/platform/filters/Pictures.h"

namespace {

using namespace kit;
using namespace kit::media;
namespace fs = std::filesystem;

// Set by makeWriteInputs, which has to run before the benchmarks: path() puts this folder in front
// of each file they read or write. recordDemo takes its own file name and does without it.
std::string g_folder;

std::string path(const char* name) { return g_folder + "/" + name; }

// The filter in runExport reads this cube, and writeCubeFile below writes the bench cube out for
// ffmpeg's lut3d. Both sides must keep using the same table, or the ratio compares different work.
const filters::ColorCube& cube() { return bench::benchCube(); }

bool writeCubeFile(const std::string& file) { return bench::writeBenchCubeFile(file); }

// Times one whole export per iteration: opening the asset, setting up the session and the filter,
// and running until the completion callback. The bit rates, encoder speed and frame cap repeat
// what runFfmpeg puts on its command line, so a change to one needs the same change in the other.
void runExport(benchmark::State& state, bool withCube) {
    for (auto _ : state) {
        std::string output = path("ours.mov");
        fs::remove(output);
        auto session = ExportSession::exportWithAsset(Asset::assetWithURL(path("export480.mp4")));
        session->outputURL = output;
        // The clip has 15 s at 30 fps, 450 pictures; a cap of 15 leaves about 225 to encode, as
        // fps=15 does in the reference.
        session->maxFrameRate = 15;
        session->videoSettings.averageBitRate = 2'000'000;
        session->videoSettings.encoderSpeed = "veryfast";
        session->audioSettings.bitRate = 128'000;
        if (withCube) {
            auto filter = filters::Filter::named("CIColorCube");
            filter->setValue("inputCubeDimension", double(cube().dimension));
            filter->setValue("inputCubeData", std::make_shared<const std::string>(cube().data()));
            session->setFilter(filter, 0);
        }
        // The export reports back through a callback while this thread drives the main run loop.
        // The flag is atomic so that it may be set from another thread.
        std::atomic<bool> done{false};
        session->exportAsynchronously([&] { done = true; });
        RunLoop::main().runUntil([&] { return done.load(); }, 600);
        if (session->status() != ExportSession::Status::Completed) {
            state.SkipWithError(session->error().description.c_str());
            // SkipWithError does not leave the loop by itself, so the return is needed to stop
            // iterating.
            return;
        }
    }
}

// The command is put together once, outside the timed loop. std::system waits for the child to
// end, so each iteration covers process start, decoding, filtering and encoding; -y lets every
// repetition overwrite the last reference.mov.
void runFfmpeg(benchmark::State& state, bool withCube) {
    // These single quotes sit inside the shell's double quotes, so they reach ffmpeg, whose filter
    // parser then reads the path as one value.
    std::string filter = withCube ? "fps=15,lut3d=file='" + path("cube.cube") + "':interp=trilinear" : "fps=15";
    std::string cmd = "ffmpeg -hide_banner -nostdin -loglevel error -y -i '" + path("export480.mp4") + "' -vf \"" +
                      filter + "\" -c:v libx264 -preset veryfast -b:v 2M -pix_fmt yuv420p -c:a aac -b:a 128k " +
                      "-movflags +faststart '" + path("reference.mov") + "'";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("the ffmpeg command failed");
            return;
        }
    }
}

void BM_ExportCubeCap15(benchmark::State& state) { runExport(state, true); }
void BM_FfmpegCubeCap15(benchmark::State& state) { runFfmpeg(state, true); }
void BM_ExportCap15(benchmark::State& state) { runExport(state, false); }
void BM_FfmpegCap15(benchmark::State& state) { runFfmpeg(state, false); }
// Real time is needed here: the CPU time the library measures by default is that of the
// benchmark's own thread, which leaves out an ffmpeg child process and work done on other threads.
BENCHMARK(BM_ExportCubeCap15)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegCubeCap15)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExportCap15)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegCap15)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- live recording ----------------------------------------------------------------------

// Camera pictures: the noisy portrait with fresh sensor noise in each of 15 frames (so
// that the encoder sees a picture that changes, as a camera's does).
PixelBufferPtr cameraPicture() {
    // Built on the first call and kept for the whole process. Callers share these buffers, so they
    // must treat them as read-only.
    static const std::vector<PixelBufferPtr> pictures = [] {
        filters::RgbaImage portrait = filters::test::portrait(640, 480);
        std::vector<PixelBufferPtr> out;
        // The seed is fixed, so every run gets the same pictures, and it carries on from one
        // picture to the next, so each gets different noise.
        uint32_t seed = 12345;
        for (int k = 0; k < 15; ++k) {
            auto pb = PixelBuffer::create(PixelFormat::BGRA, 640, 480);
            portrait.toBGRA(pb->data(0), pb->bytesPerRow(0));
            for (int i = 0; i < 640 * 480 * 4; ++i) {
                // Byte 3 of each BGRA pixel is alpha, which stays as it was; only the colours get
                // noise.
                if (i % 4 == 3) continue;
                seed = seed * 1664525u + 1013904223u;
                // The top four bits of the generator give 0 to 15, so the noise runs from -8 to
                // +7. The sum is kept in an int and clamped because it can leave the byte's range:
                // 250 + 15 - 8 = 257 becomes 255, and 3 + 0 - 8 = -5 becomes 0.
                int v = pb->data(0)[i] + int(seed >> 28) - 8;
                pb->data(0)[i] = uint8_t(std::clamp(v, 0, 255));
            }
            out.push_back(pb);
        }
        return out;
    }();
    // The position is shared by all callers. The live benchmarks take 150 pictures, or 15 in the
    // preparation of BM_LiveEncodeOnly, both whole rounds of the 15, so each of them starts at the
    // first picture again.
    static size_t next = 0;
    return pictures[next++ % pictures.size()];
}

// The beauty look on a camera picture, into a BGRA buffer.
struct LiveLook {
    filters::Context context{1};
    filters::LookGroup look = filters::beautyLook();
    PixelBufferPool pool{640, 480, 20};
    // Converts BGRA to the filters' own image type, applies the look and renders the result into a
    // buffer from the pool; the input is not changed. The pool's buffers are 640x480, so the input
    // has to be that size too.
    PixelBufferPtr apply(const PixelBuffer& in) {
        auto rgba = filters::RgbaImage::fromBGRA(in.data(0), in.width(), in.height(), in.bytesPerRow(0));
        filters::RgbaImage out = look.apply(rgba, context);
        auto pb = pool.makeBuffer();
        context.renderBGRA(out, out.extent(), pb->data(0), pb->bytesPerRow(0));
        return pb;
    }
};

// A movie file open for writing, fed one picture at a time. The constructor goes through the
// writer's required order: input added, writing started, session started at zero, and only then
// pictures. Nothing here finishes the file; the owner calls finishWriting on the writer.
struct LiveWriter {
    AssetWriterPtr writer;
    WriterInputPtr input;
    std::shared_ptr<PixelBufferAdaptor> adaptor;
    int frame = 0;
    explicit LiveWriter(const std::string& file) {
        fs::remove(file);
        writer = AssetWriter::assetWriterWithURL(file, FileType::QuickTimeMovie);
        VideoSettings vs;
        // The pictures appended are 640x480, so the writing side also has to scale each one into
        // this portrait size; that work belongs to the measured time.
        vs.width = 480;
        vs.height = 640;
        vs.encoderThreads = 1;
        vs.averageBitRate = 2'000'000;
        input = WriterInput::videoInput(vs);
        input->expectsMediaDataInRealTime = true;
        writer->addInput(input);
        writer->startWriting();
        writer->startSessionAtSourceTime(MediaTime::zero());
        adaptor = PixelBufferAdaptor::make(input);
    }
    // Stamps come from the count of pictures, not from a clock: picture 45 lies at 45/30 = 1.5 s
    // however long the encoding took.
    void append(const PixelBufferPtr& pb) { adaptor->appendPixelBuffer(pb, MediaTime::make(frame++, 30)); }
};

void BM_LiveRecordingFrame(benchmark::State& state) {
    LiveLook look;
    LiveWriter writer(path("live.mov"));
    for (auto _ : state) writer.append(look.apply(*cameraPicture()));
    writer.writer->finishWriting();  // after the timed loop
}
void BM_LiveLookOnly(benchmark::State& state) {
    LiveLook look;
    for (auto _ : state) benchmark::DoNotOptimize(look.apply(*cameraPicture()));
}
// The look is applied to all 15 pictures before the loop, so only scaling and encoding are timed.
// The vector holds all 15 results at once, so the pool has to give out that many separate buffers.
void BM_LiveEncodeOnly(benchmark::State& state) {
    LiveWriter writer(path("encode.mov"));
    LiveLook look;
    std::vector<PixelBufferPtr> looked;
    for (int k = 0; k < 15; ++k) looked.push_back(look.apply(*cameraPicture()));
    size_t k = 0;
    for (auto _ : state) writer.append(looked[k++ % looked.size()]);
    writer.writer->finishWriting();  // after the timed loop
}
// 150 iterations make ten rounds of the 15 pictures, or 5 s of movie at 30 fps. The three counts
// are equal so that the halves can be set against the whole.
BENCHMARK(BM_LiveRecordingFrame)->Unit(benchmark::kMillisecond)->Iterations(150);
BENCHMARK(BM_LiveLookOnly)->Unit(benchmark::kMillisecond)->Iterations(150);
BENCHMARK(BM_LiveEncodeOnly)->Unit(benchmark::kMillisecond)->Iterations(150);

}  // namespace

namespace bench_media {

// The folder must already exist. False means that ffmpeg failed or that the cube file could not be
// written.
bool makeWriteInputs(const std::string& folder) {
    g_folder = folder;
    std::string input = path("export480.mp4");
    // Only the file's presence is checked, so after a change to the command below the old clip has
    // to be deleted by hand. The cube file, in contrast, is written on every run.
    if (!fs::exists(input)) {
        std::string cmd =
            "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=30:duration=15 "
            "-f lavfi -i sine=frequency=440:duration=15 -vf noise=alls=20:allf=t -c:v libx264 -preset veryfast "
            "-b:v 2M -maxrate 2M -bufsize 4M -g 30 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "
            "-movflags +faststart '" + input + "'";
        std::fprintf(stderr, "making export480.mp4\n");
        if (std::system(cmd.c_str()) != 0) return false;
    }
    return writeCubeFile(path("cube.cube"));
}

void printWriteSummary(bench::RunReporter& reporter) {
    auto ratio = [&](const char* ours, const char* plain, const char* what) {
        double a = reporter.seconds(ours), b = reporter.seconds(plain);
        // A pair is printed only when both sides have a time, so a run filtered to some benchmarks
        // leaves out the other lines, and the division never meets a zero.
        if (a > 0 && b > 0)
            std::printf("%-44s %8.0f ms   reference %8.0f ms   ratio %.2f\n", what, a * 1e3, b * 1e3, a / b);
    };
    ratio("BM_ExportCubeCap15", "BM_FfmpegCubeCap15", "export 15 s 640x480, cube, cap 15");
    ratio("BM_ExportCap15", "BM_FfmpegCap15", "export 15 s 640x480, no filter, cap 15");
    double live = reporter.seconds("BM_LiveRecordingFrame");
    if (live > 0)
        std::printf("%-44s %8.2f ms   (look %.2f ms, scale + encode %.2f ms)\n", "live recording frame, 480x640",
                    live * 1e3, reporter.seconds("BM_LiveLookOnly") * 1e3,
                    reporter.seconds("BM_LiveEncodeOnly") * 1e3);
}

// Runs instead of the benchmarks, before main has set anything up, so it chooses the clock and
// binds the run loop itself. The result is the process's exit code: 0 when the movie was finished,
// 1 otherwise.
int recordDemo(const std::string& file, double seconds) {
    Clock::useReal();
    RunLoop::main().bindToCurrentThread();
    auto camera = CaptureDevice::syntheticCamera(CaptureDevicePosition::Front);
    auto microphone = CaptureDevice::syntheticMicrophone(440, 0.25);
    auto session = CaptureSession::make();
    session->setSessionPreset(CaptureSessionPreset::k640x480);
    session->addInput(CaptureDeviceInput::deviceInputWithDevice(camera));
    session->addInput(CaptureDeviceInput::deviceInputWithDevice(microphone));
    fs::remove(file);
    MediaError error;
    auto writer = AssetWriter::assetWriterWithURL(fs::absolute(file).string(), FileType::QuickTimeMovie, &error);
    if (!writer) {
        std::fprintf(stderr, "%s\n", error.description.c_str());
        return 1;
    }
    writer->metadata = {{MetadataKey::kCreationDate, "2024-05-01T10:00:00+08:00"}, {MetadataKey::kMake, "Quvela demo"}};
    writer->shouldOptimizeForNetworkUse = true;
    VideoSettings vs;
    vs.width = 480;
    vs.height = 640;
    auto video = WriterInput::videoInput(vs);
    auto audio = WriterInput::audioInput({});
    video->expectsMediaDataInRealTime = audio->expectsMediaDataInRealTime = true;
    writer->addInput(video);
    writer->addInput(audio);
    writer->startWriting();
    auto look = std::make_shared<LiveLook>();
    std::atomic<int> frames{0};
    bool started = false;  // on the session queue
    // End of the newest picture. Like the flag above it has no lock, so it may be touched only on
    // the session queue while capture runs.
    MediaTime last;
    auto videoOut = CaptureVideoDataOutput::make();
    videoOut->connectionWithMediaType(MediaType::Video)->videoMirrored = true;
    videoOut->setSampleBufferDelegate([&](const SampleBufferPtr& s, const CaptureConnection&) {
        // The first picture's stamp becomes the movie's start, because the camera's stamps need
        // not begin at zero. This must come before the first append.
        if (!started) {
            writer->startSessionAtSourceTime(s->presentationTimeStamp());
            started = true;
        }
        if (video->appendSampleBuffer(SampleBuffer::makeVideo(look->apply(*s->imageBuffer()), s->presentationTimeStamp(),
                                                              s->duration())))
            ++frames;
        // Stamp plus duration, so that the last picture keeps its full time on screen: one at 3.9
        // s lasting 0.1 s ends the movie at 4.0 s.
        last = s->presentationTimeStamp() + s->duration();
    });
    auto audioOut = CaptureAudioDataOutput::make();
    audioOut->setSampleBufferDelegate([&](const SampleBufferPtr& s, const CaptureConnection&) {
        // Sound that arrives before the first picture is dropped, since the writer has no start
        // time until then.
        if (started) audio->appendSampleBuffer(s);
    });
    session->addOutput(videoOut);
    session->addOutput(audioOut);
    session->startRunning();
    double end = Clock::now() + seconds;
    // The condition ends the recording on time; the extra 5 s are only an upper limit on the wait.
    RunLoop::main().runUntil([&] { return Clock::now() >= end; }, seconds + 5);
    session->stopRunning();
    // Going through the session queue lets callbacks already waiting there run first, so the end
    // time is that of the last picture delivered. The file can be finished only after this.
    session->queue()->sync([&] { writer->endSessionAtSourceTime(last); });
    bool ok = writer->finishWriting();
    std::printf("recorded %d frames (%ld dropped by the camera, %ld by the output) into %s: %s\n", frames.load(),
                camera->cameraSource()->droppedFrames(), videoOut->droppedFrames(), file.c_str(),
                ok ? "ok" : writer->error().description.c_str());
    return ok ? 0 : 1;
}

}  // namespace bench_media
