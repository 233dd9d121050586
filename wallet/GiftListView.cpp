/*
 * Builds the gift overlay, its cells and the sending of gifts. Loading the panel's nib asks for
 * the catalogue; the answer is flattened into giftArray, and each entry becomes a cell that
 * reports its index back to the panel. A chosen gift becomes a Send object, which stays in sends_
 * until its one outcome has been applied. The coins reach the label from the stored user record,
 * from a send's answer and from a separate server question, and the counters sendsMade_ and
 * balanceFrom_ keep an older figure from replacing a newer one. Callbacks that may outlast the
 * panel hold it weakly.
 */
#include "wallet/GiftListView.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/models/BeanMapper.h"
#include "core/requests/GetGiftListReq.h"
#include "core/requests/SendGiftReq.h"
#include "core/requests/VipInfoReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Json.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/Openers.h"
#include "shell/base/QvRequestReply.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvMessageUi.h"
#include "shell/util/WebAddress.h"

using namespace kit;

namespace {

// The gift's icon address: http or https, trimmed of white space and line breaks.
std::string giftIconAddress(const std::optional<std::string>& image) {
    // An empty result tells the caller to use the default picture. It is given for a missing
    // address, for one of white space only and for any other scheme.
    if (!image) return {};
    const std::string& s = *image;
    const auto first = s.find_first_not_of(" \t\r\n");
    // Without this return, substr would be called with npos as its start and throw.
    if (first == std::string::npos) return {};
    // The length is counted from the first kept character to the last: with 3 blanks before 10
    // characters, first is 3, the last kept position is 12, and 12 - 3 + 1 gives 10.
    std::string t = s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
    // rfind with position 0 can match only at the very start, so this is a prefix test. It is
    // case-sensitive: a scheme in capitals is refused.
    if (t.rfind("http://", 0) != 0 && t.rfind("https://", 0) != 0) return {};
    return t;
}

// The sum of the three stacked areas in layoutSubviews: the grid (275), the page dots (20) and the
// information row (100). Changing one of them means changing this too, or the areas overlap or
// leave a gap.
constexpr double kGiftPanelHeight = 395;

}  // namespace

// ---- one send, bound to its gift --------------------------------------------------------

class GiftListView::Send : public Object, public RequestDelegate {
public:
    std::string className() const override { return "GiftListView::Send"; }
    // Weak because the panel owns its sends through sends_; a strong pointer back would keep both
    // alive. An answer that comes after the panel is gone is dropped.
    std::weak_ptr<GiftListView> panel;
    std::shared_ptr<Gift> gift;
    std::shared_ptr<SendGiftReq> request;
    // Counted from 1, so even the first send is newer than the initial balanceFrom_ of 0.
    uint64_t number = 0;  // the order in which the sends were made

    void onReceiveResponse(const nlohmann::json& data, const std::string&) override {
        // Exactly one of data and error is passed non-null; applySendAnswer relies on that,
        // reading data unchecked once error is null.
        if (auto p = panel.lock()) p->sendAnswered(*this, &data, nullptr);
    }
    // A send is never answered from the cache.
    void onReceiveCache(const nlohmann::json&, const std::string&) override {}
    void onReceiveException(const RequestError& error, const std::string&) override {
        if (auto p = panel.lock()) p->sendAnswered(*this, nullptr, &error);
    }
};

// ---- the cell ---------------------------------------------------------------------------

std::shared_ptr<GiftGridItemView> GiftGridItemView::initWithFrameGiftReuseIdentifier(const Rect& frame, const std::shared_ptr<Gift>& gift,
                                                                  int64_t reuseIdentifier) {
    auto cell = kit::loadFromXib<GiftGridItemView>("GiftGridItemView");
    if (!cell) return nullptr;
    cell->reuseIdentifier = reuseIdentifier;
    cell->gift = gift;
    cell->setFrame(frame);
    // awakeFromNib fills the cell too, but the gift is assigned only above, so the texts and the
    // icon have to be set again here.
    cell->initView();
    return cell;
}

bool GiftGridItemView::setOutlet(std::string_view name, const ObjectPtr& o) {
    // The chain stops at the first call that answers true; a name that none of the cell's own
    // outlets takes is left to the base view.
    return bindOutlet(name, o, "giftIconIv", giftIconIv) || bindOutlet(name, o, "giftNameLabel", giftNameLabel) ||
           bindOutlet(name, o, "giftPriceBt", giftPriceBt) || View::setOutlet(name, o);
}

void GiftGridItemView::awakeFromNib() {
    View::awakeFromNib();
    initView();
}

// Works with no gift, giving empty texts and the default icon, and skips outlets that are not
// connected. That matters because awakeFromNib calls it before a gift is known.
void GiftGridItemView::initView() {
    if (giftNameLabel) giftNameLabel->setText(gift ? gift->descript.value_or("") : "");
    if (giftPriceBt) {
        giftPriceBt->setTitle(gift ? gift->price.value_or("") : "");
        giftPriceBt->contentEdgeInsets = {0, 10, 0, 0};
    }
    if (giftIconIv) {
        const std::string address = gift ? giftIconAddress(gift->image) : "";
        if (address.empty()) {
            giftIconIv->setImage(Image::named("default_gift"));
        } else {
            setImageWithURL(giftIconIv, address, Image::named("default_gift"));
        }
    }
}

void GiftGridItemView::touchesBegan(const Touches&, const Event&) { touching_ = true; }

void GiftGridItemView::touchesEnded(const Touches& touches, const Event&) {
    // The end point is converted to the cell's own coordinates, so the test holds on whichever
    // page the cell lies. A release with several touches chooses nothing.
    const bool chosen = touching_ && touches.size() == 1 && bounds().contains(touches.front()->locationIn(this));
    // Cleared before the early return, so a touch released outside the cell does not leave the
    // flag set for the next one.
    touching_ = false;
    if (!chosen) return;
    if (auto d = delegate.lock()) d->didSelectCellWithIndexPath(reuseIdentifier);
}

void GiftGridItemView::touchesCancelled(const Touches&, const Event&) { touching_ = false; }

// The icon on top, the name under it, the price at the foot.
void GiftGridItemView::layoutSubviews() {
    View::layoutSubviews();
    const double w = width();
    // The icon is centred: in a cell 65 wide it starts at (65 - 50) / 2 = 7.5. The rows end at 56,
    // 80 and 104, inside the cell height of 110.
    if (giftIconIv) giftIconIv->setFrame({(w - 50) / 2, 6, 50, 50});
    if (giftNameLabel) giftNameLabel->setFrame({0, 62, w, 18});
    if (giftPriceBt) giftPriceBt->setFrame({0, 84, w, 20});
}

// The initialiser of this constant registers the builder during static initialisation; the builder
// makes a fresh cell each time it runs. The names given to connect must match those in setOutlet.
static const bool giftGridItemNib = Nib::registerNib("GiftGridItemView", [](NibContext& nib) {
    auto cell = View::create<GiftGridItemView>({0, 0, GiftListView::kCellWidth, GiftListView::kCellHeight});
    cell->setBackgroundColor(Color::clear());
    auto icon = ImageView::make(Image::named("default_gift"));
    icon->setContentMode(ContentMode::ScaleAspectFit);
    icon->setUserInteractionEnabled(false);
    auto name = Label::make("", shell_style::textFont(12));
    name->setTextColor(shell_style::titleColor());
    name->setTextAlignment(TextAlignment::Center);
    auto price = Button::make();
    price->setImage(Image::named("gift_coin"));
    price->setTitleColor(shell_style::secondaryTextColor());
    price->titleLabel()->setFont(shell_style::textFont(11));
    price->setUserInteractionEnabled(false);  // the cell takes the touch
    for (const ViewPtr& v : std::vector<ViewPtr>{icon, name, price}) cell->addSubview(v);
    nib.connect(cell, "giftIconIv", icon);
    nib.connect(cell, "giftNameLabel", name);
    nib.connect(cell, "giftPriceBt", price);
    return std::vector<ObjectPtr>{cell};
});

// ---- the panel ----------------------------------------------------------------------------

std::shared_ptr<GiftListView> GiftListView::loadFromXib() { return kit::loadFromXib<GiftListView>("GiftListView"); }

// The panel as the video page opens it: the viewer's avatar over the gifts opens the
// viewer's own page, "充值" the recharge page.
QV_PROVIDE_OPENER(giftPanel, [](const std::string& videoId, const std::string& authorId, Openers::GiftPanelHost host) {
    // Loading already asks for the catalogue, which needs neither id. The video and author ids are
    // read only when a gift is sent, so setting them after the load is early enough.
    auto panel = GiftListView::loadFromXib();
    if (!panel) return ViewPtr();
    panel->delegate = host.delegate;
    panel->videoId = videoId;
    panel->girlId = authorId;
    if (panel->logoIv) {
        const std::string avatar = shell_text::webAddress(QvCurrentUserInfo::sharedInstance().quvelaAvatar);
        if (!avatar.empty()) setImageWithURL(panel->logoIv, avatar, Image::named("avatar"));
    }
    // A host may leave an action empty; the button then gets no handler, which avoids calling an
    // empty std::function.
    auto bind = [](const ButtonPtr& button, std::function<void()> action) {
        if (button && action) button->addAction([action](Control&) { action(); }, ControlEvent::TouchUpInside);
    };
    bind(panel->logoBt, std::move(host.openOwnPage));
    bind(panel->rechargeBt, std::move(host.openRecharge));
    // The cast gives this return the same type as the early one, as the lambda's return type is
    // deduced from both.
    return std::static_pointer_cast<View>(panel);
});

bool GiftListView::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "giftSc", giftSc) || bindOutlet(name, o, "pageControl", pageControl) ||
           bindOutlet(name, o, "coinsCountLabel", coinsCountLabel) || bindOutlet(name, o, "logoIv", logoIv) ||
           bindOutlet(name, o, "logoBt", logoBt) || bindOutlet(name, o, "rechargeBt", rechargeBt) ||
           bindOutlet(name, o, "information", information) || bindOutlet(name, o, "closeBt", closeBt) ||
           View::setOutlet(name, o);
}

void GiftListView::awakeFromNib() {
    View::awakeFromNib();
    auto me = self<GiftListView>();
    // applyCatalogue appends to this list, so it has to start empty.
    giftArray.clear();
    getGiftListReq = std::make_shared<GetGiftListReq>();
    getGiftListReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me));
    getGiftListReq->getGiftList(std::string("ios"), std::string("1"));

    if (giftSc) {
        giftSc->setScrollEnabled(true);
        giftSc->pagingEnabled = true;
        giftSc->bounces = false;
        giftSc->bouncesHorizontally = false;
        giftSc->bouncesVertically = false;
        giftSc->showsHorizontalScrollIndicator = false;
        giftSc->showsVerticalScrollIndicator = false;
        // Lets a swipe that begins on a cell turn into scrolling; the cell then gets
        // touchesCancelled and sends no gift.
        giftSc->setCanCancelContentTouches(true);
        giftSc->setUserInteractionEnabled(true);
        giftSc->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(me));
    }
    if (logoIv) {
        // Half of the 30-point side set in layoutSubviews, which makes the avatar a circle; the
        // clipping cuts the picture to that shape.
        logoIv->layer().cornerRadius = 15;
        logoIv->setClipsToBounds(true);
    }
    if (rechargeBt) {
        rechargeBt->setBackgroundColor(shell_style::accentColor());
        rechargeBt->layer().cornerRadius = 5;
    }
    auto shade = [](View& v, double radius) {
        v.layer().shadowColor = Color::gray();
        v.layer().shadowOffset = {0, 0};
        v.layer().shadowOpacity = 0.5;
        v.layer().shadowRadius = radius;
    };
    if (information) shade(*information, 1);
    shade(*this, 3);
    showUserCoins();
}

// Shows the stored value only and asks nothing of the server, so it can run at once during setup
// and whenever the panel appears.
void GiftListView::showUserCoins() {
    if (!coinsCountLabel) return;
    const auto& stored = QvCurrentUserInfo::sharedInstance().quvelaCoins;
    // No coins known yet (a sign-in that stored none): no made-up 0 until the server's come.
    if (isMissing(stored)) {
        coinsCountLabel->setText("");
        return;
    }
    int64_t coins = 0;
    // stoll throws on text without a leading number and on a value out of range; both are shown as
    // 0. It stops at the first character that is not a digit, so "12.5" is shown as 12.
    try {
        coins = std::stoll(*stored);
    } catch (...) {
        coins = 0;
    }
    coinsCountLabel->setText(std::to_string(int32_t(coins)));
}

void GiftListView::askServerCoins() {
    const auto& user = QvCurrentUserInfo::sharedInstance();
    if (!user.isLogined() || isMissing(user.quvelaUserId)) return;
    // Copied, because the signed-in user can change before the answer comes; the callback compares
    // this id with the one current then.
    const std::string uid = *user.quvelaUserId;
    // Remembers how many sends had been made when the question was asked. If it is 3 and another
    // gift is sent before the answer, sendsMade_ is 4 and the answer is dropped, even if that send
    // has itself been answered by then.
    const uint64_t sendsBefore = sendsMade_;
    std::weak_ptr<GiftListView> weak = self<GiftListView>();
    auto request = std::make_shared<VipInfoReq>();
    // The panel keeps the reply object made from this callback, so the callback holds the panel
    // weakly to avoid a cycle. A failed question is silent: the figure on the label stays.
    auto answered = [weak, uid, sendsBefore](QvRequestReply& reply, const nlohmann::json* data, const RequestError*) {
        auto panel = weak.lock();
        if (!panel || !data || !reply.request->isSucess) return;
        // The answer may not include a send made since it was asked, nor belong to the
        // user signed in now.
        if (!panel->sends_.empty() || panel->sendsMade_ != sendsBefore) return;
        if (QvCurrentUserInfo::sharedInstance().quvelaUserId != uid) return;
        const auto coins = jsonScalarText(*data, "s_account");
        if (isMissing(coins)) return;
        QvCurrentUserInfo::updateUserCoins(coins);
        if (panel->coinsCountLabel) panel->coinsCountLabel->setText(*coins);
    };
    // A newer question replaces this one: the older answer is not heard.
    coinsReply_ = QvRequestReply::make(request, std::move(answered));
    // Sent only after the reply object is in place, so that the answer has a receiver.
    request->getVipInfoForUserId(uid);
}

// Shown (opened, opened again, or back from the recharge screen its button opened): the
// stored coins at once, then the server's. While sends are in flight the last answer asks.
void GiftListView::didMoveToWindow() {
    View::didMoveToWindow();
    // This method also runs when the panel leaves its window; nothing is to be shown or asked
    // then.
    if (!window()) return;
    showUserCoins();
    if (sends_.empty()) askServerCoins();
}

// Fills a page row by row, three cells above and three below. For a width of 375 the gap is
// trunc((375 - 250) * 0.5) = 62; index 7 is on page 1, column 1, upper row, so x = 27 + 65 + 62 +
// 375 = 529 and y = 15.
Rect GiftListView::cellFrame(int64_t index, double W) {
    const double gap = std::trunc((W - 195 - 55) * 0.5);
    const int64_t page = index / 6, column = index % 3;
    const bool upper = index % 6 < 3;
    return {kFirstCellX + column * kCellWidth + column * gap + page * W, upper ? kUpperRowY : kLowerRowY, kCellWidth,
            kCellHeight};
}

void GiftListView::createPage() {
    if (giftArray.empty() || !giftSc) return;
    // The cells are placed by the screen's width while paging steps by the scroll view's width, so
    // the panel has to be as wide as the screen for the pages to line up.
    const double W = Screen::width();
    auto me = self<GiftListView>();
    for (size_t i = 0; i < giftArray.size(); ++i) {
        auto cell = GiftGridItemView::initWithFrameGiftReuseIdentifier(cellFrame(int64_t(i), W), giftArray[i], int64_t(i));
        // A cell that cannot be loaded leaves its place empty; the others keep theirs, since frame
        // and identifier come from the index.
        if (!cell) continue;
        cell->delegate = std::static_pointer_cast<GiftGridItemViewDelegate>(me);
        giftSc->addSubview(cell);
    }
    // Rounds up to whole pages: 12 gifts give 17 / 6 = 2 pages, 13 give 18 / 6 = 3.
    const int pages = int((giftArray.size() + 5) / 6);
    giftSc->setContentSize({pages * W, kGridHeight});
    if (pageControl) {
        pageControl->setNumberOfPages(pages);
        pageControl->setCurrentPage(0);
    }
}

void GiftListView::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    // The width check prevents a division by zero before the first layout.
    if (!giftSc || !pageControl || giftSc->width() <= 0) return;
    // Truncates, so a stop between two pages counts as the left one: at width 375 an offset of 700
    // gives page 1, and the view is then set to 375.
    const int page = int(scrollView.contentOffset().x / giftSc->width());
    pageControl->setCurrentPage(page);
    scrollView.setContentOffset({giftSc->width() * pageControl->currentPage(), scrollView.contentOffset().y});
}

void GiftListView::didSelectCellWithIndexPath(int64_t index) {
    // The negative case is tested first, because a negative index cast to size_t would become a
    // huge number.
    if (index < 0 || size_t(index) >= giftArray.size()) return;
    currentGiftbean = giftArray[size_t(index)];
    // A gift without an id does not count as "0" and is sent like the others.
    if (currentGiftbean->gid.value_or("") == "0") {
        if (auto d = delegate.lock()) d->sendHotHeaderGift();
        return;
    }
    // One request per send, bound to its gift: its answer animates that gift, even when
    // another was chosen in between.
    auto send = std::make_shared<Send>();
    send->panel = self<GiftListView>();
    send->gift = currentGiftbean;
    send->request = std::make_shared<SendGiftReq>();
    send->request->initWithDelegate(std::static_pointer_cast<RequestDelegate>(send));
    send->request->requestMethod = "post";
    send->request->cacheType = RequestCacheTypeNone;
    send->number = ++sendsMade_;
    // Listed before the request goes out: sendAnswered ignores a send it does not find in sends_,
    // so an answer arriving earlier would be lost.
    sends_.push_back(send);
    send->request->sendGift(QvCurrentUserInfo::sharedInstance().quvelaUserId, videoId, girlId, currentGiftbean->value,
                            SendGiftReq::giftCodeConstant());
}

void GiftListView::sendAnswered(Send& send, const nlohmann::json* data, const RequestError* error) {
    auto keep = send.shared_from_this();  // the send outlives its removal below
    // One outcome per send: a second delivery of an answered send changes nothing.
    if (std::erase_if(sends_, [&send](const std::shared_ptr<Send>& s) { return s.get() == &send; }) == 0) return;
    // The send has left the list by now, so the last one finds sends_ empty below. With sends 1
    // and 2 in flight, the first answer asks nothing and the second asks for the coins, whichever
    // comes first and even if it failed.
    applySendAnswer(send, data, error);
    // None in flight any more: the balance is the server's, whatever order the sends
    // were settled in (and whether each was answered at all).
    if (sends_.empty()) askServerCoins();
}

// Three outcomes: a request error and a refusal by the server each show a message and stop,
// leaving balance and animation alone; only a success goes on.
void GiftListView::applySendAnswer(Send& send, const nlohmann::json* data, const RequestError* error) {
    if (error) return QvMessageUi::toastRequestError(self<View>(), error->code);
    if (!send.request->isSucess) {
        toast(send.request->failMessage.value_or(kRequestDefaultFailMessage));
        return;
    }
    if (auto reason = jsonOptText(*data, "reason"); !isMissing(reason)) toast(*reason);
    // Until the server is asked, the balance after the latest send holds: an earlier send
    // answered later is older.
    if (auto left = jsonOptText(*data, "left"); !isMissing(left) && send.number > balanceFrom_) {
        balanceFrom_ = send.number;
        QvCurrentUserInfo::updateUserCoins(left);
        if (coinsCountLabel) coinsCountLabel->setText(*left);
    }
    // Played for each successful send, also when its balance was missing or too old to be shown.
    if (auto d = delegate.lock()) d->startGiftAnimate(send.gift->image, send.gift->price);
}

void GiftListView::applyCatalogue(const nlohmann::json& data) {
    if (!getGiftListReq->isSucess) {
        toast(getGiftListReq->failMessage.value_or(kRequestDefaultFailMessage));
        return;
    }
    // The groups are joined into one list and do not start pages of their own: groups of 4 and 5
    // gifts make 9 cells on two pages. An answer without groups adds nothing.
    if (const auto* groups = member(data, "gift_list"); groups && groups->is_array()) {
        for (const auto& group : *groups) {
            const auto* gifts = member(group, "gifts");
            if (!gifts) continue;
            auto page = BeanMapper::list<Gift>(*gifts);
            giftArray.insert(giftArray.end(), page.begin(), page.end());
        }
    }
    createPage();
    sdk::Analytics::event("quvela_gift_list_count", "Quvela_礼物按钮点击次数");
}

void GiftListView::onReceiveResponse(const nlohmann::json& data, const std::string& type) {
    if (type == GetGiftListReq::getRequestType()) applyCatalogue(data);
}

void GiftListView::onReceiveCache(const nlohmann::json& data, const std::string& type) {
    if (type == GetGiftListReq::getRequestType()) applyCatalogue(data);
}

// Hears only the catalogue's failures: sends report to their own Send object, and the coins
// question to its callback.
void GiftListView::onReceiveException(const RequestError& error, const std::string&) {
    QvMessageUi::toastRequestError(self<View>(), error.code);
}

void GiftListView::toast(const std::string& text) {
    if (!text.empty()) Toast::makeToast(self<View>(), text);
}

void GiftListView::clickPageBt(Button* sender) {
    // The tag ties this handler to the dimmed area; a button with another tag would close nothing.
    if (sender && sender->tag() == kCloseTag) closeFilterView();
}

void GiftListView::closeFilterView() {
    // The panel may be released during the fade, so both blocks check for it. It is removed in the
    // completion block, as removing it at once would hide the fade.
    std::weak_ptr<GiftListView> weak = self<GiftListView>();
    ViewAnimation::animate(
        0.2, 0, AnimationOption::CurveEaseOut,
        [weak] {
            if (auto me = weak.lock()) me->setAlpha(0);
        },
        [weak](bool) {
            if (auto me = weak.lock()) me->removeFromSuperview();
        });
}

// Over the whole screen: a dimmed area that closes the panel, and the white panel at the
// foot with the grid on top and the information row (avatar, coins, recharge) under it.
void GiftListView::layoutSubviews() {
    View::layoutSubviews();
    const double W = width(), H = height();
    // For a height of 667, top is 272: the grid runs to 547, the dots to 567 and the information
    // row to 667. The closing button ends at top, so a tap on the white panel does not close it.
    const double top = H - kGiftPanelHeight;
    if (closeBt) closeBt->setFrame({0, 0, W, top});
    if (giftSc) giftSc->setFrame({0, top, W, kGridHeight});
    if (pageControl) pageControl->setFrame({0, top + kGridHeight, W, 20});
    if (information) information->setFrame({0, H - 100, W, 100});
    // These views are children of the information row, so their frames are relative to it. At a
    // width of 375 the coins run from 55 to 265 and the recharge button from 280 to 360.
    if (information) {
        if (logoIv) logoIv->setFrame({15, 35, 30, 30});
        if (logoBt) logoBt->setFrame({15, 35, 30, 30});
        if (coinsCountLabel) coinsCountLabel->setFrame({55, 35, W - 55 - 110, 30});
        if (rechargeBt) rechargeBt->setFrame({W - 95, 35, 80, 30});
    }
}

static const bool giftListNib = Nib::registerNib("GiftListView", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto panel = View::create<GiftListView>({0, 0, w, h});
    panel->setBackgroundColor(Color::clear());
    auto dim = Button::make();
    dim->setBackgroundColor(Color::black().withAlpha(0.3));
    dim->setTag(GiftListView::kCloseTag);
    dim->addTarget(panel, &GiftListView::clickPageBt, ControlEvent::TouchUpInside);
    auto board = View::create({0, h - kGiftPanelHeight, w, kGiftPanelHeight});
    board->setBackgroundColor(Color::white());
    // The board is no outlet and layoutSubviews does not place it; this mask keeps it at the foot
    // and at full width when the panel is resized.
    board->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    auto grid = ScrollView::make();
    auto dots = PageControl::make();
    dots->pageIndicatorTintColor = Color::rgb(0xd8, 0xd4, 0xde);
    dots->currentPageIndicatorTintColor = shell_style::accentColor();
    auto info = View::create();
    info->setBackgroundColor(Color::white());
    auto logo = ImageView::make(Image::named("avatar"));
    logo->setContentMode(ContentMode::ScaleAspectFill);
    auto logoButton = Button::make();
    auto coins = Label::make("0", shell_style::textFont(14));
    coins->setTextColor(shell_style::titleColor());
    auto recharge = Button::make();
    recharge->setTitle("充值");
    recharge->setTitleColor(Color::white());
    recharge->titleLabel()->setFont(shell_style::textFont(14));
    for (const ViewPtr& v : std::vector<ViewPtr>{logo, logoButton, coins, recharge}) info->addSubview(v);
    // The order sets the stacking: the white board has to come before the grid, dots and row, or
    // it would cover them.
    panel->addSubview(dim);
    panel->addSubview(board);
    for (const ViewPtr& v : std::vector<ViewPtr>{grid, dots, info}) panel->addSubview(v);
    nib.connect(panel, "closeBt", dim);
    nib.connect(panel, "giftSc", grid);
    nib.connect(panel, "pageControl", dots);
    nib.connect(panel, "information", info);
    nib.connect(panel, "logoIv", logo);
    nib.connect(panel, "logoBt", logoButton);
    nib.connect(panel, "coinsCountLabel", coins);
    nib.connect(panel, "rechargeBt", recharge);
    return std::vector<ObjectPtr>{panel};
});
