#include "accounts/MyInfoTableHeadView.h"

#include <cstdio>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

// ---- the header ------------------------------------------------------------------------

bool MyInfoTableHeadView::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "sexyAndAgeBackView", sexyAndAgeBackView) || bindOutlet(name, o, "sexyImage", sexyImage) ||
           bindOutlet(name, o, "ageLabel", ageLabel) || bindOutlet(name, o, "timeLabel", timeLabel) ||
           bindOutlet(name, o, "LVbackView", LVbackView) || bindOutlet(name, o, "LvLabel", LvLabel) ||
           bindOutlet(name, o, "conLabel", conLabel) || bindOutlet(name, o, "attentionBackView", attentionBackView) ||
           bindOutlet(name, o, "fansBackView", fansBackView) || bindOutlet(name, o, "giftBackView", giftBackView) ||
           bindOutlet(name, o, "attentionLabel", attentionLabel) || bindOutlet(name, o, "fansLabel", fansLabel) ||
           bindOutlet(name, o, "giftLabel", giftLabel) || View::setOutlet(name, o);
}

void MyInfoTableHeadView::awakeFromNib() {
    View::awakeFromNib();
    std::weak_ptr<MyInfoTableHeadView> weak = self<MyInfoTableHeadView>();
    long code = 1;
    for (const auto& area : {attentionBackView, fansBackView, giftBackView}) {
        if (!area) continue;
        area->setUserInteractionEnabled(true);
        area->addGestureRecognizer(TapGestureRecognizer::make([weak, code](GestureRecognizer&) {
            auto header = weak.lock();
            if (!header) return;
            if (auto d = header->delegate.lock()) d->clickMyInfoView(code);
        }));
        ++code;
    }
    for (const auto& badge : {sexyAndAgeBackView, LVbackView}) {
        if (badge) badge->layer().cornerRadius = 7;
    }
}

// One line of badges at the top (sex and age, level, star sign, and the last activity at
// the right), three counters of equal width below it with hairlines between them.
void MyInfoTableHeadView::layoutSubviews() {
    View::layoutSubviews();
    const double w = width(), h = height();
    if (sexyAndAgeBackView) sexyAndAgeBackView->setFrame({12, 8, 36, 15});
    if (sexyImage) sexyImage->setFrame({3, 2, 11, 11});
    if (ageLabel) ageLabel->setFrame({15, 0, 19, 15});
    if (LVbackView) LVbackView->setFrame({54, 8, 36, 15});
    if (LvLabel) LvLabel->setFrame({0, 0, 36, 15});
    if (conLabel) conLabel->setFrame({96, 8, 50, 15});
    if (timeLabel) timeLabel->setFrame({150, 6, w - 162, 19});
    const double top = 30, third = w / 3;
    size_t i = 0;
    for (const auto& area : {attentionBackView, fansBackView, giftBackView}) {
        if (area) area->setFrame({third * double(i), top, third, h - top - 4});
        ++i;
    }
    for (const auto& label : {attentionLabel, fansLabel, giftLabel}) {
        if (label && label->superview()) label->setFrame(label->superview()->bounds());
    }
}

void MyInfoTableHeadView::setDataWithHotNum(long hot, long rich, long fans, long level) {
    auto counter = [](const std::shared_ptr<Label>& label, long n, const char* caption) {
        if (label) label->setText(std::to_string(n) + "\n" + caption);
    };
    counter(fansLabel, hot, "人气值");
    counter(attentionLabel, rich, "富豪值");
    counter(giftLabel, fans, "粉丝");
    if (LvLabel) LvLabel->setText("LV" + std::to_string(level));
}

void MyInfoTableHeadView::initSexyAndAge(const std::string& gender, long age) {
    const bool girl = gender == "f";
    if (sexyImage) sexyImage->setImage(Image::named(girl ? "girl" : "boy"));
    if (sexyAndAgeBackView) sexyAndAgeBackView->setBackgroundColor(Color::hex(girl ? "#FF4D84" : "#1E97DE"));
    if (ageLabel) ageLabel->setText(std::to_string(age));
}

std::string MyInfoTableHeadView::elapsedText(int64_t then, int64_t now) {
    const int64_t minutes = (now - then) / 60;
    if (now < then || minutes > 145439) return "未知";
    if (minutes < 60) return std::to_string(minutes) + "分钟前";
    if (minutes < 1440) return std::to_string(minutes / 60) + "小时前";
    return std::to_string(minutes / 1440) + "天前";
}

void MyInfoTableHeadView::initTime(const std::string& time, const std::string& range) {
    if (!timeLabel) return;
    timeLabel->setText(range + " | " + elapsedText(kit::integerValue(time), Clock::nowSeconds()));
}

static const bool myInfoTableHeadViewNib = Nib::registerNib("MyInfoTableHeadView", [](NibContext& nib) {
    const double w = Screen::width();
    auto header = View::create<MyInfoTableHeadView>({0, 0, w, w * 80 / 320});
    header->setBackgroundColor(Color::white());
    auto badge = [](const Color& colour) {
        auto v = View::create();
        v->setBackgroundColor(colour);
        return v;
    };
    auto small = [](const std::string& text, const Color& colour, TextAlignment alignment) {
        auto l = Label::make(text, shell_style::textFont(10));
        l->setTextColor(colour);
        l->setTextAlignment(alignment);
        return l;
    };
    auto sexBadge = badge(Color::hex("#1E97DE"));
    auto sex = ImageView::make(Image::named("boy"));
    auto age = small("", Color::white(), TextAlignment::Center);
    sexBadge->addSubview(sex);
    sexBadge->addSubview(age);
    auto lvBadge = badge(Color::hex("#FFB02E"));
    auto lv = small("", Color::white(), TextAlignment::Center);
    lvBadge->addSubview(lv);
    auto con = small("", shell_style::secondaryTextColor(), TextAlignment::Left);
    auto time = small("", shell_style::secondaryTextColor(), TextAlignment::Right);
    time->setFont(shell_style::textFont(11));
    for (const ViewPtr& v : std::vector<ViewPtr>{sexBadge, lvBadge, con, time}) header->addSubview(v);
    nib.connect(header, "sexyAndAgeBackView", sexBadge);
    nib.connect(header, "sexyImage", sex);
    nib.connect(header, "ageLabel", age);
    nib.connect(header, "LVbackView", lvBadge);
    nib.connect(header, "LvLabel", lv);
    nib.connect(header, "conLabel", con);
    nib.connect(header, "timeLabel", time);
    const char* areas[] = {"attentionBackView", "fansBackView", "giftBackView"};
    const char* labels[] = {"attentionLabel", "fansLabel", "giftLabel"};
    for (int i = 0; i < 3; ++i) {
        auto area = View::create();
        auto label = Label::make("0", shell_style::textFont(13));
        label->setNumberOfLines(2);
        label->setTextAlignment(TextAlignment::Center);
        label->setTextColor(shell_style::titleColor());
        area->addSubview(label);
        if (i > 0) {
            auto line = View::create({0, 12, 0.5, 32});
            line->setBackgroundColor(shell_style::hairlineColor());
            area->addSubview(line);
        }
        header->addSubview(area);
        nib.connect(header, areas[i], area);
        nib.connect(header, labels[i], label);
    }
    return std::vector<ObjectPtr>{header};
});

// ---- the row ---------------------------------------------------------------------------

bool MyInfoDetaiTableViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "titleLabel", titleLabel) || bindOutlet(name, o, "describeLabel", describeLabel) ||
           bindOutlet(name, o, "numLabel", numLabel) || bindOutlet(name, o, "rightImage", rightImage) ||
           TableViewCell::setOutlet(name, o);
}

// The title at the left; the value, the count and the arrow at the right.
void MyInfoDetaiTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const double w = contentView()->width(), h = contentView()->height();
    if (titleLabel) titleLabel->setFrame({15, 0, 100, h});
    if (rightImage) rightImage->setFrame({w - 25, (h - 14) / 2, 10, 14});
    if (numLabel) numLabel->setFrame({w - 140, 0, 108, h});
    if (describeLabel) describeLabel->setFrame({110, 0, w - 125, h});
}

static const bool myInfoDetaiCellNib = Nib::registerNib("MyInfoDetaiTableViewCell", [](NibContext& nib) {
    const double w = Screen::width();
    auto cell = View::create<MyInfoDetaiTableViewCell>({0, 0, w, w * 44 / 320});
    cell->setBackgroundColor(Color::white());
    cell->selectionStyle = TableViewCellSelectionStyle::None;
    auto title = Label::make("", shell_style::textFont(14));
    title->setTextColor(shell_style::titleColor());
    auto describe = Label::make("", shell_style::textFont(13));
    describe->setTextColor(shell_style::secondaryTextColor());
    describe->setTextAlignment(TextAlignment::Right);
    describe->setLineBreakMode(LineBreakMode::TruncateTail);
    auto num = Label::make("", shell_style::textFont(13));
    num->setTextColor(shell_style::secondaryTextColor());
    num->setTextAlignment(TextAlignment::Right);
    auto arrow = ImageView::make(Image::named("qv_cell_arrow"));
    for (const ViewPtr& v : std::vector<ViewPtr>{title, describe, num, arrow}) cell->contentView()->addSubview(v);
    nib.connect(cell, "titleLabel", title);
    nib.connect(cell, "describeLabel", describe);
    nib.connect(cell, "numLabel", num);
    nib.connect(cell, "rightImage", arrow);
    return std::vector<ObjectPtr>{cell};
});

// ---- the photo ---------------------------------------------------------------------------

CollectionViewCellPtr EditUserAvatarCell::make() { return loadFromXib<EditUserAvatarCell>("EditUserAvatarCell"); }

bool EditUserAvatarCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "avatarBg", avatarBg) || bindOutlet(name, o, "avatarImage", avatarImage) ||
           CollectionViewCell::setOutlet(name, o);
}

void EditUserAvatarCell::awakeFromNib() {
    CollectionViewCell::awakeFromNib();
    if (avatarBg) {
        auto& layer = avatarBg->layer();
        layer.shadowColor = Color::gray();
        layer.shadowOpacity = 0.3;
        layer.shadowOffset = {1, 1};
        layer.shadowRadius = 2;
        layer.cornerRadius = 12;
    }
    if (avatarImage) {
        avatarImage->layer().cornerRadius = 12;
        avatarImage->setClipsToBounds(true);
    }
}

void EditUserAvatarCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    const Rect b = contentView()->bounds();
    if (avatarBg) avatarBg->setFrame(b);
    if (avatarImage) avatarImage->setFrame(b);
}

static const bool editUserAvatarCellNib = Nib::registerNib("EditUserAvatarCell", [](NibContext& nib) {
    auto cell = View::create<EditUserAvatarCell>({0, 0, 80, 80});
    auto card = View::create();
    card->setBackgroundColor(Color::white());
    auto photo = ImageView::make(Image::named("avatar"));
    photo->setContentMode(ContentMode::ScaleAspectFill);
    cell->contentView()->addSubview(card);
    cell->contentView()->addSubview(photo);
    nib.connect(cell, "avatarBg", card);
    nib.connect(cell, "avatarImage", photo);
    return std::vector<ObjectPtr>{cell};
});
