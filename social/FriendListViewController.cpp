#include "social/FriendListViewController.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "UtilHelper/Other/ChineseString.h"
#include "core/models/BeanMapper.h"
#include "core/requests/ContactListReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Nib.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/Palette.h"
#include "shell/base/ShellStyle.h"
#include "social/ChatListViewController.h"
#include "social/QvMessageService.h"
#include "shell/util/QvMessageUi.h"

using namespace kit;

KIT_REGISTER_CLASS(FriendListViewController);
QV_PROVIDE_OPENER(contactPicker, [](const std::weak_ptr<ContactInfoDelegate>& delegate) {
    auto list = std::make_shared<FriendListViewController>();
    list->init();
    list->setType(FriendListViewController::kPickMode);
    list->setDelegate(delegate);
    return std::static_pointer_cast<kit::ViewController>(list);
});

namespace {

constexpr double kFriendListRowHeight = 50;
constexpr const char* kFriendListCellId = "Cell";

// The sort key of a name (see ChineseString) and its section letter.
struct FriendListKey {
    std::string key;
    std::string letter;
};

FriendListKey friendListKeyOf(const std::optional<std::string>& nickname) {
    auto items = ChineseString::ReturnSortChineseArrar({nickname.value_or("")});
    FriendListKey k;
    k.key = items.empty() ? std::string() : items.front().pinYin;
    const char first = k.key.empty() ? '#' : k.key[0];
    k.letter = (first >= 'A' && first <= 'Z') ? std::string(1, first) : std::string("#");
    return k;
}

}  // namespace

// ---- the row ----------------------------------------------------------------------------

bool FriendListCell::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "userAvatar", userAvatar) || bindOutlet(name, object, "nickname", nickname) ||
           bindOutlet(name, object, "friendAvatarButton", friendAvatarButton) ||
           TableViewCell::setOutlet(name, object);
}

void FriendListCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (userAvatar) {
        userAvatar->layer().cornerRadius = 17.5;
        userAvatar->setClipsToBounds(true);
    }
}

// The avatar (with a button over it) and the nickname on a white row.
static const bool friendListCellNib = Nib::registerNib("FriendListCell", [](NibContext& nib) {
    const double w = Screen::width();
    auto cell = View::create<FriendListCell>({0, 0, w, kFriendListRowHeight});
    cell->setBackgroundColor(Color::white());
    auto avatar = ImageView::make(Image::named("avatar"));
    avatar->setFrame({15, 7.5, 35, 35});
    avatar->setContentMode(ContentMode::ScaleAspectFill);
    auto button = Button::make(ButtonType::Custom, {15, 7.5, 35, 35});
    auto name = Label::make("", shell_style::textFont(15));
    name->setTextColor(shell_style::titleColor());
    name->setFrame({62, 0, w - 62 - 30, kFriendListRowHeight});
    name->setAutoresizingMask(Autoresizing::FlexibleWidth);
    cell->contentView()->addSubview(avatar);
    cell->contentView()->addSubview(button);
    cell->contentView()->addSubview(name);
    nib.connect(cell, "userAvatar", avatar);
    nib.connect(cell, "nickname", name);
    nib.connect(cell, "friendAvatarButton", button);
    return std::vector<ObjectPtr>{cell};
});

static const bool friendListNib = Nib::registerNib("FriendListViewController", [](NibContext& nib) {
    std::vector<ObjectPtr> objects;
    auto table = QvMessageUi::listScreen(nib, objects, "tableView", HeadView::kHeight);
    table->setBackgroundColor(Color::white());
    table->separatorStyle = TableViewCellSeparatorStyle::SingleLine;
    table->separatorColor = palette::background;
    return objects;
});

// ---- the screen --------------------------------------------------------------------------

std::shared_ptr<FriendListViewController> FriendListViewController::me() {
    return self<FriendListViewController>();
}

bool FriendListViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "tableView", tableView) || BaseViewController::setOutlet(name, object);
}

void FriendListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    title = "通讯录";
    setCustomViewWithTitle(title, std::nullopt, nullptr, nullptr);
    indexList = {"#"};
    for (char c = 'A'; c <= 'Z'; ++c) indexList.push_back(std::string(1, c));
    auto screen = me();
    if (tableView) {
        tableView->sectionIndexColor = Color::rgb(248, 0, 203);
        tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
        tableView->setRowHeight(kFriendListRowHeight);
    }
    contactListReq = std::make_shared<ContactListReq>();
    contactListReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(screen));
    // Asked every time while online; the stored list of any age serves offline.
    contactListReq->cacheTime = 1;
    loadContacts();
}

void FriendListViewController::loadContacts() {
    if (!contactListReq) return;
    contactListReq->getContactListWithUserId(QvCurrentUserInfo::sharedInstance().quvelaUserId, std::string("200"),
                                             std::string("after"), std::string());
}

void FriendListViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}

void FriendListViewController::setContacts(std::vector<std::shared_ptr<ContactUserBean>> contacts) {
    contactList = std::move(contacts);
    struct Entry {
        FriendListKey key;
        std::shared_ptr<ContactUserBean> contact;
    };
    std::vector<Entry> entries;
    entries.reserve(contactList.size());
    for (const auto& c : contactList) entries.push_back({friendListKeyOf(c->nickname), c});
    // "#" before the letters; equal keys keep the server's order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const bool aHash = a.key.letter == "#", bHash = b.key.letter == "#";
        if (aHash != bHash) return aHash;
        return a.key.key < b.key.key;
    });
    indexArray.clear();
    sections.clear();
    for (auto& e : entries) {
        if (indexArray.empty() || indexArray.back() != e.key.letter) {
            indexArray.push_back(e.key.letter);
            sections.emplace_back();
        }
        sections.back().push_back(std::move(e.contact));
    }
    if (tableView) tableView->reloadData();
    fitLastSection();
}

// Room under the last section for it to scroll up to the top: a letter of the index
// brings its section's header to the top, with no row left half under the pinned header.
void FriendListViewController::fitLastSection() {
    if (!tableView) return;
    const double last = sections.empty() ? 0 : 22 + kFriendListRowHeight * double(sections.back().size());
    const double room = sections.empty() ? 0 : std::max(0.0, tableView->height() - last);
    auto footer = tableView->tableFooterView();
    if (footer && footer->height() == room) return;
    if (!footer) footer = View::create();
    footer->setFrame({0, 0, tableView->width(), room});
    tableView->setTableFooterView(footer);
}

void FriendListViewController::viewDidLayoutSubviews() {
    BaseViewController::viewDidLayoutSubviews();
    fitLastSection();
}

std::shared_ptr<ContactUserBean> FriendListViewController::contactAt(const IndexPath& indexPath) const {
    if (indexPath.section < 0 || size_t(indexPath.section) >= sections.size()) return nullptr;
    const auto& rows = sections[size_t(indexPath.section)];
    if (indexPath.row < 0 || size_t(indexPath.row) >= rows.size()) return nullptr;
    return rows[size_t(indexPath.row)];
}

int FriendListViewController::numberOfRowsInSection(TableView&, int section) {
    return section >= 0 && size_t(section) < sections.size() ? int(sections[size_t(section)].size()) : 0;
}

std::optional<std::string> FriendListViewController::titleForHeaderInSection(TableView&, int section) {
    if (section < 0 || size_t(section) >= indexArray.size()) return std::nullopt;
    return indexArray[size_t(section)];
}

ViewPtr FriendListViewController::viewForHeaderInSection(TableView& table, int section) {
    auto header = View::create({0, 0, table.width(), 22});
    header->setBackgroundColor(Color::rgb(221, 221, 221));
    auto label = Label::make(titleForHeaderInSection(table, section).value_or(""), Font::system(14));
    label->setTextColor(Color::rgb(50, 50, 50));
    label->setFrame({15, 0, 100, 22});
    header->addSubview(label);
    return header;
}

int FriendListViewController::sectionForSectionIndexTitle(TableView&, const std::string& title, int) {
    if (indexArray.empty()) return -1;
    auto order = [this](const std::string& letter) {
        return int(std::find(indexList.begin(), indexList.end(), letter) - indexList.begin());
    };
    const int wanted = order(title);
    for (size_t s = 0; s < indexArray.size(); ++s) {
        if (order(indexArray[s]) >= wanted) return int(s);
    }
    return int(indexArray.size()) - 1;
}

TableViewCellPtr FriendListViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    if (!table.isRegistered(kFriendListCellId)) table.registerNib("FriendListCell", kFriendListCellId);
    auto cell = table.dequeueReusableCellAs<FriendListCell>(kFriendListCellId);
    if (!cell) return table.dequeueReusableCell("FriendListPlainCell", indexPath);
    cell->indexPath = indexPath;
    auto contact = contactAt(indexPath);
    if (cell->nickname) cell->nickname->setText(contact ? contact->nickname.value_or("") : "");
    QvMessageUi::loadImage(cell->userAvatar, contact ? contact->avatar_url : std::nullopt);
    if (cell->friendAvatarButton && cell->friendAvatarButton->tag() == 0) {
        cell->friendAvatarButton->setTag(1);  // wired once per cell
        cell->friendAvatarButton->addTarget(me(), &FriendListViewController::redirectUserVC,
                                            ControlEvent::TouchUpInside);
    }
    return cell;
}

void FriendListViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto contact = contactAt(indexPath);
    auto nav = navigationController();
    if (!contact || !nav) return;
    if (type == kPickMode) {
        if (picked_) return;  // one hand-over, however often the row is tapped
        picked_ = true;
        if (auto d = delegate.lock()) d->contactInfo(contact);
        nav->popViewControllerAnimated(true);
        return;
    }
    auto chat = std::make_shared<ChatListViewController>();
    chat->initWithNickname(contact->nickname, contact->user_id.value_or(""), PmTypeChatQuery);
    chat->setKnownAvatar(contact->avatar_url);
    nav->pushViewController(chat, true);
    table.deselectRow(indexPath, true);
}

void FriendListViewController::redirectUserVC(Button* sender) {
    // The button sits in the content view of its cell.
    FriendListCell* cell = nullptr;
    for (auto v = sender ? sender->superview() : nullptr; v && !cell; v = v->superview())
        cell = dynamic_cast<FriendListCell*>(v.get());
    auto contact = cell ? contactAt(cell->indexPath) : nullptr;
    auto nav = navigationController();
    if (!contact || kit::isMissing(contact->user_id) || !nav) return;
    if (auto page = Openers::userPage(*contact->user_id, false)) nav->pushViewController(page, true);
}

void FriendListViewController::dealWithServerData(const nlohmann::json& data, const std::string& requestType) {
    if (requestType != ContactListReq::getRequestType() || !contactListReq) return;
    if (!contactListReq->isSucess) {
        QvMessageUi::toastFailure(viewIfLoaded(), contactListReq->failMessage);
        return;
    }
    const nlohmann::json* list = kit::member(data, "user_list");
    auto contacts = BeanMapper::list<ContactUserBean>(list ? *list : nlohmann::json());
    std::weak_ptr<FriendListViewController> weak = me();
    dispatch::main().async([weak, contacts = std::move(contacts)]() mutable {
        if (auto screen = weak.lock()) screen->setContacts(std::move(contacts));
    });
}

void FriendListViewController::onReceiveException(const RequestError& error, const std::string&) {
    QvMessageUi::toastRequestError(viewIfLoaded(), error.code);
}
