/*
 * Runs the profile form: a reorderable photo wall above a table of text rows, with pickers and two
 * pushed screens for the values. A profile answer is copied into the shared QvCurrentUserInfo, and
 * from there into userAvatarArray and userProfileList, which hold the edits. Saving gathers the
 * differences from the shared record into a JSON object, sends it, and writes the edits back to
 * the record once the server accepts them. Rows are addressed by fixed section and row numbers
 * throughout, and saving is refused until a profile has arrived.
 */
#include "accounts/EditUserProfile.h"

#include <algorithm>
#include <cmath>

#include "accounts/EditPickerViewController.h"
#include "core/requests/CityListReq.h"
#include "core/requests/UpdateProfileReq.h"
#include "core/requests/UserInfoReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/HeadView.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Palette.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvMessageUi.h"

KIT_REGISTER_CLASS(EditUserProfile);

using namespace kit;
using nlohmann::json;

namespace {

// Header height beyond the photo tiles. The wall starts at 10 and the hint 20 below headerH - 95,
// so on a 320 wide screen with one row of 78 the header is 173 high, the wall spans 10 to 88 and
// the hint 98 to 118.
constexpr double kEditProfileWallExtra = 95;

// The screen's root: the wall's area (its height from `headerHeight`) is the table's
// header, and the two picker wraps sit below the screen's foot by their constraint.
class EditUserProfileView : public View {
public:
    std::string className() const override { return "EditUserProfileView"; }
    // Weak, because the view tree owns both views; layoutSubviews locks them and skips the header
    // work when either has gone.
    std::weak_ptr<View> header;
    std::weak_ptr<TableView> table;
    // The same constraint object is handed to the controller as its headerHeight outlet, so a
    // constant set there is what the next layout pass reads here.
    ConstraintPtr headerHeight;
    ProfilePickers::PickerPanels panels;

    void layoutSubviews() override {
        View::layoutSubviews();
        panels.place(*this);
        auto head = header.lock();
        auto list = table.lock();
        // Acts when the constraint and the real header height differ, and then assigns the header
        // to the table again so that the table takes up the new height. The 0.01 tolerance keeps
        // rounding from causing a fresh assignment on each layout pass.
        if (head && list && headerHeight && std::abs(head->height() - headerHeight->constant()) > 0.01) {
            head->setFrame({0, 0, width(), headerHeight->constant()});
            list->setTableHeaderView(head);
        }
    }
};

// The comma is added once the output holds text, so {"a", "b"} gives "a,b" and an empty list gives
// "". It must match the separator that initUserAvatar splits on, since the result is compared with
// the stored photos string.
std::string editProfileJoined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

}  // namespace


// ---- pieces shared with the first profile set-up ------------------------------------------

void EditUserProfile::showFieldRow(EditUserProfileCell& cell, const UserProfile& row, int tag,
                                   const std::weak_ptr<TextFieldDelegate>& delegate) {
    // Cells are reused, so every property below is set for both kinds of row; one left out would
    // keep the value of the row the cell showed before.
    if (auto label = cell.title.lock()) label->setText(row.title.value_or(""));
    auto field = cell.value.lock();
    if (!field) return;
    field->setText(row.value.value_or(""));
    // Just the "textField" type is edited in place. For the other types the field is a plain
    // display that takes no touches, so a tap reaches the row and didSelectRowAtIndexPath.
    const bool inPlace = row.type.value_or("") == "textField";
    field->setEnabled(inPlace);
    field->setUserInteractionEnabled(inPlace);
    // The tag is cleared on the other rows so that a search by the nickname tag cannot find a
    // reused cell that now shows something else.
    field->setTag(inPlace ? tag : 0);
    field->delegate = inPlace ? delegate : std::weak_ptr<TextFieldDelegate>();
}

// Switches the rounded border on while the field is being edited and off afterwards. The style is
// a plain member, so the redraw has to be asked for separately.
void EditUserProfile::setEditingBorder(TextField& field, bool editing) {
    field.borderStyle = editing ? TextBorderStyle::RoundedRect : TextBorderStyle::None;
    field.setNeedsDisplay();
}

// ---- cells -------------------------------------------------------------------------------

void EditUserAvatarCell::initWithFrame(const Rect& frame) {
    CollectionViewCell::initWithFrame(frame);
    avatarImage = ImageView::make(Image::named("avatar"));
    // The inset of 2 on each side makes the gaps between photos: the wall's layout uses zero
    // spacing, so two neighbouring tiles leave 4 between their pictures.
    avatarImage->setFrame(Rect{2, 2, frame.size.width - 4, frame.size.height - 4});
    avatarImage->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    // Aspect fill covers the square tile and lets a picture that is not square run over its edges;
    // the clipping on the next line cuts that off and also makes the rounded corners show.
    avatarImage->setContentMode(ContentMode::ScaleAspectFill);
    avatarImage->setClipsToBounds(true);
    avatarImage->layer().cornerRadius = 4;
    contentView()->addSubview(avatarImage);
}

// Tries each outlet in turn and stops at the first name that matches; names unknown here go on to
// the base cell.
bool EditUserProfileCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "title", title) || bindOutlet(name, o, "value", value) ||
           TableViewCell::setOutlet(name, o);
}

void EditUserProfileCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (auto field = value.lock()) field->returnKey = ReturnKeyType::Done;
}

// A white row: the title at the left, the value in a right-aligned field.
static const bool editUserProfileCellNib = Nib::registerNib("EditUserProfileCell", [](NibContext& nib) {
    const double w = Screen::width(), h = EditUserProfile::kRowHeight;
    auto cell = View::create<EditUserProfileCell>({0, 0, w, h});
    cell->setBackgroundColor(Color::white());
    cell->selectionStyle = TableViewCellSelectionStyle::Gray;
    auto title = Label::make("", shell_style::textFont(15));
    title->setTextColor(shell_style::titleColor());
    title->setFrame({20, 0, 90, h});
    // The field begins where the title ends (20 + 90) and leaves 20 at the right: a 320 wide
    // screen gives it 190.
    auto value = TextField::make({110, 9, w - 130, h - 18});
    value->setAutoresizingMask(Autoresizing::FlexibleWidth);
    value->textAlignment = TextAlignment::Right;
    value->font = shell_style::textFont(15);
    value->textColor = shell_style::secondaryTextColor();
    auto line = View::create({20, h - 0.5, w - 20, 0.5});
    line->setBackgroundColor(shell_style::hairlineColor());
    line->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    for (auto& v : std::vector<ViewPtr>{title, value, line}) cell->contentView()->addSubview(v);
    nib.connect(cell, "title", title);
    nib.connect(cell, "value", value);
    return std::vector<ObjectPtr>{cell};
});

// Below the top bar: the table with the wall's area as its header (the wall, a hint
// under it), the shade, and the two picker wraps below the foot of the screen.
static const bool editUserProfileNib = Nib::registerNib("EditUserProfile", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create<EditUserProfileView>({0, 0, w, h});
    // Even with no photos there is one row of tiles, because the add tile is there, so the
    // starting height is that of a single row.
    const double headerH = EditUserProfile::wallHeightFor(0);
    auto header = View::create({0, 0, w, headerH});
    header->setBackgroundColor(Color::white());
    auto layout = ReorderableFlowLayout::make();
    auto wall = CollectionView::make({0, 10, w, headerH - kEditProfileWallExtra}, layout);
    wall->setBackgroundColor(Color::white());
    wall->setScrollEnabled(false);
    // The wall stretches with the header while the hint keeps its distance from the bottom edge,
    // so going from one row to two moves the hint down without touching its frame.
    wall->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    auto hint = Label::make("第一张照片为头像，长按照片可拖动排序", shell_style::textFont(12));
    hint->setTextColor(shell_style::secondaryTextColor());
    hint->setTextAlignment(TextAlignment::Center);
    hint->setFrame({0, headerH - kEditProfileWallExtra + 20, w, 20});
    hint->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    header->addSubview(wall);
    header->addSubview(hint);
    auto table = TableView::make({0, HeadView::kHeight, w, h - HeadView::kHeight});
    table->setBackgroundColor(Color::clear());
    table->separatorStyle = TableViewCellSeparatorStyle::None;
    table->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    table->setTableHeaderView(header);

    root->addSubview(table);
    root->panels = ProfilePickers::addPickerPanels(nib, root);
    root->header = header;
    root->table = table;
    // Shared between the root view, which applies it to the table header, and the controller,
    // which changes its constant in reloadCollectionViewHeight.
    root->headerHeight = Constraint::make(headerH, root, "headerHeight");
    nib.outlet("view", root);
    nib.outlet("userAvatarCollection", wall);
    nib.outlet("headerHeight", root->headerHeight);
    nib.outlet("userProfileTable", table);
    return std::vector<ObjectPtr>{root};
});

// ---- the screen ----------------------------------------------------------------------------

std::shared_ptr<EditUserProfile> EditUserProfile::me() {
    return self<EditUserProfile>();
}

// Offers the name to this screen's own outlets, then to the pickers' and last to the base class;
// the first one to accept it ends the search.
bool EditUserProfile::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "userAvatarCollection", userAvatarCollection) ||
           bindOutlet(name, o, "headerHeight", headerHeight) || bindOutlet(name, o, "userProfileTable", userProfileTable) ||
           bindPickerOutlet(name, o) || BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> EditUserProfile::actionNamed(std::string_view name) {
    // The pickers' actions are asked first; an empty function means the name is not theirs.
    if (auto action = pickerAction(name)) return action;
    // Holds the screen weakly, so a button's action does not keep it alive, and one that fires
    // after the screen has gone does nothing.
    std::weak_ptr<EditUserProfile> weak = me();
    auto run = [weak](void (EditUserProfile::*method)()) {
        return [weak, method](Object&) {
            if (auto screen = weak.lock()) (screen.get()->*method)();
        };
    };
    if (name == "saveProfileButton:") return run(&EditUserProfile::saveProfileButton);
    if (name == "blckButton:") return run(&EditUserProfile::blckButton);
    return BaseViewController::actionNamed(name);
}

void EditUserProfile::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitle("编辑资料", std::string("保存"), Action(&EditUserProfile::blckButton),
                           Action(&EditUserProfile::saveProfileButton));
    getUserInfo();
    auto screen = me();
    if (auto wall = userAvatarCollection.lock()) {
        wall->registerClass<EditUserAvatarCell>("userAvatarCell");
        wall->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(screen));
        wall->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(screen));
        // Reordering has its own data source on the layout, apart from the wall's; without it the
        // canMove and willMove methods below would not be asked.
        if (auto layout = std::dynamic_pointer_cast<ReorderableFlowLayout>(wall->collectionViewLayout()))
            layout->dataSource = std::static_pointer_cast<ReorderableCollectionViewDataSource>(screen);
    }
    initPicker();
    initTimePicker();
    if (auto table = userProfileTable.lock()) {
        table->registerNib("EditUserProfileCell", "editUserProfileCell");
        table->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        table->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
        // Until the profile came, pulling the form asks for it again.
        std::weak_ptr<EditUserProfile> weak = screen;
        // A pull during a running request starts no second one, since getUserInfo returns early.
        // The spinner is then ended by that first request: onProfileFailed stops it and onProfile
        // removes the whole header.
        table->setRefreshHeader(RefreshHeader::make([weak] {
            if (auto editor = weak.lock()) editor->getUserInfo();
        }));
    }
    returnKeyHandler = KeyboardReturnKeyHandler::make(screen, ReturnKeyType::Done, ToolbarManageBehaviour::ByPosition);
    KeyboardManager::shared().enableAutoToolbar = false;
    // No photos are loaded at this point, so this normally shows one row with the add tile alone;
    // initUserAvatar calls it again when the profile is in.
    reloadCollectionViewHeight();
}

void EditUserProfile::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}

// With the edge swipe on, the screen could be left without the question that blckButton asks. It
// is switched off here, after the transition, and on again in viewWillDisappear.
void EditUserProfile::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    if (auto nav = navigationController())
        if (auto gesture = nav->interactivePopGestureRecognizer()) gesture->setEnabled(false);
}

// The gesture belongs to the navigation controller and so to all the screens on its stack; left
// disabled, it would stay off for the screens shown next, including the hobby chooser pushed from
// here.
void EditUserProfile::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    if (auto nav = navigationController())
        if (auto gesture = nav->interactivePopGestureRecognizer()) gesture->setEnabled(true);
}

void EditUserProfile::toast(const std::string& text) { Toast::makeToast(view(), text); }

// ---- the photo wall ------------------------------------------------------------------------

double EditUserProfile::wallItemSide() { return (Screen::width() - 8) / 4; }

// The add tile counts too: three photos and the add tile fill one row, while a fourth photo pushes
// the add tile to a second. With tiles of 78 the height goes from 173 to 251. Two rows hold eight
// tiles, so kMaxPhotos must not exceed eight without a change here.
double EditUserProfile::wallHeightFor(size_t photoCount) {
    const double w = wallItemSide();
    return (photoCount < 4 ? w : 2 * w) + kEditProfileWallExtra;
}

// The photos plus one add tile, which disappears once kMaxPhotos is reached; that is what keeps
// the user from adding more.
size_t EditUserProfile::wallItemCount() const {
    return userAvatarArray.size() + (userAvatarArray.size() < kMaxPhotos ? 1 : 0);
}

// Rebuilds the wall from the stored comma-separated list and drops any unsaved changes to it.
// Empty parts are skipped, so "a,,b" gives two photos.
void EditUserProfile::initUserAvatar() {
    userAvatarArray.clear();
    const auto& photos = QvCurrentUserInfo::sharedInstance().photos;
    if (!isMissing(photos))
        for (auto& part : split(*photos, ','))
            if (!part.empty()) userAvatarArray.push_back(part);
    reloadCollectionViewHeight();
}

void EditUserProfile::reloadCollectionViewHeight() {
    // The order matters: the new constant first, then the layout pass that resizes the header and
    // with it the wall, and the reload last, so that the tiles are laid out in the final space.
    if (headerHeight) headerHeight->setConstant(wallHeightFor(userAvatarArray.size()));
    if (auto root = view()) root->layoutIfNeeded();
    if (auto wall = userAvatarCollection.lock()) wall->reloadData();
}

int EditUserProfile::numberOfItemsInSection(CollectionView&, int) { return int(wallItemCount()); }

CollectionViewCellPtr EditUserProfile::cellForItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {
    auto cell = cv.dequeueReusableCellAs<EditUserAvatarCell>("userAvatarCell", indexPath);
    if (!cell) return cv.dequeueReusableCell("userAvatarCell", indexPath);
    // A reused tile may still be waiting for its former photo; without the cancel, that photo
    // could arrive late and cover the new picture or the add symbol.
    cancelImageLoad(*cell->avatarImage);
    if (isAddItem(size_t(indexPath.row)))
        cell->avatarImage->setImage(Image::named("add-avatar"));
    else
        setImageWithURL(cell->avatarImage, userAvatarArray[size_t(indexPath.row)], Image::named("avatar"));
    return cell;
}

std::optional<Size> EditUserProfile::sizeForItemAtIndexPath(CollectionView&, const IndexPath&) {
    const double w = wallItemSide();
    return Size{w, w};
}

std::optional<EdgeInsets> EditUserProfile::insetForSectionAtIndex(CollectionView&, int) {
    return EdgeInsets{0, 4, 0, 4};
}

std::optional<double> EditUserProfile::minimumLineSpacingForSectionAtIndex(CollectionView&, int) { return 0.0; }
std::optional<double> EditUserProfile::minimumInteritemSpacingForSectionAtIndex(CollectionView&, int) { return 0.0; }

bool EditUserProfile::canMoveItemAtIndexPath(CollectionView&, const IndexPath& indexPath) {
    return !isAddItem(size_t(indexPath.row));
}

// Both ends are checked, so no photo can be dropped on the add tile, which has to stay behind the
// last photo because its index is not in userAvatarArray.
bool EditUserProfile::itemAtIndexPathCanMoveToIndexPath(CollectionView&, const IndexPath& from, const IndexPath& to) {
    return !isAddItem(size_t(from.row)) && !isAddItem(size_t(to.row));
}

// Takes the photo out and puts it back at the target index as it counts after the removal: moving
// 0 to 2 in A B C D gives B C A D, moving 2 to 0 gives C A B D. The bounds check keeps the insert
// valid, as b is at most the shortened size. The order counts, because onSaved makes the first
// photo the avatar.
void EditUserProfile::itemAtIndexPathWillMoveToIndexPath(CollectionView&, const IndexPath& from, const IndexPath& to) {
    const size_t a = size_t(from.row), b = size_t(to.row);
    if (a >= userAvatarArray.size() || b >= userAvatarArray.size() || a == b) return;
    std::string photo = userAvatarArray[a];
    userAvatarArray.erase(userAvatarArray.begin() + std::ptrdiff_t(a));
    userAvatarArray.insert(userAvatarArray.begin() + std::ptrdiff_t(b), photo);
}

void EditUserProfile::didSelectItemAtIndexPath(CollectionView&, const IndexPath& indexPath) {
    // Remembered for the whole action: deletion and a finished upload both use it to find their
    // photo. For the add tile it equals the number of photos, which makes the upload append.
    selectIndex = indexPath.row;
    reportToServerActionSheet();
}

void EditUserProfile::reportToServerActionSheet() {
    // The add tile has nothing to delete, so its sheet lacks the destructive button.
    const bool add = isAddItem(size_t(selectIndex));
    auto sheet = ActionSheet::make("请选择类型", {}, std::string("取消"),
                                   add ? std::nullopt : std::optional<std::string>("删除"), {"拍照", "从相册中选取"});
    sheet->buttonFont = shell_style::textFont(14);
    sheet->buttonTitleColor = palette::darkText;
    sheet->destructiveButtonTitleColor = Color::red();
    std::weak_ptr<EditUserProfile> weak = me();
    sheet->onClick = [weak, add](ActionSheet&, int index) {
        // Without the delete button the other indices start one lower. Adding one gives both
        // sheets the same numbering: 0 deletes, 1 is "拍照" and 2 is "从相册中选取".
        if (auto screen = weak.lock()) screen->actionSheetClickedButtonAtIndex(add ? index + 1 : index);
    };
    sheet->showInView(view());
}

void EditUserProfile::actionSheetClickedButtonAtIndex(int buttonIndex) {
    if (buttonIndex == 0) {
        // The range check also covers the add tile, whose index lies past the last photo, so
        // nothing is erased for it. The removal stays local until the profile is saved.
        if (selectIndex >= 0 && size_t(selectIndex) < userAvatarArray.size()) {
            userAvatarArray.erase(userAvatarArray.begin() + selectIndex);
            reloadCollectionViewHeight();
        }
        return;
    }
    if (buttonIndex == 1 || buttonIndex == 2) showImagePicker(buttonIndex == 1);
}

// ---- the image choice and its upload ----------------------------------------------------------

void EditUserProfile::uploadImageSuccess(const json& reply) {
    // A reply without an address counts as a failed upload; storing the empty text would put a
    // blank entry into the joined photo list.
    const std::string address = jsonText(reply, "avatar_url");
    if (address.empty()) {
        uploadImageError(kUploadFailedText);
        return;
    }
    // An index within the list means an existing photo was tapped and is replaced in place,
    // keeping its position; otherwise the tap was on the add tile and the new photo goes to the
    // end.
    if (selectIndex >= 0 && size_t(selectIndex) < userAvatarArray.size())
        userAvatarArray[size_t(selectIndex)] = address;
    else
        userAvatarArray.push_back(address);
    reloadCollectionViewHeight();
}

void EditUserProfile::uploadImageError(const std::string& reason) { toast(reason); }

// ---- the form ----------------------------------------------------------------------------

void EditUserProfile::getUserInfo() {
    // One profile request at a time: viewDidLoad, a pull and an early save can all ask. The flag
    // is cleared by onProfile and onProfileFailed, so each way a request can end has to reach one
    // of them, or no later call would load anything.
    if (profileLoading) return;
    profileLoading = true;
    userInfoReq = std::make_shared<UserInfoReq>();
    userInfoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    userInfoReq->cacheType = RequestCacheTypeNone;
    userInfoReq->getCurrentUserInfo();
}

// Builds the rows from the shared record and replaces all edits in userProfileList. The positions
// are a contract: getProfileData, onSaved, didSelectRowAtIndexPath and the setters use the same
// section and row numbers, so moving a row here means changing them as well.
void EditUserProfile::initTableViewData() {
    const auto& user = QvCurrentUserInfo::sharedInstance();
    auto row = [](const char* title, const char* type, const std::optional<std::string>& value) {
        UserProfile p;
        p.title = title;
        p.type = type;
        p.value = value.value_or("");
        return p;
    };
    const std::string gender = user.gender.value_or("");
    // No stored gender shows none: nothing is sent for it until the user chooses one.
    const std::string sex = gender == "f" ? "女" : gender == "m" ? "男" : "";
    cellArray = {{row("昵称", "textField", user.quvelaNickname), row("年龄", "option", user.age),
                  row("性别", "option", sex)},
                 {row("属性", "option", user.attribute), row("故乡", "option", user.city),
                  row("性格", "option", user.character)},
                 {row("外形", "option", user.appearance), row("兴趣爱好", "option", user.interest),
                  row("自我介绍", "textView", user.intro)}};
    userProfileList = cellArray;
    if (auto table = userProfileTable.lock()) table->reloadData();
}

// A position outside the list reads as empty text, which also covers the time before the profile
// has come, when the list has no sections.
std::string EditUserProfile::valueAt(int section, int row) const {
    if (section < 0 || size_t(section) >= userProfileList.size()) return "";
    const auto& rows = userProfileList[size_t(section)];
    if (row < 0 || size_t(row) >= rows.size()) return "";
    return rows[size_t(row)].value.value_or("");
}

// Changes the list alone and ignores a position that does not exist; the caller reloads the table
// when the row has to show the new value.
void EditUserProfile::setValueAt(int section, int row, const std::string& value) {
    if (section < 0 || size_t(section) >= userProfileList.size()) return;
    auto& rows = userProfileList[size_t(section)];
    if (row < 0 || size_t(row) >= rows.size()) return;
    rows[size_t(row)].value = value;
}

// The rules of what a save sends:
// - "photos": the wall joined with "," when it differs from the stored list; an emptied
//   wall sends an empty "photos" (which clears the stored photos and avatar);
// - "nickname": the field's text, when it differs from the stored one;
// - "birthday" and "age" only once a date was picked; "constellation" likewise;
// - "attribute", "character", "appearance" always, with their defaults when empty;
// - "interest", "city", "intro" when they have values; "gender" ("m" or "f") when the
//   row has one.
json EditUserProfile::getProfileData() {
    // Apart from reading, this writes the nickname field's text into its row. It also serves the
    // option pickers and the hobby chooser as the source of the current values, so a change to its
    // keys affects them too.
    const auto& user = QvCurrentUserInfo::sharedInstance();
    json data = json::object();
    if (!userAvatarArray.empty()) {
        const std::string joined = editProfileJoined(userAvatarArray);
        if (joined != user.photos.value_or("")) data["photos"] = joined;
    } else if (!isMissing(user.photos)) {
        data["photos"] = "";
    }
    // Picks up text still being typed. If no field with the tag is found, the row keeps what
    // textFieldShouldEndEditing stored last.
    if (auto field = std::dynamic_pointer_cast<TextField>(view() ? view()->viewWithTag(kNicknameTag) : nullptr))
        setValueAt(0, 0, field->text());
    const std::string nickname = valueAt(0, 0);
    if (nickname != user.quvelaNickname.value_or("")) data["nickname"] = nickname;
    // The birth date has no row of its own and sits in a member. The age goes along with it, so an
    // age that merely came from the stored profile is not sent back.
    if (!isMissing(birthday)) {
        data["birthday"] = *birthday;
        if (!valueAt(0, 1).empty()) data["age"] = valueAt(0, 1);
    }
    auto orDefault = [](const std::string& value, const char* fallback) { return value.empty() ? fallback : value; };
    // These three keys are present in each result. An empty row therefore also opens its picker on
    // the default, for example "无" for the attribute.
    data["attribute"] = orDefault(valueAt(1, 0), "无");
    data["character"] = orDefault(valueAt(1, 2), "路人一枚");
    data["appearance"] = orDefault(valueAt(2, 0), "标准身材");
    if (!valueAt(2, 1).empty()) data["interest"] = valueAt(2, 1);
    if (!valueAt(1, 1).empty()) data["city"] = valueAt(1, 1);
    if (!isMissing(constellation)) data["constellation"] = *constellation;
    // Whatever is not "男" is sent as "f"; this holds because the row is filled with "女", "男" or
    // empty text, and the empty case is excluded first.
    if (!valueAt(0, 2).empty()) data["gender"] = valueAt(0, 2) == "男" ? "m" : "f";
    if (!valueAt(2, 2).empty()) data["intro"] = valueAt(2, 2);
    return data;
}

void EditUserProfile::saveProfileButton() {
    if (!profileLoaded) {
        // The form shows the stored profile only once it has come: saving before would
        // send defaults over the server's values.
        toast("资料加载中,请稍候");
        getUserInfo();
        return;
    }
    // Ends the editing before the data is gathered, so that the nickname passes through
    // textFieldShouldEndEditing and the keyboard is gone when the progress display appears.
    if (view()) view()->endEditing(true);
    const json data = getProfileData();
    // Created once and used for later saves; dealWithServerData reads the success flag and the
    // failure message from this same object.
    if (!updateProfileReq) {
        updateProfileReq = std::make_shared<UpdateProfileReq>();
        updateProfileReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    }
    updateProfileReq->cacheType = RequestCacheTypeNone;
    updateProfileReq->sendsEmptyPhotos = true;
    QvProgressHUD::showHUDAddedTo(view(), true);
    sendProfileData(*updateProfileReq, data);
}

// Turns the keys into positional arguments. All of them have the same type, so a swapped pair
// would still compile and send one field's value as another's; keep the order in step with the
// request's signature.
void EditUserProfile::sendProfileData(UpdateProfileReq& request, const json& data) {
    auto arg = [&data](const char* key) { return jsonOptText(data, key); };
    request.updateProfileWithNickName(arg("nickname"), arg("photos"), arg("birthday"), arg("city"), arg("age"),
                                      arg("constellation"), arg("gender"), arg("intro"), arg("attribute"),
                                      arg("character"), arg("appearance"), arg("interest"));
}

// Copies just the fields that were part of the save, so a nickname left out as unchanged keeps its
// stored value. Photos, attribute, character, appearance and interest are handled in onSaved.
void EditUserProfile::copySavedFields(const json& data) {
    auto& user = QvCurrentUserInfo::sharedInstance();
    auto copy = [&data](const char* key, std::optional<std::string>& field) {
        if (!isMissing(data, key)) field = jsonText(data, key);
    };
    copy("nickname", user.quvelaNickname);
    copy("birthday", user.birthday);
    copy("age", user.age);
    copy("gender", user.gender);
    copy("intro", user.intro);
    copy("city", user.city);
    copy("constellation", user.constellation);
}

void EditUserProfile::onSaved() {
    // Has to come before the record is touched: getProfileData compares with the stored photos and
    // nickname, and after the copy they would look unchanged and be missing from the result.
    const json data = getProfileData();
    copySavedFields(data);
    auto& user = QvCurrentUserInfo::sharedInstance();
    if (!userAvatarArray.empty()) {
        user.quvelaAvatar = userAvatarArray.front();
        user.photos = editProfileJoined(userAvatarArray);
    } else if (data.contains("photos")) {
        user.photos = "";
        user.quvelaAvatar = "";
    }
    user.attribute = valueAt(1, 0);
    user.character = valueAt(1, 2);
    user.appearance = valueAt(2, 0);
    user.interest = valueAt(2, 1);
    user.saveUserInfo();
    // Uses its own delegate object instead of this screen, because the screen is popped two steps
    // later and may be gone before the answer comes.
    refreshStoredProfile();
    if (onProfileSaved) onProfileSaved();
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

namespace {
// Receives the refreshed profile (the request layer stores only answers that reach a
// delegate) and keeps itself alive until then, or until the application ends.
class EditUserProfileRefresh : public RequestDelegate {
public:
    // A reference to itself, which makes the object its own owner. An answer, an error and letGo
    // each drop it; the reset may destroy the object, so it must stay the last thing those methods
    // do.
    std::shared_ptr<EditUserProfileRefresh> keepAlive;
    std::shared_ptr<UserInfoReq> request;
    void onReceiveResponse(const json&, const std::string&) override { keepAlive.reset(); }
    void onReceiveException(const RequestError&, const std::string&) override { keepAlive.reset(); }
    void letGo() { keepAlive.reset(); }
};
}  // namespace

// The local pointer ends with this function, so keepAlive has to be set for the object to be there
// when the answer arrives. Registering letGo breaks the cycle if the application ends first.
void EditUserProfile::refreshStoredProfile() {
    auto refresh = std::make_shared<EditUserProfileRefresh>();
    refresh->keepAlive = refresh;
    kit::AppContext::current().stopWhenEnding(refresh, &EditUserProfileRefresh::letGo);
    refresh->request = std::make_shared<UserInfoReq>();
    refresh->request->initWithDelegate(std::static_pointer_cast<RequestDelegate>(refresh));
    refresh->request->cacheType = RequestCacheTypeServerFirst;
    refresh->request->getCurrentUserInfo();
}

// Reads from the shared record, so copyProfileAnswer must have run before. Setting profileLoaded
// is what lets saveProfileButton go through.
void EditUserProfile::onProfile() {
    profileLoading = false;
    profileLoaded = true;
    // The form holds the profile now: pulling it would only throw the edits away.
    if (auto table = userProfileTable.lock()) table->setRefreshHeader(nullptr);
    initTableViewData();
    initUserAvatar();
}

// Leaves the refresh header in place and profileLoaded as it was, so the user can try again by
// pulling or by pressing save.
void EditUserProfile::onProfileFailed() {
    profileLoading = false;
    if (auto table = userProfileTable.lock())
        if (auto pull = table->refreshHeader()) pull->endRefreshing();
}

// Asks before leaving. Index 1 is "确定"; any other answer keeps the screen open. The edited rows
// and the wall's order live in this screen until onSaved, so popping it drops them without any
// undo.
void EditUserProfile::blckButton() {
    auto alert = AlertView::make("退出编辑", "亲，确定要取消编辑吗？", {}, std::string("取消"), {"确定"});
    std::weak_ptr<EditUserProfile> weak = me();
    alert->onClick = [weak](AlertView&, int index) {
        if (index != 1) return;
        if (auto screen = weak.lock())
            if (auto nav = screen->navigationController()) nav->popViewControllerAnimated(true);
    };
    alert->show();
}

// Receives the hobby chooser's result as one text for the interest row, and shows it by reloading
// the table.
void EditUserProfile::setXingqu(const std::string& text) {
    setValueAt(2, 1, text);
    if (auto table = userProfileTable.lock()) table->reloadData();
    hidePickerView();
}

void EditUserProfile::saveMood(const std::string& mood) {
    setValueAt(2, 2, mood);
    if (auto table = userProfileTable.lock()) table->reloadData();
}

// All requests of this screen answer here and are told apart by their type text. The two profile
// requests are also checked for existence, since their success flag is read from the stored
// object.
void EditUserProfile::dealWithServerData(const json& data, const std::string& type) {
    if (type == CityListReq::getRequestType()) {
        onCityList(data);
    } else if (type == UpdateProfileReq::getRequestType() && updateProfileReq) {
        if (!updateProfileReq->isSucess) {
            ProgressHUD::hideAllHUDsForView(view(), true);
            toast(updateProfileReq->failMessage.value_or(kRequestDefaultFailMessage));
            return;
        }
        auto screen = me();
        // Queued rather than called directly, so that this callback returns before onSaved pops
        // the screen. The block holds the screen strongly, which keeps it alive until the saving
        // steps are done.
        dispatch::main().async([screen] {
            ProgressHUD::hideAllHUDsForView(screen->view(), false);
            screen->onSaved();
        });
    } else if (type == UserInfoReq::getRequestType() && userInfoReq) {
        if (!userInfoReq->isSucess) {
            onProfileFailed();
            toast(userInfoReq->failMessage.value_or(kRequestDefaultFailMessage));
            return;
        }
        // The copy comes first, because onProfile fills the form from the shared record and not
        // from the reply.
        copyProfileAnswer(data);
        onProfile();
    }
}

void EditUserProfile::copyProfileAnswer(const json& data) {
    // The introduction can come under either of two keys: "self_intro" is taken when present,
    // otherwise "intro".
    CurrentUserProfileCopy(data, isMissing(data, "self_intro") ? "intro" : "self_intro");
    auto& user = QvCurrentUserInfo::sharedInstance();
    // These four are assigned whatever the reply holds, unlike in copySavedFields, so the former
    // values do not survive a new answer.
    user.attribute = jsonOptText(data, "attribute");
    user.interest = jsonOptText(data, "interest");
    user.appearance = jsonOptText(data, "appearance");
    user.character = jsonOptText(data, "character");
}

void EditUserProfile::onReceiveException(const RequestError& error, const std::string& type) {
    // A failed profile request has to release the loading flag and the pull spinner as well; the
    // steps after it apply to each type of request, and hiding the progress display also covers a
    // save that failed.
    if (type == UserInfoReq::getRequestType()) onProfileFailed();
    ProgressHUD::hideAllHUDsForView(view(), true);
    QvMessageUi::toastRequestError(view(), error.code);
}

// ---- the table -----------------------------------------------------------------------------

int EditUserProfile::numberOfSectionsInTableView(TableView&) { return int(userProfileList.size()); }

int EditUserProfile::numberOfRowsInSection(TableView&, int section) {
    return section >= 0 && size_t(section) < userProfileList.size() ? int(userProfileList[size_t(section)].size()) : 0;
}

// Indexes the list without a check and so relies on the section and row counts above being taken
// from the same userProfileList; changing the list's shape calls for a reload.
TableViewCellPtr EditUserProfile::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCellAs<EditUserProfileCell>("editUserProfileCell");
    if (!cell) return tableView.dequeueReusableCell("editUserProfileCell", indexPath);
    showFieldRow(*cell, userProfileList[size_t(indexPath.section)][size_t(indexPath.row)], kNicknameTag,
                 std::static_pointer_cast<TextFieldDelegate>(me()));
    return cell;
}

void EditUserProfile::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    tableView.deselectRow(indexPath, true);
    // Closes the keyboard and stores the nickname before a picker or another screen opens over the
    // form.
    if (view()) view()->endEditing(true);
    const int s = indexPath.section, r = indexPath.row;
    // Section 0, row 0 has no branch, since the nickname is edited in its own field. The numbers
    // follow the order set in initTableViewData.
    if (s == 0 && r == 1) {
        openDatePicker();
    } else if (s == 0 && r == 2) {
        openOptionPicker("sex");
    } else if (s == 1 && r == 0) {
        openOptionPicker("attribute");
    } else if (s == 1 && r == 1) {
        openCityPicker();
    } else if (s == 1 && r == 2) {
        openOptionPicker("character");
    } else if (s == 2 && r == 0) {
        openOptionPicker("appearance");
    } else if (s == 2 && r == 1) {
        auto chooser = std::make_shared<EditPickerViewController>();
        chooser->init();
        chooser->titleStr = "兴趣爱好";
        // The chooser starts from the row's present value, edits included, rather than from the
        // stored profile.
        chooser->currentChoise = jsonText(getProfileData(), "interest");
        // The chooser keeps this callback, so the screen is captured weakly and a result that
        // comes after it has gone is dropped.
        std::weak_ptr<EditUserProfile> weak = me();
        chooser->getUserInfoStr([weak](const std::string& text) {
            if (auto screen = weak.lock()) screen->setXingqu(text);
        });
        if (auto nav = navigationController()) nav->pushViewController(chooser, true);
    } else if (s == 2 && r == 2) {
        auto mood = std::make_shared<EditMoodViewController>();
        mood->initWithNibName("EditMoodViewController");
        mood->setDelegate(std::static_pointer_cast<MoodDelegate>(me()));
        mood->setMoodText(valueAt(2, 2));
        if (auto nav = navigationController()) nav->pushViewController(mood, true);
    }
}

bool EditUserProfile::textFieldShouldBeginEditing(TextField& field) {
    setEditingBorder(field, true);
    return true;
}

bool EditUserProfile::textFieldShouldEndEditing(TextField& field) {
    setEditingBorder(field, false);
    // Writes to the nickname row without looking at which field ended; this holds because
    // showFieldRow gives the delegate to "textField" rows, and the nickname is the single one. The
    // table needs no reload, as the field already shows the text.
    setValueAt(0, 0, field.text());
    return true;
}

bool EditUserProfile::textFieldShouldReturn(TextField& field) {
    field.resignFirstResponder();
    return true;
}

bool EditUserProfile::shouldChangeCharactersInRange(TextField&, TextRange, const std::string&) { return true; }

// ---- the pickers ---------------------------------------------------------------------------

void EditUserProfile::openOptionPicker(const std::string& key) {
    const json data = getProfileData();
    std::string current;
    // Gender is stored as a letter but listed as a word, so it is translated here; with none
    // chosen the list opens on "男", and the row stays empty until something is picked. For the
    // other options the key is the same as in getProfileData.
    if (key == "sex")
        current = jsonText(data, "gender") == "f" ? "女" : "男";
    else
        current = jsonText(data, key);
    showOptionList(key, current);
}

// The keys are the ones didSelectRowAtIndexPath passes to openOptionPicker; a new option row needs
// a branch in both places, and an unknown key changes nothing.
void EditUserProfile::pickedOption(const std::string& key, int row) {
    if (key == "sex")
        setTempSex(row);
    else if (key == "attribute")
        setconstellation(row);
    else if (key == "appearance")
        setWaixing(row);
    else if (key == "character")
        setXingge(row);
}

// A row outside the list gives empty text, which the setters below store like a choice: the field
// then counts as unset, so gender is not sent and the others fall back to their defaults.
static std::string editProfileItem(const std::vector<std::string>& items, int row) {
    return row >= 0 && size_t(row) < items.size() ? items[size_t(row)] : "";
}

void EditUserProfile::setTempSex(int row) {
    setValueAt(0, 2, editProfileItem(optionItems("sex"), row));
    if (auto table = userProfileTable.lock()) table->reloadData();
    hidePickerView();
}

// Despite its name this fills the attribute row (section 1, row 0); the "constellation" that a
// save sends comes from the member of that name.
void EditUserProfile::setconstellation(int row) {
    setValueAt(1, 0, editProfileItem(optionItems("attribute"), row));
    if (auto table = userProfileTable.lock()) table->reloadData();
    hidePickerView();
}

void EditUserProfile::setWaixing(int row) {
    setValueAt(2, 0, editProfileItem(optionItems("appearance"), row));
    if (auto table = userProfileTable.lock()) table->reloadData();
    hidePickerView();
}

void EditUserProfile::setXingge(int row) {
    setValueAt(1, 2, editProfileItem(optionItems("character"), row));
    if (auto table = userProfileTable.lock()) table->reloadData();
    hidePickerView();
}

// The region text goes into the row as it is and is sent under "city" by the next save.
void EditUserProfile::pickedRegion(const std::string& region) {
    setValueAt(1, 1, region);
    if (auto table = userProfileTable.lock()) table->reloadData();
}

// The row shows the age alone. The birth date and the constellation are read by getProfileData
// from their own members, so changing this row by itself sends neither of them, nor the age.
void EditUserProfile::pickedBirthDate(const BirthDate& born) {
    setValueAt(0, 1, born.age);
    if (auto table = userProfileTable.lock()) table->reloadData();
}
