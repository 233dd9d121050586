/*
 * Lays out a header and drives its collapse from a scroll view's content offset. scrollView and
 * viewController have to be set before the header joins a superview, because that move reads both
 * to hide the bar, register the observer and set the inset. Each offset then reaches
 * updateSubViewsWithScrollOffset, which turns it into a fraction from 1 (open) to 0 (collapsed)
 * and places the subviews by it. observing_ keeps registration and removal paired.
 */
#include "shell/widgets/ELHeaderView.h"

#include <algorithm>

#include "platform/ui/NavigationController.h"
#include "platform/ui/ImageLoader.h"

using namespace kit;

std::shared_ptr<ELHeaderView> ELHeaderView::make(const Rect& frame, const std::string& backGroudImageURL,
                                                 const std::string& headerImageURL, const std::string& title,
                                                 const std::string& subTitle) {
    auto v = std::make_shared<ELHeaderView>();
    v->initWithFrame(frame, backGroudImageURL, headerImageURL, title, subTitle);
    return v;
}

void ELHeaderView::initWithFrame(const Rect& frame, const std::string& backGroudImageURL,
                                 const std::string& headerImageURL, const std::string& title,
                                 const std::string& subTitle) {
    View::initWithFrame(frame);
    const double w = frame.width(), h = frame.height();
    setBackgroundColor(Color::clear());
    setClipsToBounds(true);

    backImageView = ImageView::make();
    // Half as tall again as the header and starting half a height above it: for h = 200 it spans
    // -100 to 200, and the clipping set above hides the overhang.
    backImageView->setFrame({0, -h / 2, w, h * 1.5});
    backImageView->setContentMode(ContentMode::ScaleAspectFill);
    kit::setImageWithURL(backImageView, backGroudImageURL);

    headerImageView = ImageView::make();
    headerImageView->setFrame({w / 2 - h / 8, h / 4, h / 4, h / 4});
    kit::setImageWithURL(headerImageView, headerImageURL);

    titleLabel = Label::make(title, Font::boldSystem(20));
    titleLabel->setFrame({0, h * 0.6, w, h * 0.2});
    titleLabel->setTextAlignment(TextAlignment::Center);
    titleLabel->setTextColor(Color::white());

    subTitleLabel = Label::make(subTitle, Font::system(12));
    subTitleLabel->setFrame({0, h * 0.85, w, h * 0.1});
    subTitleLabel->setTextAlignment(TextAlignment::Center);
    subTitleLabel->setTextColor(Color::white());

    addSubview(backImageView);
    addSubview(headerImageView);
    addSubview(titleLabel);
    addSubview(subTitleLabel);
}

ELHeaderView::~ELHeaderView() {
    // The observation ends with this object (it is held weakly); drop the entry too.
    if (auto sv = scrollView.lock(); sv && observing_) sv->removeOffsetObserver(this);
}

// Clears the flag even when the scroll view is already gone, so a later move to a superview can
// register again.
void ELHeaderView::stopObserving() {
    if (!observing_) return;
    observing_ = false;
    if (auto sv = scrollView.lock()) sv->removeOffsetObserver(this);
}

void ELHeaderView::willMoveToSuperview(View* newSuperview) {
    View::willMoveToSuperview(newSuperview);
    if (!newSuperview) {
        stopObserving();
        return;
    }
    if (auto vc = viewController.lock())
        if (auto nav = vc->navigationController()) nav->setNavigationBarHidden(true);
    auto sv = scrollView.lock();
    if (!sv) return;
    if (!observing_) {
        observing_ = true;
        // The callback holds the header weakly, so the observation does not keep it alive.
        std::weak_ptr<ELHeaderView> me = std::static_pointer_cast<ELHeaderView>(self());
        sv->observeContentOffset(self(), [me](ScrollView&, Point offset) {
            if (auto header = me.lock()) header->updateSubViewsWithScrollOffset(offset);
        });
    }
    sv->setContentInset({height(), 0, 0, 0});
}

void ELHeaderView::updateSubViewsWithScrollOffset(Point offset) {
    auto sv = scrollView.lock();
    if (!sv) return;
    const float T = float(sv->contentInset().top);
    const double H = height();
    float y = float(offset.y);
    // Clamps the offset between fully open (-T) and collapsed (-60), so overscroll in either
    // direction moves nothing further.
    y = std::max(y, -T);
    y = std::min(y, float(-kCollapsedHeight));
    // With T = 200, an offset of -200 gives p = 1, -130 gives 0.5 and -60 gives 0.
    const float p = 1.0f - (T + y) / (T - float(kCollapsedHeight));
    subTitleLabel->setAlpha(p);
    // The frame slides up by the distance scrolled: at T = H = 200 and y = -60 it sits at -140,
    // leaving its lowest 60 points showing.
    setFrame({0, double(-y - T), width(), H});
    Rect back = backImageView->frame();
    // Moves the picture down inside the rising header, so that at p = 0 its top meets the top of
    // the visible strip: for H = 200, -100 + 240 = 140.
    back.origin.y = -H / 2 + (1 - p) * (1.5 * H - kCollapsedHeight);
    backImageView->setFrame(back);
    Rect t = titleLabel->frame();
    t.origin.y = 0.6 * H + (1 - p) * ((H - kCollapsedHeight) - 0.6 * H);
    titleLabel->setFrame(t);
    titleLabel->setFont(Font::boldSystem(16 + 4 * p));
}
