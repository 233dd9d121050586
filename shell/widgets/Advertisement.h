#pragma once
// A paged image view of two kinds, chosen at creation. As a viewer it shows every image
// of a list full screen, one page each, zoomable from 1× to 2×, and removes itself when
// an image is tapped. As a banner it shows a carousel of at most three reused image
// views over any number of images, turning every three seconds or by two arrows, and
// reports taps on an image. Its timer stops when it leaves its superview.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

class Advertisement;

class AdvertisementTapDelegate {
public:
    virtual ~AdvertisementTapDelegate() = default;
    virtual void pushToCommodityView(long index) {}
    // An image of the banner was tapped.
    virtual void showBigImages(long index, Advertisement& scrollView) {}
    // The arrows turned the banner to the 0-based page.
    virtual void changeVoice(long page) {}
};

class Advertisement : public kit::View, public kit::ScrollViewDelegate {
public:
    static constexpr int kPagerTag = 99;
    static constexpr double kTurnInterval = 3.0;
    static constexpr double kFirstTurn = 2.0;

    std::string className() const override { return "Advertisement"; }
    ~Advertisement() override;

    // initWithFrame:imageNumber:shouldZoom:isNeedAutoScrool:
    static std::shared_ptr<Advertisement> make(const kit::Rect& frame, long imageNumber, bool shouldZoom,
                                               bool isNeedAutoScrool);
    void initWithFrame(const kit::Rect& frame, long imageNumber, bool shouldZoom, bool isNeedAutoScrool);

    // The images (addresses), then the views are filled.
    void setImageName(const std::vector<std::string>& names);
    // With `rotate` and more than two images the last name first moves to the front; then
    // each view loads the name at its position (placeholder "default_big") and gets the
    // tag 20 + its position.
    void setImageToImageView(bool rotate);
    // A like button (and with `showNew` a "new" mark); nothing calls it.
    void addLikeButton(bool showNew);

    // ---- turning ----
    void processTimer();
    void autoScrollTwo();
    void needAutoScroll(kit::ScrollView& scrollView);
    void clickButtonToScroll(kit::ScrollView& scrollView);
    void clickLeftButton(kit::Button* sender);
    void clickRightButton(kit::Button* sender);
    void isNeedHiddenButton();

    // ---- taps ----
    void pressAdvertisementImage(kit::GestureRecognizer& tap);
    void removeBigImageView(kit::GestureRecognizer& tap);

    // ---- scroll delegate ----
    kit::ViewPtr viewForZoomingInScrollView(kit::ScrollView& scrollView) override;
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(kit::ScrollView& scrollView) override {}
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;

    void willMoveToSuperview(kit::View* newSuperview) override;

    std::shared_ptr<kit::ScrollView> scrollView;
    std::shared_ptr<kit::PageControl> pageControl;
    std::vector<std::string> imageName;
    std::vector<std::shared_ptr<kit::ImageView>> imageView;
    std::shared_ptr<kit::Timer> timer;
    long pageNumber = 0;
    bool shouldZoom = false;
    bool isNeedAutoScroll = false;
    long pageIndex = 1;
    std::shared_ptr<kit::Button> leftButton;
    std::shared_ptr<kit::Button> rightButton;
    std::vector<std::string> currentArr;
    bool isFit = false;
    bool isHidden = false;
    std::weak_ptr<AdvertisementTapDelegate> pushDelegate;
    std::weak_ptr<AdvertisementTapDelegate> imageDelegate;

private:
    void initDate(bool isNeedAutoScrool);
    void initWithUserInterface();
    void startTimer(double firstFire);
    void stopTimer();
    void clickLikeButton(kit::Button* sender);
    bool stoppedByRemoval_ = false;
};

using AdvertisementPtr = std::shared_ptr<Advertisement>;
