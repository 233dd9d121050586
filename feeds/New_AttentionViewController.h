#pragma once
// The following feed on the newer base screen, titled "关注": the same grid as the
// older home's following page (see FocusListScreen) under the navigation view, with the
// home's tab bar shown. Made with the nib "New_AttentionViewController".

#include "feeds/FocusListScreen.h"
#include "shell/base/New_BaseViewController.h"

class New_AttentionViewController : public FocusListScreen<New_BaseViewController> {
public:
    std::string className() const override { return "New_AttentionViewController"; }
    void init() override { initWithNibName("New_AttentionViewController"); }
    std::shared_ptr<kit::CollectionView> grid() const override { return showVideoCollection; }

    std::shared_ptr<kit::CollectionView> showVideoCollection;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void initData();
    void initNavigation();
    void initUserInterface();
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};
