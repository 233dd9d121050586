#pragma once
// The rows of the price pages: a coin package (rechargeCell: the VIP centre and the
// recharge page), a VIP membership (VipPriceViewCell) and a privilege of the VIP centre's
// grid (VIPPrivilegeCell). Each is built from the nib of its class name.

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

class rechargeCell : public kit::TableViewCell {
public:
    static constexpr double kHeight = 50;
    std::string className() const override { return "rechargeCell"; }
    static std::shared_ptr<rechargeCell> loadFromXib();
    std::shared_ptr<kit::ImageView> goldNumber;  // the package's picture
    std::shared_ptr<kit::Label> descriptLabel;    // the package's description
    std::shared_ptr<kit::Button> rechargeButton;  // the price
    // The row's picture "recharge<index + 1>", its description and "￥<price>".
    void fill(long index, const std::string& descript, const std::string& price);
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class VipPriceViewCell : public kit::TableViewCell {
public:
    static constexpr double kHeight = 70;
    std::string className() const override { return "VipPriceViewCell"; }
    std::shared_ptr<kit::ImageView> vipPriceIcon;
    std::shared_ptr<kit::Label> vipDescribe;
    std::shared_ptr<kit::Button> priceButton;
    std::shared_ptr<kit::View> collBg;
    bool wired = false;  // the price button reports to the screen
    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class VIPPrivilegeCell : public kit::CollectionViewCell {
public:
    std::string className() const override { return "VIPPrivilegeCell"; }
    // A cell built from the nib, given the frame.
    static std::shared_ptr<VIPPrivilegeCell> make(const kit::Rect& frame);
    std::shared_ptr<kit::ImageView> privilegeIcon;
    std::shared_ptr<kit::Label> privilegeTitle;
    void layoutSubviews() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};
