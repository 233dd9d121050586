#pragma once
// The advert banner over the hot lists: a section header holding the looping image
// banner (640 × 180 pictures scaled to the screen's width), turning every 3 seconds. A
// tap reports the tapped advert's position in the list that was handed over.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/models/AdvBean.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageBannerView.h"

class AdCollectionViewDelegate {
public:
    virtual ~AdCollectionViewDelegate() = default;
    // `index`: the position, from 0, of the tapped advert in the list given to setAddData.
    virtual void clickAdIndex(int64_t index) {}
};

class AdCollectionView : public kit::CollectionReusableView {
public:
    std::string className() const override { return "AdCollectionView"; }
    // The banner's height for the main screen's width w: w × 180 / 640.
    static double bannerHeight();

    std::shared_ptr<kit::ImageBannerView> loop;
    std::weak_ptr<AdCollectionViewDelegate> adDelegate;

    void initWithFrame(const kit::Rect& frame) override;
    // Shows the adverts that have a picture (an http or https "img"), in order; the
    // others are left out, and a tap on the k-th picture shown reports the position of
    // the k-th advert shown.
    void setAddData(const std::vector<std::shared_ptr<AdvBean>>& adverts);
    // Positions of the adverts shown, in banner order.
    const std::vector<int64_t>& shownPositions() const { return positions_; }

private:
    std::vector<int64_t> positions_;
};

using AdCollectionViewPtr = std::shared_ptr<AdCollectionView>;
