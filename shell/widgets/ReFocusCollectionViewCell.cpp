/*
 * Builds and lays out a user row of a grid: a white rounded panel with avatar, badge, two lines of
 * text and a button on it. The registered nib builder creates the views without frames and
 * connects them as outlets, awakeFromNib sets the corner radii, and layoutSubviews computes the
 * frames from the content view's size. The texts and the badge's visibility are left to the user
 * of the cell.
 */
#include "shell/widgets/ReFocusCollectionViewCell.h"

#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"

using namespace kit;

CollectionViewCellPtr ReFocusCollectionViewCell::make() {
    return loadFromXib<ReFocusCollectionViewCell>("ReFocusCollectionViewCell");
}

bool ReFocusCollectionViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "bgView", bgView) || bindOutlet(name, o, "logoIv", logoIv) ||
           bindOutlet(name, o, "nameLabel", nameLabel) || bindOutlet(name, o, "focusBt", focusBt) ||
           bindOutlet(name, o, "descLabel", descLabel) || bindOutlet(name, o, "vipIv", vipIv) ||
           CollectionViewCell::setOutlet(name, o);
}

void ReFocusCollectionViewCell::awakeFromNib() {
    CollectionViewCell::awakeFromNib();
    if (bgView) bgView->layer().cornerRadius = 8;
    if (logoIv) {
        // Half of the 40-point avatar from layoutSubviews, which makes it a circle; change both
        // together.
        logoIv->layer().cornerRadius = 20;
        logoIv->setClipsToBounds(true);
    }
}

// The panel inset 8 points left and right and 3 points above and below; in it the avatar
// (40 points) on the left, nickname over intro, and the choose mark on the right.
void ReFocusCollectionViewCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    const Rect b = contentView()->bounds();
    const double W = b.width(), H = b.height();
    if (bgView) bgView->setFrame({8, 3, W - 16, H - 6});
    // In a cell 60 points high the avatar runs from y 10 to 50.
    if (logoIv) logoIv->setFrame({18, (H - 40) / 2, 40, 40});
    // The badge covers the avatar's lower right edge and sticks out 2 points: it ends at x 60 and,
    // at height 60, y 52, the avatar at 58 and 50.
    if (vipIv) vipIv->setFrame({46, (H - 40) / 2 + 28, 14, 14});
    // Text starts 10 points after the avatar (18 + 40 + 10) and ends at W - 62, 6 points before
    // the button at W - 56.
    if (nameLabel) nameLabel->setFrame({68, H / 2 - 19, W - 130, 20});
    if (descLabel) descLabel->setFrame({68, H / 2 + 2, W - 130, 17});
    if (focusBt) focusBt->setFrame({W - 56, (H - 40) / 2, 40, 40});
}

static const bool reFocusCellNib = Nib::registerNib("ReFocusCollectionViewCell", [](NibContext& nib) {
    auto cell = View::create<ReFocusCollectionViewCell>({0, 0, Screen::width(), 60});
    auto panel = View::create();
    panel->setBackgroundColor(Color::white());
    auto logo = ImageView::make(Image::named("avatar"));
    logo->setContentMode(ContentMode::ScaleAspectFill);
    auto vip = ImageView::make(Image::named("qv_vip_badge"));
    // Nothing in this class shows the badge again; whoever fills the cell decides.
    vip->setHidden(true);
    auto name = Label::make("", Font::system(14));
    name->setTextColor(Color::rgb(0x2b, 0x21, 0x38));
    auto desc = Label::make("", Font::system(12));
    desc->setTextColor(Color::rgb(0x8a, 0x85, 0x93));
    auto focus = Button::make();
    focus->setImage(Image::named("not_follow"));
    focus->addTarget(cell, &ReFocusCollectionViewCell::clickFocusBt, ControlEvent::TouchUpInside);
    // The panel goes first so that it lies behind the rest. All six are siblings in the content
    // view, so layoutSubviews gives their frames in its coordinates, not the panel's.
    for (ViewPtr v : std::vector<ViewPtr>{panel, logo, vip, name, desc, focus}) cell->contentView()->addSubview(v);
    nib.connect(cell, "bgView", panel);
    nib.connect(cell, "logoIv", logo);
    nib.connect(cell, "vipIv", vip);
    nib.connect(cell, "nameLabel", name);
    nib.connect(cell, "descLabel", desc);
    nib.connect(cell, "focusBt", focus);
    return std::vector<ObjectPtr>{cell};
});
