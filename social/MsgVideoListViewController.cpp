#include "social/MsgVideoListViewController.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/config/QvConfigService.h"
#include "core/models/BeanMapper.h"
#include "core/requests/DelegateVideoMessageReq.h"
#include "core/requests/MsgVideoListReq.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/Palette.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvUtil_Views.h"
#include "social/QvMessageBadge.h"
#include "shell/util/QvMessageUi.h"
#include "shell/base/QvRequestReply.h"

using namespace kit;

KIT_REGISTER_CLASS(MsgVideoListViewController);

namespace {

constexpr double kMsgVideoListRowHeight = 69;
constexpr double kMsgVideoListPicture = 45;

}  // namespace

// ---- the row ----------------------------------------------------------------------------

bool MsgVideoListTableViewCell::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "bgView", bgView) || bindOutlet(name, object, "logoView", logoView) ||
           bindOutlet(name, object, "vipIv", vipIv) || bindOutlet(name, object, "videoIv", videoIv) ||
           bindOutlet(name, object, "arrowIv", arrowIv) || bindOutlet(name, object, "nameLabel", nameLabel) ||
           bindOutlet(name, object, "timeLabel", timeLabel) || bindOutlet(name, object, "descLabel", descLabel) ||
           bindOutlet(name, object, "videoImgWidth", videoImgWidth) || SwipeableTableViewCell::setOutlet(name, object);
}

void MsgVideoListTableViewCell::awakeFromNib() {
    SwipeableTableViewCell::awakeFromNib();
    if (bgView) {
        bgView->layer().cornerRadius = 8;
        bgView->setClipsToBounds(true);
    }
    if (videoIv) {
        videoIv->layer().cornerRadius = 4;
        videoIv->setClipsToBounds(true);
    }
    if (logoView) {
        QvUtil_Views::setHeadViewShadow(logoView, std::nullopt, 20, 1, Color::hex("#dadaed"));
        logoView->setClipsToBounds(true);
    }
}

void MsgVideoListTableViewCell::layoutSubviews() {
    SwipeableTableViewCell::layoutSubviews();
    if (!bgView) return;
    const double w = bgView->width(), h = bgView->height();
    const double picture = videoImgWidth ? videoImgWidth->constant() : 0;
    const double right = w - 10 - (picture > 0 ? picture + 8 : 0);
    if (videoIv) videoIv->setFrame({w - 10 - picture, (h - kMsgVideoListPicture) / 2, picture, kMsgVideoListPicture});
    if (nameLabel) nameLabel->setFrame({60, 9, std::max(0.0, right - 60 - 74), 20});
    if (timeLabel) timeLabel->setFrame({right - 72, 9, 70, 20});  // room for "yyyy-MM-dd"
    if (descLabel) descLabel->setFrame({60, 32, std::max(0.0, right - 60), 20});
}

// A white card: the avatar at the left, name and time on top, the notice's text under
// them, the video's picture at the right.
static const bool msgVideoListCellNib = Nib::registerNib("MsgVideoListTableViewCell", [](NibContext& nib) {
    const double w = Screen::width(), h = kMsgVideoListRowHeight;
    auto cell = View::create<MsgVideoListTableViewCell>({0, 0, w, h});
    cell->setBackgroundColor(Color::clear());
    cell->selectionStyle = TableViewCellSelectionStyle::None;
    auto card = View::create({10, 4, w - 20, h - 8});
    card->setBackgroundColor(Color::white());
    card->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto logo = ImageView::make(Image::named("avatar"));
    logo->setFrame({10, (h - 8 - 40) / 2, 40, 40});
    logo->setContentMode(ContentMode::ScaleAspectFill);
    logo->setUserInteractionEnabled(true);
    auto vip = ImageView::make(Image::named("qv_vip_badge"));
    vip->setFrame({38, 36, 14, 14});
    vip->setHidden(true);  // the list does not show it
    auto video = ImageView::make(Image::named("default_gift"));
    video->setContentMode(ContentMode::ScaleAspectFill);
    auto arrow = ImageView::make(Image::named("qv_cell_arrow"));
    arrow->setHidden(true);
    auto name = Label::make("", shell_style::textFont(14));
    name->setTextColor(shell_style::titleColor());
    auto time = Label::make("", shell_style::textFont(11));
    time->setTextColor(shell_style::secondaryTextColor());
    time->setTextAlignment(TextAlignment::Right);
    auto desc = Label::make("", shell_style::textFont(13));
    desc->setTextColor(shell_style::secondaryTextColor());
    desc->setLineBreakMode(LineBreakMode::TruncateTail);
    for (const ViewPtr& v : std::vector<ViewPtr>{logo, vip, video, arrow, name, time, desc}) card->addSubview(v);
    cell->contentView()->addSubview(card);
    nib.connect(cell, "bgView", card);
    nib.connect(cell, "logoView", logo);
    nib.connect(cell, "vipIv", vip);
    nib.connect(cell, "videoIv", video);
    nib.connect(cell, "arrowIv", arrow);
    nib.connect(cell, "nameLabel", name);
    nib.connect(cell, "timeLabel", time);
    nib.connect(cell, "descLabel", desc);
    nib.connect(cell, "videoImgWidth", Constraint::make(kMsgVideoListPicture, cell, "videoImgWidth"));
    return std::vector<ObjectPtr>{cell};
});

static const bool msgVideoListNib = Nib::registerNib("MsgVideoListViewController", [](NibContext& nib) {
    std::vector<ObjectPtr> objects;
    QvMessageUi::listScreen(nib, objects, "videoListTableView", HeadView::kHeight);
    return objects;
});

// ---- the screen --------------------------------------------------------------------------

std::shared_ptr<MsgVideoListViewController> MsgVideoListViewController::me() {
    return self<MsgVideoListViewController>();
}

bool MsgVideoListViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "videoListTableView", videoListTableView) ||
           BaseViewController::setOutlet(name, object);
}

void MsgVideoListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    title = "视频";
    setCustomViewWithTitle(title, std::string("全部删除"), nullptr,
                           Action(&MsgVideoListViewController::delegateAllMessage));
    auto screen = me();
    msgVideoListReq = std::make_shared<MsgVideoListReq>();
    msgVideoListReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(screen));
    msgVideoListReq->cacheType = RequestCacheTypeServerFirst;

    emptyView = QvEmptyView::loadFromXib();
    if (emptyView) {
        emptyView->setDelegate(std::static_pointer_cast<QvEmptyViewDelegate>(screen));
        showEmptyView(emptyView);
    }
    if (!videoListTableView) return;
    videoListTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
    videoListTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
    videoListTableView->setRowHeight(kMsgVideoListRowHeight);
    videoListTableView->registerNib("MsgVideoListTableViewCell", "msgVideoListTableViewCell");
    std::weak_ptr<MsgVideoListViewController> weak = screen;
    auto header = RefreshHeader::make([weak] {
        auto s = weak.lock();
        if (!s || !s->videoListTableView) return;
        if (auto footer = s->videoListTableView->refreshFooter(); footer && footer->isNoMoreData())
            footer->resetNoMoreData();
        s->nextCursor.clear();
        s->loadVideoList();
        if (auto h = s->videoListTableView->refreshHeader()) h->endRefreshing();
    });
    auto footer = RefreshAutoFooter::make([weak] {
        auto s = weak.lock();
        if (!s || !s->videoListTableView) return;
        s->loadVideoList();
        if (auto f = s->videoListTableView->refreshFooter()) f->endRefreshing();
    });
    footer->setHidden(true);  // until there are rows
    videoListTableView->setRefreshHeader(header);
    videoListTableView->setRefreshFooter(footer);
    header->beginRefreshing();
}

void MsgVideoListViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}

void MsgVideoListViewController::loadVideoList() {
    if (!videoArray && emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusLoading);
    msgVideoListReq->getMsgVideoList(nextCursor);
}

void MsgVideoListViewController::clickEmptyView() {
    nextCursor.clear();
    if (videoListTableView && videoListTableView->refreshHeader()) videoListTableView->refreshHeader()->beginRefreshing();
}

void MsgVideoListViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    if (type != MsgVideoListReq::getRequestType() || !msgVideoListReq) return;
    if (emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusHidden);
    if (!msgVideoListReq->isSucess) {
        QvMessageUi::toastFailure(viewIfLoaded(), msgVideoListReq->failMessage);
        return;
    }
    std::weak_ptr<MsgVideoListViewController> weak = me();
    dispatch::main().async([weak, data] {
        if (auto screen = weak.lock()) screen->applyPage(data);
    });
}

void MsgVideoListViewController::applyPage(const nlohmann::json& data) {
    const nlohmann::json* list = kit::member(data, "messages_list");
    auto items = BeanMapper::list<MsgVideo>(list ? *list : nlohmann::json());
    if (!videoArray) videoArray.emplace();
    if (nextCursor.empty()) videoArray->clear();
    videoArray->insert(videoArray->end(), items.begin(), items.end());
    nextCursor = kit::jsonScalarText(data, "next_cursor").value_or("");
    if (videoListTableView) {
        if (auto footer = videoListTableView->refreshFooter(); footer && nextCursor.empty())
            footer->endRefreshingWithNoMoreData();
    }
    reloadTable();
    QvMessageBadge::setCount(QvMessageBadge::kVideoBadgeKey, 0);
    QvMessageBadge::setIconBadge(QvMessageBadge::count(QvMessageBadge::kHiBadgeKey) +
                                 QvMessageBadge::count(QvMessageBadge::kChatBadgeKey));
}

void MsgVideoListViewController::reloadTable() {
    if (!videoListTableView) return;
    if (auto footer = videoListTableView->refreshFooter()) footer->setHidden(!videoArray || videoArray->empty());
    videoListTableView->reloadData();
}

void MsgVideoListViewController::onReceiveException(const RequestError& error, const std::string&) {
    if (emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusHidden);
    QvMessageUi::toastRequestError(viewIfLoaded(), error.code);
}

int MsgVideoListViewController::numberOfRowsInSection(TableView&, int) {
    return videoArray ? int(videoArray->size()) : 0;
}

TableViewCellPtr MsgVideoListViewController::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCellAs<MsgVideoListTableViewCell>("msgVideoListTableViewCell");
    if (!cell) return tableView.dequeueReusableCell("MsgVideoListCell", indexPath);
    const auto& item = (*videoArray)[size_t(indexPath.row)];
    if (cell->nameLabel) cell->nameLabel->setText(item->user_nickname.value_or(""));
    if (cell->descLabel)
        cell->descLabel->setText(kit::isMissing(item->message_type) ? std::string("未知")
                                                                    : item->message_content.value_or(""));
    if (cell->timeLabel)
        cell->timeLabel->setText(QvMessageUi::timeText(kit::integerValue(item->message_time.value_or(""))));
    const bool picture = !kit::isMissing(item->message_video);
    if (cell->videoImgWidth) cell->videoImgWidth->setConstant(picture ? kMsgVideoListPicture : 0);
    QvMessageUi::loadImage(cell->videoIv, item->message_video, "default_gift");
    QvMessageUi::loadImage(cell->logoView, item->user_avatar);
    if (cell->logoView) {
        cell->logoView->setTag(kAvatarTag + indexPath.row);
        if (cell->logoView->gestureRecognizers().empty()) {
            std::weak_ptr<MsgVideoListViewController> weak = me();
            std::weak_ptr<ImageView> avatar = cell->logoView;
            cell->logoView->addGestureRecognizer(TapGestureRecognizer::make([weak, avatar](GestureRecognizer&) {
                auto s = weak.lock();
                auto v = avatar.lock();
                if (s && v) s->redirectToUserCenter(*v);
            }));
        }
    }
    cell->setTag(kRowTag + indexPath.row);
    cell->setRightUtilityButtons({{"删除", palette::alertRed}});
    cell->delegate = std::static_pointer_cast<SwipeableTableViewCellDelegate>(me());
    cell->setNeedsLayout();
    return cell;
}

void MsgVideoListViewController::openUserPage(const std::optional<std::string>& userId) {
    auto nav = navigationController();
    if (kit::isMissing(userId) || !nav) return;
    if (auto page = Openers::userPage(*userId, false)) nav->pushViewController(page, true);
}

void MsgVideoListViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    tableView.deselectRow(indexPath, true);
    if (!videoArray || indexPath.row < 0 || size_t(indexPath.row) >= videoArray->size()) return;
    const auto& item = (*videoArray)[size_t(indexPath.row)];
    if (!kit::isMissing(item->message_vid)) {
        auto nav = navigationController();
        if (!nav) return;
        if (auto page = Openers::videoPage(*item->message_vid, std::string("msg_video"))) nav->pushViewController(page, true);
        return;
    }
    openUserPage(item->user_id);
}

void MsgVideoListViewController::redirectToUserCenter(const View& avatar) {
    const int row = avatar.tag() - kAvatarTag;
    if (!videoArray || row < 0 || size_t(row) >= videoArray->size()) return;
    openUserPage((*videoArray)[size_t(row)]->user_id);
}

void MsgVideoListViewController::delegateAllMessage() {
    auto alert = AlertView::make("温馨提示:", "您确定要删除所有视频消息吗？",
                                 std::static_pointer_cast<AlertViewDelegate>(me()), "取消", {"确定"});
    alert->setTag(kDeleteAllTag);
    alert->show();
}

void MsgVideoListViewController::didTriggerRightUtilityButtonWithIndex(SwipeableTableViewCell& cell, int index) {
    if (index != 0) return;
    auto alert = AlertView::make("温馨提示:", "您确定要删除该消息吗?", std::static_pointer_cast<AlertViewDelegate>(me()),
                                 "取消", {"确定"});
    alert->setTag(cell.tag());
    alert->show();
    cell.hideUtilityButtons(true);
}

void MsgVideoListViewController::clickedButtonAtIndex(AlertView& alert, int index) {
    if (index != 1 || !videoArray) return;
    std::vector<std::pair<size_t, std::shared_ptr<MsgVideo>>> removed;
    if (alert.tag() == kDeleteAllTag) {
        for (size_t i = 0; i < videoArray->size(); ++i) removed.emplace_back(i, (*videoArray)[i]);
        videoArray->clear();
        reloadTable();
        sendDelegateMessage("all", std::move(removed));
        return;
    }
    const int row = alert.tag() - kRowTag;
    if (row < 0 || size_t(row) >= videoArray->size()) return;
    auto item = (*videoArray)[size_t(row)];
    videoArray->erase(videoArray->begin() + row);
    reloadTable();
    removed.emplace_back(size_t(row), item);
    sendDelegateMessage(item->message_id.value_or(""), std::move(removed));
}

void MsgVideoListViewController::sendDelegateMessage(
    const std::string& messageId, std::vector<std::pair<size_t, std::shared_ptr<MsgVideo>>> removed) {
    delegateVideoMessageReq = std::make_shared<DelegateVideoMessageReq>();
    std::weak_ptr<MsgVideoListViewController> weak = me();
    auto reply = QvRequestReply::make(delegateVideoMessageReq, [weak, removed](QvRequestReply& r, const nlohmann::json*,
                                                                             const RequestError* error) {
        auto screen = weak.lock();
        if (!screen) return;
        std::erase_if(screen->pending_, [&r](const auto& p) { return p.get() == &r; });
        screen->deleteAnswered(*r.request, error, removed);
    });
    pending_.push_back(reply);
    delegateVideoMessageReq->delegateVideoMessageWithMessageId(messageId);
}

void MsgVideoListViewController::deleteAnswered(const RequestBase& request, const RequestError* error,
                                                const std::vector<std::pair<size_t, std::shared_ptr<MsgVideo>>>& removed) {
    if (!error && request.isSucess) {
        reloadTable();
        return;
    }
    // The notices come back where they stood (those a later page brought back already
    // are not doubled).
    if (!videoArray) videoArray.emplace();
    for (const auto& [place, item] : removed) {
        const bool present = std::any_of(videoArray->begin(), videoArray->end(), [&](const auto& other) {
            return other == item || (!kit::isMissing(item->message_id) && other->message_id == item->message_id);
        });
        if (present) continue;
        videoArray->insert(videoArray->begin() + std::min(place, videoArray->size()), item);
    }
    reloadTable();
    if (error) {
        QvMessageUi::toastRequestError(viewIfLoaded(), error->code);
    } else {
        QvMessageUi::toastFailure(viewIfLoaded(), request.failMessage);
    }
}
