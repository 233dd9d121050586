// Drawing only what changed: a window's damage, the renderer's region-limited frames
// (whose pixels must equal a full redraw's), views outside the clip left undrawn,
// animated views, cached layers and views fed with frames from outside the tree.

#include <cairo.h>
#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/CairoCanvas.h"
#include "platform/render/Renderer.h"
#include "platform/render/TextEngine.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProducerView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnv.h"

namespace kit {
namespace {

using render::Frame;
using render::Renderer;

// Counts its draws.
class CountingView : public View {
public:
    int draws = 0;
    void draw(Canvas& canvas, const Rect& rect) override {
        ++draws;
        canvas.fillRect(rect.insetBy(4, 4), Color::rgb(30, 120, 200));
    }
};

// The region of frame pixels covering `points` (scale 2).
Region pixelsOf(const Rect& points) { return Region(points).scaledOut(2); }

// Pixels that differ between two frames.
int differences(const Frame& a, const Frame& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

class DamageTest : public test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        render::install();
        window = Window::make();
        window->setBackgroundColor(Color::white());
        window->makeKeyAndVisible();
        // A full screen: a header bar, a column of labels and a picture.
        auto header = View::create({0, 0, 375, 64});
        header->setBackgroundColor(Color::rgb(255, 6, 216));
        window->addSubview(header);
        for (int i = 0; i < 8; ++i) {
            auto l = Label::make("第 " + std::to_string(i) + " 条评论：今晚一起看直播吗");
            l->setFrame({16, 80 + i * 60.0, 343, 40});
            l->setBackgroundColor(i % 2 ? Color::white() : Color::rgb(245, 245, 245));
            window->addSubview(l);
            labels.push_back(l);
        }
        counting = View::create<CountingView>({200, 560, 120, 80});
        window->addSubview(counting);
    }
    void TearDown() override {
        labels.clear();
        counting.reset();
        window.reset();
        TestEnv::TearDown();
    }
    // A full redraw of the application now, by a renderer of its own.
    Frame fullFrame() {
        Renderer r;
        Frame f;
        r.renderApplication(f);
        return f;
    }
    void flyUnderAShadowPanel(double panelAlpha);
    // The same, leaving the windows' damage to the next renderChanges.
    static Frame wholePicture() {
        Renderer r;
        Frame f;
        r.renderPicture(f);
        return f;
    }

    WindowPtr window;
    std::vector<LabelPtr> labels;
    std::shared_ptr<CountingView> counting;
    Renderer renderer;
    Frame frame;
};

TEST_F(DamageTest, AChangedLabelDamagesOnlyItsRectangleAndDrawsWhatAFullRedrawDraws) {
    EXPECT_EQ(renderer.renderChanges(frame), pixelsOf({0, 0, 375, 667}));  // the first frame is whole
    EXPECT_TRUE(renderer.renderChanges(frame).isEmpty());                 // nothing changed since
    int draws = counting->draws;

    labels[3]->setText("改了：这一条换成了新的文字");
    Region drawn = renderer.renderChanges(frame);
    EXPECT_EQ(drawn, pixelsOf(labels[3]->frame()));
    EXPECT_EQ(counting->draws, draws);  // views outside the damage did not draw
    EXPECT_EQ(differences(frame, fullFrame()), 0);
}

TEST_F(DamageTest, MovesHidesAndRemovalsDamageWhereTheViewWasAndWhereItIs) {
    renderer.renderChanges(frame);
    Rect was = counting->frame();
    counting->setFrame(was.offsetBy(-150, -40));
    Region drawn = renderer.renderChanges(frame);
    EXPECT_TRUE(drawn.contains(pixelsOf(was).bounds()));
    EXPECT_TRUE(drawn.contains(pixelsOf(counting->frame()).bounds()));
    EXPECT_LE(drawn.area(), pixelsOf(was).area() * 2);
    EXPECT_EQ(differences(frame, fullFrame()), 0);

    labels[0]->setHidden(true);
    EXPECT_EQ(renderer.renderChanges(frame), pixelsOf(labels[0]->frame()));
    EXPECT_EQ(differences(frame, fullFrame()), 0);

    Rect gone = labels[5]->frame();
    labels[5]->removeFromSuperview();
    EXPECT_EQ(renderer.renderChanges(frame), pixelsOf(gone));
    EXPECT_EQ(differences(frame, fullFrame()), 0);

    // A subview of a moved view moves with it: both places are drawn again.
    auto child = View::create({10, 10, 30, 30});
    child->setBackgroundColor(Color::black());
    labels[6]->addSubview(child);
    renderer.renderChanges(frame);
    labels[6]->setCenter({labels[6]->center().x, labels[6]->center().y - 30});
    renderer.renderChanges(frame);
    EXPECT_EQ(differences(frame, fullFrame()), 0);
}

TEST_F(DamageTest, ViewsOutsideTheClipAreNeitherDrawnNorTheirPicturesDecoded) {
    // Three full-screen pages side by side in a paging scroll view; two are off screen.
    int decoded = 0;
    Image::setDecoder([&](const std::string& bytes) {  // for this case's context
        ++decoded;
        return render::decodeBitmap(bytes);
    });
    Frame png(40, 40);
    std::string path = testing::TempDir() + "page.png";
    ASSERT_TRUE(png.writePNG(path));
    auto pages = ScrollView::make({0, 0, 375, 667});
    pages->setContentSize({375 * 3, 667});
    std::vector<std::shared_ptr<CountingView>> counters;
    for (int i = 0; i < 3; ++i) {
        auto picture = ImageView::make(Image::fromFile(path));
        picture->setFrame({375.0 * i, 0, 375, 667});
        pages->addSubview(picture);
        auto c = View::create<CountingView>({375.0 * i + 20, 20, 50, 50});
        pages->addSubview(c);
        counters.push_back(c);
    }
    window->addSubview(pages);
    renderer.renderChanges(frame);
    EXPECT_EQ(decoded, 1);
    EXPECT_EQ(counters[0]->draws, 1);
    EXPECT_EQ(counters[1]->draws + counters[2]->draws, 0);
    pages->setContentOffset({375, 0});
    renderer.renderChanges(frame);
    EXPECT_EQ(decoded, 2);
    EXPECT_EQ(counters[1]->draws, 1);
    EXPECT_EQ(counters[2]->draws, 0);
}

TEST_F(DamageTest, AnAnimatedViewIsDrawnWhereItWasAndWhereItIsEachFrame) {
    renderer.renderChanges(frame);
    Rect start = counting->frame();
    ViewAnimation::animate(1.0, [&] { counting->setCenter({counting->center().x, 200}); });
    renderer.renderChanges(frame);
    advance(0.5);
    Region drawn = renderer.renderChanges(frame);
    EXPECT_TRUE(drawn.intersects(pixelsOf(start).bounds()));
    EXPECT_LT(drawn.area(), 750.0 * 1334 / 2);
    EXPECT_EQ(differences(frame, fullFrame()), 0);  // mid-flight
    advance(0.6);
    RunLoop::main().runUntilIdle();
    renderer.renderChanges(frame);
    EXPECT_EQ(differences(frame, fullFrame()), 0);  // landed
    EXPECT_TRUE(renderer.renderChanges(frame).isEmpty());
}

// A panel over all of the page whose clear ground casts the shadow of what it draws, as
// the gift panel does: a dimmed area on top of a white board. The shadow a pixel shows
// depends on the panel's drawing a few pixels away.
struct ShadowPanel {
    ViewPtr panel, dim;
};

ShadowPanel addShadowPanel(View& window) {
    // Stripes under it, so that any pixel drawn wrong shows.
    for (int i = 0; i < 8; ++i) {
        auto stripe = View::create({i * 47.0, 0, 47, 667});
        stripe->setBackgroundColor(Color::rgb(40 + i * 25, 200 - i * 20, 60 + (i % 3) * 60));
        window.addSubview(stripe);
    }
    ShadowPanel p;
    p.panel = View::create({0, 0, 375, 667});
    p.panel->layer().shadowColor = Color::gray();
    p.panel->layer().shadowOffset = {0, 0};
    p.panel->layer().shadowOpacity = 0.5;
    p.panel->layer().shadowRadius = 3;
    p.dim = View::create({0, 0, 375, 272});
    p.dim->setBackgroundColor(Color::black().withAlpha(0.3));
    p.panel->addSubview(p.dim);
    auto board = View::create({0, 272, 375, 395});
    board->setBackgroundColor(Color::white());
    p.panel->addSubview(board);
    return p;
}

// A picture flies (scaled, turned, moved along a curve) under the panel: each frame draws
// again only small rectangles, whose pixels must come out as in a whole picture, the
// panel's shadow at their edges included.
TEST_F(DamageTest, AFlightUnderAPanelCastingTheShadowOfItsDrawingLeavesNoTrace) {
    for (double alpha : {1.0, 0.9}) {
        SCOPED_TRACE(alpha);
        window->removeAllSubviews();
        flyUnderAShadowPanel(alpha);
    }
}

void DamageTest::flyUnderAShadowPanel(double panelAlpha) {
    ShadowPanel p = addShadowPanel(*window);
    p.panel->setAlpha(panelAlpha);  // a panel fading out makes a translucent layer
    auto flyer = View::create({161.5, 150, 53, 48});
    flyer->setBackgroundColor(Color::rgb(245, 115, 140));
    window->addSubview(flyer);
    window->addSubview(p.panel);
    renderer.renderChanges(frame);

    auto scale = BasicAnimation::make("transform.scale");
    scale->fromValue = 0.7;
    scale->toValue = 1.5;
    scale->autoreverses = true;
    scale->duration = 0.5;
    auto position = KeyframeAnimation::make("position");
    position->path = Path().moveTo(flyer->center()).quadTo({260, 115}, {330, 80});
    position->beginTime = 1;
    position->duration = 1;
    auto turn = BasicAnimation::make("transform.rotation.z");
    turn->fromValue = 0.0;
    turn->toValue = 6.2831855;
    turn->beginTime = 1;
    turn->duration = 1;
    auto flight = AnimationGroup::make({scale, position, turn});
    flight->duration = 2;
    flight->fillMode = FillMode::Forwards;
    flight->removedOnCompletion = false;
    addAnimation(*flyer, flight, "flight");
    // Some fifty frames of the flight; every fourth is compared (a wrong pixel stays until
    // something draws over it).
    for (int i = 1; i <= 50; ++i) {
        advance(1.0 / 20);
        RunLoop::main().runUntilIdle();
        renderer.renderChanges(frame);
        if (i % 4 == 0) {
            ASSERT_EQ(differences(frame, wholePicture()), 0) << "frame " << i;
        }
    }
    flyer->setAlpha(0);  // landed: gone, as the page hides a gift that arrived
    renderer.renderChanges(frame);
    EXPECT_EQ(differences(frame, wholePicture()), 0);
}

// What the panel draws casts its shadow around it: a part that comes, moves or changes
// changes the shadow beyond its own rectangle, where it was and where it is.
TEST_F(DamageTest, APartOfAPanelCastingTheShadowOfItsDrawingChangesTheShadowAroundIt) {
    ShadowPanel p = addShadowPanel(*window);
    window->addSubview(p.panel);
    renderer.renderChanges(frame);
    auto badge = Label::make("1472");
    badge->setFrame({40, 120, 80, 30});
    badge->setTextColor(Color::white());
    badge->setBackgroundColor(Color::rgb(255, 0, 255));
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"added", [&] { p.panel->addSubview(badge); }},
        {"moved", [&] { badge->setCenter({badge->center().x + 60, badge->center().y + 25}); }},
        {"grown", [&] { badge->setBounds({0, 0, 120, 44}); }},
        {"cleared", [&] { badge->setBackgroundColor(Color::clear()); }},
        {"new text", [&] { badge->setText("1471"); }},
        {"dimmed more", [&] { p.dim->setBackgroundColor(Color::black().withAlpha(0.4)); }},
        {"removed", [&] { badge->removeFromSuperview(); }},
    };
    for (auto& [what, change] : changes) {
        change();
        renderer.renderChanges(frame);
        EXPECT_EQ(differences(frame, wholePicture()), 0) << what;
    }
}

// A label's text may reach beyond its bounds (a line taller than the label, a text wider
// than it, centred or aligned to the right): where it was and where it is are drawn again.
TEST_F(DamageTest, ALabelsTextBeyondItsBoundsIsDrawnAgainWhereItWasAndWhereItIs) {
    struct Case {
        const char* name;
        Rect frame;
        TextAlignment alignment;
        int lines;
    };
    const Case cases[] = {
        {"lower than its line", {40, 100, 200, 8}, TextAlignment::Left, 1},
        {"narrow, centred", {150, 180, 12, 40}, TextAlignment::Center, 1},
        {"narrow, to the right", {20, 260, 10, 40}, TextAlignment::Right, 1},
        {"wrapped lines below", {40, 340, 120, 20}, TextAlignment::Left, 0},
    };
    for (const Case& c : cases) {
        auto label = Label::make("", Font::system(22));
        label->setFrame(c.frame);
        label->setTextAlignment(c.alignment);
        label->setNumberOfLines(c.lines);
        window->addSubview(label);
        renderer.renderChanges(frame);
        for (const char* text : {"今晚一起看直播吗 WWWW", "好", "", "Mg 第二条评论 gjpqy 第二条评论 gjpqy"}) {
            label->setText(text);
            renderer.renderChanges(frame);
            EXPECT_EQ(differences(frame, wholePicture()), 0) << c.name << ": " << text;
        }
        label->setFrame(c.frame.offsetBy(13, 7));
        renderer.renderChanges(frame);
        EXPECT_EQ(differences(frame, wholePicture()), 0) << c.name << ": moved";
        label->removeFromSuperview();
        renderer.renderChanges(frame);
        EXPECT_EQ(differences(frame, wholePicture()), 0) << c.name << ": removed";
    }
}

TEST_F(DamageTest, ARasterizedLayerIsDrawnFromItsPictureUntilItChanges) {
    auto card = View::create({40, 300, 200, 120});
    card->setBackgroundColor(Color::rgb(250, 220, 120));
    card->layer().cornerRadius = 12;
    card->layer().shouldRasterize = true;
    auto inner = View::create<CountingView>({10, 10, 100, 60});
    card->addSubview(inner);
    window->addSubview(card);
    renderer.renderChanges(frame);
    EXPECT_EQ(inner->draws, 1);
    card->setCenter({card->center().x + 50, card->center().y + 20});  // whole points: whole pixels
    renderer.renderChanges(frame);
    EXPECT_EQ(inner->draws, 1);  // moved as a picture
    EXPECT_EQ(differences(frame, fullFrame()), 0);
    inner->setNeedsDisplay();
    renderer.renderChanges(frame);
    EXPECT_EQ(inner->draws, 2);  // drawn anew (the full redraw above used the picture too)
    EXPECT_EQ(differences(frame, fullFrame()), 0);
}

TEST_F(DamageTest, AProducerViewRedrawsOnlyItsRectangleForEachFrame) {
    auto under = View::create<CountingView>({20, 150, 100, 80});  // hidden by the video
    window->addSubview(under);
    auto video = View::create<ProducerView>({0, 100, 375, 211});
    video->setBackgroundColor(Color::black());
    window->addSubview(video);
    auto overlay = Label::make("正在直播");
    overlay->setFrame({20, 260, 200, 30});
    overlay->setTextColor(Color::white());
    window->addSubview(overlay);
    renderer.renderChanges(frame);
    int underDraws = under->draws;
    EXPECT_EQ(video->firstFrameTime(), 0);
    auto frameOf = [](uint32_t argb) {
        auto b = std::make_shared<Bitmap>();
        b->width = 64;
        b->height = 36;
        b->pixels.assign(64 * 36, argb);
        return b;
    };
    // From the decoder's thread; the newest of two frames is shown.
    std::thread producer([&] {
        video->presentFrame(frameOf(0xff00ff00u));
        video->presentFrame(frameOf(0xffff0000u));
    });
    producer.join();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(video->framesShown(), 1u);
    EXPECT_EQ(renderer.renderChanges(frame), pixelsOf(video->frame()));
    EXPECT_EQ(under->draws, underDraws);                // nothing under the opaque video drew
    EXPECT_EQ(frame.colorAtPoint({300, 150}, 2).r, 1);  // the red frame
    EXPECT_EQ(differences(frame, fullFrame()), 0);       // the label over it is still drawn
    // The first frame's time stays that of the first, whatever comes after.
    const double first = video->firstFrameTime();
    EXPECT_EQ(first, Clock::monotonic());
    RunLoop::main().advance(1);
    video->presentFrame(frameOf(0xff0000ffu));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(video->framesShown(), 2u);
    EXPECT_EQ(video->firstFrameTime(), first);
}

// The real measurer, counting the texts it lays out to measure them or to place their
// glyphs.
struct CountingMeasurer : TextMeasurer {
    std::shared_ptr<TextMeasurer> real = render::pangoTextMeasurer();
    std::map<std::string, int> laidOut;
    int total() const {
        int n = 0;
        for (auto& [text, count] : laidOut) n += count;
        return n;
    }
    Size measure(const AttributedString& t, const Font& f, const TextLayoutOptions& o) override {
        ++laidOut[t.text()];
        return real->measure(t, f, o);
    }
    double lineHeight(const Font& f) override { return real->lineHeight(f); }
    Rect inkRect(const AttributedString& t, const Font& f, const Rect& r, const TextLayoutOptions& o) override {
        ++laidOut[t.text()];
        return real->inkRect(t, f, r, o);
    }
};

// Where a label's glyphs land takes a text layout to find: a label that shows nowhere
// changes without one, and a shown label lays out its new text only, whatever came before.
TEST_F(DamageTest, ALabelLaysItsTextOutOnlyWhereItShowsAndOnlyItsNewText) {
    auto counting = std::make_shared<CountingMeasurer>();
    setTextMeasurer(counting);
    auto changeAll = [](Label& l, const std::string& text) {
        l.setText(text);
        l.setFont(Font::system(15));
        l.setTextAlignment(TextAlignment::Center);
        l.setNumberOfLines(2);
        l.setFrame(l.frame().offsetBy(3, 0));
        l.setFrame({l.frame().origin, {l.frame().width() + 10, 30}});
    };
    // In no window, in a hidden one's subtree, in a window drawn whole anyway.
    auto alone = Label::make("第一条");
    alone->setFrame({10, 10, 100, 20});
    auto hidden = View::create({0, 0, 375, 200});
    hidden->setHidden(true);
    window->addSubview(hidden);
    auto underHidden = Label::make("第一条");
    underHidden->setFrame({10, 10, 100, 20});
    hidden->addSubview(underHidden);
    auto inWindow = Label::make("第一条");
    inWindow->setFrame({10, 600, 100, 20});
    window->addSubview(inWindow);
    counting->laidOut.clear();
    for (auto& l : {alone, underHidden, inWindow}) changeAll(*l, "第二条：换了文字");
    EXPECT_EQ(counting->total(), 0);

    // Shown: each change lays out the new text once, never the text it replaces (drawing
    // the label found where that one lies), also when the label's size changed before.
    renderer.renderChanges(frame);
    for (const char* text : {"第三条", "第四条：又换了", "第五条"}) {
        const std::string was = labels[2]->text();
        labels[2]->setFrame({labels[2]->frame().origin, {labels[2]->frame().width() - 20, 40}});
        counting->laidOut.clear();
        labels[2]->setText(text);
        EXPECT_EQ(counting->laidOut[was], 0) << text;
        EXPECT_LE(counting->laidOut[text], 2) << text;  // measured to place it, and its glyphs
        renderer.renderChanges(frame);
        EXPECT_EQ(differences(frame, fullFrame()), 0) << text;
    }
    setTextMeasurer(render::pangoTextMeasurer());
}

// A list in a scroll view under a translucent bar, as a screen holds one.
class ScrolledDamageTest : public DamageTest {
protected:
    void SetUp() override {
        DamageTest::SetUp();
        list = ScrollView::make({0, 64, 375, 554});
        list->setBackgroundColor(Color::white());
        list->setContentSize({375, 40 * 70.0});
        for (int i = 0; i < 40; ++i) {
            auto row = View::create<CountingView>({0, i * 70.0, 375, 70});
            row->setBackgroundColor(i % 2 ? Color::rgb(250, 250, 250) : Color::rgb(235, 240, 255));
            auto l = Label::make("第 " + std::to_string(i) + " 行：滚动时只画新露出的部分");
            l->setFrame({16, 10, 300, 40});
            row->addSubview(l);
            list->addSubview(row);
            rows.push_back(row);
            texts.push_back(l);
        }
        window->addSubview(list);
        bar = View::create({0, 560, 375, 58});  // over the list's foot
        bar->setBackgroundColor(Color::rgb(20, 20, 20).withAlpha(0.5));
        window->addSubview(bar);
        renderer.renderChanges(frame);
    }
    int drawsNow() const {
        int n = 0;
        for (auto& r : rows) n += r->draws;
        return n;
    }
    std::shared_ptr<ScrollView> list;
    std::vector<std::shared_ptr<CountingView>> rows;
    std::vector<LabelPtr> texts;
    ViewPtr bar;
};

TEST_F(ScrolledDamageTest, AScrollByWholePixelsMovesThePixelsAndDrawsOnlyWhatCameIntoSight) {
    for (double step : {24.0, 24.0, 35.5, -61.0, 7.0}) {
        int before = drawsNow();
        list->setContentOffset({0, list->contentOffset().y + step});
        renderer.renderChanges(frame);
        // Only the rows that reach into the uncovered strip or under the bar draw (all
        // nine in sight would draw without the move).
        if (step == 24) {
            EXPECT_LE(drawsNow() - before, 3);
        }
        EXPECT_EQ(differences(frame, fullFrame()), 0) << step;
    }
}

TEST_F(ScrolledDamageTest, WhatChangedBeforeOrAfterTheScrollAndTheIndicatorsAreDrawnWhereTheyNowAre) {
    texts[2]->setText("滚动前改了这一行");
    list->flashScrollIndicators();
    list->setContentOffset({0, 48});
    texts[9]->setText("滚动后改了这一行");
    renderer.renderChanges(frame);
    EXPECT_EQ(differences(frame, fullFrame()), 0);
    // Twice in one frame, and a move of a view in the list.
    list->setContentOffset({0, 100});
    rows[5]->setCenter({rows[5]->center().x + 30, rows[5]->center().y});
    list->setContentOffset({0, 60});
    renderer.renderChanges(frame);
    EXPECT_EQ(differences(frame, fullFrame()), 0);
    // The bar over the list moves while the list scrolls.
    bar->setCenter({bar->center().x, bar->center().y - 100});
    list->setContentOffset({0, 150});
    renderer.renderChanges(frame);
    EXPECT_EQ(differences(frame, fullFrame()), 0);
}

TEST_F(ScrolledDamageTest, UnchangedGeometryAndChangesClippedAwayDrawNothing) {
    // A layout pass placing the rows where they are, with the alpha they have.
    for (auto& r : rows) {
        r->setFrame(r->frame());
        r->setAlpha(r->alpha());
    }
    EXPECT_TRUE(renderer.renderChanges(frame).isEmpty());
    // The same pass in an animation block animates nothing, and once an animation has run
    // in the process a pass outside blocks still draws nothing.
    ViewAnimation::animate(0.3, [&] {
        for (auto& r : rows) r->setFrame(r->frame());
    });
    EXPECT_EQ(ViewAnimation::runningCount(), 0u);
    EXPECT_TRUE(renderer.renderChanges(frame).isEmpty());
    ViewAnimation::animate(0.3, [&] { bar->setAlpha(0.8); });
    advance(0.4);
    renderer.renderChanges(frame);
    for (auto& r : rows) {
        r->setFrame(r->frame());
        r->setAlpha(r->alpha());
    }
    EXPECT_TRUE(renderer.renderChanges(frame).isEmpty());
    // A row scrolled out of the list's sight changes: nothing of it can show.
    texts[30]->setText("看不见的一行");
    rows[31]->setFrame(rows[31]->frame().offsetBy(0, 5));
    EXPECT_TRUE(renderer.renderChanges(frame).isEmpty());
    list->setContentOffset({0, 30 * 70.0});
    renderer.renderChanges(frame);
    EXPECT_EQ(differences(frame, fullFrame()), 0);
}

TEST_F(ScrolledDamageTest, AScrollThatCannotMoveItsPixelsIsDrawnWhole) {
    // Half a pixel: the content does not land on the same pixels.
    int before = drawsNow();
    list->setContentOffset({0, 0.25});
    renderer.renderChanges(frame);
    EXPECT_GE(drawsNow() - before, 8);
    EXPECT_EQ(differences(frame, fullFrame()), 0);
    // A translucent list shows what lies under it, which stays put.
    list->setBackgroundColor(Color::white().withAlpha(0.5));
    renderer.renderChanges(frame);
    before = drawsNow();
    list->setContentOffset({0, 24.25});
    renderer.renderChanges(frame);
    EXPECT_GE(drawsNow() - before, 8);
    EXPECT_EQ(differences(frame, fullFrame()), 0);
    // A list inside a list: both scroll in one frame.
    list->setBackgroundColor(Color::white());
    auto inner = ScrollView::make({0, 140, 375, 100});
    inner->setBackgroundColor(Color::rgb(255, 240, 200));
    inner->setContentSize({375 * 3, 100});
    for (int i = 0; i < 6; ++i) {
        auto l = Label::make("横向 " + std::to_string(i));
        l->setFrame({i * 180.0 + 10, 30, 160, 40});
        inner->addSubview(l);
    }
    list->addSubview(inner);
    renderer.renderChanges(frame);
    inner->setContentOffset({120, 0});
    list->setContentOffset({0, 40});
    renderer.renderChanges(frame);
    EXPECT_EQ(differences(frame, fullFrame()), 0);
}

// A picture of `w` x `h` pixels with detail in every pixel (a diagonal gradient with a
// fine check over it), so that any pixel sampled otherwise shows.
Image detailedPicture(int w, int h, uint32_t seed) {
    Bitmap b;
    b.width = w;
    b.height = h;
    b.pixels.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t t = uint32_t((x + y) * 255 / (w + h)), check = ((x / 3 + y / 3) % 2) * 40;
            const uint32_t r = (t + seed) % 256, g = (255 - t + check) % 256, bl = (seed * 7 + check + x) % 256;
            b.pixels[size_t(y) * size_t(w) + size_t(x)] = 0xff000000u | r << 16 | g << 8 | bl;
        }
    return Image::fromBitmap(std::move(b), 2);
}

// The square's grid as it scrolls under a bar whose badge reaches above it: covers scaled
// into cells at fractional places (shrunk a little, and a lot), cells ending a sixteenth
// of a pixel into a row, a translucent strip, texts, round avatars. Each frame moves the
// pixels of the list by whole pixels and draws what came into sight and what lies under
// the bar and its badge (a change of several rectangles); the picture must be the whole
// redraw's, pixel for pixel.
TEST_F(DamageTest, MovedPixelsOfAScrolledGridEqualAWholeRedraw) {
    auto grid = ScrollView::make({0, 64, 375, 554});
    grid->setBackgroundColor(Color::white());
    const double cellW = (375 - 3) / 2.0 + 0.25, cellH = 269.53125;
    grid->setContentSize({375, 12 * (cellH + 3)});
    const Image covers[] = {detailedPicture(360, 480, 20), detailedPicture(1080, 1440, 90), detailedPicture(250, 333, 160)};
    const Image avatar = detailedPicture(120, 120, 200);
    for (int i = 0; i < 24; ++i) {
        const Rect cell{(i % 2) * (cellW + 2.5), (i / 2) * (cellH + 3) + 0.5, cellW, cellH};
        auto cover = ImageView::make(covers[i % 3]);
        cover->setContentMode(ContentMode::ScaleAspectFill);
        cover->setClipsToBounds(true);
        cover->setFrame(cell);
        grid->addSubview(cover);
        auto strip = View::create({cell.x(), cell.maxY() - 59.296875, cell.width(), 59.296875});
        strip->setBackgroundColor(Color::black().withAlpha(0.5));
        grid->addSubview(strip);
        auto text = Label::make("今晚的晚霞太美了，一起去江边散步吧 " + std::to_string(i), Font::system(12));
        text->setTextColor(Color::white());
        text->setFrame({cell.x() + 6, cell.maxY() - 56.3, cell.width() - 12, 20});
        grid->addSubview(text);
        auto head = ImageView::make(avatar);
        head->setFrame({cell.x() + 6, cell.maxY() - 34.3, 29.296875, 29.296875});
        head->layer().cornerRadius = 29.296875 / 2;
        head->setClipsToBounds(true);
        grid->addSubview(head);
    }
    window->addSubview(grid);
    auto bar = View::create({0, 618, 375, 49});
    bar->setBackgroundColor(Color::white());
    auto badge = Label::make("99+", Font::boldSystem(11));
    badge->setFrame({260, -4.5, 30, 20});
    badge->setTextColor(Color::white());
    badge->setBackgroundColor(Color::rgb(240, 30, 30));
    bar->addSubview(badge);
    window->addSubview(bar);
    renderer.renderChanges(frame);
    for (double step : {24.0, 24.0, 24.0, 12.5, 24.0, -48.0, 31.0, 24.0, 24.0, 24.0, 24.0, 24.0, 24.0, 24.0, 24.0}) {
        grid->setContentOffset({0, grid->contentOffset().y + step});
        renderer.renderChanges(frame);
        EXPECT_EQ(differences(frame, fullFrame()), 0) << "to " << grid->contentOffset().y;
    }
}

// Pixels of a surface of 750 x 1334 over white, drawn at scale 2 by `draw`.
std::vector<uint32_t> drawnOnWhite(const std::function<void(render::CairoCanvas&)>& draw) {
    std::vector<uint32_t> pixels(750 * 1334, 0xffffffffu);
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                            CAIRO_FORMAT_ARGB32, 750, 1334, 750 * 4);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, 2, 2);
    {
        render::CairoCanvas canvas(cr);
        draw(canvas);
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    return pixels;
}

// `bitmap` at `dest` (points) as the grid rule samples it, whatever the road: device pixel
// k of the picture, counted from the whole pixel where it begins, takes the source at
// (k + 1/2 - phase) * scale (bilinear, the edges padded), and the samples are laid on over
// white at scale 2 by Cairo, through a clip of `clip` (points) and of `pixels` when given.
std::vector<uint32_t> byTheGridRule(const Bitmap& bitmap, const Rect& dest, const Rect& clip, const Rect* pixels) {
    auto grid = [](double v) { return std::round(v * 2 * 256) / 256; };
    const double x0 = grid(dest.minX()), x1 = grid(dest.maxX()), y0 = grid(dest.minY()), y1 = grid(dest.maxY());
    const double ox = std::floor(x0), oy = std::floor(y0);
    const int w = int(std::ceil(x1) - ox), h = int(std::ceil(y1) - oy);
    const double sx = bitmap.width / (x1 - x0), sy = bitmap.height / (y1 - y0);
    std::vector<uint32_t> sampled(size_t(w) * size_t(h));
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, bitmap.width, bitmap.height,
                                                   const_cast<uint32_t*>(bitmap.pixels.data()), bitmap.width * 4);
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(sx);
    t.matrix[0][2] = pixman_double_to_fixed(-(x0 - ox) * sx);
    t.matrix[1][1] = pixman_double_to_fixed(sy);
    t.matrix[1][2] = pixman_double_to_fixed(-(y0 - oy) * sy);
    pixman_image_set_transform(src, &t);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, sampled.data(), w * 4);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
    pixman_image_unref(src);
    pixman_image_unref(dst);

    std::vector<uint32_t> out(750 * 1334, 0xffffffffu);
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.data()),
                                                            CAIRO_FORMAT_ARGB32, 750, 1334, 750 * 4);
    cairo_surface_t* picture = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(sampled.data()),
                                                                  CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(s);
    if (pixels) {
        cairo_rectangle(cr, pixels->x(), pixels->y(), pixels->width(), pixels->height());
        cairo_clip(cr);
    }
    cairo_scale(cr, 2, 2);
    for (const Rect& r : {clip, dest}) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        cairo_clip(cr);
    }
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, picture, ox, oy);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(picture);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    return out;
}

// A picture is laid on from its samples kept since it was drawn at the same place before
// (drawn again as a list moves it by whole pixels) or sampled now; whole pixels inside the
// clip get the samples straight, the pixels a clip with an edge between pixels passes in
// part, and all of a rounded clip, through Cairo's clip. Drawn in parts in any order,
// through a clip of whole pixels or not, it comes out as the grid rule has it, pixel for
// pixel (and through a rounded clip as a copy drawn once, whole); outside the part nothing
// changes.
TEST_F(DamageTest, APictureDrawnInPartsFromItsKeptSamplesOrNotIsSampledByItsGrid) {
    const Image kept = detailedPicture(270, 480, 40);  // drawn again and again
    auto fresh = [&] { return Image::fromBitmap(Bitmap(*kept.bitmap()), kept.scale()); };  // never drawn before
    struct Part {
        const char* name;
        Rect pixels;  // device pixels to draw, through a clip of their own
    };
    const Part parts[] = {
        {"a strip in the middle, first", {100, 500, 200, 48}},
        {"the same strip again, now kept", {100, 500, 200, 48}},
        {"a strip above it", {100, 452, 200, 48}},
        {"a strip below it", {100, 548, 200, 48}},
        {"a strip across the cell, wider than those kept", {0, 404, 750, 48}},
        {"a block at the left, from above the kept pixels to below", {0, 150, 90, 600}},
        {"the whole surface", {0, 0, 750, 1334}},
    };
    auto wrongPixels = [](const std::vector<uint32_t>& drawn, const std::vector<uint32_t>& expected, const Rect& part) {
        int wrong = 0;
        for (int y = 0; y < 1334; ++y)
            for (int x = 0; x < 750; ++x) {
                const size_t i = size_t(y) * 750 + size_t(x);
                wrong += drawn[i] != (part.contains(Point{x + 0.5, y + 0.5}) ? expected[i] : 0xffffffffu);
            }
        return wrong;
    };
    for (const Rect& cell : {Rect{0.25, 100.53125, 187, 269.53125}, Rect{0, 100.5, 187, 269.5}}) {
        const Rect dest = contentRect(ContentMode::ScaleAspectFill, kept.size(), cell);
        auto drawIn = [&](render::CairoCanvas& canvas, const Image& image, const Rect* pixels, bool rounded) {
            canvas.save();
            if (pixels) canvas.clip({pixels->x() / 2, pixels->y() / 2, pixels->width() / 2, pixels->height() / 2});
            // A rounded clip whose corners lie outside the cell.
            if (rounded) canvas.clip(cell.insetBy(-20, -20), CornerRadii(10));
            canvas.clip(cell);
            canvas.drawImage(image, dest);
            canvas.restore();
        };
        const std::string where = std::string(", cell at y ") + std::to_string(cell.y());
        for (const Part& part : parts) {
            const auto expected = byTheGridRule(*kept.bitmap(), dest, cell, &part.pixels);
            EXPECT_EQ(wrongPixels(drawnOnWhite([&](render::CairoCanvas& c) { drawIn(c, fresh(), &part.pixels, false); }),
                                  expected, part.pixels),
                      0)
                << part.name << where << ", sampled now";
            EXPECT_EQ(wrongPixels(drawnOnWhite([&](render::CairoCanvas& c) { drawIn(c, kept, &part.pixels, false); }),
                                  expected, part.pixels),
                      0)
                << part.name << where;
        }
        // Through a rounded clip (Cairo passes an edge between pixels through it a little
        // otherwise than through a square one): as a copy drawn once, whole.
        const auto whole = drawnOnWhite([&](render::CairoCanvas& c) { drawIn(c, fresh(), nullptr, true); });
        for (const Part& part : parts) {
            const auto drawn = drawnOnWhite([&](render::CairoCanvas& c) { drawIn(c, kept, &part.pixels, true); });
            EXPECT_EQ(wrongPixels(drawn, whole, part.pixels), 0) << part.name << where << ", rounded clip";
        }
    }
}

// As a large video decoder opens, the drawing thread gives back the pixels it keeps (the
// buffer it samples into, the pictures it sampled to lay on again): none are held after
// the notification. A picture drawn again at its place comes out the same, pixel for
// pixel, and is kept again from its next drawing on.
TEST_F(DamageTest, TheKeptPixelsGoAsALargeDecoderOpensAndComeBackAsPicturesAreDrawn) {
    const Image kept = detailedPicture(270, 480, 40);
    const Rect cell{0.25, 100.5, 187, 269.5};
    const Rect dest = contentRect(ContentMode::ScaleAspectFill, kept.size(), cell);
    auto draw = [&] {
        return drawnOnWhite([&](render::CairoCanvas& c) {
            c.save();
            c.clip(cell);
            c.drawImage(kept, dest);
            c.restore();
        });
    };
    const auto first = draw();
    EXPECT_EQ(draw(), first);  // laid on from its samples from now on
    const size_t held = render::keptPixelBytes();
    ASSERT_GE(held, size_t(374) * 539 * 4) << "the picture's samples were not kept";

    NotificationCenter::defaultCenter().post(kLargeDecoderWillOpenNotification);
    EXPECT_EQ(render::keptPixelBytes(), 0u);

    EXPECT_EQ(draw(), first);
    EXPECT_EQ(draw(), first);
    EXPECT_GE(render::keptPixelBytes(), size_t(374) * 539 * 4) << "the picture was not kept again";
}

// A picture that fills a producer view with no transparent pixel hides what lies under the
// view: neither the views under it nor the window's background are drawn for its frames.
// A picture not known to be opaque, or one that leaves bars, is drawn over them. Each frame
// equals a full redraw.
TEST_F(DamageTest, AnOpaquePictureFillingAProducerViewHidesWhatLiesUnderIt) {
    auto under = View::create<CountingView>({20, 150, 100, 80});
    window->addSubview(under);
    auto video = View::create<ProducerView>({0, 100, 375, 211});  // no background of its own
    window->addSubview(video);
    renderer.renderChanges(frame);
    struct Case {
        const char* name;
        bool opaque;
        ContentMode mode;
        int width, height;
        bool hides;
    } cases[] = {
        {"opaque, filling the view", true, ContentMode::ScaleAspectFill, 160, 90, true},
        {"not known to be opaque", false, ContentMode::ScaleAspectFill, 160, 90, false},
        {"opaque, with bars beside it", true, ContentMode::ScaleAspectFit, 90, 90, false},
        {"opaque, stretched over the view", true, ContentMode::ScaleToFill, 90, 90, true},
    };
    for (const Case& c : cases) {
        video->setContentMode(c.mode);
        auto picture = std::make_shared<Bitmap>();
        picture->width = c.width;
        picture->height = c.height;
        picture->pixels.assign(size_t(c.width) * size_t(c.height), 0xffc02040u);
        picture->opaque = c.opaque;
        video->presentFrame(picture);
        RunLoop::main().runUntilIdle();
        const int before = under->draws;
        EXPECT_EQ(renderer.renderChanges(frame), pixelsOf(video->frame())) << c.name;
        EXPECT_EQ(under->draws - before, c.hides ? 0 : 1) << c.name;
        EXPECT_EQ(differences(frame, fullFrame()), 0) << c.name;
    }
}

}  // namespace
}  // namespace kit
