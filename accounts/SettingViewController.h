#pragma once
// The mine tab, the last tab of the signed-in home (made by class name with init, so its
// nib is the one named like the class): the signed-in user's avatar and nickname in a
// header that opens the user's own page, and five rows: the VIP centre, the user's own
// videos, the liked videos, search and the settings screen.
//
// SettingTableCell is the row of this menu (the settings screen uses it too);
// MenuUserintroCell the intro row of the home's side menu. New_MineViewController is an
// alternative mine table that nothing creates.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/base/New_BaseViewController.h"
#include "shell/widgets/WishImageHeadView.h"

class SettingTableCell : public kit::TableViewCell {
public:
    std::string className() const override { return "SettingTableCell"; }
    std::weak_ptr<kit::Label> title;
    std::weak_ptr<kit::View> cellLine;
    std::weak_ptr<kit::ImageView> arrowIcon;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class MenuUserintroCell : public kit::TableViewCell {
public:
    std::string className() const override { return "MenuUserintroCell"; }
    std::weak_ptr<kit::Label> intro;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class SettingViewController : public New_BaseViewController,
                              public kit::TableViewDataSource,
                              public kit::TableViewDelegate {
public:
    static constexpr double kRowHeight = 53;
    static constexpr double kSectionHeaderHeight = 10;

    std::string className() const override { return "SettingViewController"; }
    void init() override { initWithNibName("SettingViewController"); }
    // initData, initNavigation, initUserInterface, clearSettingList, in this order.
    void viewDidLoad() override;
    // Shows the tab bar of the signed-in home, reads the header again from the signed-in
    // user and deselects a selected row.
    void viewWillAppear(bool animated) override;

    // The header from the signed-in user: avatar (badge for VIP "1", with a border) and
    // nickname. Signed out (the server ended the session while the home stayed): the
    // avatar's placeholder and kSignedOutName, and a tap on the header leads to signing
    // in; read again when the user signs out and when signed in again.
    void initData();
    static constexpr const char* kSignedOutName = "登录Quvela";
    // "我的" in the bold system font of 16 points; no left or right button.
    void initNavigation();
    // The table's source and delegate, the header's tap.
    void initUserInterface();
    // The rows: "会员中心", "个人Quvela", "我的收藏", "查找", "设置".
    void clearSettingList();
    // A tap on the header: the user's own page; signed out, the sign-in (ExpiredSignIn).
    void userInfoTap();

    // After the user signed out: the signed-out root replaces the home.
    void disLoginSuccess();

    int numberOfSectionsInTableView(kit::TableView&) override { return 1; }
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return kRowHeight; }
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override { return kSectionHeaderHeight; }
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    std::vector<std::string> settingListData;
    std::shared_ptr<WishImageHeadView> headImage;
    std::shared_ptr<kit::Label> userNameLabel;
    std::shared_ptr<kit::View> userInfoBackView;
    std::weak_ptr<kit::TableView> settingTable;

private:
    kit::NotificationCenter::Token signedOut_, signedInAgain_;
};

class New_MineViewController : public New_BaseViewController,
                               public kit::TableViewDataSource,
                               public kit::TableViewDelegate {
public:
    std::string className() const override { return "New_MineViewController"; }
    void viewDidLoad() override;
    void initData() {}
    // "我的", no left button, the right button given an image of an empty name.
    void initNavigation();
    void initUserInterface() {}

    int numberOfRowsInSection(kit::TableView&, int) override { return 4; }
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override;

    std::shared_ptr<kit::TableView> mineTableView;
};
