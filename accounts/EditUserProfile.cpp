#include "accounts/EditUserProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "accounts/EditPickerViewController.h"
#include "accounts/SignInSupport.h"
#include "core/config/QvConfigService.h"
#include "core/models/CityList.h"
#include "core/request/RequestService.h"
#include "core/requests/CityListReq.h"
#include "core/requests/UpdateProfileReq.h"
#include "core/requests/UserInfoReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/net/DecodedImage.h"
#include "platform/net/HttpClient.h"
#include "platform/render/JpegEncoder.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/HeadView.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/ShellStyle.h"

KIT_REGISTER_CLASS(EditUserProfile);

using namespace kit;
using nlohmann::json;

namespace {

constexpr double kEditProfileWallExtra = 95;
constexpr double kEditProfileShownX = 0;
constexpr double kEditProfileHiddenX = -EditUserProfile::kPickerHeight;
constexpr double kEditProfileBarHeight = 41;
constexpr const char* kEditProfileAstroNames = "魔羯水瓶双鱼白羊金牛双子巨蟹狮子处女天秤天蝎射手魔羯";
constexpr const char* kEditProfileAstroLimits = "102123444543";

// The screen's root: the wall's area (its height from `headerHeight`) is the table's
// header, and the two picker wraps sit below the screen's foot by their constraint.
class EditUserProfileView : public View {
public:
    std::string className() const override { return "EditUserProfileView"; }
    std::weak_ptr<View> header, pickerWrap, datePickerWrap;
    std::weak_ptr<TableView> table;
    ConstraintPtr headerHeight, pickerWrapX, datePickerWrapX;

    void layoutSubviews() override {
        View::layoutSubviews();
        EditUserProfile::placePickerPanel(*this, pickerWrap, pickerWrapX);
        EditUserProfile::placePickerPanel(*this, datePickerWrap, datePickerWrapX);
        auto head = header.lock();
        auto list = table.lock();
        if (head && list && headerHeight && std::abs(head->height() - headerHeight->constant()) > 0.01) {
            head->setFrame({0, 0, width(), headerHeight->constant()});
            list->setTableHeaderView(head);
        }
    }
};

std::string editProfileJoined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

}  // namespace


// ---- pieces shared with the first profile set-up ------------------------------------------

std::vector<std::string> EditUserProfile::split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

std::vector<std::string> EditUserProfile::textsOf(const json& list) {
    std::vector<std::string> out;
    if (!list.is_array()) return out;
    for (const auto& item : list) out.push_back(textValue(item));
    return out;
}

EditUserProfile::PickerPanels EditUserProfile::addPickerPanels(NibContext& nib, const ViewPtr& root) {
    auto shade = Button::make(ButtonType::Custom, root->bounds());
    shade->setBackgroundColor(Color::black().withAlpha(0.3));
    shade->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    auto pickerTitle = Label::make("", shell_style::textFont(15));
    pickerTitle->setTextColor(shell_style::titleColor());
    auto picker = PickerView::make();
    auto pickerDone = Button::make();
    auto pickerWrap = pickerPanel(picker, pickerTitle, pickerDone);
    auto datePicker = DatePicker::make();
    auto dateDone = Button::make();
    auto dateWrap = pickerPanel(datePicker, nullptr, dateDone);
    for (auto& v : std::vector<ViewPtr>{shade, pickerWrap, dateWrap}) root->addSubview(v);
    PickerPanels panels{pickerWrap, dateWrap, Constraint::make(kEditProfileHiddenX, root, "pickerWrapX"),
                        Constraint::make(kEditProfileHiddenX, root, "datePickerWrapX")};
    nib.outlet("pickerView", picker);
    nib.outlet("pickerWrap", pickerWrap);
    nib.outlet("pickerWrapX", panels.pickerWrapX);
    nib.outlet("pickerButton", pickerDone);
    nib.outlet("pickerTitle", pickerTitle);
    nib.outlet("datePickerView", datePicker);
    nib.outlet("datePickerWrap", dateWrap);
    nib.outlet("datePickerWrapX", panels.datePickerWrapX);
    nib.outlet("datePickerButton", dateDone);
    nib.outlet("pickerShadeLayer", shade);
    nib.action(pickerDone, ControlEvent::TouchUpInside, "pickerSelectedDone:");
    nib.action(dateDone, ControlEvent::TouchUpInside, "timePickerSelectedDone:");
    nib.action(shade, ControlEvent::TouchUpInside, "hidePickerView:");
    return panels;
}

void EditUserProfile::showFieldRow(EditUserProfileCell& cell, const UserProfile& row, int tag,
                                   const std::weak_ptr<TextFieldDelegate>& delegate) {
    if (auto label = cell.title.lock()) label->setText(row.title.value_or(""));
    auto field = cell.value.lock();
    if (!field) return;
    field->setText(row.value.value_or(""));
    const bool inPlace = row.type.value_or("") == "textField";
    field->setEnabled(inPlace);
    field->setUserInteractionEnabled(inPlace);
    field->setTag(inPlace ? tag : 0);
    field->delegate = inPlace ? delegate : std::weak_ptr<TextFieldDelegate>();
}

void EditUserProfile::setEditingBorder(TextField& field, bool editing) {
    field.borderStyle = editing ? TextBorderStyle::RoundedRect : TextBorderStyle::None;
    field.setNeedsDisplay();
}

std::shared_ptr<View> EditUserProfile::pickerPanel(const ViewPtr& picker, const LabelPtr& titleLabel,
                                                   const ButtonPtr& done) {
    const double w = Screen::width();
    auto wrap = View::create({0, 0, w, kPickerHeight});
    wrap->setBackgroundColor(Color::white());
    if (titleLabel) {
        titleLabel->setFrame({15, 0, w - 120, kEditProfileBarHeight});
        wrap->addSubview(titleLabel);
    }
    done->setFrame({w - 15 - 60, 6, 60, kEditProfileBarHeight - 12});
    done->setTitle("完成");
    done->setTitleColor(Color::white());
    done->titleLabel()->setFont(shell_style::textFont(14));
    picker->setFrame({0, kEditProfileBarHeight, w, kPickerHeight - kEditProfileBarHeight});
    wrap->addSubview(done);
    wrap->addSubview(picker);
    return wrap;
}

void EditUserProfile::placePickerPanel(View& root, const std::weak_ptr<View>& panel, const ConstraintPtr& offset) {
    if (auto wrap = panel.lock(); wrap && offset)
        wrap->setFrame({0, root.height() - kPickerHeight - offset->constant(), root.width(), kPickerHeight});
}

void EditUserProfile::slidePicker(const ViewPtr& root, const ConstraintPtr& constraint, double constant) {
    if (!constraint) return;
    constraint->setConstant(constant);
    std::weak_ptr<View> weak = root;
    ViewAnimation::animate(0.3, [weak] {
        if (auto v = weak.lock()) v->layoutIfNeeded();
    });
}

void EditUserProfile::stylePickerPanel(const std::weak_ptr<View>& panel, const std::weak_ptr<Button>& done) {
    if (auto wrap = panel.lock()) {
        wrap->layer().shadowColor = Color::gray();
        wrap->layer().shadowOffset = {1, 1};
        wrap->layer().shadowOpacity = 0.8;
    }
    if (auto button = done.lock()) {
        button->setBackgroundColor(Color(1.0, 6 / 255.0, 216 / 255.0, 1));
        button->layer().cornerRadius = 5;
    }
}

void EditUserProfile::setUpBirthDatePicker(DatePicker& picker, double latest) {
    picker.setLocale("zh_Hans_CN");
    picker.setDatePickerMode(DatePickerMode::Date);
    picker.setMinimumDate(DatePicker::fromLocalParts(1960, 1, 1));
    picker.setMaximumDate(latest);
}

EditUserProfile::BirthDate EditUserProfile::birthDateOf(double date) {
    const std::tm born = DatePicker::localParts(date);
    const std::tm now = DatePicker::localParts(Clock::now());
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", born.tm_year + 1900, born.tm_mon + 1, born.tm_mday);
    return {std::to_string(now.tm_year - born.tm_year), getAstroWithMonth(born.tm_mon + 1, born.tm_mday) + "座",
            text};
}

std::vector<std::string> EditUserProfile::citiesOf(const json& cityDict, size_t province) {
    if (cityDict.size() < 2 || province >= cityDict[1].size()) return {};
    return textsOf(cityDict[1][province]);
}

void EditUserProfile::selectStoredRegion(PickerView& picker, const json& cityDict,
                                         const std::vector<std::string>& provinces, std::vector<std::string>& cities,
                                         const std::optional<std::string>& region) {
    if (isMissing(region)) {
        // The first province with its own cities (not a row left from another list).
        cities = citiesOf(cityDict, 0);
        picker.reloadAllComponents();
        picker.selectRow(0, 0, false);
        picker.selectRow(0, 1, false);
        return;
    }
    const auto parts = split(*region, '-');
    std::string province = parts.front();
    if (parts.size() == 1) {
        const std::string shi = "市";
        if (auto at = province.find(shi); at != std::string::npos) province.erase(at, shi.size());
    }
    auto found = std::find(provinces.begin(), provinces.end(), province);
    if (found == provinces.end() && parts.size() == 1) found = std::find(provinces.begin(), provinces.end(), parts[0]);
    const size_t index = found == provinces.end() ? 0 : size_t(found - provinces.begin());
    cities = citiesOf(cityDict, index);
    picker.reloadAllComponents();
    if (found == provinces.end()) return;
    picker.selectRow(int(index), 0, false);
    int cityRow = 0;
    if (parts.size() >= 2) {
        auto c = std::find(cities.begin(), cities.end(), parts[1]);
        if (c != cities.end()) cityRow = int(c - cities.begin());
    }
    picker.selectRow(cityRow, 1, false);
}

std::string EditUserProfile::regionText(const std::string& province, const std::string& city) {
    return city == province || city.empty() ? province : province + "-" + city;
}

std::shared_ptr<sdk::ImagePickerController> EditUserProfile::imagePickerFor(bool camera) {
    auto picker = std::make_shared<sdk::ImagePickerController>();
    if (camera) {
        if (!doesCameraSupportTakingPhotos()) return nullptr;
        picker->sourceType = sdk::ImagePickerSourceTypeCamera;
        if (isFrontCameraAvailable()) picker->cameraDevice = sdk::ImagePickerCameraDeviceFront;
    } else {
        if (!isPhotoLibraryAvailable()) return nullptr;
        picker->sourceType = sdk::ImagePickerSourceTypePhotoLibrary;
        picker->mediaTypes = {sdk::kUTTypeImage};
    }
    return picker;
}

std::shared_ptr<ImageCropperViewController> EditUserProfile::cropperForPickedImage(const std::string& path,
                                                                                  double side) {
    std::shared_ptr<DecodedImage> decoded;
    if (auto bytes = files::readFile(path)) decoded = decodeImage(*bytes);
    if (!decoded) return nullptr;
    Bitmap bitmap;
    bitmap.width = decoded->width;
    bitmap.height = decoded->height;
    bitmap.pixels = std::move(decoded->pixels);
    const Size target = imageByScalingToMaxSize({double(bitmap.width), double(bitmap.height)});
    Image scaled = imageByScalingAndCroppingForSourceImage(Image::fromBitmap(std::move(bitmap)), target);
    return ImageCropperViewController::make(scaled, {0, 100, side, side}, 3);
}

void EditUserProfile::postAvatar(const Image& image, std::function<void(const json*)> done) {
    auto bytes = jpegDataOf(image);
    if (!bytes) {
        done(nullptr);
        return;
    }
    std::vector<MultipartPart> parts{MultipartPart::text("is_new", "1"),
                                     MultipartPart::bytes("avatar_file", "avatar.jpg", "image/jpg", std::move(*bytes))};
    auto request = HttpRequest::post(QvConfigService::configServer() + "/upload_avatar", HttpBody::multipart(std::move(parts)));
    RequestService::instance().initHeader(request);
    request.parsing = ReplyParsing::Json;
    HttpClient::shared().send(std::move(request), [done = std::move(done)](const HttpResponse& response) {
        const json* reply = response.ok() && response.json ? response.json.get() : nullptr;
        if (reply && (!reply->is_object() || jsonInt(*reply, "state", 0) != 1 || isMissing(*reply, "avatar_url")))
            reply = nullptr;
        done(reply);
    });
}

// ---- cells -------------------------------------------------------------------------------

void EditUserAvatarCell::initWithFrame(const Rect& frame) {
    CollectionViewCell::initWithFrame(frame);
    avatarImage = ImageView::make(Image::named("avatar"));
    avatarImage->setFrame(Rect{2, 2, frame.size.width - 4, frame.size.height - 4});
    avatarImage->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    avatarImage->setContentMode(ContentMode::ScaleAspectFill);
    avatarImage->setClipsToBounds(true);
    avatarImage->layer().cornerRadius = 4;
    contentView()->addSubview(avatarImage);
}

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
    const double headerH = EditUserProfile::wallHeightFor(0);
    auto header = View::create({0, 0, w, headerH});
    header->setBackgroundColor(Color::white());
    auto layout = ReorderableFlowLayout::make();
    auto wall = CollectionView::make({0, 10, w, headerH - kEditProfileWallExtra}, layout);
    wall->setBackgroundColor(Color::white());
    wall->setScrollEnabled(false);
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
    const auto panels = EditUserProfile::addPickerPanels(nib, root);
    root->header = header;
    root->table = table;
    root->pickerWrap = panels.pickerWrap;
    root->datePickerWrap = panels.datePickerWrap;
    root->headerHeight = Constraint::make(headerH, root, "headerHeight");
    root->pickerWrapX = panels.pickerWrapX;
    root->datePickerWrapX = panels.datePickerWrapX;
    nib.outlet("view", root);
    nib.outlet("userAvatarCollection", wall);
    nib.outlet("headerHeight", root->headerHeight);
    nib.outlet("userProfileTable", table);
    return std::vector<ObjectPtr>{root};
});

// ---- the screen ----------------------------------------------------------------------------

std::shared_ptr<EditUserProfile> EditUserProfile::me() {
    return std::static_pointer_cast<EditUserProfile>(self<ViewController>());
}

bool EditUserProfile::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "userAvatarCollection", userAvatarCollection) ||
           bindOutlet(name, o, "headerHeight", headerHeight) || bindOutlet(name, o, "userProfileTable", userProfileTable) ||
           bindOutlet(name, o, "pickerView", pickerView) || bindOutlet(name, o, "pickerWrap", pickerWrap) ||
           bindOutlet(name, o, "pickerWrapX", pickerWrapX) || bindOutlet(name, o, "pickerButton", pickerButton) ||
           bindOutlet(name, o, "pickerTitle", pickerTitle) || bindOutlet(name, o, "datePickerView", datePickerView) ||
           bindOutlet(name, o, "datePickerWrap", datePickerWrap) ||
           bindOutlet(name, o, "datePickerWrapX", datePickerWrapX) ||
           bindOutlet(name, o, "datePickerButton", datePickerButton) ||
           bindOutlet(name, o, "pickerShadeLayer", pickerShadeLayer) || BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> EditUserProfile::actionNamed(std::string_view name) {
    std::weak_ptr<EditUserProfile> weak = me();
    auto run = [weak](void (EditUserProfile::*method)()) {
        return [weak, method](Object&) {
            if (auto screen = weak.lock()) (screen.get()->*method)();
        };
    };
    if (name == "pickerSelectedDone:") return run(&EditUserProfile::pickerSelectedDone);
    if (name == "timePickerSelectedDone:") return run(&EditUserProfile::timePickerSelectedDone);
    if (name == "hidePickerView:") return run(&EditUserProfile::hidePickerView);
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
        if (auto layout = std::dynamic_pointer_cast<ReorderableFlowLayout>(wall->collectionViewLayout()))
            layout->dataSource = std::static_pointer_cast<ReorderableCollectionViewDataSource>(screen);
    }
    initPicker();
    initTimePicker();
    if (auto table = userProfileTable.lock()) {
        table->registerNib("EditUserProfileCell", "editUserProfileCell");
        table->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        table->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
    }
    returnKeyHandler = KeyboardReturnKeyHandler::make(screen, ReturnKeyType::Done, ToolbarManageBehaviour::ByPosition);
    KeyboardManager::shared().enableAutoToolbar = false;
    reloadCollectionViewHeight();
}

void EditUserProfile::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}

void EditUserProfile::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    if (auto nav = navigationController())
        if (auto gesture = nav->interactivePopGestureRecognizer()) gesture->setEnabled(false);
}

void EditUserProfile::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    if (auto nav = navigationController())
        if (auto gesture = nav->interactivePopGestureRecognizer()) gesture->setEnabled(true);
}

void EditUserProfile::toast(const std::string& text) { Toast::makeToast(view(), text); }

// ---- the photo wall ------------------------------------------------------------------------

double EditUserProfile::wallItemSide() { return (Screen::width() - 8) / 4; }

double EditUserProfile::wallHeightFor(size_t photoCount) {
    const double w = wallItemSide();
    return (photoCount < 4 ? w : 2 * w) + kEditProfileWallExtra;
}

size_t EditUserProfile::wallItemCount() const {
    return userAvatarArray.size() + (userAvatarArray.size() < kMaxPhotos ? 1 : 0);
}

void EditUserProfile::initUserAvatar() {
    userAvatarArray.clear();
    const auto& photos = QvCurrentUserInfo::sharedInstance().photos;
    if (!isMissing(photos))
        for (auto& part : EditUserProfile::split(*photos, ','))
            if (!part.empty()) userAvatarArray.push_back(part);
    reloadCollectionViewHeight();
}

void EditUserProfile::reloadCollectionViewHeight() {
    if (headerHeight) headerHeight->setConstant(wallHeightFor(userAvatarArray.size()));
    if (auto root = view()) root->layoutIfNeeded();
    if (auto wall = userAvatarCollection.lock()) wall->reloadData();
}

int EditUserProfile::numberOfItemsInSection(CollectionView&, int) { return int(wallItemCount()); }

CollectionViewCellPtr EditUserProfile::cellForItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {
    auto cell = cv.dequeueReusableCellAs<EditUserAvatarCell>("userAvatarCell", indexPath);
    if (!cell) return cv.dequeueReusableCell("userAvatarCell", indexPath);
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

bool EditUserProfile::itemAtIndexPathCanMoveToIndexPath(CollectionView&, const IndexPath& from, const IndexPath& to) {
    return !isAddItem(size_t(from.row)) && !isAddItem(size_t(to.row));
}

void EditUserProfile::itemAtIndexPathWillMoveToIndexPath(CollectionView&, const IndexPath& from, const IndexPath& to) {
    const size_t a = size_t(from.row), b = size_t(to.row);
    if (a >= userAvatarArray.size() || b >= userAvatarArray.size() || a == b) return;
    std::string photo = userAvatarArray[a];
    userAvatarArray.erase(userAvatarArray.begin() + std::ptrdiff_t(a));
    userAvatarArray.insert(userAvatarArray.begin() + std::ptrdiff_t(b), photo);
}

void EditUserProfile::didSelectItemAtIndexPath(CollectionView&, const IndexPath& indexPath) {
    selectIndex = indexPath.row;
    reportToServerActionSheet();
}

void EditUserProfile::reportToServerActionSheet() {
    const bool add = isAddItem(size_t(selectIndex));
    auto sheet = ActionSheet::make("请选择类型", {}, std::string("取消"),
                                   add ? std::nullopt : std::optional<std::string>("删除"), {"拍照", "从相册中选取"});
    sheet->buttonFont = shell_style::textFont(14);
    sheet->buttonTitleColor = Color::rgb(74, 74, 74);
    sheet->destructiveButtonTitleColor = Color::red();
    std::weak_ptr<EditUserProfile> weak = me();
    sheet->onClick = [weak, add](ActionSheet&, int index) {
        if (auto screen = weak.lock()) screen->actionSheetClickedButtonAtIndex(add ? index + 1 : index);
    };
    sheet->showInView(view());
}

void EditUserProfile::actionSheetClickedButtonAtIndex(int buttonIndex) {
    if (buttonIndex == 0) {
        if (selectIndex >= 0 && size_t(selectIndex) < userAvatarArray.size()) {
            userAvatarArray.erase(userAvatarArray.begin() + selectIndex);
            reloadCollectionViewHeight();
        }
        return;
    }
    if (buttonIndex != 1 && buttonIndex != 2) return;
    auto picker = imagePickerFor(buttonIndex == 1);
    if (!picker) return;
    picker->delegate = std::static_pointer_cast<sdk::ImagePickerControllerDelegate>(me());
    imagePicker = picker;
    picker->show();
}

// ---- the image choice and its upload ----------------------------------------------------------

bool EditUserProfile::isCameraAvailable() {
    return sdk::ImagePickerController::isSourceTypeAvailable(sdk::ImagePickerSourceTypeCamera);
}

bool EditUserProfile::isFrontCameraAvailable() {
    return sdk::ImagePickerController::isCameraDeviceAvailable(sdk::ImagePickerCameraDeviceFront);
}

bool EditUserProfile::doesCameraSupportTakingPhotos() {
    if (!isCameraAvailable()) return false;
    auto types = sdk::ImagePickerController::availableMediaTypesForSourceType(sdk::ImagePickerSourceTypeCamera);
    return std::find(types.begin(), types.end(), sdk::kUTTypeImage) != types.end();
}

bool EditUserProfile::isPhotoLibraryAvailable() {
    return sdk::ImagePickerController::isSourceTypeAvailable(sdk::ImagePickerSourceTypePhotoLibrary);
}

Size EditUserProfile::imageByScalingToMaxSize(Size size) {
    constexpr double side = 640;
    if (size.width <= 0 || size.height <= 0) return {side, side};
    if (size.width > size.height) return {size.width * side / size.height, side};
    return {side, size.height * side / size.width};
}

Image EditUserProfile::imageByScalingAndCroppingForSourceImage(const Image& source, Size target) {
    auto bitmap = source.bitmap();
    const int tw = int(std::lround(target.width)), th = int(std::lround(target.height));
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0 || tw <= 0 || th <= 0) return {};
    // Aspect fill: the larger factor, the overhang cut equally on both sides.
    const double factor = std::max(double(tw) / bitmap->width, double(th) / bitmap->height);
    const double offsetX = (bitmap->width * factor - tw) / 2, offsetY = (bitmap->height * factor - th) / 2;
    Bitmap out;
    out.width = tw;
    out.height = th;
    out.pixels.resize(size_t(tw) * size_t(th));
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, bitmap->width - 1);
        y = std::clamp(y, 0, bitmap->height - 1);
        return bitmap->pixels[size_t(y) * size_t(bitmap->width) + size_t(x)];
    };
    for (int y = 0; y < th; ++y) {
        const double sy = (y + 0.5 + offsetY) / factor - 0.5;
        const int y0 = int(std::floor(sy));
        const double fy = sy - y0;
        for (int x = 0; x < tw; ++x) {
            const double sx = (x + 0.5 + offsetX) / factor - 0.5;
            const int x0 = int(std::floor(sx));
            const double fx = sx - x0;
            const uint32_t p[4] = {at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1)};
            const double wgt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            uint32_t pixel = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                double c = 0;
                for (int i = 0; i < 4; ++i) c += double((p[i] >> shift) & 0xFF) * wgt[i];
                pixel |= uint32_t(std::clamp(int(std::lround(c)), 0, 255)) << shift;
            }
            out.pixels[size_t(y) * size_t(tw) + size_t(x)] = pixel;
        }
    }
    return Image::fromBitmap(std::move(out));
}

void EditUserProfile::imagePickerController(sdk::ImagePickerController& picker, const sdk::ImagePickerInfo& info) {
    picker.dismiss();
    imagePicker.reset();
    const std::string path = info.originalImage;
    std::weak_ptr<EditUserProfile> weak = me();
    // Once the picker is gone: the picture at a shorter side of 640, then the square crop.
    dispatch::main().async([weak, path] {
        auto screen = weak.lock();
        if (!screen) return;
        auto cropper = cropperForPickedImage(path, screen->view()->width());
        if (!cropper) {
            screen->toast(kUploadFailedText);
            return;
        }
        cropper->delegate = std::static_pointer_cast<ImageCropperDelegate>(screen);
        screen->cropper = cropper;
        screen->presentViewController(cropper, true);
    });
}

void EditUserProfile::imagePickerControllerDidCancel(sdk::ImagePickerController& picker) {
    picker.dismiss();
    imagePicker.reset();
}

void EditUserProfile::imageCropperDidFinish(ImageCropperViewController& controller, const Image& editedImage) {
    if (uploading) return;
    auto shown = std::static_pointer_cast<ImageCropperViewController>(controller.self<ViewController>());
    sendUploadAvatarForImage(editedImage, shown);
}

void EditUserProfile::imageCropperDidCancel(ImageCropperViewController& controller) {
    if (uploading) return;
    controller.dismissViewControllerAnimated(true);
    cropper.reset();
}

std::optional<std::string> EditUserProfile::jpegDataOf(const Image& image) {
    auto bitmap = image.bitmap();
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return std::nullopt;
    return render::encodeJpeg(bitmap->pixels.data(), bitmap->width, bitmap->height, bitmap->width * 4, 0.9);
}

void EditUserProfile::sendUploadAvatarForImage(const Image& image, const std::shared_ptr<ImageCropperViewController>& shown) {
    std::weak_ptr<EditUserProfile> weak = me();
    auto finish = [weak, shown](const json* reply) {
        auto screen = weak.lock();
        if (shown) {
            ProgressHUD::hideAllHUDsForView(shown->view(), true);
            shown->dismissViewControllerAnimated(true);
        }
        if (!screen) return;
        screen->uploading = false;
        screen->cropper.reset();
        if (reply)
            screen->uploadImageSuccess(*reply);
        else
            screen->uploadImageError();
    };
    uploading = true;
    if (shown) QvProgressHUD::showHUDAddedTo(shown->view(), true);
    postAvatar(image, finish);
}

void EditUserProfile::uploadImageSuccess(const json& reply) {
    const std::string address = jsonText(reply, "avatar_url");
    if (address.empty()) {
        uploadImageError();
        return;
    }
    if (selectIndex >= 0 && size_t(selectIndex) < userAvatarArray.size())
        userAvatarArray[size_t(selectIndex)] = address;
    else
        userAvatarArray.push_back(address);
    reloadCollectionViewHeight();
}

void EditUserProfile::uploadImageError() { toast(kUploadFailedText); }

// ---- the form ----------------------------------------------------------------------------

void EditUserProfile::getUserInfo() {
    userInfoReq = std::make_shared<UserInfoReq>();
    userInfoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    userInfoReq->cacheType = RequestCacheTypeNone;
    userInfoReq->getCurrentUserInfo();
}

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

std::string EditUserProfile::valueAt(int section, int row) const {
    if (section < 0 || size_t(section) >= userProfileList.size()) return "";
    const auto& rows = userProfileList[size_t(section)];
    if (row < 0 || size_t(row) >= rows.size()) return "";
    return rows[size_t(row)].value.value_or("");
}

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
    const auto& user = QvCurrentUserInfo::sharedInstance();
    json data = json::object();
    if (!userAvatarArray.empty()) {
        const std::string joined = editProfileJoined(userAvatarArray);
        if (joined != user.photos.value_or("")) data["photos"] = joined;
    } else if (!isMissing(user.photos)) {
        data["photos"] = "";
    }
    if (auto field = std::dynamic_pointer_cast<TextField>(view() ? view()->viewWithTag(kNicknameTag) : nullptr))
        setValueAt(0, 0, field->text());
    const std::string nickname = valueAt(0, 0);
    if (nickname != user.quvelaNickname.value_or("")) data["nickname"] = nickname;
    if (!isMissing(birthday)) {
        data["birthday"] = *birthday;
        if (!valueAt(0, 1).empty()) data["age"] = valueAt(0, 1);
    }
    auto orDefault = [](const std::string& value, const char* fallback) { return value.empty() ? fallback : value; };
    data["attribute"] = orDefault(valueAt(1, 0), "无");
    data["character"] = orDefault(valueAt(1, 2), "路人一枚");
    data["appearance"] = orDefault(valueAt(2, 0), "标准身材");
    if (!valueAt(2, 1).empty()) data["interest"] = valueAt(2, 1);
    if (!valueAt(1, 1).empty()) data["city"] = valueAt(1, 1);
    if (!isMissing(constellation)) data["constellation"] = *constellation;
    if (!valueAt(0, 2).empty()) data["gender"] = valueAt(0, 2) == "男" ? "m" : "f";
    if (!valueAt(2, 2).empty()) data["intro"] = valueAt(2, 2);
    return data;
}

void EditUserProfile::saveProfileButton() {
    if (!profileLoaded) {
        // The form shows the stored profile only once it has come: saving before would
        // send defaults over the server's values.
        toast("资料加载中,请稍候");
        if (!userInfoReq) getUserInfo();
        return;
    }
    if (view()) view()->endEditing(true);
    const json data = getProfileData();
    if (!updateProfileReq) {
        updateProfileReq = std::make_shared<UpdateProfileReq>();
        updateProfileReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    }
    updateProfileReq->cacheType = RequestCacheTypeNone;
    updateProfileReq->sendsEmptyPhotos = true;
    QvProgressHUD::showHUDAddedTo(view(), true);
    auto arg = [&data](const char* key) { return jsonOptText(data, key); };
    updateProfileReq->updateProfileWithNickName(arg("nickname"), arg("photos"), arg("birthday"), arg("city"), arg("age"),
                                                arg("constellation"), arg("gender"), arg("intro"), arg("attribute"),
                                                arg("character"), arg("appearance"), arg("interest"));
}

void EditUserProfile::onSaved() {
    const json data = getProfileData();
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
    refreshStoredProfile();
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

namespace {
// Receives the refreshed profile (the request layer stores only answers that reach a
// delegate) and keeps itself alive until then.
class EditUserProfileRefresh : public RequestDelegate {
public:
    std::shared_ptr<EditUserProfileRefresh> keepAlive;
    std::shared_ptr<UserInfoReq> request;
    void onReceiveResponse(const json&, const std::string&) override { keepAlive.reset(); }
    void onReceiveException(const RequestError&, const std::string&) override { keepAlive.reset(); }
};
}  // namespace

void EditUserProfile::refreshStoredProfile() {
    auto refresh = std::make_shared<EditUserProfileRefresh>();
    refresh->keepAlive = refresh;
    refresh->request = std::make_shared<UserInfoReq>();
    refresh->request->initWithDelegate(std::static_pointer_cast<RequestDelegate>(refresh));
    refresh->request->cacheType = RequestCacheTypeServerFirst;
    refresh->request->getCurrentUserInfo();
}

void EditUserProfile::onProfile() {
    profileLoaded = true;
    initTableViewData();
    initUserAvatar();
}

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

void EditUserProfile::setXingqu(const std::string& text) {
    setValueAt(2, 1, text);
    if (auto table = userProfileTable.lock()) table->reloadData();
    hidePickerView();
}

void EditUserProfile::saveMood(const std::string& mood) {
    setValueAt(2, 2, mood);
    if (auto table = userProfileTable.lock()) table->reloadData();
}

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
        dispatch::main().async([screen] {
            ProgressHUD::hideAllHUDsForView(screen->view(), false);
            screen->onSaved();
        });
    } else if (type == UserInfoReq::getRequestType() && userInfoReq) {
        if (!userInfoReq->isSucess) {
            toast(userInfoReq->failMessage.value_or(kRequestDefaultFailMessage));
            return;
        }
        copyProfileAnswer(data);
        onProfile();
    }
}

void EditUserProfile::copyProfileAnswer(const json& data) {
    CurrentUserProfileCopy(data, isMissing(data, "self_intro") ? "intro" : "self_intro");
    auto& user = QvCurrentUserInfo::sharedInstance();
    user.attribute = jsonOptText(data, "attribute");
    user.interest = jsonOptText(data, "interest");
    user.appearance = jsonOptText(data, "appearance");
    user.character = jsonOptText(data, "character");
}

void EditUserProfile::onReceiveException(const RequestError& error, const std::string&) {
    ProgressHUD::hideAllHUDsForView(view(), true);
    if (auto text = SignInSupport::failureText(error.code)) toast(*text);
}

// ---- the table -----------------------------------------------------------------------------

int EditUserProfile::numberOfSectionsInTableView(TableView&) { return int(userProfileList.size()); }

int EditUserProfile::numberOfRowsInSection(TableView&, int section) {
    return section >= 0 && size_t(section) < userProfileList.size() ? int(userProfileList[size_t(section)].size()) : 0;
}

TableViewCellPtr EditUserProfile::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCellAs<EditUserProfileCell>("editUserProfileCell");
    if (!cell) return tableView.dequeueReusableCell("editUserProfileCell", indexPath);
    showFieldRow(*cell, userProfileList[size_t(indexPath.section)][size_t(indexPath.row)], kNicknameTag,
                 std::static_pointer_cast<TextFieldDelegate>(me()));
    return cell;
}

void EditUserProfile::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    tableView.deselectRow(indexPath, true);
    if (view()) view()->endEditing(true);
    const int s = indexPath.section, r = indexPath.row;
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
        chooser->currentChoise = jsonText(getProfileData(), "interest");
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
    setValueAt(0, 0, field.text());
    return true;
}

bool EditUserProfile::textFieldShouldReturn(TextField& field) {
    field.resignFirstResponder();
    return true;
}

bool EditUserProfile::shouldChangeCharactersInRange(TextField&, TextRange, const std::string&) { return true; }

// ---- the pickers ---------------------------------------------------------------------------

const std::vector<std::string>& EditUserProfile::optionItems(const std::string& key) {
    static const std::vector<std::string> sex{"男", "女"};
    static const std::vector<std::string> attribute{
        "无", "科技新贵", "IT码农", "脑洞广告创意人", "尊敬的老师", "慈祥的白衣天使", "天天向上的学生",
        "混娱乐圈的", "华尔街数钱的", "你不懂的艺术家", "苦逼创业狗", "幸福富二代", "体制内的", "土豪大地主",
        "平凡上班族", "朴实实业家", "投资大神", "街边摆摊的", "家庭主妇", "退休老人"};
    static const std::vector<std::string> character{
        "路人一枚", "阳光灿烂", "单细胞生物", "成熟稳重", "搞笑达人", "温柔体贴", "霸气侧漏", "做好事不留名的雷锋",
        "浪漫幻想派", "享受生活", "二次元命", "内向的阿宅", "很好说话", "孤独浪人", "小贱人，嘿嘿嘿", "很害羞。。。",
        "到处交朋友 "};
    static const std::vector<std::string> appearance{"标准身材",   "纤瘦高挑",   "熊壮威武", "八块腹肌",
                                                     "有点婴儿肥", "只是脂肪多了点", "营养不良", "以啤酒肚自豪",
                                                     "人鱼马甲线", "小巧玲珑",   "模特身材", "外形超越了选项"};
    static const std::vector<std::string> none;
    if (key == "sex") return sex;
    if (key == "attribute") return attribute;
    if (key == "character") return character;
    if (key == "appearance") return appearance;
    return none;
}

std::string EditUserProfile::optionTitle(const std::string& key) {
    if (key == "sex") return "选择性别";
    if (key == "attribute") return "选择属性";
    if (key == "character") return "选择性格";
    if (key == "appearance") return "选择外形";
    if (key == "city") return "选择城市";
    return "";
}

void EditUserProfile::initPicker() {
    hidePickerView();
    if (auto picker = pickerView.lock()) {
        auto screen = me();
        picker->setDataSource(std::static_pointer_cast<PickerViewDataSource>(screen));
        picker->setDelegate(std::static_pointer_cast<PickerViewDelegate>(screen));
    }
    stylePickerPanel(pickerWrap, pickerButton);
}

void EditUserProfile::initTimePicker() {
    if (auto picker = datePickerView.lock()) {
        const std::tm today = DatePicker::localParts(Clock::now());
        setUpBirthDatePicker(*picker, DatePicker::fromLocalParts(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday));
    }
    stylePickerPanel(datePickerWrap, datePickerButton);
}

double EditUserProfile::formatDataForString(const std::optional<std::string>& text) {
    int y = 0, m = 0, d = 0;
    if (!isMissing(text) && std::sscanf(text->c_str(), "%d-%d-%d", &y, &m, &d) == 3 && m >= 1 && m <= 12 && d >= 1 &&
        d <= 31)
        return DatePicker::fromLocalParts(y, m, d);
    const std::tm today = DatePicker::localParts(Clock::now());
    return DatePicker::fromLocalParts(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
}

std::string EditUserProfile::getAstroWithMonth(int month, int day) {
    if (month < 1 || month > 12) return "";
    const int limit = kEditProfileAstroLimits[month - 1] - '0';
    const int index = month - (day < limit + 19 ? 1 : 0);
    // Each name is two characters of three bytes.
    return std::string(kEditProfileAstroNames).substr(size_t(index) * 6, 6);
}

void EditUserProfile::showPickerView() {
    showPickerShadeView();
    slidePicker(view(), pickerWrapX, kEditProfileShownX);
}

void EditUserProfile::hiddenPickerView() { slidePicker(view(), pickerWrapX, kEditProfileHiddenX); }

void EditUserProfile::showDatePickerView() {
    showPickerShadeView();
    if (auto wrap = datePickerWrap.lock(); wrap && view()) view()->bringSubviewToFront(wrap);
    slidePicker(view(), datePickerWrapX, kEditProfileShownX);
}

void EditUserProfile::hiddenDatePickerView() { slidePicker(view(), datePickerWrapX, kEditProfileHiddenX); }

void EditUserProfile::showPickerShadeView() {
    if (auto shade = pickerShadeLayer.lock()) shade->setHidden(false);
}

void EditUserProfile::hidePickerShadeView() {
    if (auto shade = pickerShadeLayer.lock()) shade->setHidden(true);
}

void EditUserProfile::hidePickerView() {
    hiddenPickerView();
    hiddenDatePickerView();
    hidePickerShadeView();
}

void EditUserProfile::openOptionPicker(const std::string& key) {
    if (auto label = pickerTitle.lock()) label->setText(optionTitle(key));
    showPickerView();
    pickerArray = optionItems(key);
    currentPicker = key;
    const json data = getProfileData();
    std::string current;
    if (key == "sex")
        current = jsonText(data, "gender") == "f" ? "女" : "男";
    else
        current = jsonText(data, key);
    auto found = std::find(pickerArray.begin(), pickerArray.end(), current);
    // A value from the server that is no item of the list opens the list at its top.
    const int row = found == pickerArray.end() ? 0 : int(found - pickerArray.begin());
    if (auto picker = pickerView.lock()) {
        picker->reloadAllComponents();
        picker->selectRow(row, 0, true);
    }
}

void EditUserProfile::openCityPicker() {
    if (auto label = pickerTitle.lock()) label->setText(optionTitle("city"));
    currentPicker = "city";
    cityListReq = std::make_shared<CityListReq>();
    cityListReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    cityListReq->getCityList();
}

void EditUserProfile::onCityList(const json& data) {
    if (!cityListReq) return;
    if (!cityListReq->isSucess) {
        ProgressHUD::hideAllHUDsForView(view(), true);
        toast(cityListReq->failMessage.value_or(kRequestDefaultFailMessage));
        return;
    }
    const json list = data.contains("cityList") ? data["cityList"] : json::array();
    auto screen = me();
    dispatch::main().async([screen, list] {
        if (screen->currentPicker != "city") return;
        if (!screen->provinceArray.empty()) {
            screen->showPickerView();
            if (auto picker = screen->pickerView.lock()) picker->reloadAllComponents();
            return;
        }
        screen->initCityList(list);
        screen->showPickerView();
        screen->setCityIndex();
    });
}

void EditUserProfile::initCityList(const json& cityList) {
    CityList maker;
    cityDict = maker.makeDataList(cityList.is_array() ? cityList : json::array());
    pickerArray.clear();
    provinceArray = EditUserProfile::textsOf(cityDict.size() > 0 ? cityDict[0] : json::array());
    const json* cities = cityDict.size() > 1 && !cityDict[1].empty() ? &cityDict[1][0] : nullptr;
    cityArray = cities ? EditUserProfile::textsOf(*cities) : std::vector<std::string>{};
}

void EditUserProfile::setCityIndex() {
    if (auto picker = pickerView.lock())
        selectStoredRegion(*picker, cityDict, provinceArray, cityArray, QvCurrentUserInfo::sharedInstance().city);
}

void EditUserProfile::openDatePicker() {
    const auto& stored = QvCurrentUserInfo::sharedInstance().birthday;
    if (!isFirstInitBirthday && !isMissing(stored) && *stored != "0" && *stored != "--") {
        if (auto picker = datePickerView.lock()) picker->setDate(formatDataForString(stored), false);
        isFirstInitBirthday = true;
    }
    showDatePickerView();
}

void EditUserProfile::pickerSelectedDone() {
    auto picker = pickerView.lock();
    if (!picker) return;
    const int row = picker->selectedRowInComponent(0);
    if (currentPicker == "sex")
        setTempSex(row);
    else if (currentPicker == "attribute")
        setconstellation(row);
    else if (currentPicker == "appearance")
        setWaixing(row);
    else if (currentPicker == "character")
        setXingge(row);
    else if (currentPicker == "city")
        setTempProvince(row, picker->selectedRowInComponent(1));
}

static std::string editProfileItem(const std::vector<std::string>& items, int row) {
    return row >= 0 && size_t(row) < items.size() ? items[size_t(row)] : "";
}

void EditUserProfile::setTempSex(int row) {
    setValueAt(0, 2, editProfileItem(optionItems("sex"), row));
    if (auto table = userProfileTable.lock()) table->reloadData();
    hidePickerView();
}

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

void EditUserProfile::setTempProvince(int provinceRow, int cityRow) {
    const std::string province = editProfileItem(provinceArray, provinceRow);
    const std::string city = editProfileItem(cityArray, cityRow);
    if (!province.empty()) setValueAt(1, 1, regionText(province, city));
    if (auto table = userProfileTable.lock()) table->reloadData();
    hidePickerView();
}

void EditUserProfile::timePickerSelectedDone() {
    hidePickerView();
    auto picker = datePickerView.lock();
    if (!picker) return;
    const BirthDate born = birthDateOf(picker->date());
    setValueAt(0, 1, born.age);
    constellation = born.constellation;
    birthday = born.birthday;
    if (auto table = userProfileTable.lock()) table->reloadData();
}

int EditUserProfile::numberOfComponentsInPickerView(PickerView&) { return currentPicker == "city" ? 2 : 1; }

int EditUserProfile::numberOfRowsInComponent(PickerView&, int component) {
    if (currentPicker == "city") return int(component == 0 ? provinceArray.size() : cityArray.size());
    return int(pickerArray.size());
}

std::optional<std::string> EditUserProfile::titleForRow(PickerView&, int row, int component) {
    if (currentPicker == "city") return editProfileItem(component == 0 ? provinceArray : cityArray, row);
    return editProfileItem(pickerArray, row);
}

void EditUserProfile::didSelectRow(PickerView& picker, int row, int component) {
    if (currentPicker != "city" || component != 0) return;
    cityArray = citiesOf(cityDict, size_t(std::max(row, 0)));
    picker.reloadComponent(1);
    picker.selectRow(0, 1, false);
}
