#pragma once
// The header and the plain row of the user page's table.
//
// MyInfoTableHeadView (the last object of the nib "MyInfoTableHeadView"): a line with the
// sex-and-age badge, the level, the star sign and the last activity, and three counters
// over it that report taps to the delegate: 1 `attentionBackView` (the page shows the rich
// value there), 2 `fansBackView` (popularity), 3 `giftBackView` (fans).
//
// MyInfoDetaiTableViewCell (nib "MyInfoDetaiTableViewCell"): a title, a value, a count and
// an arrow; the page sets every field.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"

class MyInfoTableHeadViewDelegate {
public:
    virtual ~MyInfoTableHeadViewDelegate() = default;
    virtual void clickMyInfoView(long index) = 0;
};

class MyInfoTableHeadView : public kit::View {
public:
    std::string className() const override { return "MyInfoTableHeadView"; }

    std::weak_ptr<MyInfoTableHeadViewDelegate> delegate;
    void setDelegate(const std::weak_ptr<MyInfoTableHeadViewDelegate>& d) { delegate = d; }

    std::shared_ptr<kit::View> sexyAndAgeBackView;
    std::shared_ptr<kit::ImageView> sexyImage;
    std::shared_ptr<kit::Label> ageLabel;
    std::shared_ptr<kit::Label> timeLabel;
    std::shared_ptr<kit::View> LVbackView;
    std::shared_ptr<kit::Label> LvLabel;
    std::shared_ptr<kit::Label> conLabel;
    std::shared_ptr<kit::View> attentionBackView, fansBackView, giftBackView;
    std::shared_ptr<kit::Label> attentionLabel, fansLabel, giftLabel;

    // "%ld\n人气值" in fansLabel, "%ld\n富豪值" in attentionLabel, "%ld\n粉丝" in giftLabel,
    // the level in LvLabel.
    void setDataWithHotNum(long hot, long rich, long fans, long level);
    // "f": the image "girl" on "#FF4D84"; anything else "boy" on "#1E97DE"; the age.
    void initSexyAndAge(const std::string& gender, long age);
    // "place | when" of the last activity (seconds since 1970 as text).
    void initTime(const std::string& time, const std::string& range);
    // The elapsed text: "%ld分钟前" under an hour, "%ld小时前" under a day, "%ld天前"
    // beyond, "未知" for a time to come or more than 145439 minutes ago.
    static std::string elapsedText(int64_t then, int64_t now);

    void awakeFromNib() override;
    void layoutSubviews() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class MyInfoDetaiTableViewCell : public kit::TableViewCell {
public:
    std::string className() const override { return "MyInfoDetaiTableViewCell"; }
    std::shared_ptr<kit::Label> titleLabel, describeLabel, numLabel;
    std::shared_ptr<kit::ImageView> rightImage;
    void layoutSubviews() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

// The photo of a photo wall: a rounded card with a soft shadow around the picture. Made
// from the nib "EditUserAvatarCell" (walls register `make` under "userAvatarCell").
class EditUserAvatarCell : public kit::CollectionViewCell {
public:
    std::string className() const override { return "EditUserAvatarCell"; }
    static kit::CollectionViewCellPtr make();
    std::shared_ptr<kit::View> avatarBg;
    std::shared_ptr<kit::ImageView> avatarImage;
    // The card's grey shadow (0.3, offset 1, 1, radius 2) and corners of 12; the picture
    // clipped to the same corners.
    void awakeFromNib() override;
    void layoutSubviews() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};
