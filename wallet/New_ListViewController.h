#pragma once
// The home's rank tab (made by class name, the root of the tab's navigation controller):
// the stars ("top_stars") or the rich men ("top_tuhaos") of the day, the week or the
// month, ten rows a page, asked with plain GETs on the main API server. The title button
// cycles the period, the two buttons under the bar switch the list, pull-down asks the
// first page again, pulling up past the end asks the next (the row offset as cursor). A
// row opens the user's page. Only the answer of the latest request is applied, so a late
// answer of another list or period never shows under the current one.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/base/New_BaseViewController.h"
#include "shell/widgets/WishImageHeadView.h"

class New_ListTableViewCell : public kit::TableViewCell {
public:
    std::string className() const override { return "New_ListTableViewCell"; }
    std::weak_ptr<kit::Label> numberLabel;
    std::weak_ptr<WishImageHeadView> userHeadImage;
    std::weak_ptr<kit::Label> userNameLabel;
    std::weak_ptr<kit::Label> getLabel;
    std::weak_ptr<kit::Label> outLabel;
    // Hides outLabel.
    void awakeFromNib() override;
    // Avatar ("profile_img", badge by "is_vip", with border), "nickname" and "score".
    void setData(const nlohmann::json& row);
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class New_ListViewController : public New_BaseViewController,
                               public kit::TableViewDataSource,
                               public kit::TableViewDelegate {
public:
    std::string className() const override { return "New_ListViewController"; }
    void init() override { initWithNibName("New_ListViewController"); }
    // The nib of the class also when made without init.
    void loadView() override {
        if (nibName().empty()) initWithNibName("New_ListViewController");
        New_BaseViewController::loadView();
    }

    void viewDidLoad() override;
    // Shows the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;
    // "日 榜" → "周 榜" → "月 榜" → "日 榜", asking the first page of the new period.
    void clickTitleButton(kit::Button* sender) override;
    // Tag 100 the stars, 101 the rich men; the selected button does nothing.
    void clickChioseButton(kit::Button* sender);
    // 1 stars, 2 rich men: moves the marker and asks the first page.
    void changeChoiseButton(int index);
    void freshenData();
    void loadingMore();
    // One page of `dataType` for `timeType`; a first page starts from "0".
    void netWorkForData(bool isFirstPage, const std::string& timeType, const std::string& dataType);

    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;
    void viewDidLayoutSubviews() override;

    std::weak_ptr<kit::Button> popularityListButton;
    std::weak_ptr<kit::Button> billionaireListButton;
    std::weak_ptr<kit::View> choiseView;
    std::shared_ptr<kit::Constraint> choiseViewCenter;
    std::shared_ptr<kit::TableView> showTableView;
    std::vector<nlohmann::json> dataArray;
    std::string currentPage = "0";
    std::string dataTypeStr = "top_stars";
    std::string currentTime = "day";

private:
    void initData();
    void initNavigation();
    void initUserInterface();
    void answered(uint64_t serial, bool isFirstPage, const nlohmann::json* reply);
    uint64_t requestSerial_ = 0;
};
