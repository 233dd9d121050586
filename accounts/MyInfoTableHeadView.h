#pragma once
// The header and the plain row of the user page's table (nibs "MyInfoTableHeadView" and
// "MyInfoDetaiTableViewCell"). The header shows a sex-and-age badge, the level, the star
// sign, the last-active place and time, and three counter views that report taps to the
// page; the page fills everything else from the user-home answer.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"

class MyInfoTableHeadViewDelegate {
public:
    virtual ~MyInfoTableHeadViewDelegate() = default;
    // 1 for attentionBackView, 2 for fansBackView, 3 for giftBackView (the view, not
    // what it shows).
    virtual void clickMyInfoView(long index) = 0;
};

class MyInfoTableHeadView : public kit::View {
public:
    std::string className() const override { return "MyInfoTableHeadView"; }
    // The nib's last top-level object.
    static std::shared_ptr<MyInfoTableHeadView> loadFromXib();

    std::weak_ptr<MyInfoTableHeadViewDelegate> delegate;
    void setDelegate(const std::weak_ptr<MyInfoTableHeadViewDelegate>& d) { delegate = d; }

    std::shared_ptr<kit::View> sexyAndAgeBackView;
    std::shared_ptr<kit::ImageView> sexyImage;
    std::shared_ptr<kit::Label> ageLabel;
    std::shared_ptr<kit::Label> timeLabel;
    std::shared_ptr<kit::View> LVbackView;
    std::shared_ptr<kit::Label> LvLabel;
    std::shared_ptr<kit::Label> conLabel;
    std::shared_ptr<kit::View> attentionBackView;
    std::shared_ptr<kit::Label> attentionLabel;
    std::shared_ptr<kit::View> fansBackView;
    std::shared_ptr<kit::Label> fansLabel;
    std::shared_ptr<kit::View> giftBackView;
    std::shared_ptr<kit::Label> giftLabel;

    // "%ld\n人气值" (fans view), "%ld\n富豪值" (attention view), "%ld\n粉丝" (gift view),
    // and the level, whose badge shows from then on.
    void setDataWithHotNum(long hotNum, long richNum, long fansNum, long lvNum);
    // "f": "girl" on "#FF4D84"; anything else: "boy" on "#1E97DE"; the age as a number.
    // The badge shows from then on.
    void initSexyAndAge(const std::string& sex, long age);
    // "<place> | <relative time>" of a last-active time (seconds since 1970 as text).
    void initTime(const std::string& time, const std::string& range);
    // The relative text: minutes, hours or days ago, "未知" beyond 100 days or in the future.
    static std::string relativeTime(int64_t then, int64_t now);

    // Corner radii and the counters' taps.
    void awakeFromNib() override;
    // In a header shorter than the nib's 150 points (the user page's, width × 80 / 320) the
    // place and time move beside the badges and the counters fill the rest.
    void layoutSubviews() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

private:
    void report(long index);
};

class MyInfoDetaiTableViewCell : public kit::TableViewCell {
public:
    std::string className() const override { return "MyInfoDetaiTableViewCell"; }
    std::shared_ptr<kit::Label> titleLabel;
    std::shared_ptr<kit::Label> describeLabel;
    std::shared_ptr<kit::Label> numLabel;
    std::shared_ptr<kit::ImageView> rightImage;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};
