#pragma once
// The four rankings (stars "红人总榜", rich men "土豪总榜", gifts "礼物总榜", videos
// "视频总榜"), each a screen that holds its four period pages side by side in the shared
// pager: a top bar with the ranking's title, a segmented control with one segment per
// period and a horizontal scroll view with the pages one screen width apart; segment and
// page swiped into view stay in step, and the ranking screen is told once per change.
// A ranking screen is the root of a navigation controller presented by the rank centre;
// it pushes the user pages and video pages its pages ask for.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/ScrollView.h"
#include "shell/base/BaseViewController.h"
#include "wallet/RankContentViewController.h"

class RankContainerViewControllerDelegate {
public:
    virtual ~RankContainerViewControllerDelegate() = default;
    // The shown page changed to `index`.
    virtual void containerViewItemIndex(int64_t index, const kit::ViewControllerPtr& currentController) {}
};

class RankContainerViewController : public BaseViewController, public kit::ScrollViewDelegate {
public:
    // The room the segmented control takes between the top bar and the pages.
    static constexpr double kSegmentArea = 73;

    std::string className() const override { return "RankContainerViewController"; }
    // Made as the child of `parent`, with the pages in segment order.
    static std::shared_ptr<RankContainerViewController> initWithControllers(
        const std::vector<kit::ViewControllerPtr>& controllers, double topBarHeight, const std::string& title,
        const kit::ViewControllerPtr& parent);

    // Top bar; the pages are laid into the scroll view on the next turn of the main loop
    // (which loads all four, so all four lists start loading at once).
    void viewDidLoad() override;
    void changeSegment(kit::SegmentedControl* sender);
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;
    void setChildViewControllerWithCurrentIndex(int64_t index);
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;

    std::weak_ptr<RankContainerViewControllerDelegate> delegate;
    std::vector<kit::ViewControllerPtr> childControllers;
    std::weak_ptr<kit::SegmentedControl> typeSegControl;
    std::weak_ptr<kit::ScrollView> mScrollView;
    double topBarHeight = 64;
    std::string mTitle;
    int64_t currentIndex = 0;

private:
    void layoutPages();
    void tellDelegate(int64_t index);
};

// What the four ranking screens share: the pager over four pages of one class, and the
// pushes the pages ask for.
class RankRankingViewController : public BaseViewController,
                                  public RankContainerViewControllerDelegate,
                                  public virtual RankContentDelegate {
public:
    void viewDidLoad() override;
    void containerViewItemIndex(int64_t, const kit::ViewControllerPtr&) override {}
    // Pushes the user page (never as the own page), the referer left as it is.
    void redirectToUserCenter(const std::optional<std::string>& userId) override;
    // Pushes the video page with the screen's referer.
    void redirectToVideoDetail(const std::optional<std::string>& videoId) override;

    std::shared_ptr<RankContainerViewController> container;

protected:
    virtual std::string rankingTitle() const = 0;
    virtual std::shared_ptr<RankContentViewController> makePage() const = 0;
    // Empty for the rankings that open no video.
    virtual std::string videoReferer() const { return {}; }
};

class RankStarViewController : public RankRankingViewController, public RankStarContentViewControllerDelegate {
public:
    std::string className() const override { return "RankStarViewController"; }

protected:
    std::string rankingTitle() const override { return "红人总榜"; }
    std::shared_ptr<RankContentViewController> makePage() const override {
        return std::make_shared<RankStarContentViewController>();
    }
};

class RankRichManViewController : public RankRankingViewController, public RankRichManContentViewControllerDelegate {
public:
    std::string className() const override { return "RankRichManViewController"; }

protected:
    std::string rankingTitle() const override { return "土豪总榜"; }
    std::shared_ptr<RankContentViewController> makePage() const override {
        return std::make_shared<RankRichManContentViewController>();
    }
};

class RankGiftViewController : public RankRankingViewController, public RankGiftContentViewControllerDelegate {
public:
    std::string className() const override { return "RankGiftViewController"; }

protected:
    std::string rankingTitle() const override { return "礼物总榜"; }
    std::shared_ptr<RankContentViewController> makePage() const override {
        return std::make_shared<RankGiftContentViewController>();
    }
    std::string videoReferer() const override { return "rank_gift"; }
};

class RankVideoViewController : public RankRankingViewController, public RankVideoContentViewControllerDelegate {
public:
    std::string className() const override { return "RankVideoViewController"; }

protected:
    std::string rankingTitle() const override { return "视频总榜"; }
    std::shared_ptr<RankContentViewController> makePage() const override {
        return std::make_shared<RankVideoContentViewController>();
    }
    std::string videoReferer() const override { return "rank_video"; }
};
