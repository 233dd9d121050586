/*
 * Shows a round avatar with a badge at its lower right. The view is the owner of its own nib:
 * initWithFrame calls setup, which instantiates the nib, receives the content through setOutlet
 * and adds it as a subview. initHeadView then fills in the picture, border and badge, and layout
 * keeps the corner radius at half the width.
 */
#include "shell/widgets/WishImageHeadView.h"

#include "platform/ui/Nib.h"
#include "platform/ui/ImageLoader.h"

using namespace kit;

// The base class goes first because setup sizes the content from bounds().
void WishImageHeadView::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    setup();
}

void WishImageHeadView::setup() {
    // A second call must not add a second content view.
    if (view) return;
    Nib::instantiate("WishImageHeadView", self());
    // The nib sets this outlet during the call above; without it the head stays empty.
    if (!view) return;
    view->setFrame(bounds());
    view->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    addSubview(view);
}

bool WishImageHeadView::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "headImage", headImage) || bindOutlet(name, o, "vRenzheng", vRenzheng) ||
           bindOutlet(name, o, "view", view) || View::setOutlet(name, o);
}

void WishImageHeadView::layoutSubviews() {
    View::layoutSubviews();
    if (headImage) headImage->layer().cornerRadius = width() / 2;
}

// Paints nothing; it only sets the radius again for the current width. The result is a circle only
// when the view is square.
void WishImageHeadView::draw(Canvas&, const Rect&) {
    if (headImage) headImage->layer().cornerRadius = width() / 2;
}

// Without haveBorder an earlier border is left as it is.
void WishImageHeadView::initHeadView(const std::string& url, long isVied, bool haveBorder) {
    if (!headImage) return;
    if (haveBorder) {
        headImage->layer().borderColor = Color::white();
        headImage->layer().borderWidth = 1;
    }
    // Any value but 1 hides the badge, also one shown by an earlier call.
    if (vRenzheng) vRenzheng->setHidden(isVied != 1);
    kit::setImageWithURL(headImage, url, Image::named("QVP_weidenglu"));
}

// The avatar fills the content and clips to its circle; the badge sits on the lower
// right edge at a third of the avatar's size.
static const bool wishHeadNib = Nib::registerNib("WishImageHeadView", [](NibContext& nib) {
    // Only a design size: setup fits the content to the real bounds and the masks adapt its parts.
    const double s = 48;
    auto content = View::create({0, 0, s, s});
    auto avatar = ImageView::make(Image::named("QVP_weidenglu"));
    avatar->setFrame({0, 0, s, s});
    avatar->setContentMode(ContentMode::ScaleAspectFill);
    avatar->setClipsToBounds(true);
    avatar->layer().cornerRadius = s / 2;
    avatar->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    auto badge = ImageView::make(Image::named("qv_vip_badge"));
    badge->setFrame({s - 16, s - 16, 16, 16});
    // Only the left and top margins give way, so the badge keeps its 16 points in the corner: in a
    // 25-point head it starts at 9.
    badge->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleTopMargin);
    badge->setHidden(true);
    content->addSubview(avatar);
    content->addSubview(badge);
    nib.outlet("view", content);
    nib.outlet("headImage", avatar);
    nib.outlet("vRenzheng", badge);
    return std::vector<ObjectPtr>{content};
});
