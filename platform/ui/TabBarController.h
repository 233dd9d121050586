#pragma once
// The tab container: one child per tab, the selected one shown above a tab bar of
// buttons (hidden by screens that draw their own bar).

#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

namespace kit {

class TabBarController;

class TabBar : public View {
public:
    std::string className() const override { return "TabBar"; }
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
    void layoutSubviews() override;
    static constexpr double kHeight = 49;

private:
    friend class TabBarController;
    std::vector<std::shared_ptr<Button>> buttons_;
};

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(TabBarController& tabs, ViewController& vc) { return true; }
    virtual void didSelectViewController(TabBarController& tabs, ViewController& vc) {}
};

class TabBarController : public ViewController {
public:
    std::string className() const override { return "TabBarController"; }

    void setViewControllers(const std::vector<ViewControllerPtr>& list);
    const std::vector<ViewControllerPtr>& viewControllers() const { return tabs_; }
    int selectedIndex() const { return selected_; }
    // Shows tab `index` (out-of-range indexes are ignored).
    void setSelectedIndex(int index);
    ViewControllerPtr selectedViewController() const;
    ViewControllerPtr childViewControllerForStatusBarHidden() const override { return selectedViewController(); }
    std::shared_ptr<TabBar> tabBar();
    bool isTabBarHidden() const { return barHidden_; }
    void setTabBarHidden(bool hidden);
    std::weak_ptr<TabBarControllerDelegate> delegate;

    // A tap on the bar's button `index` (asks the delegate first).
    void tapTab(int index);

    void loadView() override;
    std::vector<ViewControllerPtr> childrenForAppearance() const override;
    Rect contentFrame();
    void layoutContent();

private:
    void rebuildBar();
    std::vector<ViewControllerPtr> tabs_;
    int selected_ = -1;
    bool barHidden_ = false;
    std::shared_ptr<TabBar> bar_;
};

using TabBarControllerPtr = std::shared_ptr<TabBarController>;

}  // namespace kit
