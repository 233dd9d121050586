#pragma once
// The row of the mine table: an icon, a title and an arrow (nib "MineTableViewCell",
// reused under "mineCellId").

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class MineTableViewCell : public kit::TableViewCell {
public:
    std::string className() const override { return "MineTableViewCell"; }
    static std::shared_ptr<MineTableViewCell> loadFromXib();

    std::shared_ptr<kit::ImageView> titleImageView;
    std::shared_ptr<kit::Label> titleLabel;
    std::shared_ptr<kit::ImageView> mineRightImageView;

    void awakeFromNib() override { kit::TableViewCell::awakeFromNib(); }
    void setSelected(bool selected, bool animated = false) override { kit::TableViewCell::setSelected(selected, animated); }
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};
