#pragma once
// The side menu: a panel over 85 % of the screen's width that slides in from the left,
// with the signed-in user's header, the intro line and the entries (square, moderation,
// VIP centre, message centre, rank lists, bill centre, settings), a search field and an
// advert banner. The homes build it (initLeftMenuView) and act on a tapped row.
// MenuDrawer slides it in and out with the shade beside it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/models/AdvBean.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

// One row: "type" always; list entries also the row text and the icon's image name.
struct MenuItem {
    std::string type;
    std::string title;
    std::string imagename;
};

class MenuHeaderUserInfoCell : public kit::TableViewCell {
public:
    std::string className() const override { return "MenuHeaderUserInfoCell"; }
    // Round avatar, its white-bordered shadowed frame, the VIP text's colour.
    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::weak_ptr<kit::Label> nickname;
    std::weak_ptr<kit::ImageView> userAvatar;
    std::weak_ptr<kit::View> avatarWrap;
    std::weak_ptr<kit::ImageView> vipIcon;
    std::weak_ptr<kit::Button> vipText;
};

class MenuCell : public kit::TableViewCell {
public:
    std::string className() const override { return "MenuCell"; }
    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::weak_ptr<kit::Label> lable;
    std::weak_ptr<kit::ImageView> icon;
    std::weak_ptr<kit::Label> messageCountView;
};

class MenuView : public kit::View, public kit::TableViewDataSource, public kit::TableViewDelegate {
public:
    static constexpr double kWidthShare = 0.85;
    static constexpr const char* kEmptyIntro = "快来记录美好心情!!!";
    // The intro row's cell nib (the profiles' cell; a plain row stands in without it).
    static constexpr const char* kIntroCellNib = "MenuUserintroCell";

    using RowBlock = std::function<void(const kit::TableViewCellPtr& cell, const std::string& type)>;
    using Block = std::function<void()>;

    std::string className() const override { return "MenuView"; }
    static std::shared_ptr<MenuView> menuView();
    // The rows as the two switches of the configuration answer now (7, 8 or 9 rows).
    static std::vector<MenuItem> defaultItems();

    // Search field and banner taps, the table's empty footer, the colours.
    void awakeFromNib() override;

    // Keeps the rows (the table is not reloaded).
    void setItems(const std::vector<MenuItem>& list) { items = list; }
    // Keeps the count and reloads the table.
    void setMessageCount(long count);
    // The first advert's picture in a 64-point banner; none hides it.
    void setAds(const std::vector<std::shared_ptr<AdvBean>>& list);
    void didSelectRowAtIndexPath(RowBlock block) { rowBlock_ = std::move(block); }
    void blockClickSearchView(Block block) { searchBlock_ = std::move(block); }
    void blockClickBuyVipView(Block block) { buyVipBlock_ = std::move(block); }
    void blockClickAdView(Block block) { adBlock_ = std::move(block); }

    void clickSearchView();
    void redirectBuyVip();
    void Actiondo();

    // ---- table ----
    int numberOfRowsInSection(kit::TableView& tableView, int section) override { return int(items.size()); }
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;

    void layoutSubviews() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    std::weak_ptr<kit::TableView> myTableView;
    std::weak_ptr<kit::ImageView> adBanner;
    double adBannerHeight = 0;  // the banner's height (0 or 64)
    std::weak_ptr<kit::View> searchWrap;
    std::vector<MenuItem> items;
    std::vector<std::shared_ptr<AdvBean>> ads;
    long messageNum = 0;

private:
    RowBlock rowBlock_;
    Block searchBlock_, buyVipBlock_, adBlock_;
};

using MenuViewPtr = std::shared_ptr<MenuView>;

class QvRequestReply;

// What both homes' menus share.
namespace menu_support {
// Sends the menu's advert request (place "2", cache-first for 300 s); a good reply's
// "adlist" goes to `handler` (failures change nothing). Keep the result until the answer.
std::shared_ptr<QvRequestReply> loadAdverts(std::function<void(std::vector<std::shared_ptr<AdvBean>>)> handler);
// A new menu with the rows the switches allow: its search field and "开通VIP" present
// their screens over `owner`; a tapped row's type goes to `onRow`.
MenuViewPtr buildMenu(kit::ViewController& owner, std::function<void(const std::string& type)> onRow);
// A new screen of the registered class (init called), or null.
kit::ViewControllerPtr makeScreen(const std::string& className);
// Presents `screen` (animated) as the root of a new navigation controller over `from`.
void presentInNavigation(kit::ViewController& from, const kit::ViewControllerPtr& screen);
// The mood editor for the signed-in user's intro (type 1).
kit::ViewControllerPtr makeMoodEditor();
// Counts a menu row's usage event ("Quvela_" + `label`).
void countEvent(const char* id, const char* label);
}  // namespace menu_support

// Slides a menu in over the left 85 % of its host view and out again: the views that
// move with it shift right by the menu's width, and a shade over the strip to the
// right closes the menu at a touch.
class MenuDrawer {
public:
    static constexpr double kDuration = 0.3;

    // The menu placed just off the left edge of `host`.
    void attach(const MenuViewPtr& menu, const kit::ViewPtr& host);
    // Opens the menu (0.3 s); isOpen() turns true at once.
    void open(const std::vector<kit::ViewPtr>& moving, std::function<void()> onClose);
    // Closes it (0.3 s); isOpen() turns false when the slide ends and the shade hides.
    void close(const std::vector<kit::ViewPtr>& moving);
    bool isOpen() const { return *open_; }

    MenuViewPtr menu;
    std::shared_ptr<kit::Button> buttonShade;

private:
    std::weak_ptr<kit::View> host_;
    std::shared_ptr<bool> open_ = std::make_shared<bool>(false);
};
