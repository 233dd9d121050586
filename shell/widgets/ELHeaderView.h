#pragma once
// A stretchy page header over a scroll view: a background picture, a small round
// picture, a title and a subtitle. It gives the scroll view a top inset of its own
// height and follows the offset: pulled down it shows everything, scrolled up it
// collapses to a 60-point strip with a smaller title and no subtitle. It observes the
// scroll view once, from the first time it moves to a superview until it is removed or
// released.

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

class ELHeaderView : public kit::View {
public:
    static constexpr double kCollapsedHeight = 60;

    std::string className() const override { return "ELHeaderView"; }

    // initWithFrame:backGroudImageURL:headerImageURL:title:subTitle:
    static std::shared_ptr<ELHeaderView> make(const kit::Rect& frame, const std::string& backGroudImageURL,
                                              const std::string& headerImageURL, const std::string& title,
                                              const std::string& subTitle);
    void initWithFrame(const kit::Rect& frame, const std::string& backGroudImageURL,
                       const std::string& headerImageURL, const std::string& title, const std::string& subTitle);

    std::shared_ptr<kit::ImageView> backImageView;
    std::shared_ptr<kit::ImageView> headerImageView;
    std::shared_ptr<kit::Label> titleLabel;
    std::shared_ptr<kit::Label> subTitleLabel;
    std::weak_ptr<kit::ScrollView> scrollView;
    std::weak_ptr<kit::ViewController> viewController;
    kit::Point prePoint;

    // Moving into a superview: hides the screen's navigation bar, gives the scroll view
    // the top inset and starts observing it (once). Leaving: stops observing.
    void willMoveToSuperview(kit::View* newSuperview) override;
    void updateSubViewsWithScrollOffset(kit::Point offset);
    bool isObserving() const { return observing_; }

    ~ELHeaderView() override;

private:
    void stopObserving();
    bool observing_ = false;
};
