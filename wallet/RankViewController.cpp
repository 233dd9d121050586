/*
 * Builds the rank centre's four cards in code and turns touches on them into navigation. The nib
 * closure numbers the entry buttons in the order of one table, and viewDidLoad numbers the
 * previews; a tag later selects the screen or the first place to open, so the tables and the
 * switch must keep the same order. One answer fills the four ids and the four pictures. Until it
 * arrives the ids are missing, so a tap on a preview does nothing, while the entry buttons do not
 * depend on it.
 */
#include "wallet/RankViewController.h"

#include <nlohmann/json.hpp>

#include "core/config/QvConfigService.h"
#include "core/requests/GetRankFirstDetail.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/ClassNames.h"
#include "shell/base/HeadView.h"
#include "shell/base/Openers.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvUtil_Views.h"
#include "shell/util/QvMessageUi.h"
#include "wallet/WalletUi.h"

using namespace kit;

KIT_REGISTER_CLASS(RankViewController);

namespace {

// The first two fields are outlet names and must match the strings that setOutlet tests, or the
// controls never reach the controller's members. An entry's position also fixes its button's tag,
// so moving an entry means moving the matching name in kScreens in clickPageButton.
struct RankCentreEntry {
    const char* button;
    const char* preview;
    const char* title;
    const char* note;
    const char* colour;
};
// In the order of the screen: rich men, gifts, stars, videos.
const RankCentreEntry kRankCentreEntries[] = {
    {"richManButton", "richIv", "土豪总榜", "送礼最多的土豪", "#ffb02e"},
    {"giftButton", "giftIv", "礼物总榜", "收礼最多的视频", "#ff5fa2"},
    {"starButton", "starIv", "红人总榜", "人气最高的红人", "#7b6cf6"},
    {"videoButton", "videoIv", "视频总榜", "播放最多的视频", "#2fc2a5"},
};

}  // namespace

// Four white cards under the top bar, each a wide entry button (a coloured mark, the
// ranking's name and what it ranks) with the round preview of the first place at its right.
static const bool rankCentreNib = Nib::registerNib("RankViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    // Cards follow each other every 104 points (92 high and a gap of 12), so the four tops lie 14,
    // 118, 222 and 326 points below the bar.
    double y = HeadView::kHeight + 14;
    const double cardH = 92;
    int tag = 1000;
    for (const auto& e : kRankCentreEntries) {
        auto card = View::create({12, y, w - 24, cardH});
        card->setBackgroundColor(Color::white());
        card->layer().cornerRadius = 8;
        card->setAutoresizingMask(Autoresizing::FlexibleWidth);
        // The entry button carries the ranking's name as its title, over the whole card.
        auto button = Button::make(ButtonType::Custom, {0, 0, w - 24, cardH});
        button->setTag(tag++);
        button->setTitle(std::string(e.title));
        button->titleLabel()->setFont(Font::boldSystem(18));
        button->setTitleColor(shell_style::titleColor());
        button->contentHorizontalAlignment = ContentHorizontalAlignment::Left;
        // The bottom inset of 22 leaves 70 of the 92 points, so the title centres on 35, above the
        // note that starts at 50.
        button->titleEdgeInsets = {0, 34, 22, 0};  // in the upper half, beside the mark
        auto mark = View::create({16, 26, 6, 40});
        mark->setBackgroundColor(Color::hex(e.colour));
        mark->layer().cornerRadius = 3;
        auto note = Label::make(e.note, shell_style::textFont(13));
        note->setFrame({34, 50, 160, 20});
        note->setTextColor(shell_style::secondaryTextColor());
        auto first = Label::make("NO.1", Font::boldSystem(12));
        // Counted from the right edge: 16 of margin, 60 of preview, then 44 for the label's 40 and
        // a gap of 4. At w = 375 the label spans 231 to 271 and the preview starts at 275.
        first->setFrame({w - 24 - 16 - 60 - 44, 36, 40, 20});
        first->setTextColor(Color::hex(e.colour));
        auto preview = ImageView::make(Image::named("avatar"));
        preview->setFrame({w - 24 - 16 - 60, 16, 60, 60});
        preview->setContentMode(ContentMode::ScaleAspectFill);
        preview->setUserInteractionEnabled(true);
        // These lie inside the button, so they give up touches; otherwise a press on the mark or
        // the note could end on them and not on the button.
        for (const ViewPtr& v : std::vector<ViewPtr>{mark, note, first}) {
            v->setUserInteractionEnabled(false);
            button->addSubview(v);
        }
        // The preview is the button's sibling and goes in after it, so it lies on top and gets the
        // touches within its own square. Added first, it would be covered by the button, which
        // fills the card.
        card->addSubview(button);
        card->addSubview(preview);
        root->addSubview(card);
        nib.outlet(e.button, button);
        nib.outlet(e.preview, preview);
        // The action name must equal the string that actionNamed compares; that is how a press
        // reaches clickPageButton.
        nib.action(button, ControlEvent::TouchUpInside, "clickPageButton:");
        y += cardH + 12;
    }
    nib.outlet("view", root);
    return std::vector<ObjectPtr>{root};
});

// The names are tried in turn until one binds, and an unknown name goes on to the base class so
// that its own outlets still work.
bool RankViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "richManButton", richManButton) || bindOutlet(name, o, "giftButton", giftButton) ||
           bindOutlet(name, o, "starButton", starButton) || bindOutlet(name, o, "videoButton", videoButton) ||
           bindOutlet(name, o, "richIv", richIv) || bindOutlet(name, o, "giftIv", giftIv) ||
           bindOutlet(name, o, "starIv", starIv) || bindOutlet(name, o, "videoIv", videoIv) ||
           BaseViewController::setOutlet(name, o);
}

// The handler holds the screen weakly, so it does not keep the screen alive, and a press after the
// screen is gone does nothing. A sender that is not a Button becomes null in the cast, and
// clickPageButton drops it.
std::function<void(Object&)> RankViewController::actionNamed(std::string_view name) {
    if (name != "clickPageButton:") return BaseViewController::actionNamed(name);
    std::weak_ptr<RankViewController> weak = self<RankViewController>();
    return [weak](Object& sender) {
        if (auto screen = weak.lock()) screen->clickPageButton(dynamic_cast<Button*>(&sender));
    };
}

void RankViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitle("排行榜单", std::nullopt, nullptr, nullptr);
    auto screen = self<RankViewController>();
    std::weak_ptr<RankViewController> weak = screen;
    int tag = 2001;
    for (const auto& weakPreview : {richIv, giftIv, starIv, videoIv}) {
        // The number is taken before the null check, so a missing preview uses up its tag and the
        // later ones keep theirs: without giftIv, starIv is still 2003.
        const int previewTag = tag++;
        auto preview = weakPreview.lock();
        if (!preview) continue;
        preview->setTag(previewTag);
        preview->addGestureRecognizer(TapGestureRecognizer::make([weak, previewTag](GestureRecognizer&) {
            if (auto s = weak.lock()) s->redirectToOtherPage(previewTag);
        }));
        QvUtil_Views::setHeadViewShadow(preview, std::nullopt, 30, 1, Color::hex("#dadaed"));
        preview->setClipsToBounds(true);
    }
    // The request stays in a member because its outcome (isSucess, failMessage) is read from it
    // when the answer arrives. Its delegate is set before sending, so that the answer has a
    // receiver.
    getRankFirstDetailReq = std::make_shared<GetRankFirstDetail>();
    getRankFirstDetailReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(screen));
    getRankFirstDetailReq->cacheType = RequestCacheTypeNone;
    getRankFirstDetailReq->getRankFirstDetail();
}

void RankViewController::onReceiveResponse(const nlohmann::json& data, const std::string& type) {
    dealWithServerData(data, type);
}

void RankViewController::onReceiveException(const RequestError& error, const std::string&) {
    wallet_ui::toastRequestError(viewIfLoaded(), error.code);
}

// Two checks come before the data is read: the type must be this request's, and the request must
// have succeeded. A refusal shows its message and leaves the ids and pictures as they were.
void RankViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    if (type != GetRankFirstDetail::getRequestType() || !getRankFirstDetailReq) return;
    if (!getRankFirstDetailReq->isSucess) {
        QvMessageUi::toastFailure(viewIfLoaded(), getRankFirstDetailReq->failMessage);
        return;
    }
    videoFirstId = kit::jsonScalarText(data, "videoFirstId");
    billionaireFirstUserId = kit::jsonScalarText(data, "billionaireFirstUserId");
    hotFirstUserId = kit::jsonScalarText(data, "hotFirstUserId");
    giftFirstVideoId = kit::jsonScalarText(data, "giftFirstVideoId");
    const std::pair<const char*, std::weak_ptr<ImageView>> images[] = {
        {"videoFirstImg", videoIv}, {"billionaireFirstUserImg", richIv}, {"hotFirstUserImg", starIv},
        {"giftFirstVideoImg", giftIv}};
    // A missing address is skipped, so that preview keeps the picture it has, at first the
    // "avatar" image from the nib.
    for (const auto& [key, preview] : images) {
        auto address = kit::jsonScalarText(data, key);
        if (!isMissing(address)) QvMessageUi::loadImage(preview.lock(), address);
    }
}

void RankViewController::redirectToOtherPage(int tag) {
    // Points at the chosen member without copying it. The cases that go on set it and an unknown
    // tag returns, so the dereference after the switch never meets null.
    const std::optional<std::string>* id = nullptr;
    bool video = false;
    switch (tag) {
        case 2001: id = &billionaireFirstUserId; break;
        case 2002: id = &giftFirstVideoId; video = true; break;
        case 2003: id = &hotFirstUserId; break;
        case 2004: id = &videoFirstId; video = true; break;
        default: return;
    }
    auto nav = navigationController();
    // A tap before the answer finds no id, and without a navigation controller there is nowhere to
    // push; both are ignored. Past this check **id is valid.
    if (isMissing(*id) || !nav) return;
    if (video) {
        if (auto page = Openers::videoPage(**id, std::string("rank_sum"))) nav->pushViewController(page, true);
        return;
    }
    if (auto page = Openers::userPage(**id, false)) nav->pushViewController(page, true);
}

void RankViewController::clickPageButton(Button* sender) {
    if (!sender) return;
    static const char* const kScreens[] = {class_name::RankRichManViewController, class_name::RankGiftViewController,
                                           class_name::RankStarViewController, class_name::RankVideoViewController};
    // Tag 1002 gives index 2, the star ranking. The range check keeps a foreign tag from reading
    // outside the four names.
    const int index = sender->tag() - 1000;
    if (index < 0 || index > 3) return;
    // The screen is made from its class name, so this code needs none of the ranking screens'
    // headers. A name that yields no ViewController ends as null and the press is ignored.
    auto screen = std::dynamic_pointer_cast<ViewController>(ClassRegistry::make(kScreens[index]));
    if (!screen) return;
    screen->init();
    presentViewController(NavigationController::make(screen), true);
}
