// The cells of the video grids and the advert banner header, with their nibs.

#include <algorithm>

#include "core/models/VideoBean.h"
#include "feeds/AdCollectionView.h"
#include "feeds/FeedSupport.h"
#include "feeds/GridCells.h"
#include "shell/widgets/ShoeVideoCollectionViewCell.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Font.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"

using namespace kit;

// ---- AdCollectionView -------------------------------------------------------------------------

double AdCollectionView::bannerHeight() { return Screen::width() * 180 / 640; }

// The banner is sized from the screen width and bannerHeight, not from the frame passed in, so the
// header's owner has to reserve that same height: a screen 320 points wide gives a banner 90
// points high.
void AdCollectionView::initWithFrame(const Rect& frame) {
    CollectionReusableView::initWithFrame(frame);
    loop = ImageBannerView::make({0, 0, Screen::width(), bannerHeight()}, Image::named("AdDefaultImg"));
    loop->setAutoScrollTimeInterval(3);
    loop->pageControlAlignment = PageControlAlignment::Right;
    // The banner belongs to this view and keeps the tap block, so a strong capture of the view
    // here would form a cycle and neither would be freed.
    std::weak_ptr<AdCollectionView> weak = self<AdCollectionView>();
    loop->clickItemOperationBlock = [weak](int index) {
        auto me = weak.lock();
        // The banner reports an index among the pictures it shows, which positions_ turns back
        // into an advert's place. While positions_ is empty, as before the first setAddData, every
        // index is refused.
        if (!me || index < 0 || size_t(index) >= me->positions_.size()) return;
        if (auto d = me->adDelegate.lock()) d->clickAdIndex(me->positions_[size_t(index)]);
    };
    addSubview(loop);
}

// Adverts that are null or have no usable picture address are left out, and positions_ remembers
// where the kept ones stood in the caller's list. With three adverts whose second is null,
// positions_ becomes {0, 2}, so a tap on banner 1 reaches the delegate as 2. The addresses and
// positions_ must grow together, or taps would open the wrong advert.
void AdCollectionView::setAddData(const std::vector<std::shared_ptr<AdvBean>>& adverts) {
    std::vector<std::string> addresses;
    positions_.clear();
    for (size_t i = 0; i < adverts.size(); ++i) {
        std::string address = adverts[i] ? shell_text::webAddress(adverts[i]->img) : std::string();
        if (address.empty()) continue;
        addresses.push_back(address);
        positions_.push_back(int64_t(i));
    }
    if (loop) loop->setImageURLStrings(addresses);
}

// ---- HotCollectionViewCell --------------------------------------------------------------------

CollectionViewCellPtr HotCollectionViewCell::make() { return loadFromXib<HotCollectionViewCell>("HotCollectionViewCell"); }

// The chain stops at the first name that binds, and a name unknown here goes on to the base class.
// These strings have to match the ones the nib below passes to connect.
bool HotCollectionViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "girlIv", girlIv) || bindOutlet(name, o, "checkNumLabel", checkNumLabel) ||
           bindOutlet(name, o, "nameLabel", nameLabel) || bindOutlet(name, o, "proLabel", proLabel) ||
           bindOutlet(name, o, "headImage", headImage) || bindOutlet(name, o, "nameLabelWidth", nameLabelWidth) ||
           bindOutlet(name, o, "headImageWidth", headImageWidth) || CollectionViewCell::setOutlet(name, o);
}

// The two widths scale with the screen from a 320-point design: 60 and 25 there, about 70.3 and
// 29.3 on a 375-point screen. layoutSubviews reads them back as plain numbers when it places the
// views.
void HotCollectionViewCell::awakeFromNib() {
    CollectionViewCell::awakeFromNib();
    layer().cornerRadius = 2;
    const double w = Screen::width();
    if (nameLabelWidth) nameLabelWidth->setConstant(w * 60 / 320);
    if (headImageWidth) headImageWidth->setConstant(w * 25 / 320);
}

// Absent fields are written as empty text, so a reused cell does not keep the previous video's
// words. The cover picture is not set here.
void HotCollectionViewCell::setDate(const VideoBean& video) {
    if (nameLabel) nameLabel->setText(video.nickname.value_or(""));
    if (checkNumLabel) checkNumLabel->setText(video.video_play_num.value_or(""));
    if (proLabel) proLabel->setText(video.video_desc.value_or(""));
    if (headImage) {
        ShoeVideoCollectionViewCell::showAuthor(*headImage, video);
        // The nib leaves the avatar hidden; it is revealed only after showAuthor has filled it.
        headImage->setHidden(false);
    }
}

// The cover over the upper part; below it the description, then the avatar, nickname
// and play count.
void HotCollectionViewCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    const Rect b = contentView()->bounds();
    const double W = b.width(), H = b.height();
    const double avatar = headImageWidth ? headImageWidth->constant() : 25;
    // The strip under the cover is the avatar plus 28 points: 2 above the description, its 20, 2
    // between the rows and 4 at the bottom. In a 184 by 245 cell with a 25-point avatar the strip
    // takes 53, the cover 192, the description starts at 194 and the avatar at 216.
    const double info = avatar + 28;
    if (auto iv = girlIv.lock()) iv->setFrame({0, 0, W, H - info});
    if (proLabel) proLabel->setFrame({5, H - info + 2, W - 10, 20});
    if (headImage) headImage->setFrame({5, H - avatar - 4, avatar, avatar});
    const double nameW = nameLabelWidth ? nameLabelWidth->constant() : 60;
    if (nameLabel) nameLabel->setFrame({10 + avatar, H - avatar - 4, nameW, avatar});
    // The play count takes what the avatar and nickname leave, ending 5 points from the right
    // edge: with widths 184, 25 and 60 it starts at 100 and is 79 wide.
    if (checkNumLabel) checkNumLabel->setFrame({15 + avatar + nameW, H - avatar - 4, W - 20 - avatar - nameW, avatar});
}

// The constant exists for its initializer, which registers the nib during static initialization
// under the name that make() loads.
static const bool hotGridCellNib = Nib::registerNib("HotCollectionViewCell", [](NibContext& nib) {
    auto cell = View::create<HotCollectionViewCell>({0, 0, 184, 245});
    cell->setClipsToBounds(true);
    cell->setBackgroundColor(Color::white());
    auto cover = ShoeVideoCollectionViewCell::cover();
    auto pro = ShoeVideoCollectionViewCell::caption(12);
    pro->setTextColor(Color::rgb(0x2b, 0x21, 0x38));
    auto head = View::create<WishImageHeadView>({0, 0, 25, 25});
    head->setHidden(true);  // until a video's author fills it
    auto name = ShoeVideoCollectionViewCell::caption(11);
    name->setTextColor(Color::rgb(0x8a, 0x85, 0x93));
    auto plays = ShoeVideoCollectionViewCell::caption(11, TextAlignment::Right);
    plays->setTextColor(Color::rgb(0x8a, 0x85, 0x93));
    for (ViewPtr v : std::vector<ViewPtr>{cover, pro, head, name, plays}) cell->contentView()->addSubview(v);
    // The cell holds girlIv weakly, so it is the view tree built just above that keeps the cover
    // alive.
    nib.connect(cell, "girlIv", cover);
    nib.connect(cell, "proLabel", pro);
    nib.connect(cell, "headImage", head);
    nib.connect(cell, "nameLabel", name);
    nib.connect(cell, "checkNumLabel", plays);
    nib.connect(cell, "nameLabelWidth", Constraint::make(60, cell));
    nib.connect(cell, "headImageWidth", Constraint::make(25, cell));
    return std::vector<ObjectPtr>{cell};
});

// ---- NearbyCollectionViewCell -----------------------------------------------------------------

CollectionViewCellPtr NearbyCollectionViewCell::make() {
    return loadFromXib<NearbyCollectionViewCell>("NearbyCollectionViewCell");
}

bool NearbyCollectionViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "distanceUl", distanceUl) || bindOutlet(name, o, "girlIv", girlIv) ||
           bindOutlet(name, o, "selectedButton", selectedButton) || CollectionViewCell::setOutlet(name, o);
}

// The cover fills the cell; the distance sits in a dark band at its foot.
void NearbyCollectionViewCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    const Rect b = contentView()->bounds();
    if (auto iv = girlIv.lock()) iv->setFrame(b);
    if (auto d = distanceUl.lock()) d->setFrame({0, b.height() - 24, b.width(), 24});
    // The button gets its frame even while hidden, so showing it needs no new layout.
    if (selectedButton) selectedButton->setFrame({b.width() - 30, 4, 26, 26});
}

static const bool nearbyGridCellNib = Nib::registerNib("NearbyCollectionViewCell", [](NibContext& nib) {
    auto cell = View::create<NearbyCollectionViewCell>({0, 0, 184, 245});
    auto cover = ShoeVideoCollectionViewCell::cover();
    auto distance = ShoeVideoCollectionViewCell::caption(12, TextAlignment::Center);
    // Only the background is made translucent, which leaves the distance text at full strength
    // over the cover.
    distance->setBackgroundColor(Color::black().withAlpha(0.4));
    auto selected = Button::make();
    selected->setHidden(true);
    for (ViewPtr v : std::vector<ViewPtr>{cover, distance, selected}) cell->contentView()->addSubview(v);
    nib.connect(cell, "girlIv", cover);
    nib.connect(cell, "distanceUl", distance);
    nib.connect(cell, "selectedButton", selected);
    return std::vector<ObjectPtr>{cell};
});

// ---- FocusCollectionViewCell ------------------------------------------------------------------

CollectionViewCellPtr FocusCollectionViewCell::make() {
    return loadFromXib<FocusCollectionViewCell>("FocusCollectionViewCell");
}

bool FocusCollectionViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "girlIv", girlIv) || bindOutlet(name, o, "girlHeadIv", girlHeadIv) ||
           bindOutlet(name, o, "vipIv", vipIv) || CollectionViewCell::setOutlet(name, o);
}

void FocusCollectionViewCell::awakeFromNib() {
    CollectionViewCell::awakeFromNib();
    if (auto head = girlHeadIv.lock()) {
        head->layer().borderColor = Color::white();
        head->layer().borderWidth = 1;
        // Half of the 40-point side that layoutSubviews gives the avatar, which makes it a circle;
        // the two numbers must change together. Clipping is what cuts the picture itself to that
        // shape.
        head->layer().cornerRadius = 20;
        head->setClipsToBounds(true);
    }
    layer().cornerRadius = 2;
}

// The cover fills the cell; the avatar (40 points) sits at its lower left, the VIP mark
// on the avatar's lower right.
void FocusCollectionViewCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    const Rect b = contentView()->bounds();
    if (auto iv = girlIv.lock()) iv->setFrame(b);
    if (auto head = girlHeadIv.lock()) head->setFrame({8, b.height() - 48, 40, 40});
    // The mark shares the avatar's bottom edge, 8 points above the cell's, and reaches 2 points
    // past its right side: the avatar ends at 48, the mark at 50.
    if (auto vip = vipIv.lock()) vip->setFrame({36, b.height() - 22, 14, 14});
}

static const bool focusGridCellNib = Nib::registerNib("FocusCollectionViewCell", [](NibContext& nib) {
    auto cell = View::create<FocusCollectionViewCell>({0, 0, 184, 245});
    cell->setClipsToBounds(true);
    auto cover = ShoeVideoCollectionViewCell::cover();
    auto head = ImageView::make(Image::named("avatar"));
    head->setContentMode(ContentMode::ScaleAspectFill);
    auto vip = ImageView::make(Image::named("qv_vip_badge"));
    vip->setHidden(true);
    // The order is the stacking order: the cover goes in first so that it lies behind, and the VIP
    // mark last so that it lies over the avatar.
    for (ViewPtr v : std::vector<ViewPtr>{cover, head, vip}) cell->contentView()->addSubview(v);
    nib.connect(cell, "girlIv", cover);
    nib.connect(cell, "girlHeadIv", head);
    nib.connect(cell, "vipIv", vip);
    return std::vector<ObjectPtr>{cell};
});
