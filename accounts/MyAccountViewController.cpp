/*
 * Builds the account page's layout in code and runs its header, its table of bound accounts and
 * the requests behind them. viewDidLoad prepares the views and then calls showUser, which paints
 * the stored user and sends the bound-accounts and VIP requests. Answers and cache hits meet in
 * dealWithServerData, which refills bindDataArray and the table, repaints the header, or flips one
 * row. A tap on a row's button is routed by its title and tag, so configureCell and clickBindBt
 * have to agree on both. platformName carries the platform from the moment a bind or unbind starts
 * until its answer arrives, because the answer handler takes the row's name from there.
 */
#include "accounts/MyAccountViewController.h"

#include "accounts/SignInSupport.h"
#include "core/config/QvConfigService.h"
#include "core/models/BeanMapper.h"
#include "core/requests/BindDataReq.h"
#include "core/requests/BindThirdAccountReq.h"
#include "core/requests/UnBindAccountReq.h"
#include "core/requests/VipInfoReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/HeadView.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/Palette.h"
#include "shell/base/RootSwitch.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvMessageUi.h"
#include "shell/util/QvUtil_Views.h"

KIT_REGISTER_CLASS(MyAccountViewController);

using namespace kit;
using nlohmann::json;

namespace {

// The avatar is centred vertically from these two: (100 - 58) / 2 = 21 points above and below it.
// Half the side, 29, is also the radius that makes it a circle.
constexpr double kMyAccountHeaderHeight = 100;
constexpr double kMyAccountAvatarSide = 58;

Color myAccountAccent() { return palette::accentDeep; }
Color myAccountGrey() { return palette::mutedGrey; }

// Strips blanks, tabs and line ends from both ends and keeps inner ones: " a b\n" has its first
// other character at 1 and its last at 3, so 3 characters, "a b", remain. Text made only of white
// space gives "", and past that check the second search always finds something.
std::string myAccountTrimmed(const std::string& text) {
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The red button: accent background, white title, corner radius 5.
void myAccountRedStyle(Button& button) {
    // The border width is reset to 0 because table buttons are recycled: one that last wore the
    // grey style would otherwise keep its 1-point border.
    button.setBackgroundColor(myAccountAccent());
    button.setTitleColor(Color::white());
    button.layer().borderWidth = 0;
    button.layer().cornerRadius = 5;
}

// The grey button: white background, grey title and 1-point border, corner radius 5.
void myAccountGreyStyle(Button& button) {
    button.setBackgroundColor(Color::white());
    button.setTitleColor(myAccountGrey());
    button.layer().borderWidth = 1;
    button.layer().borderColor = myAccountGrey();
    button.layer().cornerRadius = 5;
}

LabelPtr myAccountLabel(const std::string& text, double size, const Color& colour, const Rect& frame) {
    auto label = Label::make(text, shell_style::textFont(size));
    label->setTextColor(colour);
    label->setFrame(frame);
    return label;
}

}  // namespace

// Below the top bar: the white header (avatar at the left; nickname with the VIP badge,
// the coins and the VIP line beside it; the VIP button at the right), then the table of
// bound accounts under a small caption.
static const bool myAccountViewControllerNib = Nib::registerNib("MyAccountViewController", [](NibContext& nib) {
    // Runs each time the nib is loaded, so the sizes follow the screen at that time. With top = 21
    // the three text lines start at y 19, 43 and 63. The name, coins and expiry labels all end at
    // w - 115, while the button starts at w - 79, which leaves a 36-point gap. The outlet names
    // given at the end must match those in setOutlet letter for letter, odd spellings included.
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(palette::background);
    auto header = View::create({0, HeadView::kHeight, w, kMyAccountHeaderHeight});
    header->setBackgroundColor(Color::white());
    header->setAutoresizingMask(Autoresizing::FlexibleWidth);
    const double top = (kMyAccountHeaderHeight - kMyAccountAvatarSide) / 2;
    auto avatar = View::create({15, top, kMyAccountAvatarSide, kMyAccountAvatarSide});
    auto name = myAccountLabel("", 16, shell_style::titleColor(), {85, top - 2, w - 200, 22});
    auto vip = ImageView::make(Image::named("qv_vip_badge"));
    vip->setFrame({85, top - 2, 18, 18});
    vip->setContentMode(ContentMode::ScaleAspectFit);
    auto coinsTitle = myAccountLabel("金币:", 13, shell_style::secondaryTextColor(), {85, top + 22, 36, 18});
    auto coins = myAccountLabel("", 13, myAccountAccent(), {121, top + 22, w - 236, 18});
    auto vipTitle = myAccountLabel("会员:", 13, shell_style::secondaryTextColor(), {85, top + 42, 36, 18});
    auto expiry = myAccountLabel("", 13, shell_style::secondaryTextColor(), {121, top + 42, w - 236, 18});
    auto buy = Button::make(ButtonType::Custom, {w - 15 - 64, (kMyAccountHeaderHeight - 30) / 2, 64, 30});
    buy->titleLabel()->setFont(shell_style::textFont(14));
    buy->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    for (auto& v : std::vector<ViewPtr>{avatar, name, vip, coinsTitle, coins, vipTitle, expiry, buy}) header->addSubview(v);

    const double tableTop = HeadView::kHeight + kMyAccountHeaderHeight + 10;
    auto table = TableView::make({0, tableTop, w, h - tableTop});
    table->setBackgroundColor(Color::clear());
    table->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    // Hidden until the first successful list answer, so no empty table stands under the caption
    // while the request is running.
    table->setHidden(true);
    auto caption = myAccountLabel("  账号绑定", 13, shell_style::secondaryTextColor(), {0, 0, w, 30});
    table->setTableHeaderView(caption);
    root->addSubview(header);
    root->addSubview(table);
    nib.outlet("view", root);
    nib.outlet("accoutHeader", header);
    nib.outlet("avatarView", avatar);
    nib.outlet("userName", name);
    nib.outlet("vipIcon", vip);
    nib.outlet("glodNumber", coins);
    nib.outlet("vipTime", expiry);
    nib.outlet("buyGoldButton", buy);
    nib.outlet("myAccountTable", table);
    return std::vector<ObjectPtr>{root};
});

// The page as a shared pointer of its own type, as needed for button targets, delegates and the
// weak pointers captured by callbacks.
std::shared_ptr<MyAccountViewController> MyAccountViewController::me() {
    return self<MyAccountViewController>();
}

bool MyAccountViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    // Each bindOutlet is tried in turn and the chain stops at the first that accepts the name;
    // names not known here, such as "view", fall through to the base class.
    return bindOutlet(name, o, "avatarView", avatarView) || bindOutlet(name, o, "accoutHeader", accoutHeader) ||
           bindOutlet(name, o, "userName", userName) || bindOutlet(name, o, "vipIcon", vipIcon) ||
           bindOutlet(name, o, "glodNumber", glodNumber) || bindOutlet(name, o, "vipTime", vipTime) ||
           bindOutlet(name, o, "buyGoldButton", buyGoldButton) ||
           bindOutlet(name, o, "myAccountTable", myAccountTable) || BaseViewController::setOutlet(name, o);
}

void MyAccountViewController::toast(const std::string& text) { Toast::makeToast(view(), text); }

// Returns the request object in `slot`, making it on first use with this page as its delegate and
// caching off. The slot is returned by reference, so the member itself is filled and can be used
// directly afterwards, as showUser does with vipInfoReq. Later calls reuse the object with
// whatever settings it was last given.
template <class Req>
std::shared_ptr<Req>& MyAccountViewController::request(std::shared_ptr<Req>& slot) {
    if (!slot) {
        slot = std::make_shared<Req>();  // one object per server call, kept
        slot->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
        slot->cacheType = RequestCacheTypeNone;
    }
    return slot;
}

void MyAccountViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitleNoShade("我的账号", std::string("退出登录"), nullptr,
                                  Action(&MyAccountViewController::clickPageBt));
    // Has to come before showUser: loadAvatar does nothing until avatarImage_ exists.
    setAvatarViewInfo();
    if (auto header = accoutHeader.lock()) {
        header->layer().shadowColor = Color::black();
        header->layer().shadowOffset = {0, 1};
        header->layer().shadowOpacity = 0.2;
        header->layer().shadowRadius = 0.5;
    }
    auto screen = me();
    if (auto button = buyGoldButton.lock()) {
        myAccountRedStyle(*button);
        button->addTarget(screen, &MyAccountViewController::skipBuyVIP, ControlEvent::TouchUpInside);
    }
    if (auto table = myAccountTable.lock()) {
        table->registerNib("BindingListViewCell", "BindingListViewCell");
        table->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        table->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
        // An empty footer view keeps a plain table from drawing separator lines for empty rows
        // below the last account.
        table->setTableFooterView(View::create({0, 0, 0, 0}));
    }
    showUser();
    // The callback holds the page weakly, so waiting for a new sign-in doesn't keep a closed page
    // alive.
    std::weak_ptr<MyAccountViewController> weak = screen;
    signedInAgain_ = ExpiredSignIn::whenSignedInAgain([weak] {
        if (auto page = weak.lock()) page->showUser();
    });
}

// Used for the first display and again after a renewed sign-in, so it has to overwrite everything
// that belongs to the previous user: avatar, name, balance, VIP state and the list of accounts.
void MyAccountViewController::showUser() {
    const auto& user = QvCurrentUserInfo::sharedInstance();
    loadAvatar();
    if (auto label = userName.lock()) {
        label->setText(user.quvelaNickname.value_or(""));
        // The label shrinks to its text so that the badge can follow the name. A name 60 points
        // wide at x 85 puts the badge at 85 + 60 + 6 = 151; with the label's full width it would
        // sit far from a short name.
        label->sizeToFit();
        if (auto badge = vipIcon.lock()) {
            const Rect f = label->frame();
            badge->setFrame({f.x() + f.width() + 6, f.y() + 2, 18, 18});
        }
    }
    // The stored user's balance and VIP state first: a stored answer delivered while the
    // request is sent (offline) must not be covered by them.
    if (auto label = glodNumber.lock()) label->setText(user.quvelaCoins.value_or(""));
    showVipState(user.isVip.value_or("") == "1", user.vipValidateDate.value_or(""));
    bindDataArray.clear();
    request(bindDataReq)->getUserThirdStatus();
    // The balance and VIP state come from the server; a stored answer (offline) shows
    // but is never written into the signed-in user.
    request(vipInfoReq)->cacheType = RequestCacheTypeServerFirst;
    // vipInfoReq is certain to be set here, since request() filled it on the line before.
    vipInfoReq->getVipInfoForUserId(QvCurrentUserInfo::getQvUserId());
}

void MyAccountViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // Done on every appearance and not just once on load, because another page may have shown the
    // tab bar in the meantime.
    HomeTabs::hiddenTabbarView(true);
}

void MyAccountViewController::setAvatarViewInfo() {
    auto holder = avatarView.lock();
    if (!holder) return;
    avatarImage_ = ImageView::make(Image::named("avatar"));
    avatarImage_->setFrame({0, 0, kMyAccountAvatarSide, kMyAccountAvatarSide});
    avatarImage_->setContentMode(ContentMode::ScaleAspectFill);
    avatarImage_->layer().cornerRadius = kMyAccountAvatarSide / 2;
    // The image clips itself to the circle while the shadow goes on the holder around it; a layer
    // that clips its content would cut off its own shadow.
    avatarImage_->setClipsToBounds(true);
    holder->addSubview(avatarImage_);
    QvUtil_Views::setHeadViewShadow(holder, Color::black(), kMyAccountAvatarSide / 2, 1, Color::white());
}

void MyAccountViewController::loadAvatar() {
    const auto& avatar = QvCurrentUserInfo::sharedInstance().quvelaAvatar;
    // Without a stored avatar the picture already in the view stays. The address is trimmed first,
    // as stray white space around it would make it unusable as a URL.
    if (avatarImage_ && !isMissing(avatar)) setImageWithURL(avatarImage_, myAccountTrimmed(*avatar), Image::named("avatar"));
}

// Sets badge, expiry line and button title together so that they can't disagree. For a user who
// isn't VIP `expiry` is ignored and the line reads "未开通", even if an old date is stored.
void MyAccountViewController::showVipState(bool vip, const std::string& expiry) {
    if (auto badge = vipIcon.lock()) badge->setHidden(!vip);
    if (auto label = vipTime.lock()) label->setText(vip ? expiry : "未开通");
    if (auto button = buyGoldButton.lock()) button->setTitle(vip ? "续费" : "开通");
}

// The date is converted once and the same text goes to the label and, if `store` is set, to the
// signed-in user. Only "1" in is_vip counts as VIP.
void MyAccountViewController::setVipInfo(const json& data, bool store) {
    const std::string coins = jsonText(data, "s_account");
    const std::string vip = jsonText(data, "is_vip");
    const std::string expiry = QvCurrentUserInfo::vipDateText(member(data, "vip_expire"));
    if (auto label = glodNumber.lock()) label->setText(coins);
    showVipState(vip == "1", expiry);
    if (!store) return;
    QvCurrentUserInfo::updateUserVip(vip, expiry);
    QvCurrentUserInfo::updateUserCoins(coins);
}

// ---- the table ----------------------------------------------------------------------------

int MyAccountViewController::numberOfRowsInSection(TableView&, int) { return int(bindDataArray.size()); }

// Fills a row from its bean. The tag and title set on the button are what clickBindBt later reads
// to choose an action, so changing a title here means changing it there as well.
void MyAccountViewController::configureCell(BindingListViewCell& cell, const SocialBean& bean) {
    auto title = cell.title.lock();
    auto icon = cell.bindIcon.lock();
    auto button = cell.bindButton.lock();
    if (isMissing(bean.socialName)) {
        if (title) title->setText("");
        if (icon) icon->setImage(Image::named("avatar"));
        return;
    }
    struct Kind {
        const char *name, *title, *icon;
        long tag;
    };
    // The names are those the server's list uses in socialName, and platformNameFor yields the
    // same ones for the outside accounts. A name not listed here leaves the title, icon and tag
    // untouched.
    static const Kind kinds[] = {{"sina", "微博", "share_weibo", kSinaTag},
                                 {"qq", "QQ", "share_qq", kQQTag},
                                 {"wechat", "微信", "share_wx", kWeChatTag},
                                 {"phone", "手机", "mobile", kPhoneTag}};
    const std::string& name = *bean.socialName;
    for (const auto& kind : kinds) {
        if (name != kind.name) continue;
        if (title) title->setText(kind.title);
        if (icon) icon->setImage(Image::named(kind.icon));
        if (button) button->setTag(kind.tag);
    }
    if (!button) return;
    // Both flags must be "1" for a row to look bound; status "1" with show "0" still offers "绑定".
    // The count in unbindAccount looks at the status alone.
    const bool shown = bean.socialStatus.value_or("") == "1" && bean.socialIsShow.value_or("") == "1";
    if (shown) {
        myAccountGreyStyle(*button);
        // The phone gets "换绑" and so never reaches the unbind sheet, which opens only for "已绑定".
        button->setTitle(name == "phone" ? "换绑" : "已绑定");
    } else {
        myAccountRedStyle(*button);
        button->setTitle("绑定");
    }
}

TableViewCellPtr MyAccountViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellAs<BindingListViewCell>("BindingListViewCell");
    if (!cell) return table.dequeueReusableCell("BindingListViewCell", indexPath);
    configureCell(*cell, *bindDataArray[size_t(indexPath.row)]);
    if (auto button = cell->bindButton.lock()) {
        // A recycled cell still carries the target from its earlier row. Targets are cleared
        // before one is added, otherwise a single tap could run clickBindBt several times.
        button->removeTarget(nullptr);
        button->addTarget(me(), &MyAccountViewController::clickBindBt, ControlEvent::TouchUpInside);
    }
    return cell;
}

void MyAccountViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // The selection is only cleared: a row's actions belong to its button, not to the row.
    table.deselectRow(indexPath, true);
}

ViewPtr MyAccountViewController::viewForFooterInSection(TableView&, int) {
    auto footer = View::create({0, 0, 0, 0});
    footer->setBackgroundColor(Color::clear());
    return footer;
}

// ---- binding and unbinding ---------------------------------------------------------------

int MyAccountViewController::bindCodeForTag(long tag) {
    switch (tag) {
        case kSinaTag: return BindPlatformCodeSina;
        case kQQTag: return BindPlatformCodeQQ;
        case kWeChatTag: return BindPlatformCodeWeChat;
        case kPhoneTag: return BindPlatformCodePhone;
        default: return 0;
    }
}

// The result is compared with socialName when the answer arrives, so it must be spelled as in the
// list. The phone has no outside sign-in and falls under "blank".
std::string MyAccountViewController::platformNameFor(int code) {
    switch (code) {
        case BindPlatformCodeSina: return "sina";
        case BindPlatformCodeWeChat: return "wechat";
        case BindPlatformCodeQQ: return "qq";
        default: return "blank";
    }
}

// The title is tested before the tag, because a bound and an unbound row of the same platform
// share one tag and differ only in title.
void MyAccountViewController::clickBindBt(Button* sender) {
    if (!sender) return;
    const std::string title = sender->currentTitle();
    if (title == "已绑定") {
        // One sheet is made on first use and shared by all rows. The weak capture matters because
        // the page owns the sheet and the sheet owns the callback; a strong one would form a cycle
        // and neither would be freed.
        if (!unBindActionSheet) {
            unBindActionSheet = ActionSheet::make("请选择操作", {}, std::string("取消"), std::nullopt, {"解绑"});
            unBindActionSheet->titleFont = shell_style::textFont(14);
            unBindActionSheet->titleColor = palette::accent;
            unBindActionSheet->buttonFont = shell_style::textFont(14);
            unBindActionSheet->buttonTitleColor = palette::darkText;
            std::weak_ptr<MyAccountViewController> weak = me();
            unBindActionSheet->onClick = [weak](ActionSheet& sheet, int index) {
                if (index != sheet.firstOtherButtonIndex()) return;
                if (auto screen = weak.lock()) screen->unbindSheetConfirmed(sheet.tag());
            };
        }
        // Set on each showing, since the tag is all that tells the shared sheet which row opened
        // it: the QQ button's 8009 becomes 8009 + 9995 = 18004.
        unBindActionSheet->setTag(sender->tag() + kSheetTagOffset);
        unBindActionSheet->showInView(view());
    } else if (title == "换绑") {
        loginThirdPlatform(BindPlatformCodePhone);
    } else if (int code = bindCodeForTag(sender->tag())) {
        loginThirdPlatform(code);
    }
}

void MyAccountViewController::loginThirdPlatform(int code) {
    // The phone has its own page and never reaches the share SDK; the result comes back through
    // updatePhoneBindStatus.
    if (code == BindPlatformCodePhone) {
        auto bind = std::make_shared<BindPhoneViewController>();
        bind->init();
        bind->delegate = std::static_pointer_cast<BindPhoneViewControllerDelegate>(me());
        if (auto nav = navigationController()) nav->pushViewController(bind, true);
        return;
    }
    // The share SDK's sign-in of the sign-in road, by the road's button for the platform.
    const long signInTag = code == BindPlatformCodeSina ? 1002 : code == BindPlatformCodeQQ ? 1003 : 1001;
    std::weak_ptr<MyAccountViewController> weak = me();
    SignInSupport::startOutsideLogin(signInTag, [weak, code](int state) {
        // The outside sign-in may finish after this page is gone; its result is then dropped.
        auto screen = weak.lock();
        if (!screen) return;
        // Recorded before the bind request goes out, so that refreshSocialView can find the row
        // when the answer arrives.
        screen->platformName = platformNameFor(code);
        // State 1 sends the binding to the server, 2 reports a failure and 3 a cancelled
        // authorisation; other values are passed over silently.
        if (state == 3) {
            screen->toast("您取消了授权操作");
        } else if (state == 2) {
            screen->toast("第三方授权失败，请重试");
        } else if (state == 1) {
            SignInSupport::sendOutsideBind(*screen->request(screen->bindThirdAccountReq), *screen->platformName,
                                           QvCurrentUserInfo::getQvUserId().value_or(""));
        }
    });
}

// Turns the sheet's tag back into a platform. Two names are needed because the unbind call and the
// list spell one platform differently: tag 8011 + 9995 = 18006 stores "wechat" for finding the row
// but sends "weixin". Storing "weixin" would leave the row showing as bound after a successful
// unbind. An unknown tag does nothing.
void MyAccountViewController::unbindSheetConfirmed(long sheetTag) {
    struct Choice {
        long tag;
        const char *platform, *unbindName;
    };
    static const Choice choices[] = {{kSinaTag + kSheetTagOffset, "sina", "sina"},
                                     {kQQTag + kSheetTagOffset, "qq", "qq"},
                                     {kWeChatTag + kSheetTagOffset, "wechat", "weixin"},
                                     {kPhoneTag + kSheetTagOffset, "phone", "phone"}};
    for (const auto& choice : choices) {
        if (choice.tag != sheetTag) continue;
        platformName = choice.platform;
        unbindAccount(choice.unbindName);
        return;
    }
}

void MyAccountViewController::unbindAccount(const std::string& unbindName) {
    if (unbindName == "phone") return;
    // Counts the bound outside accounts, including the one about to go. With two bound the request
    // is sent and one remains; with one bound the toast appears and nothing is sent. A bound phone
    // doesn't help, as it is left out of the count.
    size_t bound = 0;
    for (const auto& bean : bindDataArray)
        if (bean->socialStatus.value_or("") == "1" && bean->socialName.value_or("") != "phone") ++bound;
    if (bound < 2) {
        toast(kLastBindingText);
        return;
    }
    request(unBindAccountReq)->unBindAccount(unbindName, QvCurrentUserInfo::getQvUserId());
}

void MyAccountViewController::refreshSocialView(const std::optional<std::string>& platform, bool isBind) {
    if (isMissing(platform) || bindDataArray.empty()) return;
    for (auto& bean : bindDataArray) {
        if (bean->socialName.value_or("") != *platform) continue;
        // Both fields change together because configureCell wants "1" in both before it shows a
        // row as bound.
        bean->socialStatus = isBind ? "1" : "0";
        bean->socialIsShow = isBind ? "1" : "0";
        break;
    }
    if (auto table = myAccountTable.lock()) table->reloadData();
}

void MyAccountViewController::updatePhoneBindStatus(bool bound) {
    // A report of "not bound" changes nothing; only a successful phone binding updates the row.
    if (bound) refreshSocialView(std::string("phone"), true);
}

// ---- answers ------------------------------------------------------------------------------

void MyAccountViewController::dealWithServerData(const json& data, const std::string& type, bool fromCache) {
    if (type == VipInfoReq::getRequestType() && vipInfoReq) {
        // A failed VIP answer is dropped without a toast, and the stored values painted by
        // showUser stay in the header. `fromCache` is turned round into `store`, so only a live
        // answer updates the signed-in user.
        if (vipInfoReq->isSucess) setVipInfo(data, !fromCache);
        return;
    }
    RequestBase* req = nullptr;
    if (type == BindDataReq::getRequestType()) req = bindDataReq.get();
    if (type == BindThirdAccountReq::getRequestType()) req = bindThirdAccountReq.get();
    if (type == UnBindAccountReq::getRequestType()) req = unBindAccountReq.get();
    if (!req) return;
    if (!req->isSucess) {
        toast(req->failMessage.value_or(kRequestDefaultFailMessage));
        return;
    }
    if (req == bindDataReq.get()) {
        bindDataArray = BeanMapper::list<SocialBean>(data.contains("socialList") ? data["socialList"] : json());
        if (auto table = myAccountTable.lock()) {
            // The table becomes visible with its first list, and the reload makes it ask for the
            // new row count.
            table->setHidden(false);
            table->reloadData();
        }
    } else {
        // Only bind and unbind answers get here. The comparison is true for a bind and false for
        // an unbind, which is exactly the new state of the row named by platformName.
        refreshSocialView(platformName, req == bindThirdAccountReq.get());
    }
}

void MyAccountViewController::onReceiveException(const RequestError& error, const std::string&) {
    QvMessageUi::toastRequestError(viewIfLoaded(), error.code);
}

// ---- VIP and sign-out -----------------------------------------------------------------------

void MyAccountViewController::skipBuyVIP() {
    QvConfigService::setReferer(std::string("settings_account"));
    auto buy = Openers::vipPurchase();
    // Pushes only if there is both a navigation controller and a page from the opener; otherwise
    // the tap has no effect.
    if (auto nav = navigationController(); nav && buy) nav->pushViewController(buy, true);
}

void MyAccountViewController::clickPageBt() {
    auto alert = AlertView::make("退出系统", "亲，您确定要退出系统吗？", {}, std::string("取消"), {"退出"});
    std::weak_ptr<MyAccountViewController> weak = me();
    alert->onClick = [weak](AlertView&, int index) {
        // Index 1 is "退出", the button after "取消"; any other index leaves the user signed in.
        if (index != 1) return;
        auto screen = weak.lock();
        if (!screen) return;
        // Signing out comes before the root switch, while the page can still hand over its
        // navigation controller. The locked pointer keeps the page alive until both steps are
        // done.
        SignInSupport::signOut(screen->navigationController());
        screen->disLoginSuccess();
    };
    alert->show();
}

void MyAccountViewController::disLoginSuccess() { RootSwitch::toLoginWay(); }
