#pragma once
// The general settings: whether the system lets the application show notification
// alerts (a switch that only shows it; the system's settings change it, and the page
// reads it again whenever the application becomes active while the page is on screen),
// a note on where to change it, and the black list.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/TableView.h"
#include "shell/base/BaseViewController.h"

class GeneralSettingsViewController : public BaseViewController,
                                      public kit::TableViewDataSource,
                                      public kit::TableViewDelegate {
public:
    static constexpr const char* kNote =
        "如果要关闭或开启Quvela的新消息提醒，请在桌面的系统设置-通知中，找到应用程序Quvela进行更改。";

    std::string className() const override { return "GeneralSettingsViewController"; }
    void init() override { initWithNibName("GeneralSettingsViewController"); }

    void viewDidLoad() override;
    // Observes the application's becoming active while the page is on screen.
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Reads the permission again and reloads the rows.
    void applicationDidBecomeActive();
    // The alert bit of the notification types the system granted.
    static bool readSupportPush();
    // Stores the switch as the new-message setting (no control calls it).
    void changeVideoSetting(kit::Switch* sender);

    int numberOfSectionsInTableView(kit::TableView& tableView) override { return int(titles.size()); }
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return 53; }
    std::optional<double> heightForHeaderInSection(kit::TableView& tableView, int section) override;
    kit::ViewPtr viewForHeaderInSection(kit::TableView& tableView, int section) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    std::shared_ptr<kit::TableView> tableView;
    std::vector<std::vector<std::string>> titles;
    bool isSupportPush = false;
};
