/*
 * Shows a fixed hint line as a grid's section header. The nib builder makes the label with its
 * text and connects it, awakeFromNib colours its background, and layoutSubviews stretches it over
 * the whole header, so the label's colour is the header's visible background.
 */
#include "shell/widgets/ReFollowerHeaderView.h"

#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/Palette.h"

using namespace kit;

CollectionReusableViewPtr ReFollowerHeaderView::make() {
    return loadFromXib<ReFollowerHeaderView>("ReFollowerHeaderView");
}

bool ReFollowerHeaderView::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "label", label) || CollectionReusableView::setOutlet(name, o);
}

void ReFollowerHeaderView::awakeFromNib() {
    CollectionReusableView::awakeFromNib();
    if (label) label->setBackgroundColor(palette::background);
}

void ReFollowerHeaderView::layoutSubviews() {
    CollectionReusableView::layoutSubviews();
    if (label) label->setFrame(bounds());
}

static const bool reFollowerHeaderNib = Nib::registerNib("ReFollowerHeaderView", [](NibContext& nib) {
    auto header = View::create<ReFollowerHeaderView>({0, 0, Screen::width(), 20});
    // The label starts at the header's left edge, so the four leading spaces serve as the text's
    // left margin.
    auto text = Label::make("    你还没有关注任何人,先关注几位吧", Font::system(11));
    text->setTextColor(Color::rgb(0x8a, 0x85, 0x93));
    header->addSubview(text);
    nib.connect(header, "label", text);
    return std::vector<ObjectPtr>{header};
});
