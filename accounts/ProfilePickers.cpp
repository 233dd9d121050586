/*
 * Builds the option and date panels, slides them in and out, and turns the confirmed wheel rows
 * into values for the screen that derives from this class. Opening a list records its key in
 * currentPicker and fills the arrays; the data-source methods answer from that state, so it has to
 * be set before the picker reloads. Regions take a longer path: a request, its answer in
 * onCityList, then the columns built on the main queue. A confirmation reads the rows back and
 * hands them to one of the picked hooks. A list opened on a stored value it lacks is marked in
 * listsOnUnlistedValue, which keeps an untouched wheel from overwriting that value.
 */
#include "accounts/ProfilePickers.h"

#include <algorithm>
#include <cstdio>

#include "core/models/CityList.h"
#include "core/requests/CityListReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/ShellStyle.h"

using namespace kit;
using nlohmann::json;

namespace {

// Offsets count upwards from the resting place at the root's foot, so the hidden one is minus the
// whole panel height.
constexpr double kProfilePickersShownX = 0;
constexpr double kProfilePickersHiddenX = -ProfilePickers::kPickerHeight;
constexpr double kProfilePickersBarHeight = 41;
// Thirteen names for twelve months: the first is repeated at the end so that index 12, late
// December, still finds an entry.
constexpr const char* kProfilePickersAstroNames = "魔羯水瓶双鱼白羊金牛双子巨蟹狮子处女天秤天蝎射手魔羯";
// One digit per month, January first; the digit plus 19 is the first day that belongs to the
// month's later sign.
constexpr const char* kProfilePickersAstroLimits = "102123444543";

// A row outside the list, such as -1 or any row of an empty list, gives an empty text.
// setTempProvince relies on this to tell that no province or city is chosen.
std::string profilePickersItem(const std::vector<std::string>& items, int row) {
    return row >= 0 && size_t(row) < items.size() ? items[size_t(row)] : "";
}

}  // namespace

// ---- the panels in a nib -------------------------------------------------------------------

ProfilePickers::PickerPanels ProfilePickers::addPickerPanels(NibContext& nib, const ViewPtr& root) {
    // The shade is a button so that a tap beside the panels can close them; the tap runs
    // hidePickerView and writes nothing.
    auto shade = Button::make(ButtonType::Custom, root->bounds());
    shade->setBackgroundColor(Color::black().withAlpha(0.3));
    shade->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    auto title = Label::make("", shell_style::textFont(15));
    title->setTextColor(shell_style::titleColor());
    auto picker = PickerView::make();
    auto pickerDone = Button::make();
    auto optionWrap = pickerPanel(picker, title, pickerDone);
    auto datePicker = DatePicker::make();
    auto dateDone = Button::make();
    auto dateWrap = pickerPanel(datePicker, nullptr, dateDone);
    // The order matters: the shade goes in first and so lies under both panels, otherwise it would
    // cover them and take their touches.
    for (auto& v : std::vector<ViewPtr>{shade, optionWrap, dateWrap}) root->addSubview(v);
    // The views are kept weakly here because the root owns them as subviews, while the constraints
    // are shared with the screen's outlets. A slide therefore changes the same offset that place
    // reads.
    PickerPanels panels{optionWrap, dateWrap, Constraint::make(kProfilePickersHiddenX, root, "pickerWrapX"),
                        Constraint::make(kProfilePickersHiddenX, root, "datePickerWrapX")};
    // These outlet names must stay equal to the strings in bindPickerOutlet, and the action names
    // below to those in pickerAction; a name changed on one side only leaves its control
    // unconnected.
    nib.outlet("pickerView", picker);
    nib.outlet("pickerWrap", optionWrap);
    nib.outlet("pickerWrapX", panels.pickerWrapX);
    nib.outlet("pickerButton", pickerDone);
    nib.outlet("pickerTitle", title);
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

void ProfilePickers::PickerPanels::place(View& root) const {
    placePickerPanel(root, pickerWrap, pickerWrapX);
    placePickerPanel(root, datePickerWrap, datePickerWrapX);
}

// The title label may be null, as it is for the date panel, and the bar then holds the button
// alone. The bar takes 41 of the 257 points, which leaves 216 for the picker; the button is 29
// high, with 6 above and 6 below.
std::shared_ptr<View> ProfilePickers::pickerPanel(const ViewPtr& picker, const LabelPtr& titleLabel,
                                                  const ButtonPtr& done) {
    const double w = Screen::width();
    auto wrap = View::create({0, 0, w, kPickerHeight});
    wrap->setBackgroundColor(Color::white());
    if (titleLabel) {
        titleLabel->setFrame({15, 0, w - 120, kProfilePickersBarHeight});
        wrap->addSubview(titleLabel);
    }
    done->setFrame({w - 15 - 60, 6, 60, kProfilePickersBarHeight - 12});
    done->setTitle("完成");
    done->setTitleColor(Color::white());
    done->titleLabel()->setFont(shell_style::textFont(14));
    picker->setFrame({0, kProfilePickersBarHeight, w, kPickerHeight - kProfilePickersBarHeight});
    wrap->addSubview(done);
    wrap->addSubview(picker);
    return wrap;
}

// The top edge is root height - 257 - offset. With a root 667 high, offset 0 gives 410, fully
// shown, and offset -257 gives 667, just below the visible area. A panel that is gone or a null
// offset is skipped.
void ProfilePickers::placePickerPanel(View& root, const std::weak_ptr<View>& panel, const ConstraintPtr& offset) {
    if (auto wrap = panel.lock(); wrap && offset)
        wrap->setFrame({0, root.height() - kPickerHeight - offset->constant(), root.width(), kPickerHeight});
}

// The offset is changed before the animation starts, and the layout pass inside the block then
// moves the frame, which is what makes the move animated. This relies on the root calling place
// from its layoutSubviews. The block holds the root weakly, so a pending animation does not keep a
// closed screen's view alive.
void ProfilePickers::slidePicker(const ViewPtr& root, const ConstraintPtr& constraint, double constant) {
    if (!constraint) return;
    constraint->setConstant(constant);
    std::weak_ptr<View> weak = root;
    ViewAnimation::animate(0.3, [weak] {
        if (auto v = weak.lock()) v->layoutIfNeeded();
    });
}

void ProfilePickers::stylePickerPanel(const std::weak_ptr<View>& panel, const std::weak_ptr<Button>& done) {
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

// ---- lists, dates and regions ----------------------------------------------------------------

const std::vector<std::string>& ProfilePickers::optionItems(const std::string& key) {
    // The lists are static because callers get a reference to them. pickedOption receives a row
    // number, so the order of the items is part of the contract: inserting or moving one changes
    // what a row means.
    static const std::vector<std::string> sex{"男", "女"};
    static const std::vector<std::string> attribute{
        "无", "科技新贵", "IT码农", "脑洞广告创意人", "尊敬的老师", "慈祥的白衣天使", "天天向上的学生",
        "混娱乐圈的", "华尔街数钱的", "你不懂的艺术家", "苦逼创业狗", "幸福富二代", "体制内的", "土豪大地主",
        "平凡上班族", "朴实实业家", "投资大神", "街边摆摊的", "家庭主妇", "退休老人"};
    // showOptionList compares whole strings, so the space that ends the last item counts in the
    // match.
    static const std::vector<std::string> character{
        "路人一枚", "阳光灿烂", "单细胞生物", "成熟稳重", "搞笑达人", "温柔体贴", "霸气侧漏", "做好事不留名的雷锋",
        "浪漫幻想派", "享受生活", "二次元命", "内向的阿宅", "很好说话", "孤独浪人", "小贱人，嘿嘿嘿", "很害羞。。。",
        "到处交朋友 "};
    static const std::vector<std::string> appearance{"标准身材",   "纤瘦高挑",   "熊壮威武", "八块腹肌",
                                                     "有点婴儿肥", "只是脂肪多了点", "营养不良", "以啤酒肚自豪",
                                                     "人鱼马甲线", "小巧玲珑",   "模特身材", "外形超越了选项"};
    // Any other key, "city" included, gets this empty list; being static, it can be returned by
    // reference like the others.
    static const std::vector<std::string> none;
    if (key == "sex") return sex;
    if (key == "attribute") return attribute;
    if (key == "character") return character;
    if (key == "appearance") return appearance;
    return none;
}

std::string ProfilePickers::optionTitle(const std::string& key) {
    if (key == "sex") return "选择性别";
    if (key == "attribute") return "选择属性";
    if (key == "character") return "选择性格";
    if (key == "appearance") return "选择外形";
    if (key == "city") return "选择城市";
    return "";
}

void ProfilePickers::setUpBirthDatePicker(DatePicker& picker, double latest) {
    picker.setLocale("zh_Hans_CN");
    picker.setDatePickerMode(DatePickerMode::Date);
    picker.setMinimumDate(DatePicker::fromLocalParts(1960, 1, 1));
    picker.setMaximumDate(latest);
}

// All three numbers must be read and the month and day must lie in 1-12 and 1-31, otherwise the
// text counts as missing. Zero padding is not needed and text after the day is ignored, so
// "1990-5-3" and "1990-05-03 08:00" give the same date.
double ProfilePickers::formatDataForString(const std::optional<std::string>& text) {
    int y = 0, m = 0, d = 0;
    if (!isMissing(text) && std::sscanf(text->c_str(), "%d-%d-%d", &y, &m, &d) == 3 && m >= 1 && m <= 12 && d >= 1 &&
        d <= 31)
        return DatePicker::fromLocalParts(y, m, d);
    // tm counts years from 1900 and months from 0, hence the additions. Rebuilding the date from
    // its parts drops the time of day.
    const std::tm today = DatePicker::localParts(Clock::now());
    return DatePicker::fromLocalParts(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
}

// The month is checked first because it indexes the digit table. For 20 March the digit is 2 and
// the limit 21, so the index is 3 - 1 = 2, 双鱼; 21 March gives index 3, 白羊. 25 December is past its
// limit of 22 and gives index 12, the repeated 魔羯.
std::string ProfilePickers::getAstroWithMonth(int month, int day) {
    if (month < 1 || month > 12) return "";
    const int limit = kProfilePickersAstroLimits[month - 1] - '0';
    const int index = month - (day < limit + 19 ? 1 : 0);
    // Each name is two characters of three bytes.
    return std::string(kProfilePickersAstroNames).substr(size_t(index) * 6, 6);
}

ProfilePickers::BirthDate ProfilePickers::birthDateOf(double date) {
    const std::tm born = DatePicker::localParts(date);
    const std::tm now = DatePicker::localParts(Clock::now());
    // Room for the widest case: three ints of at most 11 characters, two dashes and the terminator
    // make 36.
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", born.tm_year + 1900, born.tm_mon + 1, born.tm_mday);
    // Only the years are subtracted: a birth in December 1990 gives 34 in January 2024.
    return {std::to_string(now.tm_year - born.tm_year), getAstroWithMonth(born.tm_mon + 1, born.tm_mday) + "座",
            text};
}

// Both bounds are checked before indexing, because reading a const json array past its end is
// undefined. A dictionary that is still null has size 0 and gives no cities.
std::vector<std::string> ProfilePickers::citiesOf(const json& cityDict, size_t province) {
    if (cityDict.size() < 2 || province >= cityDict[1].size()) return {};
    return textsOf(cityDict[1][province]);
}

bool ProfilePickers::selectStoredRegion(PickerView& picker, const json& cityDict,
                                        const std::vector<std::string>& provinces, std::vector<std::string>& cities,
                                        const std::optional<std::string>& region) {
    // With nothing stored the result is true, so the list is not marked as unlisted and an
    // immediate "完成" writes the first row.
    if (isMissing(region)) {
        // The first province with its own cities (not a row left from another list).
        cities = citiesOf(cityDict, 0);
        picker.reloadAllComponents();
        picker.selectRow(0, 0, false);
        picker.selectRow(0, 1, false);
        return true;
    }
    // split returns at least one part, so front() is valid even for an empty region.
    const auto parts = split(*region, '-');
    std::string province = parts.front();
    // A lone name may carry the suffix 市 that the province list lacks: "北京市" is looked up as "北京"
    // first. If that fails, the next search tries the name as stored.
    if (parts.size() == 1) {
        const std::string shi = "市";
        if (auto at = province.find(shi); at != std::string::npos) province.erase(at, shi.size());
    }
    auto found = std::find(provinces.begin(), provinces.end(), province);
    if (found == provinces.end() && parts.size() == 1) found = std::find(provinces.begin(), provinces.end(), parts[0]);
    const size_t index = found == provinces.end() ? 0 : size_t(found - provinces.begin());
    // The caller's city list is replaced before the reload, since the picker asks its data source
    // for the new rows, and rows are selected only after the reload, when the columns have their
    // new lengths.
    cities = citiesOf(cityDict, index);
    picker.reloadAllComponents();
    if (found == provinces.end()) return false;
    picker.selectRow(int(index), 0, false);
    int cityRow = 0;
    bool listed = true;
    // A known province with an unknown city still moves to that province, on its first city, but
    // reports false. A region of one name has no city to look up and counts as listed.
    if (parts.size() >= 2) {
        auto c = std::find(cities.begin(), cities.end(), parts[1]);
        if (c != cities.end())
            cityRow = int(c - cities.begin());
        else
            listed = false;
    }
    picker.selectRow(cityRow, 1, false);
    return listed;
}

std::string ProfilePickers::regionText(const std::string& province, const std::string& city) {
    // The short form is one that selectStoredRegion reads back as a lone name: "北京" with "北京"
    // gives "北京", while "广东" with "广州" gives "广东-广州".
    return city == province || city.empty() ? province : province + "-" + city;
}

// Each element gives one text in the same order, so a row in the provinces stays the index of its
// city list. Anything but an array, null included, gives an empty result.
std::vector<std::string> ProfilePickers::textsOf(const json& list) {
    std::vector<std::string> out;
    if (!list.is_array()) return out;
    for (const auto& item : list) out.push_back(textValue(item));
    return out;
}

std::vector<std::string> ProfilePickers::split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The comparison includes the end of the text so that an empty text gives one empty part and
    // "a-" gives "a" and an empty part. With a strict comparison an empty text would give no
    // parts, and selectStoredRegion's front() would be undefined.
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// ---- the screen's pickers --------------------------------------------------------------------

bool ProfilePickers::bindPickerOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "pickerView", pickerView) || bindOutlet(name, o, "pickerWrap", pickerWrap) ||
           bindOutlet(name, o, "pickerWrapX", pickerWrapX) || bindOutlet(name, o, "pickerButton", pickerButton) ||
           bindOutlet(name, o, "pickerTitle", pickerTitle) || bindOutlet(name, o, "datePickerView", datePickerView) ||
           bindOutlet(name, o, "datePickerWrap", datePickerWrap) ||
           bindOutlet(name, o, "datePickerWrapX", datePickerWrapX) ||
           bindOutlet(name, o, "datePickerButton", datePickerButton) ||
           bindOutlet(name, o, "pickerShadeLayer", pickerShadeLayer);
}

std::function<void(Object&)> ProfilePickers::pickerAction(std::string_view name) {
    void (ProfilePickers::*method)() = nullptr;
    if (name == "pickerSelectedDone:") method = &ProfilePickers::pickerSelectedDone;
    if (name == "timePickerSelectedDone:") method = &ProfilePickers::timePickerSelectedDone;
    if (name == "hidePickerView:") method = &ProfilePickers::hidePickerView;
    if (!method) return {};
    // The action holds the screen weakly, so a button inside the screen's own view does not form
    // an ownership cycle with it. A tap after the screen is gone does nothing.
    std::weak_ptr<ProfilePickers> weak = pickerHost();
    return [weak, method](Object&) {
        if (auto screen = weak.lock()) (screen.get()->*method)();
    };
}

double ProfilePickers::latestBirthDate() const {
    const std::tm today = DatePicker::localParts(Clock::now());
    return DatePicker::fromLocalParts(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
}

// Call this once the outlets are bound: a missing constraint or view is silently skipped, and the
// picker would be left without its data source.
void ProfilePickers::initPicker() {
    hidePickerView();
    if (auto picker = pickerView.lock()) {
        auto screen = pickerHost();
        picker->setDataSource(std::static_pointer_cast<PickerViewDataSource>(screen));
        picker->setDelegate(std::static_pointer_cast<PickerViewDelegate>(screen));
    }
    stylePickerPanel(pickerWrap, pickerButton);
}

void ProfilePickers::initTimePicker() {
    if (auto picker = datePickerView.lock()) setUpBirthDatePicker(*picker, latestBirthDate());
    stylePickerPanel(datePickerWrap, datePickerButton);
}

void ProfilePickers::showPickerView() {
    showPickerShadeView();
    slidePicker(pickerHostView(), pickerWrapX, kProfilePickersShownX);
}

void ProfilePickers::hiddenPickerView() { slidePicker(pickerHostView(), pickerWrapX, kProfilePickersHiddenX); }

void ProfilePickers::showDatePickerView() {
    showPickerShadeView();
    auto root = pickerHostView();
    // Raised above the root's other subviews before it slides in, so that none of them covers it.
    if (auto wrap = datePickerWrap.lock(); wrap && root) root->bringSubviewToFront(wrap);
    slidePicker(root, datePickerWrapX, kProfilePickersShownX);
}

void ProfilePickers::hiddenDatePickerView() { slidePicker(pickerHostView(), datePickerWrapX, kProfilePickersHiddenX); }

void ProfilePickers::showPickerShadeView() {
    if (auto shade = pickerShadeLayer.lock()) shade->setHidden(false);
}

void ProfilePickers::hidePickerShadeView() {
    if (auto shade = pickerShadeLayer.lock()) shade->setHidden(true);
}

// Closes both panels without asking which one is open; for a hidden panel this just sets the same
// offset again. currentPicker and the arrays keep their values.
void ProfilePickers::hidePickerView() {
    hiddenPickerView();
    hiddenDatePickerView();
    hidePickerShadeView();
}

void ProfilePickers::showOptionList(const std::string& key, const std::string& current) {
    if (auto label = pickerTitle.lock()) label->setText(optionTitle(key));
    showPickerView();
    // The items and the key have to be in place before reloadAllComponents below, because the
    // data-source methods read them for the number of columns, the rows and the titles.
    pickerArray = optionItems(key);
    currentPicker = key;
    auto found = std::find(pickerArray.begin(), pickerArray.end(), current);
    // A value from the server that is no item of the list opens the list at its top, and
    // stays unless the user turns the wheel.
    const int row = found == pickerArray.end() ? 0 : int(found - pickerArray.begin());
    // An empty current value is not marked, so "完成" then writes the first row even if the wheel
    // was not turned.
    if (found == pickerArray.end() && !current.empty())
        listsOnUnlistedValue.insert(key);
    else
        listsOnUnlistedValue.erase(key);
    if (auto picker = pickerView.lock()) {
        picker->reloadAllComponents();
        picker->selectRow(row, 0, true);
    }
}

void ProfilePickers::openCityPicker() {
    if (auto label = pickerTitle.lock()) label->setText(optionTitle("city"));
    // Set before the request goes out, so that the answer can tell whether the region list is
    // still the one wanted. The panel itself stays closed until then.
    currentPicker = "city";
    requestCityList();
}

void ProfilePickers::requestCityList() {
    // The member keeps the request alive while it runs, and onCityList reads the outcome from it.
    // A second call replaces the earlier request.
    cityListReq = std::make_shared<CityListReq>();
    cityListReq->initWithDelegate(pickerRequestDelegate());
    cityListReq->getCityList();
}

void ProfilePickers::onCityList(const json& data) {
    if (!cityListReq) return;
    if (!cityListReq->isSucess) {
        ProgressHUD::hideAllHUDsForView(pickerHostView(), true);
        Toast::makeToast(pickerHostView(), cityListReq->failMessage.value_or(kRequestDefaultFailMessage));
        return;
    }
    // contains is false for data that is not an object as well, so a malformed answer becomes an
    // empty list and the const lookup happens only for a key that exists.
    const json list = data.contains("cityList") ? data["cityList"] : json::array();
    auto screen = pickerHost();
    // The block owns the screen and its own copy of the list, so both outlive this call until the
    // main queue runs it.
    dispatch::main().async([screen, list] {
        // Another list may have been opened while the request ran; the late answer must not
        // replace it.
        if (screen->currentPicker != "city") return;
        // A filled province column means the lists were built before; they are kept and the new
        // answer's list is not used. An empty answer leaves the column empty, so the next one
        // builds again.
        if (!screen->provinceArray.empty()) {
            screen->showPickerView();
            if (auto picker = screen->pickerView.lock()) {
                // The city column follows the province row shown: another list shown in
                // the same picker meanwhile may have moved it.
                picker->reloadAllComponents();
                // The inner max keeps the upper bound at 0 or more, as clamp requires. With 3
                // provinces, a row 7 left by a longer list becomes 2, and -1 becomes 0.
                const int province = std::clamp(picker->selectedRowInComponent(0), 0,
                                                std::max(0, int(screen->provinceArray.size()) - 1));
                screen->cityArray = citiesOf(screen->cityDict, size_t(province));
                picker->reloadComponent(1);
            }
            return;
        }
        // The columns must be built before setCityIndex, which searches them for the stored
        // region.
        screen->buildCityList(list);
        screen->showPickerView();
        screen->setCityIndex();
    });
}

void ProfilePickers::buildCityList(const json& cityList) {
    CityList maker;
    cityDict = maker.makeDataList(cityList.is_array() ? cityList : json::array());
    pickerArray.clear();
    // The size check covers a dictionary without a province entry, which then gives an empty
    // column.
    provinceArray = textsOf(cityDict.size() > 0 ? cityDict[0] : json::array());
    cityArray = citiesOf(cityDict, 0);
}

void ProfilePickers::setCityIndex() {
    auto picker = pickerView.lock();
    if (!picker) return;
    // cityArray is passed by reference and changed inside, so the city column already shows the
    // stored province's cities when the picker reloads.
    if (selectStoredRegion(*picker, cityDict, provinceArray, cityArray, QvCurrentUserInfo::sharedInstance().city))
        listsOnUnlistedValue.erase("city");
    else
        listsOnUnlistedValue.insert("city");
}

void ProfilePickers::openDatePicker() {
    const auto& stored = QvCurrentUserInfo::sharedInstance().birthday;
    // "0" and "--" also stand for no birth date. The flag is set only when a stored date was
    // found, so later openings keep the date the user left on the wheel, while a date stored after
    // a first empty opening is still picked up.
    if (!isFirstInitBirthday && !isMissing(stored) && *stored != "0" && *stored != "--") {
        if (auto picker = datePickerView.lock()) picker->setDate(formatDataForString(stored), false);
        isFirstInitBirthday = true;
    }
    showDatePickerView();
}

void ProfilePickers::pickerSelectedDone() {
    auto picker = pickerView.lock();
    if (!picker) return;
    const int row = picker->selectedRowInComponent(0);
    if (listsOnUnlistedValue.count(currentPicker)) {
        // Opened on a stored value it does not list, and not turned: the value stays.
        hidePickerView();
        return;
    }
    // The region path closes the pickers in setTempProvince, whereas for the other lists the
    // screen's pickedOption has to do it. With no list opened yet the key is empty and nothing
    // happens.
    if (currentPicker == "city")
        setTempProvince(row, picker->selectedRowInComponent(1));
    else if (!currentPicker.empty())
        pickedOption(currentPicker, row);
}

void ProfilePickers::setTempProvince(int provinceRow, int cityRow) {
    const std::string province = profilePickersItem(provinceArray, provinceRow);
    // Without a province, for example when the list is empty, no region is reported, yet the
    // pickers still close.
    if (!province.empty()) pickedRegion(regionText(province, profilePickersItem(cityArray, cityRow)));
    hidePickerView();
}

void ProfilePickers::timePickerSelectedDone() {
    hidePickerView();
    auto picker = datePickerView.lock();
    if (!picker) return;
    const BirthDate born = birthDateOf(picker->date());
    // Both members are stored before the hook runs, so the screen can already read them there.
    constellation = born.constellation;
    birthday = born.birthday;
    pickedBirthDate(born);
}

// The number of columns depends on currentPicker, so a change of that key needs a full reload and
// not just one of a single column.
int ProfilePickers::numberOfComponentsInPickerView(PickerView&) { return currentPicker == "city" ? 2 : 1; }

int ProfilePickers::numberOfRowsInComponent(PickerView&, int component) {
    if (currentPicker == "city") return int(component == 0 ? provinceArray.size() : cityArray.size());
    return int(pickerArray.size());
}

std::optional<std::string> ProfilePickers::titleForRow(PickerView&, int row, int component) {
    if (currentPicker == "city") return profilePickersItem(component == 0 ? provinceArray : cityArray, row);
    return profilePickersItem(pickerArray, row);
}

void ProfilePickers::didSelectRow(PickerView& picker, int row, int component) {
    // This comes before the early return, so turning the city column alone also lifts the mark.
    listsOnUnlistedValue.erase(currentPicker);
    if (currentPicker != "city" || component != 0) return;
    // The clamp turns row -1 into the first province; cast directly it would become a huge index
    // and empty the city column.
    cityArray = citiesOf(cityDict, size_t(std::max(row, 0)));
    picker.reloadComponent(1);
    // Back to the first city, because the old row may not exist in the new list: row 15 of 21
    // cities has no counterpart in a province with 3.
    picker.selectRow(0, 1, false);
}
