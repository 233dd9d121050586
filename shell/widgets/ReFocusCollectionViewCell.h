#pragma once
// The recommended-user cell of a grid: avatar, nickname, intro, VIP mark and the choose
// mark, on a rounded panel. Made from the nib "ReFocusCollectionViewCell" (grids register
// `make` as the cell factory). The grid sets the choose mark's images, tag and action.

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class ReFocusCollectionViewCell : public kit::CollectionViewCell {
public:
    std::string className() const override { return "ReFocusCollectionViewCell"; }
    static kit::CollectionViewCellPtr make();

    std::shared_ptr<kit::View> bgView;
    std::shared_ptr<kit::ImageView> logoIv;
    std::shared_ptr<kit::Label> nameLabel;
    std::shared_ptr<kit::Button> focusBt;
    std::shared_ptr<kit::Label> descLabel;
    std::shared_ptr<kit::ImageView> vipIv;

    // The panel's corners of 8 points; the avatar a clipped circle of 40 points.
    void awakeFromNib() override;
    // The nib's own action on the choose mark: nothing.
    void clickFocusBt(kit::Button* sender) {}

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    void layoutSubviews() override;
};
