// The side menu's operations of the signed-in home, and what both homes' menus share.
#include <nlohmann/json.hpp>

#include "accounts/EditMoodViewController.h"
#include "core/models/BeanMapper.h"
#include "core/requests/HotHeadAdvReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "feeds/ReviewVideoViewController.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/NavigationController.h"
#include "app/MenuView.h"
#include "app/New_HomeViewController.h"
#include "shell/base/ClassNames.h"
#include "shell/base/QvRequestReply.h"

using namespace kit;

// ---- shared --------------------------------------------------------------------------

namespace menu_support {

// Sends the advert request and returns the reply object, which both homes keep in advertReply_.
// The handler runs only on a successful answer, so after a failure the caller's earlier adverts
// stay as they were. An answer without "adlist" still reaches the handler, with the list mapped
// from an empty Json value.
std::shared_ptr<QvRequestReply> loadAdverts(std::function<void(std::vector<std::shared_ptr<AdvBean>>)> handler) {
    auto request = std::make_shared<HotHeadAdvReq>();
    auto reply = QvRequestReply::make(
        request, [handler = std::move(handler)](QvRequestReply& r, const nlohmann::json* data, const RequestError*) {
            if (!data || !r.request->isSucess) return;
            const Json* list = member(*data, "adlist");
            if (handler) handler(BeanMapper::list<AdvBean>(list ? *list : Json()));
        });
    // The cache settings have to be in place before getHeadAdvList sends the request.
    request->cacheType = RequestCacheTypeCacheFirst;
    request->cacheTime = 300;
    request->getHeadAdvList(std::string("2"));
    return reply;
}

// Returns null when the menu view can't be made, so callers check before attaching it. onRow is
// called without a test for an empty function and must therefore be set.
MenuViewPtr buildMenu(ViewController& owner, std::function<void(const std::string& type)> onRow) {
    auto menu = MenuView::menuView();
    if (!menu) return nullptr;
    // Leaves the scroll-to-top gesture to the home's own lists.
    if (auto table = menu->myTableView.lock()) table->scrollsToTop = false;
    // The owner's drawer holds the menu and the menu holds these blocks, so a strong owner here
    // would close a reference cycle.
    std::weak_ptr<ViewController> weak = owner.self<ViewController>();
    menu->blockClickSearchView([weak] {
        if (auto o = weak.lock()) presentInNavigation(*o, makeScreen(class_name::SearchViewController));
    });
    menu->blockClickBuyVipView([weak] {
        if (auto o = weak.lock()) presentInNavigation(*o, makeScreen(class_name::BuyVipViewController));
    });
    menu->setItems(MenuView::defaultItems());
    menu->didSelectRowAtIndexPath(
        [onRow = std::move(onRow)](const TableViewCellPtr&, const std::string& type) { onRow(type); });
    return menu;
}

// Creates a screen from its registered class name, so the menus need no header for it. A null
// result is passed on without init, and presentInNavigation ignores it.
ViewControllerPtr makeScreen(const std::string& className) {
    auto screen = ClassRegistry::makeAs<ViewController>(className);
    if (screen) screen->init();
    return screen;
}

// The screen becomes the root of a new navigation controller, which gives it a navigation stack
// apart from the home's.
void presentInNavigation(ViewController& from, const ViewControllerPtr& screen) {
    if (screen) from.presentViewController(NavigationController::make(screen), true);
}

ViewControllerPtr makeMoodEditor() {
    auto editor = std::make_shared<EditMoodViewController>();
    editor->init();
    editor->setType(1);
    // A user without an intro starts with an empty editor.
    editor->setMoodText(QvCurrentUserInfo::sharedInstance().intro.value_or(""));
    return editor;
}

// The label gets the common prefix here, so callers pass it bare: "侧边栏展示次数" is reported as
// "Quvela_侧边栏展示次数".
void countEvent(const char* id, const char* label) { sdk::Analytics::event(id, std::string("Quvela_") + label); }

}  // namespace menu_support

// ---- the signed-in home's menu ----------------------------------------------------------

void New_HomeViewController::initLeftMenuView() {
    std::weak_ptr<New_HomeViewController> weak = me();
    auto menu = menu_support::buildMenu(*this, [weak](const std::string& type) {
        if (auto home = weak.lock()) home->menuRowClicked(type);
    });
    if (menu) menuDrawer.attach(menu, view());
}

void New_HomeViewController::showSidebar() {
    if (auto home = latestHome()) home->changeMenuOpenAndCloseStatus();
}

// Toggles the drawer. Closing returns early, so adverts are requested and the display is counted
// only on opening.
void New_HomeViewController::changeMenuOpenAndCloseStatus() {
    if (menuDrawer.isOpen()) {
        closeMenu();
        return;
    }
    getLeftAd();
    // closeMenu builds the same list again from currentVc and tabbar; a view added to one list
    // must be added to the other, or it would not move back with the rest.
    std::vector<ViewPtr> moving;
    if (currentVc) moving.push_back(currentVc->view());
    if (tabbar) moving.push_back(tabbar);
    std::weak_ptr<New_HomeViewController> weak = me();
    menuDrawer.open(moving, [weak] {
        if (auto home = weak.lock()) home->closeMenu();
    });
    menu_support::countEvent("quvela_sidebar_count", "侧边栏展示次数");
}

void New_HomeViewController::closeMenu() {
    std::vector<ViewPtr> moving;
    if (currentVc) moving.push_back(currentVc->view());
    if (tabbar) moving.push_back(tabbar);
    menuDrawer.close(moving);
}

void New_HomeViewController::getLeftAd() {
    std::weak_ptr<New_HomeViewController> weak = me();
    advertReply_ = menu_support::loadAdverts([weak](std::vector<std::shared_ptr<AdvBean>> adverts) {
        if (auto home = weak.lock()) home->advArray = std::move(adverts);
    });
    // The cast relies on loadAdverts creating its request as a HotHeadAdvReq.
    hotHeadAdvReq = std::static_pointer_cast<HotHeadAdvReq>(advertReply_->request);
}

void New_HomeViewController::menuRowClicked(const std::string& type) {
    // Posted before the type is looked at, so observers hear of every row, including one that
    // matches no branch below.
    NotificationCenter::defaultCenter().post("menuClick", box(type));
    using namespace menu_support;
    // The user centre and the messages go through this home's pushViewController by index, while
    // the mood editor and the screens made by class name are presented in a navigation controller
    // of their own.
    if (type == "userCenter") {
        countEvent("quvela_redirect_usercenter_count", "侧边栏去个人中心次数");
        pushViewController(4);
    } else if (type == "homecenter") {
        // With the drawer closed this row does nothing beyond the notification.
        if (menuDrawer.isOpen()) changeViewController(0);
    } else if (type == "message") {
        countEvent("quvela_redirect_message_count", "侧边栏去消息中心次数");
        pushViewController(3);
    } else if (type == "editProfile") {
        presentInNavigation(*this, makeMoodEditor());
    } else if (type == "sign") {
        countEvent("quvela_redirect_sign_count", "侧边栏去翻牌子次数");
        presentInNavigation(*this, makeScreen(class_name::ReviewVideoViewController));
    } else if (type == "vip") {
        countEvent("quvela_redirect_vip_count", "侧边栏去VIP中心次数");
        presentInNavigation(*this, makeScreen(class_name::VIPCenterViewController));
    } else if (type == "setting") {
        presentInNavigation(*this, makeScreen(class_name::SettingViewController));
    } else if (type == "bill") {
        presentInNavigation(*this, makeScreen(class_name::BillCenterViewController));
    } else if (type == "ranklist") {
        presentInNavigation(*this, makeScreen(class_name::RankViewController));
    }
}
