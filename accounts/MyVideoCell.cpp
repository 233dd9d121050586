/*
 * Builds the video grid's cell in code and draws its state text and upload bar. progressHeight()
 * turns byte counts into a height, the list puts that height into heightConstraint, and
 * layoutSubviews() turns the constant into the bar's frame. The state overlay is independent of
 * the bar and follows showStateOfVideo(). The cover, the bar and the buttons are held weakly here,
 * since the content view they are added to keeps them.
 */
#include "accounts/MyVideoCell.h"

#include <algorithm>

#include "platform/ui/Nib.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

// 150 × 200: the cover filling the cell, the bar at its foot, the two buttons in its
// upper corners, the overlay over all with its text in the middle.
static const bool myVideoCellNib = Nib::registerNib("MyVideoCell", [](NibContext& nib) {
    const double w = 150, h = 200;
    auto cell = View::create<MyVideoCell>({0, 0, w, h});
    auto cover = ImageView::make();
    cover->setFrame({0, 0, w, h});
    cover->setContentMode(ContentMode::ScaleAspectFill);
    cover->setClipsToBounds(true);
    cover->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    // Starts at the foot with no height. layoutSubviews() sets this frame again on each pass, so a
    // frame given elsewhere does not last.
    auto bar = View::create({0, h, w, 0});
    bar->setBackgroundColor(shell_style::accentColor().withAlpha(0.6));
    bar->setHidden(true);
    auto pause = Button::make(ButtonType::Custom, {6, 6, 30, 30});
    pause->setImage(Image::named("camera_uploadpause"));
    pause->setHidden(true);
    auto remove = Button::make(ButtonType::Custom, {w - 36, 6, 30, 30});
    remove->setImage(Image::named("camera_uploaddelete"));
    remove->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    remove->setHidden(true);
    auto overlay = View::create({0, 0, w, h});
    overlay->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    // The overlay covers the whole cell and must not take the touches meant for it.
    overlay->setUserInteractionEnabled(false);
    overlay->setHidden(true);
    auto state = Label::make("", shell_style::textFont(13));
    state->setTextColor(Color::white());
    state->setTextAlignment(TextAlignment::Center);
    state->setFrame({0, 0, w, h});
    state->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    overlay->addSubview(state);
    // Later views lie on top: the overlay dims the cover and the bar, while the two buttons stay
    // above it.
    for (auto& v : std::vector<ViewPtr>{cover, bar, overlay, pause, remove}) cell->contentView()->addSubview(v);
    nib.connect(cell, "videoCover", cover);
    nib.connect(cell, "progressView", bar);
    nib.connect(cell, "pauseBt", pause);
    nib.connect(cell, "deleteBt", remove);
    nib.connect(cell, "stateBackView", overlay);
    nib.connect(cell, "stateLabel", state);
    nib.connect(cell, "heightConstraint", Constraint::make(0, cell, "heightConstraint"));
    return std::vector<ObjectPtr>{cell};
});

std::shared_ptr<MyVideoCell> MyVideoCell::make() { return Nib::loadFirst<MyVideoCell>("MyVideoCell"); }

void MyVideoCell::registerOn(CollectionView& grid) {
    grid.registerClass(kReuseIdentifier, []() -> CollectionViewCellPtr {
        // If the nib yields no cell the grid still gets a plain one. That one is not a
        // MyVideoCell, so code that casts a dequeued cell has to allow for null.
        if (auto cell = make()) return cell;
        return View::create<CollectionViewCell>({0, 0, 50, 50});
    });
}

bool MyVideoCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "stateBackView", stateBackView) || bindOutlet(name, o, "stateLabel", stateLabel) ||
           bindOutlet(name, o, "videoCover", videoCover) || bindOutlet(name, o, "progressView", progressView) ||
           bindOutlet(name, o, "pauseBt", pauseBt) || bindOutlet(name, o, "deleteBt", deleteBt) ||
           bindOutlet(name, o, "heightConstraint", heightConstraint) || CollectionViewCell::setOutlet(name, o);
}

void MyVideoCell::awakeFromNib() {
    CollectionViewCell::awakeFromNib();
    layer().cornerRadius = 4;
    // Without clipping, the cover would show past the rounded corners.
    setClipsToBounds(true);
    if (stateBackView) stateBackView->setBackgroundColor(Color::black().withAlpha(0.5));
}

void MyVideoCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    auto bar = progressView.lock();
    if (!bar) return;
    // std::clamp needs an upper bound no lower than 0, so the cell's height must not be negative.
    // In a cell 200 high a constant of 60 puts the bar at y = 140, and a constant of 250 is cut to
    // 200.
    const double h = std::clamp(heightConstraint ? heightConstraint->constant() : 0.0, 0.0, height());
    bar->setFrame({0, height() - h, width(), h});
}

void MyVideoCell::showStateOfVideo(const std::string& text) {
    if (stateLabel) stateLabel->setText(text);
    if (stateBackView) stateBackView->setHidden(text.empty());
}

double MyVideoCell::progressHeight(uint64_t uploaded, uint64_t size, double coverHeight) {
    if (size == 0) return 0;
    // The cap comes before the scaling, so a count above the size still gives a full bar: at a
    // height of 200, 25 of 100 gives 50 and 150 of 100 gives 200. Working in doubles keeps the
    // fraction that whole-number division would lose.
    return std::min(double(uploaded), double(size)) * coverHeight / double(size);
}
