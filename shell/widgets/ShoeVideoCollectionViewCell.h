#pragma once
// The video cell of the square and of the accounts' video grids (the signed-out landing
// screen, the liked videos): the cover, a dark strip with the description, the author's
// round avatar with the VIP mark, the nickname and the play count. Loaded from the nib
// "ShoeVideoCollectionViewCell" (register it with registerNib for the grid's identifier).
// The grid's owner loads the cover into videoImageView; the cell fills the rest.

#include <memory>

#include "core/models/VideoBean.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "shell/widgets/WishImageHeadView.h"

class ShoeVideoCollectionViewCell : public kit::CollectionViewCell {
public:
    std::string className() const override { return "ShoeVideoCollectionViewCell"; }
    static constexpr char kNibName[] = "ShoeVideoCollectionViewCell";
    // The text shown for a video without a description.
    static constexpr char kNoDescription[] = "我上传新视频啦";

    std::shared_ptr<kit::ImageView> videoImageView;
    std::shared_ptr<WishImageHeadView> headView;
    std::shared_ptr<kit::Label> describeLabel;
    std::shared_ptr<kit::Label> userNameLabel;
    std::shared_ptr<kit::Label> watchNumLabel;
    std::shared_ptr<kit::View> messageBackView;
    std::shared_ptr<kit::ImageView> deleteImage;  // shown by the liked videos in their delete mode
    std::shared_ptr<kit::Constraint> watchImageWidth;
    std::shared_ptr<kit::Constraint> userNameLabelWidt;
    std::shared_ptr<kit::Constraint> watchNumLabelWidth;
    std::shared_ptr<kit::Constraint> headViewWidth;

    // Widths by the main screen's width w: avatar w × 25 / 320, play count w × 30 / 320,
    // its icon w × 15 / 320; the strip black at alpha 0.5.
    void awakeFromNib() override;
    // Nickname, play count (the server's text as it comes), the description or
    // "我上传新视频啦" when it is empty, and the avatar (http or https addresses only)
    // with the VIP mark when "is_vip" is 1. The cover is not touched.
    void setVideoData(const VideoBean& video);
    void setDate(const VideoBean& video) { setVideoData(video); }

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    void layoutSubviews() override;

    // ---- the parts the grid cells are made of ----
    // The white caption text of the cells, one line.
    static std::shared_ptr<kit::Label> caption(double size, kit::TextAlignment alignment = kit::TextAlignment::Left);
    // A cover picture filling its frame, cut to it.
    static std::shared_ptr<kit::ImageView> cover();
    // The avatar shown with its VIP mark, from a video's author.
    static void showAuthor(WishImageHeadView& head, const VideoBean& video);

private:
    std::shared_ptr<kit::ImageView> watchImage_;
};

using ShoeVideoCollectionViewCellPtr = std::shared_ptr<ShoeVideoCollectionViewCell>;
