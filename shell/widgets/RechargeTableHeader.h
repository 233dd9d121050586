#pragma once
// The section header of the gold and VIP recharge record lists (nib
// "RechargeTableHeader"); the lists set the title's text.

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class RechargeTableHeader : public kit::View {
public:
    std::string className() const override { return "RechargeTableHeader"; }
    static std::shared_ptr<RechargeTableHeader> loadFromXib();

    std::weak_ptr<kit::Label> title;

    void awakeFromNib() override {}
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};
