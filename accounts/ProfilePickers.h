#pragma once
// The pickers of the two profile screens (the profile editor, EditUserProfile, and the
// first profile set-up, InitUserProfile): two panels that slide in from below the screen
// over a shade. The option picker shows one column (a fixed list: gender, occupation,
// character, figure) or two (provinces and their cities, from the server's region list);
// the date picker takes the birth date, from which the age and the star sign follow.
//
// A screen derives from ProfilePickers beside its view-controller base: its nib adds the
// panels with addPickerPanels, its setOutlet and actionNamed hand the panels' outlets and
// actions to bindPickerOutlet and pickerAction, it sends the region list's answer to
// onCityList, and it writes what the user confirms into its own rows through the picked...
// hooks. The panels, their state and the region list live here once.

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/request/RequestBase.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/View.h"

class CityListReq;

class ProfilePickers : public kit::PickerViewDataSource, public kit::PickerViewDelegate {
public:
    static constexpr double kPickerHeight = 257;

    // ---- the panels in a nib ----
    // The shade and the two panels (option and date) added on top of a nib's root, hidden
    // below its foot, with their outlets ("pickerView", "pickerWrap", "pickerWrapX",
    // "pickerButton", "pickerTitle", "datePickerView", "datePickerWrap",
    // "datePickerWrapX", "datePickerButton", "pickerShadeLayer") and actions
    // ("pickerSelectedDone:", "timePickerSelectedDone:", "hidePickerView:"). The root keeps
    // the returned panels and calls place from its layoutSubviews.
    struct PickerPanels {
        std::weak_ptr<kit::View> pickerWrap, datePickerWrap;
        std::shared_ptr<kit::Constraint> pickerWrapX, datePickerWrapX;
        // Both panels at the root's foot, each by its offset.
        void place(kit::View& root) const;
    };
    static PickerPanels addPickerPanels(kit::NibContext& nib, const kit::ViewPtr& root);
    // A picker's panel: the bar (title at the left, "完成" at the right) over the picker.
    static std::shared_ptr<kit::View> pickerPanel(const kit::ViewPtr& picker, const kit::LabelPtr& titleLabel,
                                                  const kit::ButtonPtr& done);
    // Lays the panel out at the root's foot, `offset` (0 shown, −257 hidden) below it.
    static void placePickerPanel(kit::View& root, const std::weak_ptr<kit::View>& panel,
                                 const std::shared_ptr<kit::Constraint>& offset);
    // Moves a panel's offset to `constant`, animated over 0.3 seconds.
    static void slidePicker(const kit::ViewPtr& root, const std::shared_ptr<kit::Constraint>& offset, double constant);
    // The panel's grey shadow and the done button's pink.
    static void stylePickerPanel(const std::weak_ptr<kit::View>& panel, const std::weak_ptr<kit::Button>& done);

    // ---- lists, dates and regions ----
    // The option lists and their titles ("sex", "attribute", "character", "appearance";
    // "city" has a title only).
    static const std::vector<std::string>& optionItems(const std::string& key);
    static std::string optionTitle(const std::string& key);
    // The date picker for birth dates: Chinese dates from 1960-01-01 to `latest`.
    static void setUpBirthDatePicker(kit::DatePicker& picker, double latest);
    // "yyyy-MM-dd" as a date (seconds, local midnight); a missing text gives today.
    static double formatDataForString(const std::optional<std::string>& text);
    // The two-character star sign of a birth date.
    static std::string getAstroWithMonth(int month, int day);
    // A picked birth date: the age as the difference of the calendar years, the star
    // sign with "座", and the date as "yyyy-MM-dd".
    struct BirthDate {
        std::string age, constellation, birthday;
    };
    static BirthDate birthDateOf(double date);
    // The cities of a province of a region list made by CityList.
    static std::vector<std::string> citiesOf(const nlohmann::json& cityDict, size_t province);
    // Puts the region picker on a stored region ("province-city" or one name); the
    // city column becomes the province's cities. False when the list does not hold the
    // region's province or city (the picker then shows the first of them).
    static bool selectStoredRegion(kit::PickerView& picker, const nlohmann::json& cityDict,
                                   const std::vector<std::string>& provinces, std::vector<std::string>& cities,
                                   const std::optional<std::string>& region);
    // "province-city", or the one name when both are the same (or no city is chosen).
    static std::string regionText(const std::string& province, const std::string& city);
    // The texts of a JSON list, and a text split at a separator.
    static std::vector<std::string> textsOf(const nlohmann::json& list);
    static std::vector<std::string> split(const std::string& text, char separator);

    // ---- the screen's pickers ----
    // The panels' outlets and actions, for the screen's setOutlet and actionNamed (false
    // and an empty function for other names).
    bool bindPickerOutlet(std::string_view name, const kit::ObjectPtr& object);
    std::function<void(kit::Object&)> pickerAction(std::string_view name);
    // At load: both pickers and the shade hidden, the option picker's data source and
    // delegate this screen, the panels styled; the date picker up to latestBirthDate().
    void initPicker();
    void initTimePicker();
    void showPickerView();
    void hiddenPickerView();
    void showDatePickerView();
    void hiddenDatePickerView();
    void showPickerShadeView();
    void hidePickerShadeView();
    // Both pickers and the shade hidden.
    void hidePickerView();
    // The option picker on the list of `key` with its title, on the item `current` (the
    // first item when `current` is none of them: "完成" then keeps `current` until the
    // wheel is turned).
    void showOptionList(const std::string& key, const std::string& current);
    // The region picker: its title, and a new region-list request (from the cache when
    // fresh); the picker opens with the answer.
    void openCityPicker();
    void requestCityList();
    // The region list's answer: a failure hides the HUDs and shows its message; a success
    // builds the lists the first time (then positions the picker on the stored region) and
    // opens the picker, in a later turn of the main queue.
    void onCityList(const nlohmann::json& data);
    // The two columns from the server's "cityList"; the city column is the first
    // province's.
    void buildCityList(const nlohmann::json& cityList);
    void setCityIndex();
    // Set to the stored birth date the first time (when there is one), then shown.
    void openDatePicker();
    // The option picker's "完成": the region to pickedRegion, any other list's row to
    // pickedOption; a list opened on a stored value that it does not hold, whose wheel
    // was not turned, only closes.
    void pickerSelectedDone();
    // The date picker's "完成": the pickers close, `birthday` and `constellation` follow
    // the date, and pickedBirthDate writes the rows.
    void timePickerSelectedDone();
    // The province and city rows chosen: the region (when there is a province) to
    // pickedRegion, then the pickers close.
    void setTempProvince(int provinceRow, int cityRow);

    int numberOfComponentsInPickerView(kit::PickerView& picker) override;
    int numberOfRowsInComponent(kit::PickerView& picker, int component) override;
    std::optional<std::string> titleForRow(kit::PickerView& picker, int row, int component) override;
    // A province turned to: the city column becomes its cities, on its first row. Any
    // turn of the wheel makes "完成" write what it shows.
    void didSelectRow(kit::PickerView& picker, int row, int component) override;

    // ---- state ----
    // What the option picker shows: "sex", "attribute", "character", "appearance", "city".
    std::string currentPicker;
    std::vector<std::string> pickerArray;
    nlohmann::json cityDict;  // [provinces, cities per province], null until the list came
    std::vector<std::string> provinceArray;
    std::vector<std::string> cityArray;
    bool isFirstInitBirthday = false;
    // The lists ("attribute", ..., "city") last opened on a stored value that is none of
    // their items, and whose wheel has not been turned since.
    std::set<std::string> listsOnUnlistedValue;
    // Chosen on the date picker (absent until then).
    std::optional<std::string> birthday;
    std::optional<std::string> constellation;
    std::shared_ptr<CityListReq> cityListReq;

    // Nib outlets.
    std::weak_ptr<kit::PickerView> pickerView;
    std::weak_ptr<kit::View> pickerWrap;
    std::shared_ptr<kit::Constraint> pickerWrapX;
    std::weak_ptr<kit::Button> pickerButton;
    std::weak_ptr<kit::Label> pickerTitle;
    std::weak_ptr<kit::DatePicker> datePickerView;
    std::weak_ptr<kit::View> datePickerWrap;
    std::shared_ptr<kit::Constraint> datePickerWrapX;
    std::weak_ptr<kit::Button> datePickerButton;
    std::weak_ptr<kit::Button> pickerShadeLayer;

protected:
    // The screen's root view, the screen as this object and as the region list's delegate.
    virtual kit::ViewPtr pickerHostView() = 0;
    virtual std::shared_ptr<ProfilePickers> pickerHost() = 0;
    virtual std::shared_ptr<RequestDelegate> pickerRequestDelegate() = 0;
    // The latest birth date the date picker offers (default: today).
    virtual double latestBirthDate() const;
    // The screen writes a confirmed choice into its rows and shows them; pickedOption
    // also closes the pickers.
    virtual void pickedOption(const std::string& key, int row) = 0;
    virtual void pickedRegion(const std::string& region) = 0;
    virtual void pickedBirthDate(const BirthDate& born) = 0;
};
