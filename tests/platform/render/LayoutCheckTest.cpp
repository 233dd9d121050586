// The layout check on small screens drawn by the renderer: each fault it names, the look
// alikes it leaves alone (a text that truncates by design, content that scrolls, what lies
// under a modal layer), and the contrast it measures.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/LayoutPicture.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UiAutomation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnv.h"

namespace kit {
namespace {

using Kind = LayoutFinding::Kind;

// A screen whose controller may hide the status bar.
class Screenful : public ViewController {
public:
    // Drives prefersStatusBarHidden() alone and does not touch the application's own
    // statusBarHidden. The StatusBar test sets the two against each other; page() puts this one
    // back to false.
    bool hidesStatusBar = false;
    bool prefersStatusBarHidden() const override { return hidesStatusBar; }
};

// Rows "第1行", "第2行", ... of one column.
class Rows : public PickerViewDataSource, public PickerViewDelegate {
public:
    int numberOfComponentsInPickerView(PickerView&) override { return 1; }
    // Twenty rows are far more than a 120 point high picker shows, so selecting row 10 leaves
    // neighbours on both sides that would spill over the labels if the picker did not keep them in
    // its frame.
    int numberOfRowsInComponent(PickerView&, int) override { return 20; }
    std::optional<std::string> titleForRow(PickerView&, int row, int) override {
        return "第" + std::to_string(row + 1) + "行";
    }
};

class LayoutCheckTest : public test::TestEnv {
protected:
    // The base fixture is set up first and the window is shown only once it has its root
    // controller. The status bar starts hidden so that it adds no findings of its own to cases
    // that are not about it.
    void SetUp() override {
        TestEnv::SetUp();
        screen_ = std::make_shared<Screenful>();
        window_ = Window::make();
        window_->setRootViewController(screen_);
        window_->makeKeyAndVisible();
        Application::shared().statusBarHidden = true;
    }
    // Undoes SetUp in reverse: the controller leaves the window before the window is released, the
    // application is reset after that, and the base fixture goes last.
    void TearDown() override {
        window_->setRootViewController(nullptr);
        window_.reset();
        Application::shared().reset();
        TestEnv::TearDown();
    }

    // A fresh white page for a case.
    ViewPtr page() {
        // The cases share one controller and so one root view. Whatever a case changes on the root
        // must be undone here; the near-white ground of one case would otherwise leak into the
        // next.
        auto root = screen_->view();
        root->removeAllSubviews();
        root->setBackgroundColor(Color::white());
        screen_->hidesStatusBar = false;
        Application::shared().statusBarHidden = true;
        return root;
    }
    // Text is 14 points, so an ideograph takes about 14 points of width: two need 28 and ten need
    // 140. The frames in the cases are chosen from these numbers. The label is returned so that a
    // case can change it further.
    static LabelPtr label(const ViewPtr& in, const std::string& text, const Rect& frame,
                          const Color& color = Color::black()) {
        auto l = Label::make(text, Font::system(14));
        l->setFrame(frame);
        l->setTextColor(color);
        in->addSubview(l);
        return l;
    }
    static ViewPtr box(const ViewPtr& in, const Rect& frame, const Color& color) {
        auto v = View::create(frame);
        v->setBackgroundColor(color);
        in->addSubview(v);
        return v;
    }
    // Gives the kinds in the order the check reports them, and callers compare the whole list, so
    // an extra or a missing finding fails as well. The descriptions go to `said`, which is cleared
    // first and serves as the failure message.
    std::vector<Kind> kinds(std::string& said) {
        std::vector<Kind> out;
        said.clear();
        for (auto& f : render::checkLayout(UiAutomation(window_))) {
            out.push_back(f.kind);
            said += f.describe() + "\n";
        }
        return out;
    }

    std::shared_ptr<Screenful> screen_;
    WindowPtr window_;
};

TEST_F(LayoutCheckTest, FindsWhatAPersonSees) {
    // The rows and the drawer live in the test body because the builders capture them by
    // reference; both must outlast the loop that runs the builders.
    auto rows = std::make_shared<Rows>();
    auto drawer = std::make_shared<ViewController>();
    struct Case {
        const char* name;
        std::function<void(const ViewPtr& root)> build;
        // The exact findings, in order; an empty list means the check must stay silent.
        std::vector<Kind> expected;
    } cases[] = {
        {"a label that fits", [](const ViewPtr& r) { label(r, "你好", {20, 100, 100, 20}); }, {}},
        {"a line too long ends in an ellipsis",
         [](const ViewPtr& r) { label(r, "一二三四五六七八九十", {20, 100, 60, 20}); }, {Kind::Cut}},
        {"unless the label truncates by design",
         [](const ViewPtr& r) { label(r, "一二三四五六七八九十", {20, 100, 60, 20})->truncatesByDesign = true; }, {}},
        {"lines beyond the label's count",
         [](const ViewPtr& r) { label(r, "一二三四五六七八九十一二三四五六七八九十", {20, 100, 60, 40})->setNumberOfLines(2); },
         {Kind::Cut}},
        {"a button's title too long for it",
         [](const ViewPtr& r) {
             // Four ideographs need more than 40 points at any font size above 10, so the title
             // cannot fit this button.
             auto b = Button::make(ButtonType::Custom, {20, 100, 40, 30});
             b->setTitle("确定发布");
             b->setTitleColor(Color::black());
             r->addSubview(b);
         },
         {Kind::Cut}},
        {"a field's placeholder wider than the field",
         [](const ViewPtr& r) {
             // The field has no text, so the placeholder is what shows. Its ten ideographs would
             // have to be 6 points wide to fit into 60 points.
             auto f = TextField::make({20, 100, 60, 30});
             f->placeholder = "请输入人名或视频描述";
             f->placeholderColor = Color::gray();
             r->addSubview(f);
         },
         {Kind::Cut}},
        {"a clipping view cuts the glyphs",
         [](const ViewPtr& r) {
             // The label runs from 10 to 30 inside a view 20 high, so the clip passes through the
             // middle of its line and takes the lower half of the glyphs.
             auto clip = box(r, {20, 100, 200, 20}, Color::white());
             clip->setClipsToBounds(true);
             label(clip, "你好", {0, 10, 100, 20});
         },
         {Kind::Cut}},
        {"a list clips a row that scrolls into view",
         [](const ViewPtr& r) {
             // The label runs from 30 to 50 and the list ends at 40, again through the middle of
             // the line. With 400 points of content the row can be scrolled into full view, so the
             // cut is no fault.
             auto list = ScrollView::make({20, 100, 200, 40});
             list->setContentSize({200, 400});
             r->addSubview(list);
             label(list, "你好", {0, 30, 100, 20});
         },
         {}},
        {"but a list in a list shows what it cuts",
         [](const ViewPtr& r) {
             // The inner list and its label have the same geometry as in the case before. Only the
             // outer scroll view is new, and it turns the same cut into a finding.
             auto outer = ScrollView::make({0, 0, 375, 667});
             outer->setContentSize({375, 2000});
             r->addSubview(outer);
             auto list = ScrollView::make({20, 100, 200, 40});
             list->setContentSize({200, 400});
             outer->addSubview(list);
             label(list, "你好", {0, 30, 100, 20});
         },
         {Kind::Cut}},
        {"two texts overlap",
         [](const ViewPtr& r) {
             // Four ideographs take about 56 points, so the texts span x 20 to 76 and 40 to 96.
             // They share about 36 points across, and lie only 5 points apart vertically.
             label(r, "你好世界", {20, 100, 100, 20});
             label(r, "再见世界", {40, 105, 100, 20});
         },
         {Kind::Clash}},
        {"an opaque view drawn over a text",
         [](const ViewPtr& r) {
             // The box starts at x 50, within a text that ends near 76: the first two ideographs
             // stay readable and the rest is lost. A text covered in part is the fault here, while
             // the next case covers one entirely and expects nothing.
             label(r, "你好世界", {20, 100, 100, 20});
             box(r, {50, 95, 100, 40}, Color::rgb(30, 30, 30));
         },
         {Kind::Covered}},
        {"a text hidden whole under one",
         [](const ViewPtr& r) {
             label(r, "你好世界", {20, 100, 100, 20});
             box(r, {0, 80, 375, 100}, Color::rgb(30, 30, 30));
         },
         {}},
        {"a toast's message under a bar",
         [](const ViewPtr& r) {
             // The bar spans y 540 to 620 and hides the message at 570 to 590 completely. An
             // ordinary text hidden whole is let pass, but this one belongs to a modal layer, so
             // it must be reported.
             auto toast = box(r, {100, 560, 175, 40}, Color::rgb(40, 33, 56));
             toast->setModalLayer(true);
             label(toast, "支付成功", {10, 10, 155, 20}, Color::white());
             box(r, {0, 540, 375, 80}, Color::white());  // a tab bar drawn over it
         },
         {Kind::Covered}},
        {"a translucent view over it",
         [](const ViewPtr& r) {
             label(r, "你好世界", {20, 100, 100, 20});
             box(r, {50, 95, 100, 40}, Color::gray().withAlpha(0.3));
         },
         {}},
        {"a modal layer over it",
         [](const ViewPtr& r) {
             label(r, "你好世界", {20, 100, 100, 20});
             auto layer = box(r, {0, 80, 375, 300}, Color::rgb(40, 33, 56));
             layer->setModalLayer(true);
             label(layer, "已保存", {20, 100, 100, 20}, Color::white());
         },
         {}},
        {"scrolled content under a bar that stays",
         [](const ViewPtr& r) {
             // Scrolled by 80, the label at content y 130 lands at 50 to 70 in the window, and the
             // bar ending at 64 covers most of it. Scrolling brings it out again, so nothing is
             // reported.
             auto list = ScrollView::make({0, 0, 375, 667});
             list->setContentSize({375, 2000});
             list->setContentOffset({0, 80});
             r->addSubview(list);
             label(list, "第一行", {20, 130, 100, 20});
             box(r, {0, 0, 375, 64}, Color::white());
             label(r, "标题", {150, 30, 75, 20});
         },
         {}},
        {"white on the menu's near-white", [](const ViewPtr& r) {
             // White on this ground has a contrast of about 1.06 to 1. The next case's grey 999999
             // on white has about 2.85 and must pass, so the check's limit has to lie between the
             // two.
             r->setBackgroundColor(Color::hex("F9F8FB"));
             label(r, "快来记录美好心情!!!", {20, 100, 200, 20}, Color::white());
         },
         {Kind::Unreadable}},
        {"grey on white reads", [](const ViewPtr& r) { label(r, "快来记录美好心情", {20, 100, 200, 20}, Color::hex("999999")); },
         {}},
        {"a text beyond the window's edge", [](const ViewPtr& r) { label(r, "你好世界", {340, 100, 100, 20}); },
         {Kind::Outside}},
        {"but not on a screen a drawer pushed aside",
         [&drawer](const ViewPtr& r) {
             // At x 320 plus 20 the label starts at 340 in the window, exactly where the case
             // before reports a text as outside. Here the whole screen has been moved, so the
             // check must stay silent.
             drawer->view()->setFrame({320, 0, 375, 667});
             r->addSubview(drawer->view());
             label(drawer->view(), "你好世界", {20, 100, 100, 20});
         },
         {}},
        {"a picker keeps its rows in its frame",
         [&rows](const ViewPtr& r) {
             // The labels end 10 points above the picker's frame and start 10 points below it,
             // spanning 100 to 120 and 260 to 280 around 130 to 250. Rows drawn or counted past
             // the frame would clash with them.
             label(r, "选择城市", {20, 100, 200, 20});
             auto picker = PickerView::make({0, 130, 375, 120});
             picker->setDataSource(rows);
             picker->setDelegate(rows);
             picker->selectRow(10, 0);
             r->addSubview(picker);
             label(r, "完成", {20, 260, 200, 20});
         },
         {}},
    };
    // page() clears the last case's views before the builder runs. The message may use `said`
    // because it is streamed only after the comparison has called kinds().
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.build(page());
        std::string said;
        EXPECT_EQ(kinds(said), c.expected) << said;
    }
}

// A list of two sections, each a header and three rows, every one with a text.
class Sections : public TableViewDataSource, public TableViewDelegate {
public:
    // A section is 60 + 3 * 40 = 180 high and both make 360. In a table 200 high the content ends
    // at offset 160, so the cases at 210 and 260 need setContentOffset to take their value
    // unclamped.
    static constexpr double kHeader = 60, kRow = 40;
    int numberOfSectionsInTableView(TableView&) override { return 2; }
    int numberOfRowsInSection(TableView&, int) override { return 3; }
    TableViewCellPtr cellForRowAtIndexPath(TableView& table, const IndexPath& ip) override {
        // The identifier must match the one the test registers on the table before it is laid out.
        auto cell = table.dequeueReusableCell("row", ip);
        cell->textLabel()->setText("第" + std::to_string(ip.section + 1) + "组第" + std::to_string(ip.row + 1) + "行");
        return cell;
    }
    std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath&) override { return kRow; }
    std::optional<double> heightForHeaderInSection(TableView&, int) override { return kHeader; }
    ViewPtr viewForHeaderInSection(TableView&, int section) override {
        // The header's label sits at 20 to 40 of its 60 points, so an offset of half a header
        // passes through the middle of the text and not through empty ground.
        auto header = View::create({0, 0, 375, kHeader});
        header->setBackgroundColor(Color::white());
        label(header, "(" + std::to_string(section + 1) + "条评论)", {20, 20, 200, 20});
        return header;
    }
    static void label(const ViewPtr& in, const std::string& text, const Rect& frame) {
        auto l = Label::make(text, Font::system(14));
        l->setFrame(frame);
        in->addSubview(l);
    }
};

// A table scrolled part of the way cuts rows at its edges, as lists do; but its top edge
// must not cut a section header or the first row: the list was left half-way through its
// head. A plain list's header pinned to the top and pushed out by the next one is not
// left anywhere.
TEST_F(LayoutCheckTest, ATablesTopEdgeCutsNeitherAHeaderNorTheFirstRow) {
    auto sections = std::make_shared<Sections>();
    const double H = Sections::kHeader, R = Sections::kRow;
    struct Case {
        const char* name;
        TableViewStyle style;
        // The content position that lies at the table's top edge. H + R / 2 = 80 halves the first
        // row, which spans 60 to 100. 2 * H + 3 * R + R / 2 = 260 halves the second section's
        // first row at 240 to 280, which is allowed. H + 3 * R - H / 2 = 150 leaves the second
        // header 30 points below the edge, pushing half of the pinned one out.
        double offset;
        std::vector<Kind> expected;
    } cases[] = {
        {"at its top", TableViewStyle::Grouped, 0, {}},
        {"the header cut in half", TableViewStyle::Grouped, H / 2, {Kind::Cut}},
        {"the header gone, the first row at the top", TableViewStyle::Grouped, H, {}},
        {"the first row cut in half", TableViewStyle::Grouped, H + R / 2, {Kind::Cut}},
        {"the second row cut in half", TableViewStyle::Grouped, H + R + R / 2, {}},
        {"the second section's header cut", TableViewStyle::Grouped, H + 3 * R + H / 2, {Kind::Cut}},
        {"the second section's first row cut", TableViewStyle::Grouped, 2 * H + 3 * R + R / 2, {}},
        {"a plain list pins its header whole", TableViewStyle::Plain, R, {}},
        {"a pinned header pushed out by the next", TableViewStyle::Plain, H + 3 * R - H / 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = page();
        auto table = TableView::make({0, 100, 375, 200}, c.style);
        table->setBackgroundColor(Color::white());
        table->registerClass("row", [] { return TableViewCell::make(TableViewCellStyle::Default, "row"); });
        table->setDataSource(sections);
        table->setDelegate(sections);
        // Separators and footers are taken away so that the content is made of headers and rows
        // alone and the offsets above are plain sums of H and R.
        table->separatorStyle = TableViewCellSeparatorStyle::None;
        table->setSectionFooterHeight(0);
        root->addSubview(table);
        // Laid out once so that the table knows its content before it is scrolled, and again after
        // the offset so that the cells and the pinned header match the new position when the check
        // looks.
        table->layoutIfNeeded();
        table->setContentOffset({0, c.offset});
        table->layoutIfNeeded();
        std::string said;
        EXPECT_EQ(kinds(said), c.expected) << said;
    }
}

TEST_F(LayoutCheckTest, StatusBar) {
    std::string said;
    // Over a text at the top of a screen that shows it.
    label(page(), "12345678901234567890", {100, 2, 200, 20});
    // Must come after page(), which hides the bar again. The text at y 2 to 22 then lies under the
    // bar at the top of the window.
    Application::shared().statusBarHidden = false;
    EXPECT_EQ(kinds(said), std::vector<Kind>{Kind::Covered}) << said;
    // Over a screen that hides it.
    page();
    // The page is empty, so the finding can only be about the bar itself: it is shown although the
    // screen asks for it to be hidden. Hiding it afterwards clears the finding.
    screen_->hidesStatusBar = true;
    Application::shared().statusBarHidden = false;
    EXPECT_EQ(kinds(said), std::vector<Kind>{Kind::Outside}) << said;
    Application::shared().statusBarHidden = true;
    EXPECT_EQ(kinds(said), std::vector<Kind>{}) << said;
}

TEST(LayoutContrastTest, Ratios) {
    // The ratio is (lighter + 0.05) / (darker + 0.05) over relative luminance: black and white
    // give 1.05 / 0.05 = 21, equal colours give 1. The grey 777777 has a luminance near 0.184,
    // hence 1.05 / 0.234, about 4.48.
    EXPECT_NEAR(LayoutCheck::contrast(Color::black(), Color::white()), 21, 0.01);
    EXPECT_NEAR(LayoutCheck::contrast(Color::white(), Color::white()), 1, 0.001);
    EXPECT_NEAR(LayoutCheck::contrast(Color::hex("777777"), Color::white()), 4.48, 0.01);
}

}  // namespace
}  // namespace kit
