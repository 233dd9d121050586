// Rendering one full frame (750 x 1334 pixels: 375 x 667 points at scale 2) of a
// two-column grid of 12 cells, each with a rounded picture and two Chinese labels.
//
//   BM_GridFrame            the view tree through kit::render (text layouts cached, as
//                           when a screen redraws)
//   BM_GridFrameNewText     the same with every text laid out afresh (each label new)
//   BM_RawCairoGrid         reference: the same picture with direct Cairo and Pango calls
//                           and layouts made once, so that results read as ratios
//
// RENDER_BENCH_PNG=FILE.png writes the frame BM_GridFrame draws.
// Run on one core: taskset -c 0 build/<dir>/bench/render_bench --benchmark_repetitions=15
//                  --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/render/Renderer.h"
#include "platform/render/TextEngine.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace {

using namespace kit;

// Three benchmarks draw one scene, which grid() builds on first use and keeps for the rest of the
// run. Two of them pass its view tree to the kit renderer, one with the text engine's stored work
// kept between frames and one with it cleared before each frame. The third takes only the cell
// rectangles and decoded pictures from it and repeats the drawing by hand, so sizes, colours and
// offsets there have to change together with those in grid().
constexpr int kCells = 12;
// One entry per cell, here and in kNames. With fewer, the array's tail would be null pointers,
// which both the labels and the Pango layouts would be given as text.
const char* kTitles[kCells] = {"夕阳下的海边漫步", "城市夜景延时摄影", "周末去爬山吧",   "猫咪的一天",
                               "今天做了红烧肉",   "街头舞蹈挑战",     "雨后的小巷",     "第一次学滑板",
                               "深夜食堂",         "海底世界探险",     "我家的小狗会握手", "春天的樱花开了"};
const char* kNames[kCells] = {"小鹿", "阿杰", "晴天", "糖糖", "老王", "米粒", "阿花", "大熊", "小七", "木木", "豆豆", "柚子"};

// The frame is in the root view's coordinates, the picture in the cell's own, which is why the raw
// drawing moves its origin to the cell first.
struct Cell {
    Rect frame;
    Rect picture;
};

struct Grid {
    std::vector<Cell> cells;
    std::vector<Image> images;
    ViewPtr root;
};

// The object is never deleted, so references into it and its pixels stay valid until the process
// ends. Its cost falls on the first caller, before that benchmark's timed loop.
Grid& grid() {
    static Grid* g = [] {
        auto* g = new Grid;
        render::install();
        std::string folder = Bundle::main().resourcePath() + "/images/";
        for (int i = 0; i < 6; ++i) {
            Image img = Image::fromFile(folder + "demo_cover_" + std::to_string(i + 1) + "@2x.png");
            img.bitmap();  // decoded once, as the image cache keeps pictures
            g->images.push_back(img);
        }
        // Three gaps across and seven down, with 20 points left free at the top. On a 375 x 667
        // screen a cell is (375 - 24) / 2 = 175.5 wide and (667 - 20 - 56) / 6 = 98.5 high. The 6
        // is the row count, so it depends on kCells.
        double w = Screen::width(), gap = 8, cellW = (w - 3 * gap) / 2, cellH = (Screen::height() - 20 - 7 * gap) / 6;
        g->root = View::create(Screen::bounds());
        g->root->setBackgroundColor(Color::hex("f4f2f7"));
        for (int i = 0; i < kCells; ++i) {
            Cell c;
            // Remainder gives the column and integer division the row: cell 3 is column 1, row 1,
            // at x = 8 + 183.5 = 191.5 and y = 28 + 106.5 = 134.5.
            c.frame = {gap + (i % 2) * (cellW + gap), 20 + gap + (i / 2) * (cellH + gap), cellW, cellH};
            c.picture = {0, 0, cellW, cellH - 44};
            g->cells.push_back(c);
            auto cell = View::create(c.frame);
            cell->setBackgroundColor(Color::white());
            cell->layer().cornerRadius = 6;
            // Six pictures serve twelve cells, so cells 0 and 6 share one.
            auto picture = ImageView::make(g->images[i % 6]);
            picture->setFrame(c.picture);
            picture->setContentMode(ContentMode::ScaleAspectFill);
            picture->setClipsToBounds(true);
            picture->layer().cornerRadius = 6;
            picture->layer().maskedCorners = Corner::TopLeft | Corner::TopRight;
            cell->addSubview(picture);
            auto title = Label::make(kTitles[i], Font::named("FZLTHJW--GB1-0", 13));
            title->setTextColor(Color::hex("333333"));
            title->setFrame({6, cellH - 42, cellW - 12, 20});
            cell->addSubview(title);
            auto name = Label::make(kNames[i], Font::named("FZLTHJW--GB1-0", 11));
            name->setTextColor(Color::hex("888888"));
            name->setFrame({6, cellH - 20, cellW - 12, 16});
            cell->addSubview(name);
            g->root->addSubview(cell);
        }
        g->root->layoutIfNeeded();
        return g;
    }();
    return *g;
}

void BM_GridFrame(benchmark::State& state) {
    Grid& g = grid();
    render::Renderer renderer(Screen::size(), 2);
    render::Frame frame;
    // Keeps first-time text layout out of the measured turns.
    renderer.renderView(*g.root, frame);  // layouts made once
    for (auto _ : state) {
        renderer.renderView(*g.root, frame);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["pixels"] = frame.width() * frame.height();
    // After the loop, so writing the file is not timed.
    if (const char* png = std::getenv("RENDER_BENCH_PNG")) frame.writePNG(png);  // to look at
}
BENCHMARK(BM_GridFrame)->Unit(benchmark::kMillisecond);

void BM_GridFrameNewText(benchmark::State& state) {
    Grid& g = grid();
    render::Renderer renderer(Screen::size(), 2);
    render::Frame frame;
    for (auto _ : state) {
        // The labels stay the same objects; the text engine's stored work is dropped. The clearing
        // itself counts in the measured time.
        render::TextEngine::shared().clear();
        renderer.renderView(*g.root, frame);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_GridFrameNewText)->Unit(benchmark::kMillisecond);

// The reference: what the tree above draws, with the calls written out by hand.
void roundedTop(cairo_t* cr, const Rect& r, double radius) {
    // Runs from the bottom left up and around. Cairo's y axis points down, so pi to 1.5 pi is the
    // top left corner, and each arc is joined to the point before it by a straight line.
    cairo_new_path(cr);
    cairo_move_to(cr, r.x(), r.maxY());
    cairo_line_to(cr, r.x(), r.y() + radius);
    cairo_arc(cr, r.x() + radius, r.y() + radius, radius, M_PI, 1.5 * M_PI);
    cairo_arc(cr, r.maxX() - radius, r.y() + radius, radius, 1.5 * M_PI, 2 * M_PI);
    cairo_line_to(cr, r.maxX(), r.maxY());
    cairo_close_path(cr);
}

void roundedRect(cairo_t* cr, const Rect& r, double radius) {
    cairo_new_path(cr);
    cairo_arc(cr, r.x() + radius, r.y() + radius, radius, M_PI, 1.5 * M_PI);
    cairo_arc(cr, r.maxX() - radius, r.y() + radius, radius, 1.5 * M_PI, 2 * M_PI);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, 0.5 * M_PI);
    cairo_arc(cr, r.x() + radius, r.maxY() - radius, radius, 0.5 * M_PI, M_PI);
    cairo_close_path(cr);
}

void BM_RawCairoGrid(benchmark::State& state) {
    Grid& g = grid();
    int W = 750, H = 1334;
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* measure = cairo_create(target);
    std::vector<PangoLayout*> titles, names;
    auto layout = [&](const char* text, double size) {
        PangoLayout* l = pango_cairo_create_layout(measure);
        PangoFontDescription* d = pango_font_description_from_string("Noto Sans CJK SC");
        // An absolute size is in device units times PANGO_SCALE, so the font resolution does not
        // enlarge it as it would a point size.
        pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
        pango_layout_set_font_description(l, d);
        pango_font_description_free(d);
        pango_layout_set_text(l, text, -1);
        return l;
    };
    for (int i = 0; i < kCells; ++i) {
        titles.push_back(layout(kTitles[i], 13));
        names.push_back(layout(kNames[i], 11));
    }
    std::vector<cairo_surface_t*> pictures;
    for (auto& img : g.images) {
        auto bm = img.bitmap();
        // Cairo borrows these pixels without copying. The local bm goes at the end of each turn,
        // so the images in the grid must keep the pixels alive until the surfaces are destroyed.
        pictures.push_back(cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bm->pixels.data())), CAIRO_FORMAT_ARGB32,
            bm->width, bm->height, bm->width * 4));
    }
    for (auto _ : state) {
        // A fresh context starts with no scaling, so the factor of 2 does not build up from frame
        // to frame.
        cairo_t* cr = cairo_create(target);
        cairo_scale(cr, 2, 2);
        cairo_set_source_rgb(cr, 0xf4 / 255.0, 0xf2 / 255.0, 0xf7 / 255.0);
        cairo_paint(cr);
        for (int i = 0; i < kCells; ++i) {
            const Cell& c = g.cells[static_cast<size_t>(i)];
            cairo_save(cr);
            cairo_translate(cr, c.frame.x(), c.frame.y());
            roundedRect(cr, {0, 0, c.frame.width(), c.frame.height()}, 6);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill(cr);
            // The picture, filling its box and clipped to the rounded top.
            cairo_save(cr);
            roundedTop(cr, c.picture, 6);
            cairo_clip(cr);
            cairo_surface_t* pic = pictures[static_cast<size_t>(i % 6)];
            double pw = cairo_image_surface_get_width(pic), ph = cairo_image_surface_get_height(pic);
            // The larger ratio fills the box and lets the rest overflow. A 300 x 400 picture in a
            // 175.5 x 54.5 box gets s = 0.585, is drawn 175.5 x 234, and starts at y = 27.25 - 117
            // = -89.75; the clip cuts off the excess.
            double s = std::max(c.picture.width() / pw, c.picture.height() / ph);
            cairo_translate(cr, c.picture.midX() - pw * s / 2, c.picture.midY() - ph * s / 2);
            cairo_scale(cr, s, s);
            // Cairo fixes a source to the transformation in force when it is set, so this follows
            // the translate and scale. The filter belongs to that source and has to be set after
            // it.
            cairo_set_source_surface(cr, pic, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
            cairo_paint(cr);
            // Drops the clip and picture scale, which would otherwise hide and resize the labels
            // below.
            cairo_restore(cr);
            cairo_set_source_rgb(cr, 0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0);
            cairo_move_to(cr, 6, c.frame.height() - 42);
            pango_cairo_show_layout(cr, titles[static_cast<size_t>(i)]);
            cairo_set_source_rgb(cr, 0x88 / 255.0, 0x88 / 255.0, 0x88 / 255.0);
            cairo_move_to(cr, 6, c.frame.height() - 20);
            pango_cairo_show_layout(cr, names[static_cast<size_t>(i)]);
            cairo_restore(cr);
        }
        cairo_destroy(cr);
        // Cairo asks for a flush before a surface's pixels are read directly; it also completes
        // pending drawing within the timed turn.
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    for (auto* l : titles) g_object_unref(l);
    for (auto* l : names) g_object_unref(l);
    // Frees the surfaces only; the pixels still belong to the grid's images.
    for (auto* p : pictures) cairo_surface_destroy(p);
    cairo_destroy(measure);
    cairo_surface_destroy(target);
}
BENCHMARK(BM_RawCairoGrid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
