// The filter engine's hot paths, on one thread (run under taskset on one CPU):
//
//   BM_BeautyLook            the beauty look on a noisy 640 x 480 portrait
//   BM_WhiteningLook         a smoothed look (bilateral 5, brightness) on the same
//   BM_ColourCube64          a 64^3 colour cube on the same frame (kernel with tables)
//   BM_ColourCubeScalar      reference: the same cube by a plain per-pixel loop
//   BM_CoverRender           a 480 x 640 cover-like view tree drawn by the renderer
//   BM_CoverRenderJpeg       the same drawn and encoded as JPEG at quality 1.0
//
// Built twice: filters_bench (kernels with the AVX2 clone, chosen at load time on this
// CPU) and filters_baseline_bench (the baseline kernels alone). Repetitions run
// interleaved; the summary gives medians. See bench/filters/run.sh.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "bench/common/RunReporter.h"
#include "platform/filters/ColorCube.h"
#include "platform/filters/LookGroup.h"
#include "platform/render/JpegEncoder.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "tests/platform/filters/Pictures.h"

namespace {

using namespace kit;
using namespace kit::filters;

const RgbaImage& frame() {
    static const RgbaImage* image = new RgbaImage(test::portrait(640, 480));
    return *image;
}

const ColorCube& cube() {
    static const ColorCube* c = new ColorCube(ColorCube::fromFunction(64, [](float r, float g, float b) {
        // A warm, slightly faded look.
        return std::array<float, 3>{0.05f + 0.95f * std::pow(r, 0.9f), 0.03f + 0.92f * g, 0.08f + 0.8f * b};
    }));
    return *c;
}

void fps(benchmark::State& state) {
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void runLook(benchmark::State& state, LookGroup look) {
    Context context(1);
    RgbaImage out = look.apply(frame(), context);  // planes allocated once, as per frame later
    for (auto _ : state) {
        out = look.apply(frame(), context);
        benchmark::DoNotOptimize(out.data());
    }
    fps(state);
}

void BM_BeautyLook(benchmark::State& state) { runLook(state, beautyLook()); }
BENCHMARK(BM_BeautyLook)->Unit(benchmark::kMillisecond);

void BM_WhiteningLook(benchmark::State& state) { runLook(state, whiteningLook()); }
BENCHMARK(BM_WhiteningLook)->Unit(benchmark::kMillisecond);

void BM_ColourCube64(benchmark::State& state) {
    Context context(1);
    for (auto _ : state) {
        RgbaImage out = cube().apply(frame(), frame().extent(), context);
        benchmark::DoNotOptimize(out.data());
    }
    fps(state);
}
BENCHMARK(BM_ColourCube64)->Unit(benchmark::kMillisecond);

// The reference: trilinear interpolation written plainly, one channel at a time.
void BM_ColourCubeScalar(benchmark::State& state) {
    const ColorCube& c = cube();
    const int n = c.dimension;
    const RgbaImage& in = frame();
    for (auto _ : state) {
        RgbaImage out(in.extent());
        for (int y = 0; y < in.height(); ++y)
            for (int x = 0; x < in.width(); ++x) {
                const uint8_t* p = in.pixel(x, y);
                float pos[3], f[3];
                int i0[3], i1[3];
                for (int k = 0; k < 3; ++k) {
                    pos[k] = p[k] / 255.f * float(n - 1);
                    i0[k] = std::min(int(pos[k]), n - 1);
                    i1[k] = std::min(i0[k] + 1, n - 1);
                    f[k] = pos[k] - float(i0[k]);
                }
                uint8_t* o = out.row(y) + size_t(x) * 4;
                for (int ch = 0; ch < 4; ++ch) {
                    float v = 0;
                    for (int corner = 0; corner < 8; ++corner) {
                        int r = (corner & 1) ? i1[0] : i0[0], g = (corner & 2) ? i1[1] : i0[1],
                            b = (corner & 4) ? i1[2] : i0[2];
                        float w = ((corner & 1) ? f[0] : 1 - f[0]) * ((corner & 2) ? f[1] : 1 - f[1]) *
                                  ((corner & 4) ? f[2] : 1 - f[2]);
                        v += w * c.entry(r, g, b)[ch];
                    }
                    if (ch == 3) v *= p[3] / 255.f;
                    o[ch] = uint8_t(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f);
                }
            }
        benchmark::DoNotOptimize(out.data());
    }
    fps(state);
}
BENCHMARK(BM_ColourCubeScalar)->Unit(benchmark::kMillisecond);

// A cover: the chosen frame filling 480 x 640, a caption bar and two labels.
struct Cover {
    ViewPtr root;
    Cover() {
        render::install();
        root = View::create({0, 0, 480, 640});
        root->setBackgroundColor(Color::hex("3a5f8a"));
        auto band = View::create({0, 520, 480, 120});
        band->setBackgroundColor(Color{0, 0, 0, 0.4});
        root->addSubview(band);
        auto time = Label::make("20:15", Font::system(28));
        time->setTextColor(Color::white());
        time->setFrame({20, 530, 200, 40});
        root->addSubview(time);
        auto city = Label::make("杭州市 · 西湖边的傍晚", Font::system(24));
        city->setTextColor(Color::white());
        city->setFrame({20, 580, 440, 40});
        root->addSubview(city);
        root->layoutIfNeeded();
    }
};

Cover& cover() {
    static Cover* c = new Cover;
    return *c;
}

void BM_CoverRender(benchmark::State& state) {
    render::Renderer renderer({480, 640}, 1);
    render::Frame out;
    for (auto _ : state) {
        renderer.renderView(*cover().root, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CoverRender)->Unit(benchmark::kMillisecond);

void BM_CoverRenderJpeg(benchmark::State& state) {
    render::Renderer renderer({480, 640}, 1);
    render::Frame out;
    size_t bytes = 0;
    for (auto _ : state) {
        renderer.renderView(*cover().root, out);
        auto jpeg = render::encodeJpeg(out, 1.0);
        bytes = jpeg ? jpeg->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_CoverRenderJpeg)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::RunReporter reporter;
    bench::runInterleaved(argc, argv, reporter);
    auto ms = [&](const char* name) { return reporter.seconds(name) * 1e3; };
    std::printf("\nMedians (%s kernels):\n", KIT_FILTERS_BENCH_KERNELS);
    std::printf("  beauty look 640x480        %7.2f ms  %6.0f fps   (goal >= 60 baseline, >= 120 AVX2)\n",
                ms("BM_BeautyLook"), 1e3 / ms("BM_BeautyLook"));
    std::printf("  whitening look 640x480     %7.2f ms  %6.0f fps\n", ms("BM_WhiteningLook"),
                1e3 / ms("BM_WhiteningLook"));
    std::printf("  colour cube 64^3 640x480   %7.2f ms  %6.0f fps   (goal >= 200)\n", ms("BM_ColourCube64"),
                1e3 / ms("BM_ColourCube64"));
    std::printf("  cube, plain scalar loop    %7.2f ms  %6.0f fps   ratio kernel/reference %.2f\n",
                ms("BM_ColourCubeScalar"), 1e3 / ms("BM_ColourCubeScalar"),
                ms("BM_ColourCube64") / ms("BM_ColourCubeScalar"));
    std::printf("  cover 480x640 render       %7.2f ms\n", ms("BM_CoverRender"));
    std::printf("  cover render + JPEG q1.0   %7.2f ms            (goal < 20)\n", ms("BM_CoverRenderJpeg"));
    return 0;
}
