/*
 * Lets a user complete a profile in one form: rows are filled from the server's answer, edited in
 * place or through pickers, and sent back as a small set of fields. Loading the page requests the
 * user info; its answer fills the rows and the avatar by way of the shared signed-in user. Until a
 * save, edits live only in this object, and getProfileData compares them with that shared user to
 * decide what to send. A successful save copies the fields into the shared user, stores it and
 * leaves the page, while a failed one keeps the form open.
 */
#include "accounts/InitUserProfile.h"

#include <algorithm>

#include "accounts/EditUserProfile.h"
#include "core/requests/CityListReq.h"
#include "core/requests/UpdateProfileReq.h"
#include "core/requests/UserInfoReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/HeadView.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/Palette.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/RootSwitch.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvMessageUi.h"

KIT_REGISTER_CLASS(InitUserProfile);
// Callers open the page through this opener and get a plain ViewController, so they need not know
// the class. init() runs before the page is handed out because it names the nib the page loads
// from.
QV_PROVIDE_OPENER(firstProfileSetUp, [] {
    auto setUp = std::make_shared<InitUserProfile>();
    setUp->init();
    return std::static_pointer_cast<kit::ViewController>(setUp);
});

using namespace kit;
using nlohmann::json;

namespace {

// The wrap is 6 larger than the image, which leaves a white rim of (79 − 73) / 2 = 3 on each side.
// viewDidLoad halves the same two sides for the corner radii, 39.5 and 36.5, so both stay circles
// when a side is changed here.
constexpr double kInitProfileAvatarArea = 150;
constexpr double kInitProfileWrapSide = 79;
constexpr double kInitProfileImageSide = 73;

// Cuts spaces, tabs and line breaks at both ends and keeps those inside. For " a.png\n" the first
// kept index is 1 and the last is 5, so 5 − 1 + 1 = 5 characters remain. Text made of nothing but
// blanks gives "", which also keeps npos out of the subtraction.
std::string initProfileTrimmed(const std::string& text) {
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// An index outside the list, negative ones included, gives "", which setTempSex takes as no
// choice.
std::string initProfileItem(const std::vector<std::string>& items, int row) {
    return row >= 0 && size_t(row) < items.size() ? items[size_t(row)] : "";
}

// The comma goes before an item once there is text in front of it, so {"a", "b"} gives "a,b" with
// no comma at either end, and an empty list gives "".
std::string initProfileJoined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

// The screen's root: the two picker panels sit below its foot by their constraints.
class InitUserProfileView : public View {
public:
    std::string className() const override { return "InitUserProfileView"; }
    ProfilePickers::PickerPanels panels;
    // The base layout goes first; the panels are then placed against the root again on each pass,
    // so they follow a change of its size.
    void layoutSubviews() override {
        View::layoutSubviews();
        panels.place(*this);
    }
};

}  // namespace

// Below the top bar: the round avatar with its hint, the five rows, the message line and
// the save button; then the shade and the two picker panels below the foot.
static const bool initUserProfileNib = Nib::registerNib("InitUserProfile", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create<InitUserProfileView>({0, 0, w, h});
    root->setBackgroundColor(palette::background);
    auto top = View::create({0, HeadView::kHeight, w, kInitProfileAvatarArea});
    top->setBackgroundColor(Color::white());
    top->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto wrap = View::create({(w - kInitProfileWrapSide) / 2, 22, kInitProfileWrapSide, kInitProfileWrapSide});
    wrap->setBackgroundColor(Color::white());
    wrap->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin);
    const double inset = (kInitProfileWrapSide - kInitProfileImageSide) / 2;
    auto image = ImageView::make(Image::named("avatar"));
    image->setFrame({inset, inset, kInitProfileImageSide, kInitProfileImageSide});
    image->setContentMode(ContentMode::ScaleAspectFill);
    wrap->addSubview(image);
    auto hint = Label::make("点击设置头像", shell_style::textFont(12));
    hint->setTextColor(shell_style::secondaryTextColor());
    hint->setTextAlignment(TextAlignment::Center);
    // The hint starts 12 under the wrap, at 22 + 79 + 12 = 113, and ends at 133, inside the avatar
    // area's 150.
    hint->setFrame({0, 22 + kInitProfileWrapSide + 12, w, 20});
    hint->setAutoresizingMask(Autoresizing::FlexibleWidth);
    top->addSubview(wrap);
    top->addSubview(hint);

    const double tableTop = HeadView::kHeight + kInitProfileAvatarArea + 10;
    // kRowCount closes the Row enum and so equals 5, which makes the table 53 × 5 = 265 tall. All
    // rows fit exactly, which is why scrolling can be off. The message and the save button are
    // placed from tableH and move down with it when a row is added.
    const double tableH = InitUserProfile::kRowHeight * int(InitUserProfile::kRowCount);
    auto table = TableView::make({0, tableTop, w, tableH});
    table->setBackgroundColor(Color::white());
    table->setScrollEnabled(false);
    table->separatorStyle = TableViewCellSeparatorStyle::None;
    table->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto message = Label::make("", shell_style::textFont(13));
    message->setTextColor(palette::accentDeep);
    message->setTextAlignment(TextAlignment::Center);
    message->setFrame({15, tableTop + tableH + 8, w - 30, 20});
    message->setHidden(true);
    auto save = Button::make(ButtonType::Custom, {15, tableTop + tableH + 34, w - 30, 44});
    save->setTitle("保存");
    save->setTitleColor(Color::white());
    save->setBackgroundColor(palette::accentDeep);
    save->titleLabel()->setFont(shell_style::textFont(16));
    save->setAutoresizingMask(Autoresizing::FlexibleWidth);

    for (auto& v : std::vector<ViewPtr>{top, table, message, save}) root->addSubview(v);
    // The panels are added after the form's views, so the shade and the pickers lie above them.
    // The root keeps the result for its own layout.
    root->panels = ProfilePickers::addPickerPanels(nib, root);
    nib.outlet("view", root);
    nib.outlet("userAvatarWrap", wrap);
    nib.outlet("userAvatarImage", image);
    nib.outlet("userProfileTable", table);
    nib.outlet("saveProfileButton", save);
    nib.outlet("saveProfileMessage", message);
    return std::vector<ObjectPtr>{root};
});

std::shared_ptr<InitUserProfile> InitUserProfile::me() {
    return self<InitUserProfile>();
}

bool InitUserProfile::setOutlet(std::string_view name, const ObjectPtr& o) {
    // Each name here must match one given to nib.outlet above. The chain stops at the first binder
    // that accepts the name; the pickers' own outlets and then the base class get what is left.
    return bindOutlet(name, o, "userAvatarWrap", userAvatarWrap) ||
           bindOutlet(name, o, "userAvatarImage", userAvatarImage) ||
           bindOutlet(name, o, "userProfileTable", userProfileTable) ||
           bindOutlet(name, o, "saveProfileButton", saveProfileButton) ||
           bindOutlet(name, o, "saveProfileMessage", saveProfileMessage) || bindPickerOutlet(name, o) ||
           BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> InitUserProfile::actionNamed(std::string_view name) {
    // An empty function from the pickers means the name is not theirs, and the base class is asked
    // next.
    if (auto action = pickerAction(name)) return action;
    return BaseViewController::actionNamed(name);
}

void InitUserProfile::toast(const std::string& text) { Toast::makeToast(view(), text); }

void InitUserProfile::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitle("完善资料", std::string("跳过"), Action(&InitUserProfile::blckButton),
                           Action(&InitUserProfile::skipEditUserInfo));
    // The answer arrives later. Until then userProfileList is empty, so the table shows no rows.
    getUserInfo();
    initPicker();
    initTimePicker();
    auto screen = me();
    if (auto table = userProfileTable.lock()) {
        // cellForRowAtIndexPath dequeues by this same identifier; the two strings have to change
        // together.
        table->registerNib("EditUserProfileCell", "editUserProfileCell");
        table->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        table->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
    }
    returnKeyHandler = KeyboardReturnKeyHandler::make(screen, ReturnKeyType::Done, ToolbarManageBehaviour::ByPosition);
    KeyboardManager::shared().enableAutoToolbar = false;
    if (auto wrap = userAvatarWrap.lock()) {
        wrap->layer().cornerRadius = kInitProfileWrapSide / 2;
        wrap->layer().shadowColor = Color::gray();
        wrap->layer().shadowOffset = {0, 1};
        wrap->layer().shadowOpacity = 0.5;
        wrap->setUserInteractionEnabled(true);
        // The recognizer belongs to a view of this page, so a strong pointer in its handler would
        // make the page keep itself alive.
        std::weak_ptr<InitUserProfile> weak = screen;
        wrap->addGestureRecognizer(TapGestureRecognizer::make([weak](GestureRecognizer&) {
            if (auto page = weak.lock()) page->reportToServerActionSheet();
        }));
    }
    if (auto image = userAvatarImage.lock()) {
        image->layer().cornerRadius = kInitProfileImageSide / 2;
        // Clipping is set on the image alone. The wrap must stay unclipped, as its shadow is drawn
        // outside its bounds.
        image->setClipsToBounds(true);
    }
    if (auto button = saveProfileButton.lock()) {
        button->layer().cornerRadius = 5;
        button->addTarget(screen, &InitUserProfile::saveProfile, ControlEvent::TouchUpInside);
    }
}

void InitUserProfile::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}

// ---- the form ----------------------------------------------------------------------------

void InitUserProfile::getUserInfo() {
    userInfoReq = std::make_shared<UserInfoReq>();
    userInfoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    // With the cache off, the form starts from what the server holds now and not from an earlier
    // answer.
    userInfoReq->cacheType = RequestCacheTypeNone;
    userInfoReq->getCurrentUserInfo();
}

void InitUserProfile::initTableViewData() {
    const auto& user = QvCurrentUserInfo::sharedInstance();
    auto row = [](const char* title, const char* type, const std::string& value) {
        UserProfile p;
        p.title = title;
        p.type = type;
        p.value = value;
        return p;
    };
    const std::string gender = user.gender.value_or("");
    // No stored gender shows none, as in the profile editor: a new user is not made a man unasked.
    const std::string sex = gender == "f" ? "女" : gender == "m" ? "男" : "";
    // The order must follow the Row enum, because valueAt, setValueAt and didSelectRowAtIndexPath
    // address the rows by those numbers. A missing stored value becomes "", which getProfileData
    // treats as nothing to send.
    userProfileList = {row("昵称", "textField", user.quvelaNickname.value_or("")), row("性别", "option", sex),
                       row("年龄", "option", user.age.value_or("")),
                       row("星座", "option", user.constellation.value_or("")),
                       row("地区", "option", user.city.value_or(""))};
    if (auto table = userProfileTable.lock()) table->reloadData();
}

void InitUserProfile::initUserAvatar() {
    // Clearing first keeps a second answer from adding the same photos twice. Empty parts are
    // dropped, so "a,,b" gives two entries.
    userAvatarArray.clear();
    const auto& user = QvCurrentUserInfo::sharedInstance();
    if (!isMissing(user.photos))
        for (auto& part : split(*user.photos, ','))
            if (!part.empty()) userAvatarArray.push_back(part);
    if (auto image = userAvatarImage.lock(); image && !isMissing(user.quvelaAvatar))
        setImageWithURL(image, initProfileTrimmed(*user.quvelaAvatar), Image::named("avatar"));
}

std::string InitUserProfile::valueAt(int row) const {
    // Rows outside the list and rows without a value both read as "". Callers can therefore ask
    // before the user info has arrived, and setValueAt drops writes in that state.
    return row >= 0 && size_t(row) < userProfileList.size() ? userProfileList[size_t(row)].value.value_or("") : "";
}

void InitUserProfile::setValueAt(int row, const std::string& value) {
    if (row >= 0 && size_t(row) < userProfileList.size()) userProfileList[size_t(row)].value = value;
}

// The rules of what a save sends:
// - "photos": the photo list joined with "," when it is not empty and differs from the
//   stored list (after an upload: the one new avatar);
// - "nickname": the field's text when present and different from the stored one;
// - "birthday" only once a date was chosen here, and with it "age" (the difference of
//   the calendar years); "constellation" likewise;
// - "city": the region row when it has a value;
// - "gender" ("m" for "男", "f" otherwise) only once the user chose one here.
json InitUserProfile::getProfileData() {
    const auto& user = QvCurrentUserInfo::sharedInstance();
    json data = json::object();
    if (!userAvatarArray.empty()) {
        // Stored photos "a,b" were split into two entries and join back to "a,b", so untouched
        // photos add nothing. After an upload the list holds just the new address "c"; it differs
        // from the stored text and is sent.
        const std::string joined = initProfileJoined(userAvatarArray);
        if (joined != user.photos.value_or("")) data["photos"] = joined;
    }
    // The field is found by the tag that cellForRowAtIndexPath gave it, and its current text
    // replaces the row's value. If no such field exists, the value kept by
    // textFieldShouldEndEditing is used.
    if (auto field = std::dynamic_pointer_cast<TextField>(view() ? view()->viewWithTag(kNicknameTag) : nullptr))
        setValueAt(kNicknameRow, field->text());
    const std::string nickname = valueAt(kNicknameRow);
    if (!nickname.empty() && nickname != user.quvelaNickname.value_or("")) data["nickname"] = nickname;
    if (!isMissing(birthday)) {
        data["birthday"] = *birthday;
        // The age row may show the stored age without a date having been chosen. Nesting it under
        // the birthday keeps that old value out of the request.
        if (!valueAt(kAgeRow).empty()) data["age"] = valueAt(kAgeRow);
    }
    if (!valueAt(kRegionRow).empty()) data["city"] = valueAt(kRegionRow);
    if (!isMissing(constellation)) data["constellation"] = *constellation;
    // genderChosen is needed because the row also shows a stored gender, and a filled row alone
    // does not tell that the user picked it.
    if (genderChosen && !valueAt(kGenderRow).empty()) data["gender"] = valueAt(kGenderRow) == "男" ? "m" : "f";
    return data;
}

void InitUserProfile::saveProfile() {
    // Ending the editing first closes the keyboard and lets the nickname field hand over its text
    // before the data is collected.
    if (view()) view()->endEditing(true);
    const json data = getProfileData();
    // The request is made at the first save and reused for later tries, such as one after a
    // failure.
    if (!updateProfileReq) {
        updateProfileReq = std::make_shared<UpdateProfileReq>();
        updateProfileReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
        updateProfileReq->cacheType = RequestCacheTypeNone;
    }
    if (auto label = saveProfileMessage.lock()) label->setHidden(true);
    QvProgressHUD::showHUDAddedTo(view(), true);
    // The dictionary holds no intro, occupation, character, figure or hobbies: none is sent.
    EditUserProfile::sendProfileData(*updateProfileReq, data);
}

void InitUserProfile::onSaved() {
    // This has to come before the copying: getProfileData reports differences from the shared
    // user, and once the new values are in there a changed nickname would no longer show as a
    // difference.
    const json data = getProfileData();
    EditUserProfile::copySavedFields(data);
    auto& user = QvCurrentUserInfo::sharedInstance();
    // The front entry becomes the avatar; after an upload that is the one new address.
    if (!userAvatarArray.empty()) user.quvelaAvatar = userAvatarArray.front();
    if (!isMissing(data, "photos")) user.photos = jsonText(data, "photos");
    // Storing comes after all fields are set, so the saved copy includes the avatar and the
    // photos. Leaving the page is the last step.
    user.saveUserInfo();
    EditUserProfile::refreshStoredProfile();
    skipEditUserInfo();
}

void InitUserProfile::showErrorMessage(const std::string& text) {
    if (auto label = saveProfileMessage.lock()) {
        label->setText(text);
        label->setHidden(false);
    }
}

void InitUserProfile::skipEditUserInfo() {
    auto nav = navigationController();
    if (!nav) return;
    // Reached from the signed-out landing (a video page's sign-in popup), the new user
    // goes on to the signed-in home; elsewhere the page goes back to its opener.
    const auto& stack = nav->viewControllers();
    const bool overLanding = !stack.empty() && stack.front()->className() == RootSwitch::kLoginWayClassName;
    // Both conditions count: a user who is over the landing but not signed in is popped back to
    // the opener and not sent to the home.
    if (overLanding && QvCurrentUserInfo::sharedInstance().isLogined()) {
        RootSwitch::toHome();
        return;
    }
    nav->popViewControllerAnimated(true);
}

void InitUserProfile::blckButton() {
    auto alert = AlertView::make("退出编辑", "亲，确定要取消编辑吗？", {}, std::string("取消"), {"确定"});
    std::weak_ptr<InitUserProfile> weak = me();
    alert->onClick = [weak](AlertView&, int index) {
        // Index 1 is "确定"; with "取消" the alert closes and the form stays as it was.
        if (index != 1) return;
        if (auto screen = weak.lock()) screen->skipEditUserInfo();
    };
    alert->show();
}

// ---- answers ------------------------------------------------------------------------------

void InitUserProfile::dealWithServerData(const json& data, const std::string& type) {
    // Answers of all requests arrive here and are told apart by type. The pointer is checked too,
    // since success and the failure text are read from the request object and not from data.
    if (type == UserInfoReq::getRequestType() && userInfoReq) {
        if (!userInfoReq->isSucess) {
            toast(userInfoReq->failMessage.value_or(kRequestDefaultFailMessage));
            return;
        }
        // The two calls after this one read the shared user and take no data, so the answer must
        // be copied first.
        CurrentUserProfileCopy(data, "intro");
        initTableViewData();
        initUserAvatar();
    } else if (type == CityListReq::getRequestType()) {
        onCityList(data);
    } else if (type == UpdateProfileReq::getRequestType() && updateProfileReq) {
        if (!updateProfileReq->isSucess) {
            ProgressHUD::hideAllHUDsForView(view(), true);
            showErrorMessage(updateProfileReq->failMessage.value_or(kRequestDefaultFailMessage));
            return;
        }
        auto screen = me();
        // Finishing the save is queued on the main queue and runs after this callback has
        // returned. The strong pointer keeps the page alive until then.
        dispatch::main().async([screen] {
            ProgressHUD::hideAllHUDsForView(screen->view(), false);
            screen->onSaved();
        });
    }
}

void InitUserProfile::onReceiveException(const RequestError& error, const std::string&) {
    // The type is ignored: a failure of whichever request clears the HUD, so a save that never
    // reached an answer does not leave the page covered.
    ProgressHUD::hideAllHUDsForView(view(), true);
    QvMessageUi::toastRequestError(view(), error.code);
}

// ---- the table -----------------------------------------------------------------------------

int InitUserProfile::numberOfRowsInSection(TableView&, int) { return int(userProfileList.size()); }

TableViewCellPtr InitUserProfile::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCellAs<EditUserProfileCell>("editUserProfileCell");
    if (!cell) return tableView.dequeueReusableCell("editUserProfileCell", indexPath);
    // The row is not checked against the list because numberOfRowsInSection reports that list's
    // size. Code that changes the list must reload the table to keep this true. The nickname tag
    // passed here is what getProfileData searches for.
    EditUserProfile::showFieldRow(*cell, userProfileList[size_t(indexPath.row)], kNicknameTag,
                                  std::static_pointer_cast<TextFieldDelegate>(me()));
    return cell;
}

void InitUserProfile::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    // Typed text is put into the list before a picker opens; the picker's result reloads the table
    // from the list, which would otherwise bring back the old nickname.
    if (view()) view()->endEditing(true);
    // The nickname row is edited in its own field, and the star sign follows from the birth date,
    // so neither opens a picker.
    switch (indexPath.row) {
        case kGenderRow: openGenderPicker(); break;
        case kAgeRow: openDatePicker(); break;
        case kRegionRow: openCityPicker(); break;
        default: break;
    }
    tableView.deselectRow(indexPath, true);
}

bool InitUserProfile::textFieldShouldBeginEditing(TextField& field) {
    EditUserProfile::setEditingBorder(field, true);
    return true;
}

bool InitUserProfile::textFieldShouldEndEditing(TextField& field) {
    EditUserProfile::setEditingBorder(field, false);
    setValueAt(kNicknameRow, field.text());
    return true;
}

bool InitUserProfile::textFieldShouldReturn(TextField& field) {
    // Giving up the focus ends the editing, which runs textFieldShouldEndEditing and stores the
    // text.
    field.resignFirstResponder();
    return true;
}

// ---- the avatar ------------------------------------------------------------------------------

void InitUserProfile::reportToServerActionSheet() {
    auto sheet = ActionSheet::make("请选择类型", {}, std::string("取消"), std::nullopt, {"拍照", "从相册中选取"});
    sheet->buttonFont = shell_style::textFont(14);
    sheet->buttonTitleColor = palette::darkText;
    std::weak_ptr<InitUserProfile> weak = me();
    sheet->onClick = [weak](ActionSheet& shown, int index) {
        if (index == shown.cancelButtonIndex()) return;
        // Subtracting the first other button's index makes the choice independent of where the
        // cancel button sits: if the first is 1, a tap on index 2 gives 1, the album.
        if (auto screen = weak.lock()) screen->actionSheetClickedButtonAtIndex(index - shown.firstOtherButtonIndex());
    };
    sheet->showInView(view());
}

void InitUserProfile::actionSheetClickedButtonAtIndex(int buttonIndex) {
    if (buttonIndex == 0 || buttonIndex == 1) showImagePicker(buttonIndex == 0);
}

void InitUserProfile::uploadImageSuccess(const json& reply) {
    const std::string address = jsonText(reply, "avatar_url");
    // A reply without an address changes nothing, so the earlier avatar and photo list stay.
    if (address.empty()) return;
    userAvatarArray = {address};
    if (auto image = userAvatarImage.lock()) setImageWithURL(image, initProfileTrimmed(address), Image::named("avatar"));
}

void InitUserProfile::uploadImageError(const std::string& reason) { toast(reason); }

// ---- the pickers ---------------------------------------------------------------------------

double InitUserProfile::latestBirthDate() const { return DatePicker::fromLocalParts(2010, 1, 1); }

void InitUserProfile::openGenderPicker() { showOptionList("sex", valueAt(kGenderRow)); }

// The key is the one openGenderPicker passed to showOptionList; it tells which list the row
// belongs to.
void InitUserProfile::pickedOption(const std::string& key, int row) {
    if (key == "sex") setTempSex(row);
}

void InitUserProfile::setTempSex(int row) {
    const std::string chosen = initProfileItem(optionItems("sex"), row);
    if (!chosen.empty()) {
        setValueAt(kGenderRow, chosen);
        // Set even when the user picks the gender already shown, so that choice is sent as well.
        // An unknown row skips this block, and the picker still closes.
        genderChosen = true;
    }
    if (auto table = userProfileTable.lock()) table->reloadData();
    hidePickerView();
}

void InitUserProfile::pickedRegion(const std::string& region) {
    setValueAt(kRegionRow, region);
    if (auto table = userProfileTable.lock()) table->reloadData();
}

void InitUserProfile::pickedBirthDate(const BirthDate& born) {
    // These two rows are for display. What a save sends as "birthday" and "constellation" comes
    // from the members of those names, and of the rows only the age is read back.
    setValueAt(kAgeRow, born.age);
    setValueAt(kConstellationRow, born.constellation);
    if (auto table = userProfileTable.lock()) table->reloadData();
}
