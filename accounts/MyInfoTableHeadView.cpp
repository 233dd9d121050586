/*
 * Builds two nibs in code, the user page's table header and its title-and-value row, and runs the
 * header. Loading the header connects its views by name through setOutlet(); awakeFromNib() then
 * rounds the badges and adds the taps, so it needs the outlets bound first. The page hands in the
 * numbers, the sex and age, and the time through separate calls that do not depend on each other's
 * order. A tap travels the other way, from a counter view through report() to the weakly held
 * delegate. Outlets are checked for null before use, so an unbound one leaves its part unfilled.
 */
#include <algorithm>

#include "accounts/MyInfoTableHeadView.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

namespace {

LabelPtr myInfoLabel(const Rect& frame, double size, const Color& color, TextAlignment alignment = TextAlignment::Left) {
    auto label = Label::make("", shell_style::textFont(size));
    label->setFrame(frame);
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    return label;
}

}  // namespace

// 375 × 150: the badges and the star sign on the first line, the place and time on the
// second, the three counters side by side below.
static const bool myInfoTableHeadNib = Nib::registerNib("MyInfoTableHeadView", [](NibContext& nib) {
    // The width is read inside the lambda, so the frames follow the screen at the time the nib is
    // built, not at registration.
    const double w = Screen::width();
    auto head = View::create<MyInfoTableHeadView>({0, 0, w, 150});
    head->setBackgroundColor(Color::white());
    // The sex-and-age and level badges come with the user's numbers: an empty coloured
    // badge would stand there while the page loads and after a failed load.
    auto badge = View::create({15, 14, 46, 18});
    badge->setHidden(true);
    auto sex = ImageView::make();
    sex->setFrame({4, 3, 12, 12});
    sex->setContentMode(ContentMode::ScaleAspectFit);
    auto age = myInfoLabel({18, 0, 26, 18}, 11, Color::white(), TextAlignment::Center);
    badge->addSubview(sex);
    badge->addSubview(age);
    auto lvBack = View::create({67, 14, 40, 18});
    lvBack->setBackgroundColor(Color::hex("#FFB400"));
    lvBack->setHidden(true);
    auto lv = myInfoLabel({0, 0, 40, 18}, 11, Color::white(), TextAlignment::Center);
    lvBack->addSubview(lv);
    auto con = myInfoLabel({115, 14, 80, 18}, 12, shell_style::secondaryTextColor());
    auto time = myInfoLabel({15, 40, w - 30, 20}, 12, shell_style::secondaryTextColor());
    head->addSubview(badge);
    head->addSubview(lvBack);
    head->addSubview(con);
    head->addSubview(time);
    // These names must match the strings in setOutlet(). A field whose name does not match stays
    // null, and the null checks then skip it without any message.
    nib.connect(head, "sexyAndAgeBackView", badge);
    nib.connect(head, "sexyImage", sex);
    nib.connect(head, "ageLabel", age);
    nib.connect(head, "LVbackView", lvBack);
    nib.connect(head, "LvLabel", lv);
    nib.connect(head, "conLabel", con);
    nib.connect(head, "timeLabel", time);
    const char* names[3][2] = {{"attentionBackView", "attentionLabel"},
                               {"fansBackView", "fansLabel"},
                               {"giftBackView", "giftLabel"}};
    const double cw = w / 3;
    for (int i = 0; i < 3; ++i) {
        // Each counter runs from 72 to 142, which leaves 8 points at the foot of the 150. At a
        // width of 375 the three start at 0, 125 and 250.
        auto back = View::create({cw * i, 72, cw, 70});
        auto label = myInfoLabel({0, 0, cw, 70}, 14, shell_style::titleColor(), TextAlignment::Center);
        label->setNumberOfLines(2);
        // layoutSubviews() resizes only the counter views in a short header, so the label has to
        // follow its parent by itself.
        label->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        back->addSubview(label);
        // The line sits on a counter's left edge, so the first counter has none and three counters
        // get two lines. 18 + 34 + 18 makes up the 70 points, which centres it.
        if (i > 0) {
            auto line = View::create({0, 18, 0.5, 34});
            line->setBackgroundColor(shell_style::hairlineColor());
            back->addSubview(line);
        }
        head->addSubview(back);
        nib.connect(head, names[i][0], back);
        nib.connect(head, names[i][1], label);
    }
    // loadFromXib() takes the last object, so the header must stay last if another one is added.
    return std::vector<ObjectPtr>{head};
});

// 375 × 50: title, value, a count and the arrow.
static const bool myInfoDetailCellNib = Nib::registerNib("MyInfoDetaiTableViewCell", [](NibContext& nib) {
    const double w = Screen::width(), h = 50;
    auto cell = View::create<MyInfoDetaiTableViewCell>({0, 0, w, h});
    cell->setBackgroundColor(Color::white());
    auto title = myInfoLabel({15, 0, 80, h}, 15, shell_style::titleColor());
    auto describe = myInfoLabel({95, 0, w - 180, h}, 14, shell_style::secondaryTextColor());
    // When the cell gets wider the value stretches, while the count and the arrow keep their
    // distance from the right edge. At a width of 375 the count ends at 340 and the arrow starts
    // at 344.
    describe->setAutoresizingMask(Autoresizing::FlexibleWidth);
    // Room for a count of thousands with its word ("1024条动态").
    auto num = myInfoLabel({w - 135, 0, 100, h}, 14, shell_style::secondaryTextColor(), TextAlignment::Right);
    num->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    // At a width of 375 the count covers 240 to 340 and the value reaches 290, so a row that shows
    // the count needs a value short enough to stay clear of it.
    num->setHidden(true);
    auto arrow = ImageView::make(Image::named("qv_cell_arrow"));
    arrow->setContentMode(ContentMode::ScaleAspectFit);
    arrow->setFrame({w - 31, (h - 16) / 2, 16, 16});
    arrow->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    for (auto& v : std::vector<ViewPtr>{title, describe, num, arrow}) cell->contentView()->addSubview(v);
    nib.connect(cell, "titleLabel", title);
    nib.connect(cell, "describeLabel", describe);
    nib.connect(cell, "numLabel", num);
    nib.connect(cell, "rightImage", arrow);
    return std::vector<ObjectPtr>{cell};
});

std::shared_ptr<MyInfoTableHeadView> MyInfoTableHeadView::loadFromXib() {
    return Nib::loadLast<MyInfoTableHeadView>("MyInfoTableHeadView");
}

bool MyInfoTableHeadView::setOutlet(std::string_view name, const ObjectPtr& o) {
    // The chain stops at the first bindOutlet() that returns true; the base class is asked only
    // about names none of these take.
    return bindOutlet(name, o, "sexyAndAgeBackView", sexyAndAgeBackView) || bindOutlet(name, o, "sexyImage", sexyImage) ||
           bindOutlet(name, o, "ageLabel", ageLabel) || bindOutlet(name, o, "timeLabel", timeLabel) ||
           bindOutlet(name, o, "LVbackView", LVbackView) || bindOutlet(name, o, "LvLabel", LvLabel) ||
           bindOutlet(name, o, "conLabel", conLabel) || bindOutlet(name, o, "attentionBackView", attentionBackView) ||
           bindOutlet(name, o, "attentionLabel", attentionLabel) || bindOutlet(name, o, "fansBackView", fansBackView) ||
           bindOutlet(name, o, "fansLabel", fansLabel) || bindOutlet(name, o, "giftBackView", giftBackView) ||
           bindOutlet(name, o, "giftLabel", giftLabel) || View::setOutlet(name, o);
}

void MyInfoTableHeadView::layoutSubviews() {
    View::layoutSubviews();
    const double w = bounds().width(), h = bounds().height();
    if (h >= 150) return;
    // 200 clears conLabel, which ends at 195, and the width leaves 12 points at the right: 163
    // points at a width of 375.
    if (timeLabel) timeLabel->setFrame({200, 12, w - 212, 20});
    // The badges end at 32, so the counters start just below them and stop 4 points above the
    // foot. A header of 320 × 80 gives them 80 - 36 - 4 = 40 points; for a header under 40 points
    // the max() below keeps the height from going negative.
    const double top = 36, third = w / 3;
    const ViewPtr areas[] = {attentionBackView, fansBackView, giftBackView};
    for (int i = 0; i < 3; ++i)
        if (areas[i]) areas[i]->setFrame({third * i, top, third, std::max(0.0, h - top - 4)});
}

void MyInfoTableHeadView::awakeFromNib() {
    View::awakeFromNib();
    for (auto& v : {sexyAndAgeBackView, LVbackView})
        if (v) v->layer().cornerRadius = 5;
    // The recognizers hang on views the header owns, so a strong capture would form a cycle and
    // keep the header alive.
    std::weak_ptr<MyInfoTableHeadView> weak = self<MyInfoTableHeadView>();
    const std::pair<ViewPtr, long> counters[] = {{attentionBackView, 1}, {fansBackView, 2}, {giftBackView, 3}};
    for (const auto& [view, index] : counters) {
        if (!view) continue;
        view->setUserInteractionEnabled(true);
        // Before C++20 a lambda cannot capture a structured binding, hence the plain copy.
        const long i = index;
        view->addGestureRecognizer(TapGestureRecognizer::make([weak, i](GestureRecognizer&) {
            if (auto head = weak.lock()) head->report(i);
        }));
    }
}

void MyInfoTableHeadView::report(long index) {
    // A tap after the delegate is gone is dropped.
    if (auto d = delegate.lock()) d->clickMyInfoView(index);
}

void MyInfoTableHeadView::setDataWithHotNum(long hotNum, long richNum, long fansNum, long lvNum) {
    // The field names do not tell what a counter shows: the view reporting 1 carries 富豪值, 2
    // carries 人气值 and 3 carries 粉丝. Moving a text to another label also changes what its tap
    // reports.
    if (fansLabel) fansLabel->setText(std::to_string(hotNum) + "\n人气值");
    if (attentionLabel) attentionLabel->setText(std::to_string(richNum) + "\n富豪值");
    if (giftLabel) giftLabel->setText(std::to_string(fansNum) + "\n粉丝");
    if (LvLabel) LvLabel->setText(std::to_string(lvNum));
    if (LVbackView) LVbackView->setHidden(false);
}

void MyInfoTableHeadView::initSexyAndAge(const std::string& sex, long age) {
    // The match is exact: "F" or an empty text takes the other branch.
    const bool girl = sex == "f";
    if (sexyImage) sexyImage->setImage(Image::named(girl ? "girl" : "boy"));
    if (sexyAndAgeBackView) sexyAndAgeBackView->setBackgroundColor(Color::hex(girl ? "#FF4D84" : "#1E97DE"));
    if (ageLabel) ageLabel->setText(std::to_string(age));
    if (sexyAndAgeBackView) sexyAndAgeBackView->setHidden(false);
}

std::string MyInfoTableHeadView::relativeTime(int64_t then, int64_t now) {
    const int64_t d = then - now;
    if (d > 0) return "未知";
    // Whole-number division drops the unfinished part: 5400 seconds are 90 minutes, and 90 / 60
    // shows 1 hour. Equal times, or less than a minute, show 0 minutes.
    const int64_t m = -d / 60;
    if (m <= 59) return std::to_string(m) + "分钟前";
    if (m <= 1439) return std::to_string(m / 60) + "小时前";
    // 145439 is one minute short of 101 days (101 × 1440 = 145440), so the largest value shown is
    // 145439 / 1440 = 100 days.
    if (m <= 145439) return std::to_string(m / 1440) + "天前";
    return "未知";
}

void MyInfoTableHeadView::initTime(const std::string& time, const std::string& range) {
    // The clock is read once here, so the text does not age on screen; a later call is needed to
    // bring it up to date.
    if (timeLabel) timeLabel->setText(range + " | " + relativeTime(integerValue(time), Clock::nowSeconds()));
}

bool MyInfoDetaiTableViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "titleLabel", titleLabel) || bindOutlet(name, o, "describeLabel", describeLabel) ||
           bindOutlet(name, o, "numLabel", numLabel) || bindOutlet(name, o, "rightImage", rightImage) ||
           TableViewCell::setOutlet(name, o);
}
