/*
 * Registers a code-built layout for the row and binds its three views to the cell's outlets.
 * loadFromXib looks the layout up by name, and setOutlet stores each connected view in its field,
 * where the table's code can fill in the icon and title.
 */
#include "shell/widgets/MineTableViewCell.h"

#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

std::shared_ptr<MineTableViewCell> MineTableViewCell::loadFromXib() {
    return kit::loadFromXib<MineTableViewCell>("MineTableViewCell");
}

// The chain stops at the first name that matches; names unknown here go on to the base cell.
bool MineTableViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "titleImageView", titleImageView) || bindOutlet(name, o, "titleLabel", titleLabel) ||
           bindOutlet(name, o, "mineRightImageView", mineRightImageView) || TableViewCell::setOutlet(name, o);
}

// A 44-point white row: a 22-point icon at the left, the title after it, the arrow at
// the right.
static const bool mineCellNib = Nib::registerNib("MineTableViewCell", [](NibContext& nib) {
    const double w = Screen::width(), h = 44;
    auto cell = View::create<MineTableViewCell>({0, 0, w, h});
    cell->setReuseIdentifier("mineCellId");
    cell->setBackgroundColor(Color::white());
    auto content = cell->contentView();
    auto icon = ImageView::make();
    icon->setFrame({15, (h - 22) / 2, 22, 22});
    icon->setContentMode(ContentMode::ScaleAspectFit);
    auto title = Label::make("", shell_style::textFont(15));
    // The title runs from 50 to w - 40, which leaves 13 points before the arrow at w - 27. Its
    // flexible width and the arrow's flexible left margin keep that gap when the row widens.
    title->setFrame({50, 0, w - 90, h});
    title->setTextColor(shell_style::titleColor());
    title->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto arrow = ImageView::make(Image::named("qv_cell_arrow"));
    arrow->setFrame({w - 27, (h - 14) / 2, 8, 14});
    arrow->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    content->addSubview(icon);
    content->addSubview(title);
    content->addSubview(arrow);
    nib.connect(cell, "titleImageView", icon);
    nib.connect(cell, "titleLabel", title);
    nib.connect(cell, "mineRightImageView", arrow);
    return std::vector<ObjectPtr>{cell};
});
