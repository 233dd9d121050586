// The Cairo/Pango renderer: pixels of the right colours at the right places.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/render/CairoCanvas.h"
#include "platform/render/Renderer.h"
#include "platform/render/TextEngine.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnv.h"

namespace kit {
namespace {

using render::Frame;
using render::Renderer;
using render::TextEngine;

const Color kRed{1, 0, 0, 1};
const Color kBlue{0, 0, 1, 1};
const Color kGreen{0, 0.6, 0, 1};
const Color kWhite = Color::white();

bool near(const Color& a, const Color& b, double tol = 0.05) {
    return std::fabs(a.r - b.r) <= tol && std::fabs(a.g - b.g) <= tol && std::fabs(a.b - b.b) <= tol &&
           std::fabs(a.a - b.a) <= tol;
}

std::string describe(const Color& c) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a);
    return buf;
}

// A picture `w` x `h` pixels: the left half red, the right half blue.
Image halves(int w, int h) {
    Bitmap bm;
    bm.width = w;
    bm.height = h;
    bm.pixels.resize(static_cast<size_t>(w) * h);
    // The split is at w / 2 in whole pixels, so an odd width gives blue the extra column. Pixels
    // are ARGB words, and the image scale of 1 makes a 40 x 20 picture 40 x 20 points.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bm.pixels[static_cast<size_t>(y) * w + x] = x < w / 2 ? 0xffff0000u : 0xff0000ffu;
    return Image::fromBitmap(std::move(bm), 1.0);
}

ViewPtr box(const Rect& frame, const Color& color) {
    auto v = View::create(frame);
    v->setBackgroundColor(color);
    return v;
}

// Pixels in a rect of points whose colour is far from `background`.
int inkIn(const Frame& f, const Rect& r, const Color& background = kWhite, double scale = 2) {
    // The rect is turned into pixels and its far edges are left out: {10, 60, 80, 40} at scale 2
    // covers x 20 to 179 and y 120 to 199. A rect with no width or height counts 0. Faint edge
    // pixels within 0.25 of the background are not ink. The loops do not clamp, so callers keep
    // the rect inside the frame.
    int n = 0;
    for (int y = int(r.minY() * scale); y < int(r.maxY() * scale); ++y)
        for (int x = int(r.minX() * scale); x < int(r.maxX() * scale); ++x)
            if (!near(f.colorAt(x, y), background, 0.25)) ++n;
    return n;
}

class RenderTest : public test::TestEnv {
protected:
    // The renderer is installed for each test once the base fixture is ready; RenderFeatureTest
    // inherits this together with draw().
    void SetUp() override {
        TestEnv::SetUp();
        render::install();
    }
    void TearDown() override {
        TestEnv::TearDown();
    }

    // Draws at two pixels per point, so a root of 200 x 200 points gives a 400 x 400 frame. Probes
    // are given in points, while raw loops over colorAt() use doubled numbers.
    static Frame draw(View& root) {
        Renderer r(root.bounds().size, 2);
        Frame f;
        r.renderView(root, f);
        return f;
    }
};

TEST_F(RenderTest, SmallTreeHasItsColoursInPlaceAndInkWhereTheTextIs) {
    auto root = box({0, 0, 200, 200}, kWhite);
    root->addSubview(box({10, 10, 60, 40}, kRed));
    auto circle = box({100, 10, 40, 40}, kGreen);
    // Half of the 40 point side, which makes the square a circle about (120, 30). The probe at
    // (101, 11) is about 27 points from that centre, outside the radius but inside the frame.
    circle->layer().cornerRadius = 20;
    root->addSubview(circle);
    auto label = Label::make("你好世界", Font::named("FZLTHJW--GB1-0", 20));
    label->setFrame({10, 60, 180, 40});
    root->addSubview(label);
    // The 40 x 20 picture is stretched to 80 x 40, so red meets blue at x 50. The probe at (10.5,
    // 110.5) is about 16 points from the centre of the 12 point corner arc and must show the page.
    auto photo = ImageView::make(halves(40, 20));
    photo->setFrame({10, 110, 80, 40});
    photo->layer().cornerRadius = 12;
    photo->setClipsToBounds(true);
    root->addSubview(photo);
    auto button = Button::make(ButtonType::Custom, {110, 110, 80, 40});
    button->setBackgroundColor(kBlue);
    button->setTitle("按钮");
    button->setTitleColor(kWhite);
    root->addSubview(button);

    Frame f = draw(*root);
    ASSERT_EQ(f.width(), 400);
    ASSERT_EQ(f.height(), 400);
    struct Probe {
        const char* what;
        Point at;
        Color expected;
    } probes[] = {
        {"red view", {40, 30}, kRed},
        {"outside the red view", {75, 30}, kWhite},
        {"circle's middle", {120, 30}, kGreen},
        {"circle's rounded corner", {101, 11}, kWhite},
        {"left half of the picture", {30, 130}, kRed},
        {"right half of the picture", {70, 130}, kBlue},
        {"picture's clipped corner", {10.5, 110.5}, kWhite},
        {"button's edge", {112, 112}, kBlue},
        {"right of the text", {150, 80}, kWhite},
    };
    for (const auto& p : probes) {
        Color got = f.colorAtPoint(p.at, 2);
        EXPECT_TRUE(near(got, p.expected)) << p.what << ": " << describe(got);
    }
    // Four ideographs of 20 points: ink in the first 80 points, none after.
    double textWidth = TextEngine::shared().measure(AttributedString("你好世界"), Font::named("FZLTHJW--GB1-0", 20), {}).width;
    // An ideograph is as wide as its font size, so four at 20 points measure 80. The measured
    // width then places the strip that must hold no ink, starting 2 points past the text.
    EXPECT_NEAR(textWidth, 80, 1.5);
    EXPECT_GT(inkIn(f, {10, 60, 80, 40}), 400);
    EXPECT_EQ(inkIn(f, {10 + textWidth + 2, 60, 100 - textWidth, 40}), 0);
    // The title is drawn in white on the button.
    int whiteOnButton = 0;
    // In points this is x 120 to 180 and y 115 to 145, well inside the button, so the white page
    // around it cannot be counted as title.
    for (int y = 230; y < 290; ++y)
        for (int x = 240; x < 360; ++x)
            if (near(f.colorAt(x, y), kWhite, 0.2)) ++whiteOnButton;
    EXPECT_GT(whiteOnButton, 100);

    // And as a PNG file.
    auto path = home_ / "tree.png";
    ASSERT_TRUE(f.writePNG(path.string()));
    Image png = Image::fromFile(path.string());
    EXPECT_EQ(png.pixelWidth(), 400);
    EXPECT_EQ(png.pixelHeight(), 400);
    auto bm = png.bitmap();
    ASSERT_TRUE(bm);
    // Row 60, column 80 is the point (40, 30) in the red view. The same word must come back after
    // the trip through the file.
    EXPECT_EQ(bm->pixels[static_cast<size_t>(60) * 400 + 80], f.pixel(80, 60));
}

// Frames drawn once (snapshots) take their memory another way than frames that live on;
// either kind, small or larger than a screen, holds its pixels through copies, moves and
// size changes.
TEST_F(RenderTest, FramesOfAnySizeKeepTheirPixels) {
    struct Case {
        int width, height;
    } cases[] = {{3, 2}, {400, 400}, {750, 1334}, {1242, 2208}};
    for (bool oneShot : {false, true})
        for (const auto& c : cases) {
            const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                     (oneShot ? " drawn once" : " living on");
            Frame f = oneShot ? Frame::oneShot() : Frame();
            // Both kinds start empty and get their memory through resize(), which must hand out
            // zeroed pixels; the last pixel is checked before anything is written.
            f.resize(c.width, c.height);
            const size_t n = size_t(c.width) * size_t(c.height);
            EXPECT_EQ(f.pixel(c.width - 1, c.height - 1), 0u) << name;
            // The multiplier is odd, so the product modulo 2^32 differs for each index in the
            // frame. A pixel that ends up in another place therefore shows up as a difference.
            for (size_t i = 0; i < n; ++i) f.data()[i] = uint32_t(i * 2654435761u);
            // The copy is made before the move, so the pixels must exist twice from here on; `f`
            // is not read again after it has been moved from.
            const Frame copy = f;
            const Frame moved = std::move(f);
            for (const Frame* held : {&copy, &moved})
                for (size_t i = 0; i < n; ++i)
                    if (held->data()[i] != uint32_t(i * 2654435761u)) {
                        ADD_FAILURE() << name << ": pixel " << i << (held == &copy ? " of the copy" : " moved")
                                      << " differs";
                        // Leaves only the pixel loop: one failure is reported for each damaged
                        // frame instead of one for each pixel, and the other frame is still
                        // checked.
                        break;
                    }
            // Resized (the pixels start again from nothing) and assigned to a frame of the
            // other kind.
            Frame resized = moved;
            // Goes down to a few rows and back up, for example 750 x 1334 to 376 x 3 and back, so
            // the size changes in both directions before the last pixel is marked.
            resized.resize(c.width / 2 + 1, 3);
            resized.resize(c.width, c.height);
            resized.data()[n - 1] = 7;
            // The target is of the opposite kind, so the assignment crosses between the two ways
            // of taking memory. Size and pixels must come along whichever side is the one drawn
            // once.
            Frame assigned = oneShot ? Frame() : Frame::oneShot();
            assigned = resized;
            EXPECT_EQ(assigned.width(), c.width) << name;
            EXPECT_EQ(assigned.pixel(0, 0), 0u) << name;
            EXPECT_EQ(assigned.pixel(c.width - 1, c.height - 1), 7u) << name;
        }
}

// The pixels a PNG file holds, as Cairo reads them back.
std::vector<uint32_t> pngPixels(const std::filesystem::path& path, int& width, int& height) {
    // On failure Cairo returns a surface in an error state, not null, so the status is checked
    // before reading and the surface is destroyed either way. An unreadable file gives no pixels
    // and a size of 0 x 0.
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    std::vector<uint32_t> out;
    width = height = 0;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(s);
        width = cairo_image_surface_get_width(s);
        height = cairo_image_surface_get_height(s);
        // The stride is in bytes and may be larger than width * 4, so each row is found by its
        // byte offset and only `width` pixels are copied from it.
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + size_t(y) * stride);
            out.insert(out.end(), row, row + width);
        }
    }
    cairo_surface_destroy(s);
    return out;
}

// The snapshot writer stores the same image as Cairo's own PNG writer: opaque screens
// and frames with translucent and transparent pixels alike.
TEST_F(RenderTest, PngFilesHoldThePixelsCairoWouldWrite) {
    auto root = box({0, 0, 200, 120}, kWhite);
    root->addSubview(box({10, 10, 60, 40}, kRed));
    auto label = Label::make("你好 Quvela", Font::named("FZLTHJW--GB1-0", 20));
    label->setFrame({10, 60, 180, 40});
    root->addSubview(label);
    auto photo = ImageView::make(halves(40, 20));
    photo->setFrame({100, 10, 80, 40});
    // The picture is translucent but lies over a white root, so the finished screen still consists
    // of opaque pixels.
    photo->setAlpha(0.5);
    root->addSubview(photo);
    Frame screen = draw(*root);

    // Three rows of different kinds: colours under a rising alpha, opaque colours, and black under
    // the same rising alpha.
    Frame translucent(64, 3);
    for (int x = 0; x < 64; ++x) {
        const uint32_t a = uint32_t(x * 4);  // 0 (transparent) to 252
        // Cairo's ARGB32 pixels are premultiplied, so no channel may exceed alpha. The factor runs
        // from 0 to 4 quarters and keeps this: at x 63 alpha is 252, red 252 * 3 / 4 = 189, green
        // 126 and blue 252.
        const uint32_t c = a * uint32_t(x % 5) / 4;
        translucent.data()[x] = a << 24 | c << 16 | (a / 2) << 8 | a;
        translucent.data()[64 + x] = 0xff000000u | uint32_t(x) << 16 | uint32_t(255 - x);
        translucent.data()[128 + x] = a << 24;
    }

    struct Case {
        const char* name;
        // A reference, so the frames are not copied; both are locals that outlive the loop.
        const Frame& frame;
    } cases[] = {{"opaque screen", screen}, {"translucent pixels", translucent}};
    for (const auto& c : cases) {
        const auto ours = home_ / "ours.png", cairos = home_ / "cairo.png";
        ASSERT_TRUE(c.frame.writePNG(ours.string())) << c.name;
        // The surface uses the frame's own memory without copying it, so the frame must outlive
        // it. The const_cast is there because Cairo takes a writable pointer, though writing a PNG
        // only reads the pixels.
        cairo_surface_t* s = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(c.frame.data())), CAIRO_FORMAT_ARGB32,
            c.frame.width(), c.frame.height(), c.frame.stride());
        ASSERT_EQ(cairo_surface_write_to_png(s, cairos.c_str()), CAIRO_STATUS_SUCCESS) << c.name;
        cairo_surface_destroy(s);
        int w1, h1, w2, h2;
        // Both files go through the same reader, so rounding in turning stored colours back into
        // premultiplied ones affects both alike and only the files' contents can differ.
        const auto expected = pngPixels(cairos, w1, h1), got = pngPixels(ours, w2, h2);
        EXPECT_EQ(w2, c.frame.width()) << c.name;
        EXPECT_EQ(h2, c.frame.height()) << c.name;
        EXPECT_EQ(w1, w2) << c.name;
        EXPECT_EQ(h1, h2) << c.name;
        // Stops the test on a mismatch because the loop below indexes both lists by the length of
        // one.
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        size_t differ = 0;
        for (size_t i = 0; i < got.size(); ++i) differ += got[i] != expected[i];
        EXPECT_EQ(differ, 0u) << c.name;
    }
}

// A view that draws through the canvas's path calls.
class EllipseView : public View {
public:
    // In its 100 x 100 case the ellipse is a circle of radius 40 about the centre. The probe at
    // (12, 12) lies in its bounding box but about 54 points from the centre, so it stays white.
    // The line, 4 thick, covers y 93 to 97, clear of the circle that ends at 90.
    void draw(Canvas& canvas, const Rect& rect) override {
        canvas.fillEllipse(rect.insetBy(10, 10), kRed);
        canvas.strokeLine({0, 95}, {100, 95}, 4, kBlue);
    }
};

struct FeatureCase {
    const char* name;
    std::function<void(View& root)> build;
    // Places in points of a white 100 x 100 root, each with the colour it must show within the
    // default tolerance of near().
    std::vector<std::pair<Point, Color>> probes;
};

class RenderFeatureTest : public RenderTest, public ::testing::WithParamInterface<FeatureCase> {};

TEST_P(RenderFeatureTest, DrawsTheFeature) {
    auto root = box({0, 0, 100, 100}, kWhite);
    GetParam().build(*root);
    Frame f = draw(*root);
    for (auto& [at, expected] : GetParam().probes) {
        Color got = f.colorAtPoint(at, 2);
        EXPECT_TRUE(near(got, expected)) << "at " << at << ": " << describe(got) << " wanted " << describe(expected);
    }
}

const Color kHalfGray{0.5, 0.5, 0.5, 1};
// Taken from the canvas itself, so the expectations follow if the placeholder's fill is changed.
const Color kPlaceholder = render::CairoCanvas::kPlaceholderFill;

INSTANTIATE_TEST_SUITE_P(
    Features, RenderFeatureTest,
    ::testing::Values(
        FeatureCase{"alpha",
                    [](View& r) {
                        auto v = box({0, 0, 100, 100}, Color::black());
                        v->setAlpha(0.5);
                        r.addSubview(v);
                    },
                    {{{50, 50}, kHalfGray}}},
        FeatureCase{"alpha applies to the group, not to each child",
                    [](View& r) {
                        // The children overlap between x 40 and 60. Faded one by one, black at
                        // half strength twice would leave 0.25 there. Faded as one group, the
                        // overlap at (50, 50) must be the same half grey as the single layer at
                        // (20, 50).
                        auto group = View::create({0, 0, 100, 100});
                        group->setAlpha(0.5);
                        group->addSubview(box({0, 0, 60, 100}, Color::black()));
                        group->addSubview(box({40, 0, 60, 100}, Color::black()));
                        r.addSubview(group);
                    },
                    {{{50, 50}, kHalfGray}, {{20, 50}, kHalfGray}}},
        FeatureCase{"border lies inside the edge",
                    [](View& r) {
                        // The border covers 0 to 4 inward from the edge, so the probe at 3.5 is
                        // red and the one at 6 is already the view's white.
                        auto v = box({0, 0, 100, 100}, kWhite);
                        v->layer().borderWidth = 4;
                        v->layer().borderColor = kRed;
                        r.addSubview(v);
                    },
                    {{{1, 50}, kRed}, {{3.5, 50}, kRed}, {{6, 50}, kWhite}, {{98.5, 98.5}, kRed}}},
        FeatureCase{"one rounded corner",
                    [](View& r) {
                        // The probe at (2, 2) is about 40 points from the arc's centre at (30,
                        // 30), outside the radius of 30. The same radius must leave the other
                        // three corners square.
                        auto v = box({0, 0, 100, 100}, kBlue);
                        v->layer().cornerRadius = 30;
                        v->layer().maskedCorners = Corner::TopLeft;
                        r.addSubview(v);
                    },
                    {{{2, 2}, kWhite}, {{98, 2}, kBlue}, {{2, 98}, kBlue}, {{98, 98}, kBlue}}},
        FeatureCase{"clipping to the bounds",
                    [](View& r) {
                        auto parent = View::create({0, 0, 50, 50});
                        parent->setClipsToBounds(true);
                        parent->addSubview(box({0, 0, 100, 100}, kRed));
                        r.addSubview(parent);
                    },
                    {{{25, 25}, kRed}, {{75, 75}, kWhite}}},
        FeatureCase{"no clipping without masksToBounds",
                    [](View& r) {
                        auto parent = View::create({0, 0, 50, 50});
                        parent->addSubview(box({0, 0, 100, 100}, kRed));
                        r.addSubview(parent);
                    },
                    {{{75, 75}, kRed}}},
        FeatureCase{"rotation",
                    [](View& r) {
                        // The box is centred on (50, 50) and turns about that point, so it ends up
                        // at x 40 to 60 and y 10 to 90. The probe at (20, 50) was inside it before
                        // the turn.
                        auto v = box({10, 40, 80, 20}, kRed);
                        v->setTransform(AffineTransform::rotation(M_PI / 2));
                        r.addSubview(v);
                    },
                    {{{50, 20}, kRed}, {{50, 80}, kRed}, {{20, 50}, kWhite}}},
        FeatureCase{"scale about the centre",
                    [](View& r) {
                        // Half size about the centre leaves 37.5 to 62.5 in both directions.
                        // Scaling about the top left corner would cover (30, 30) instead.
                        auto v = box({25, 25, 50, 50}, kBlue);
                        v->setTransform(AffineTransform::scale(0.5, 0.5));
                        r.addSubview(v);
                    },
                    {{{50, 50}, kBlue}, {{30, 30}, kWhite}}},
        FeatureCase{"blurred shadow below the view",
                    [](View& r) {
                        // The box spans y 10 to 50 and its shadow, moved by 30, spans 40 to 80. At
                        // 65 only the shadow shows, at 95 a blur of 2 no longer reaches, and at 30
                        // the view itself is drawn over everything.
                        auto v = box({20, 10, 60, 40}, Color::black());
                        v->layer().shadowOpacity = 1;
                        v->layer().shadowColor = kRed;
                        v->layer().shadowOffset = {0, 30};
                        v->layer().shadowRadius = 2;
                        r.addSubview(v);
                    },
                    {{{50, 65}, kRed}, {{50, 95}, kWhite}, {{50, 30}, Color::black()}}},
        FeatureCase{"a view without a ground casts the shadow of its content, not of a box",
                    [](View& r) {
                        // Only the child at (10, 10) to (30, 30) has a colour, so its shadow lies
                        // at y 40 to 60 below it. The shadow of the whole frame would reach from
                        // 40 to 80 and include (70, 65), which must stay white.
                        auto v = View::create({10, 10, 80, 40});
                        v->layer().shadowOpacity = 1;
                        v->layer().shadowColor = kRed;
                        v->layer().shadowOffset = {0, 30};
                        v->layer().shadowRadius = 0;
                        v->addSubview(box({0, 0, 20, 20}, kBlue));
                        r.addSubview(v);
                    },
                    {{{20, 20}, kBlue}, {{20, 50}, kRed}, {{70, 65}, kWhite}, {{70, 30}, kWhite}}},
        FeatureCase{"aspect fit leaves bands",
                    [](View& r) {
                        // The picture is scaled by 100 / 40 = 2.5 to 100 x 50 and centred, leaving
                        // bands of 25 points above and below.
                        auto iv = ImageView::make(halves(40, 20));
                        iv->setFrame({0, 0, 100, 100});
                        iv->setContentMode(ContentMode::ScaleAspectFit);
                        r.addSubview(iv);
                    },
                    {{{25, 50}, kRed}, {{75, 50}, kBlue}, {{50, 10}, kWhite}, {{50, 90}, kWhite}}},
        FeatureCase{"aspect fill clipped to the view",
                    [](View& r) {
                        // The picture is scaled by 100 / 20 = 5 to 200 x 100. Half of its width is
                        // cut away evenly on both sides, so red still meets blue at x 50.
                        auto iv = ImageView::make(halves(40, 20));
                        iv->setFrame({0, 0, 100, 100});
                        iv->setContentMode(ContentMode::ScaleAspectFill);
                        iv->setClipsToBounds(true);
                        r.addSubview(iv);
                    },
                    {{{10, 10}, kRed}, {{45, 90}, kRed}, {{60, 50}, kBlue}}},
        FeatureCase{"missing named image gives a placeholder of the view's size",
                    [](View& r) {
                        auto iv = ImageView::make(Image::named("no-such-picture-anywhere"));
                        iv->setFrame({0, 0, 100, 100});
                        r.addSubview(iv);
                    },
                    {{{3, 3}, kPlaceholder}, {{97, 97}, kPlaceholder}}},
        FeatureCase{"scroll indicator over the content",
                    [](View& r) {
                        // A quarter of the content is visible, so a thumb in proportion is about
                        // 25 points long: it covers y 20 and ends before 45. The expected 0.65 is
                        // what black at 35 percent leaves of the red behind it.
                        auto sv = ScrollView::make({0, 0, 100, 100});
                        sv->setContentSize({100, 400});
                        sv->addSubview(box({0, 0, 100, 400}, kRed));
                        r.addSubview(sv);
                        sv->flashScrollIndicators();
                    },
                    {{{95.75, 20}, Color{0.65, 0, 0, 1}}, {{95.75, 45}, kRed}, {{50, 20}, kRed}}},
        FeatureCase{"custom drawing with paths",
                    [](View& r) {
                        auto v = View::create<EllipseView>({0, 0, 100, 100});
                        r.addSubview(v);
                    },
                    {{{50, 50}, kRed}, {{12, 12}, kWhite}, {{50, 95}, kBlue}}}),
    [](const ::testing::TestParamInfo<FeatureCase>& info) {
        std::string n;
        // GoogleTest accepts only letters, digits and underscores here, so "scale about the
        // centre" becomes "scale_about_the_centre". Two names that differ only in punctuation
        // would collide. The cast is needed because isalnum() is undefined for negative
        // characters.
        for (const char* c = info.param.name; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return n;
    });

TEST_F(RenderTest, MissingNamedImageIsAPlaceholderNotAnError) {
    Image missing = Image::named("not-drawn-yet");
    // A missing named image is empty and a placeholder at once and keeps its name, while a default
    // Image is no placeholder. Code that tests only isEmpty() cannot tell the two apart.
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_TRUE(missing.isPlaceholder());
    EXPECT_EQ(missing.name(), "not-drawn-yet");
    EXPECT_FALSE(Image().isPlaceholder());

    // Also as a button's background, and through the canvas directly at any size.
    auto root = box({0, 0, 100, 100}, kWhite);
    // The button fills only the upper half of the page, so the probe at y 75 shows that the
    // placeholder stays within the button.
    auto b = Button::make(ButtonType::Custom, {0, 0, 100, 50});
    b->setBackgroundImage(missing);
    root->addSubview(b);
    Frame f = draw(*root);
    EXPECT_TRUE(near(f.colorAtPoint({2, 2}, 2), kPlaceholder));
    EXPECT_TRUE(near(f.colorAtPoint({2, 75}, 2), kWhite));
}

// ---- text ---------------------------------------------------------------------------

TEST_F(RenderTest, FontNamesResolveToNotoCjkAndChineseHasGlyphs) {
    auto& engine = TextEngine::shared();
    EXPECT_FALSE(engine.configFile().empty());
    struct {
        const char* family;
        const char* resolved;
    } cases[] = {
        {"FZLTHJW--GB1-0", "Noto Sans CJK SC"}, {"System", "Noto Sans CJK SC"},
        {"MicrosoftYaHeiUI", "Noto Sans CJK SC"}, {"Helvetica-Bold", "Noto Sans CJK SC"},
        {"FZYaSongS-M-GB", "Noto Serif CJK SC"},  {"Times New Roman", "Noto Serif CJK SC"},
    };
    for (auto& c : cases) EXPECT_EQ(engine.resolvedFamily(Font::named(c.family, 14)), c.resolved) << c.family;
    // The string mixes ideographs, Latin letters, spaces and punctuation; none of them may be
    // without a glyph in the font the name resolves to.
    EXPECT_EQ(engine.missingGlyphs("热门广场 审核视频 VIP中心 温馨提示:", Font::named("FZLTHJW--GB1-0", 12)), 0);
}

TEST_F(RenderTest, MeasurementFollowsWrappingAndLineLimits) {
    auto& engine = TextEngine::shared();
    Font font = Font::system(20);
    // The line height depends on the font, so it is only held between 20 and 32 points and then
    // serves as the unit for the heights expected below.
    double line = engine.lineHeight(font);
    EXPECT_GT(line, 20);
    EXPECT_LT(line, 32);
    AttributedString text("一二三四五六七八九十");  // 200 points on one line

    struct Case {
        // Zero means no limit, for the width and for the line count alike. At 70 points three
        // ideographs of 20 fit, so ten break into 3, 3, 3 and 1: four lines, 60 wide.
        double maxWidth;
        int maxLines;
        LineBreakMode mode;
        int lines;
        // A negative width stands for a case where only the upper bound is checked, since the
        // exact width of a line with an ellipsis depends on the font.
        double width;
    } cases[] = {
        {0, 0, LineBreakMode::WordWrap, 1, 200},     // unwrapped
        {100, 0, LineBreakMode::WordWrap, 2, 100},   // five per line
        {70, 0, LineBreakMode::CharWrap, 4, 60},     // three per line
        {70, 2, LineBreakMode::WordWrap, 2, 60},     // kept lines only
        {100, 1, LineBreakMode::TruncateTail, 1, -1},  // ellipsised, within the width
    };
    for (auto& c : cases) {
        TextLayoutOptions o;
        o.maxWidth = c.maxWidth;
        o.maxLines = c.maxLines;
        o.lineBreakMode = c.mode;
        Size s = engine.measure(text, font, o);
        EXPECT_NEAR(s.height, c.lines * line, 1.0) << c.maxWidth << "/" << c.maxLines;
        if (c.width > 0) EXPECT_NEAR(s.width, c.width, 1.5) << c.maxWidth << "/" << c.maxLines;
        else EXPECT_LE(s.width, c.maxWidth + 0.5);
    }
    // An empty text takes no room at all, not the height of one line.
    EXPECT_EQ(engine.measure(AttributedString(""), font, {}), Size(0, 0));
    // Line spacing adds between lines only.
    TextLayoutOptions spaced;
    spaced.maxWidth = 100;
    // Two lines have one gap between them, so the height grows by 6 once and not by 12.
    spaced.lineSpacing = 6;
    EXPECT_NEAR(engine.measure(text, font, spaced).height, 2 * line + 6, 1.0);
}

TEST_F(RenderTest, LabelsMeasureWithTheSameLayoutsTheyDraw) {
    auto label = Label::make("这是一段需要换行的中文文字，用来检查测量和绘制是否一致。", Font::system(16));
    // Zero lifts the line limit. The 28 characters at 16 points need 448 points, and at most nine
    // fit into 150, so the text must wrap to several lines.
    label->setNumberOfLines(0);
    Size fit = label->sizeThatFits({150, 0});
    EXPECT_LE(fit.width, 150);
    EXPECT_GT(fit.height, 2 * 16);
    // The frame is exactly as high as the measurement, so a drawing that wraps differently puts
    // ink outside it. The checks below leave one point for blended edges.
    label->setFrame({20, 20, 150, fit.height});
    auto root = box({0, 0, 200, 200}, kWhite);
    root->addSubview(label);
    Frame f = draw(*root);
    Rect textBox{20, 20, fit.width, fit.height};
    EXPECT_GT(inkIn(f, textBox), 500);
    // Nothing is drawn outside what was measured.
    EXPECT_EQ(inkIn(f, {0, 0, 200, 19}), 0);
    EXPECT_EQ(inkIn(f, {0, textBox.maxY() + 1, 200, 200 - textBox.maxY() - 1}), 0);
    EXPECT_EQ(inkIn(f, {textBox.maxX() + 1, 0, 200 - textBox.maxX() - 1, 200}), 0);
}

TEST_F(RenderTest, LinesBeyondTheLimitAreNotDrawn) {
    auto label = Label::make("第一行\n第二行\n第三行", Font::system(20));
    label->setNumberOfLines(2);
    // The frame has room for many more than two lines, so it is the line limit and not the frame
    // that must drop the third. Two lines are centred on y 100 and fill one line height on each
    // side of it.
    label->setFrame({0, 0, 200, 200});
    auto root = box({0, 0, 200, 200}, kWhite);
    root->addSubview(label);
    Frame f = draw(*root);
    double line = TextEngine::shared().lineHeight(Font::system(20));
    // Vertically centred: two lines around the middle, nothing of the third below.
    EXPECT_GT(inkIn(f, {0, 100 - line, 200, line}), 100);
    EXPECT_GT(inkIn(f, {0, 100, 200, line}), 100);
    EXPECT_EQ(inkIn(f, {0, 100 + line + 1, 200, 99 - line}), 0);
}

TEST_F(RenderTest, AlignmentAndColouredRuns) {
    auto root = box({0, 0, 200, 100}, kWhite);
    // A 20 point glyph centred in 200 points spans x 90 to 110. The two empty strips stop 5 points
    // short of it, and the middle one reaches 2 points past it on both sides.
    auto centred = Label::make("中", Font::system(20));
    centred->setTextAlignment(TextAlignment::Center);
    centred->setFrame({0, 0, 200, 40});
    root->addSubview(centred);

    AttributedString runs("红蓝");
    TextAttributes red, blue;
    red.color = kRed;
    blue.color = kBlue;
    // Ranges are start and length in characters, not in UTF-8 bytes: each of these ideographs
    // takes three bytes, yet the second one is {1, 1}.
    runs.addAttributes({0, 1}, red);
    runs.addAttributes({1, 1}, blue);
    // The runs set only colours, so the size comes from the label's font. At 40 points a glyph is
    // 80 pixels wide, which puts the border between red and blue at pixel 80.
    auto coloured = Label::make("", Font::system(40));
    coloured->setAttributedText(runs);
    coloured->setFrame({0, 50, 200, 50});
    root->addSubview(coloured);

    Frame f = draw(*root);
    EXPECT_EQ(inkIn(f, {0, 0, 85, 40}), 0);
    EXPECT_EQ(inkIn(f, {115, 0, 85, 40}), 0);
    EXPECT_GT(inkIn(f, {88, 0, 24, 40}), 50);

    int red_ = 0, blue_ = 0, wrong = 0;
    for (int y = 100; y < 200; ++y)
        for (int x = 0; x < 160; ++x) {
            Color c = f.colorAt(x, y);
            // The conditional picks which counter is incremented: red left of pixel 80 is right,
            // red beyond it is wrong, and the next line mirrors this for blue.
            if (near(c, kRed, 0.15)) (x < 80 ? red_ : wrong)++;
            if (near(c, kBlue, 0.15)) (x >= 80 ? blue_ : wrong)++;
        }
    EXPECT_GT(red_, 200);
    EXPECT_GT(blue_, 200);
    EXPECT_EQ(wrong, 0);
}

// ---- the application's frame --------------------------------------------------------

TEST_F(RenderTest, ApplicationFrameShowsVisibleWindowsAndTheStatusBar) {
    auto w = Window::make();
    w->setBackgroundColor(kGreen);
    w->makeKeyAndVisible();
    Renderer r;
    Frame f;
    r.renderApplication(f);
    // A renderer made without arguments draws 375 x 667 points at two pixels each.
    EXPECT_EQ(f.width(), 750);
    EXPECT_EQ(f.height(), 1334);
    EXPECT_TRUE(near(f.colorAtPoint({100, 300}, 2), kGreen));
    // The bar is found by whatever differs from the window's green in the top 20 points, without
    // fixing what it shows.
    EXPECT_GT(inkIn(f, {0, 0, 375, 20}, kGreen), 50) << "status bar";

    Application::shared().statusBarHidden = true;
    // The same frame is drawn into again, so the bar's old pixels must be replaced by the window's
    // green.
    r.renderApplication(f);
    EXPECT_EQ(inkIn(f, {0, 0, 375, 20}, kGreen), 0);

    // Hidden windows (the first one among them) are not drawn: black shows.
    w->setHidden(true);
    r.renderApplication(f);
    // The frame still held green from the last drawing; black shows that it was cleared even
    // though no window was drawn.
    EXPECT_TRUE(near(f.colorAtPoint({100, 300}, 2), Color::black()));
}

}  // namespace
}  // namespace kit
