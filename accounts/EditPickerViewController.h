#pragma once
// The hobby chooser: up to three of fourteen hobbies, in the order chosen, or the
// catch-all "都感兴趣" alone. The profile editor pushes it with the current hobbies and
// a callback that takes the result: "确认" hands back the choice (or "都感兴趣" after a
// toast when nothing is chosen); back keeps the earlier choice.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/base/New_BaseViewController.h"

class EditPickerTableViewCell : public kit::TableViewCell {
public:
    std::string className() const override { return "EditPickerTableViewCell"; }
    std::weak_ptr<kit::Label> tiltleLabel;
    std::weak_ptr<kit::Button> checkedButton;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class EditPickerViewController : public New_BaseViewController,
                                 public kit::TableViewDataSource,
                                 public kit::TableViewDelegate {
public:
    static constexpr const char* kAll = "都感兴趣";
    static constexpr const char* kTooManyText = "最多只能选择三个兴趣爱好！";
    static constexpr const char* kNothingText = "没有选择任何风格，默认“都感兴趣”";
    static constexpr size_t kMaxChoices = 3;

    std::string className() const override { return "EditPickerViewController"; }
    void init() override { initWithNibName("EditPickerViewController"); }
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;

    std::string titleStr;
    std::string currentChoise;
    std::function<void(const std::string&)> userInfo;
    void getUserInfoStr(std::function<void(const std::string&)> callback) { userInfo = std::move(callback); }
    std::vector<std::string> dataArray;
    std::vector<std::string> checkArray;
    std::weak_ptr<kit::TableView> showTableView;

    void initData();
    void initNavigation();
    void initUserInterface();
    // A tap on the item (the chosen list's rules; see the .cpp).
    void chooseItem(const std::string& item);
    bool isChosen(const std::string& item) const;
    // Hands back the first chosen item and pops.
    void leaveChioseView();
    // Back: the earlier choice goes back unchanged.
    void clickLeftButton(kit::Button* sender) override;
    // "确认".
    void clickRightButton(kit::Button* sender) override;

    int numberOfRowsInSection(kit::TableView&, int) override { return int(dataArray.size()); }
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

private:
    void hand(const std::string& text);
    bool handed_ = false;
};
