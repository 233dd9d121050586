#pragma once
// The section header over a grid of recommended users: one line of text on the screens'
// grey-blue. Made from the nib "ReFollowerHeaderView".

#include <memory>

#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"

class ReFollowerHeaderView : public kit::CollectionReusableView {
public:
    std::string className() const override { return "ReFollowerHeaderView"; }
    static kit::CollectionReusableViewPtr make();

    std::shared_ptr<kit::Label> label;

    // The label's background becomes RGB 221, 226, 231.
    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    void layoutSubviews() override;
};
