#pragma once
// Logo buttons with rounded corners and a caption: the logo gets a white border 1 point
// wide and corners of 25 points when it comes out of a nib. QvRadiusButton is itself a
// button (the video editor's filter strip), QvTextButton a plain view (share and
// outside-account targets).

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class QvRadiusButton : public kit::Button {
public:
    std::string className() const override { return "QvRadiusButton"; }
    static std::shared_ptr<QvRadiusButton> loadFromXib();

    std::weak_ptr<kit::Button> logoBt;
    std::weak_ptr<kit::Label> mTextLabel;

    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class QvTextButton : public kit::View {
public:
    std::string className() const override { return "QvTextButton"; }
    static std::shared_ptr<QvTextButton> loadFromXib();

    std::weak_ptr<kit::Button> logoBt;
    std::weak_ptr<kit::Label> mTextLabel;

    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};
