#pragma once
// The settings page, pushed by the mine tab's "设置" row (made by class name): general
// settings, video settings, the about page, the feedback form and sign-out, in three
// groups of a grouped table.
//
// Sign-out asks nothing: the response cache is cleared, the user signs out (which also
// stops the pollers and the upload queue, see QvCurrentUserInfo::logout), the stack pops
// to its root, the video-message poller stops, the icon badge becomes 0 and the window's
// root becomes the signed-out landing screen.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "shell/base/New_BaseViewController.h"

class New_SettingViewController : public New_BaseViewController,
                                  public kit::TableViewDataSource,
                                  public kit::TableViewDelegate {
public:
    // The reuse identifier of the rows, and the nib of their cell (the mine tab's row
    // cell; a plain row with an arrow stands in while no such nib is registered).
    static constexpr const char* kCellIdentifier = "new_SettingTableCell";
    static constexpr const char* kCellNib = "SettingTableCell";
    // The about page: the web site's address followed by this and the version.
    static constexpr const char* kAboutPath = "/aboutMe.do?version=";

    std::string className() const override { return "New_SettingViewController"; }
    void init() override { initWithNibName("New_SettingViewController"); }
    // Made by class name without init, the page still takes its own nib.
    void loadView() override;

    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;

    void initData();
    void initNavigation();
    void initUserInterface() {}

    // The about page in the in-app web page; nothing without a short version.
    void openAbout();
    // The sign-out, in the order above.
    void logout();
    // The signed-out root replaces the window's root.
    void disLoginSuccess();

    // ---- table ----
    int numberOfSectionsInTableView(kit::TableView& tableView) override;
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForHeaderInSection(kit::TableView& tableView, int section) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    std::vector<std::vector<std::string>> dataArray;
    std::shared_ptr<kit::TableView> tableView;
};

// The older list of settings rows; no screen reads it.
class SettingListData {
public:
    using Row = std::vector<std::pair<std::string, std::string>>;  // "title", "isHasSubNav", "customType"
    std::vector<std::vector<Row>> settingList;
    const std::vector<std::vector<Row>>& getSettingList();
};
