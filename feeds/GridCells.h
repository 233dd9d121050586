#pragma once
// The cells of the stand-alone hot, nearby and following grids. Each is loaded from the
// nib named like its class: grids register `make` as the cell factory, so a dequeued cell
// is always nib-built.

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "shell/widgets/WishImageHeadView.h"

struct VideoBean;

// The hot grid's cell: the cover, play count, nickname, description and avatar.
class HotCollectionViewCell : public kit::CollectionViewCell {
public:
    std::string className() const override { return "HotCollectionViewCell"; }
    static kit::CollectionViewCellPtr make();

    std::weak_ptr<kit::ImageView> girlIv;
    std::shared_ptr<kit::Label> checkNumLabel;
    std::shared_ptr<kit::Label> nameLabel;
    std::shared_ptr<kit::Label> proLabel;
    std::shared_ptr<WishImageHeadView> headImage;
    std::shared_ptr<kit::Constraint> nameLabelWidth;
    std::shared_ptr<kit::Constraint> headImageWidth;

    // Corner radius 2; nickname width w × 60 / 320, avatar w × 25 / 320.
    void awakeFromNib() override;
    // Nickname, play count, description (as it comes) and avatar. No grid calls it.
    void setDate(const VideoBean& video);
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    void layoutSubviews() override;
};

// The nearby grid's cell: the cover and the distance.
class NearbyCollectionViewCell : public kit::CollectionViewCell {
public:
    std::string className() const override { return "NearbyCollectionViewCell"; }
    static kit::CollectionViewCellPtr make();

    std::weak_ptr<kit::Label> distanceUl;
    std::weak_ptr<kit::ImageView> girlIv;
    std::shared_ptr<kit::Button> selectedButton;  // no code uses it

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    void layoutSubviews() override;
};

// The following grid's video cell: the cover, the author's avatar and the VIP mark.
class FocusCollectionViewCell : public kit::CollectionViewCell {
public:
    std::string className() const override { return "FocusCollectionViewCell"; }
    static kit::CollectionViewCellPtr make();

    std::weak_ptr<kit::ImageView> girlIv;
    std::weak_ptr<kit::ImageView> girlHeadIv;
    std::weak_ptr<kit::ImageView> vipIv;

    // The avatar gets a white border 1 point wide, corners of 20 points and clipping;
    // the cell corners of 2 points.
    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    void layoutSubviews() override;
};
