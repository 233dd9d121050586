#pragma once
// The profile editor of the signed-in user (nib "EditUserProfile"; the user pages push
// it and hand it nothing: it loads the profile itself). Three areas: a photo wall of up
// to eight photos whose first is the avatar, a table of nine profile fields in three
// sections, and two pickers that slide in from below over a shade (an option picker
// with one or two columns, and a date picker). Every change stays on the screen until
// "保存"; only the photos are uploaded at once, one by one, and the addresses the
// uploads return make up the photo list saved with the profile.
//
// EditUserAvatarCell is an item of the photo wall, EditUserProfileCell a field row.

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/EditMoodViewController.h"
#include "core/models/UserProfile.h"
#include "core/request/RequestBase.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageCropper.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "shell/base/BaseViewController.h"

class UserInfoReq;
class UpdateProfileReq;
class CityListReq;

class EditUserAvatarCell : public kit::CollectionViewCell {
public:
    std::string className() const override { return "EditUserAvatarCell"; }
    void initWithFrame(const kit::Rect& frame) override;
    std::shared_ptr<kit::ImageView> avatarImage;
};

class EditUserProfileCell : public kit::TableViewCell {
public:
    std::string className() const override { return "EditUserProfileCell"; }
    std::weak_ptr<kit::Label> title;
    std::weak_ptr<kit::TextField> value;
    // The text field's return key is "Done".
    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class EditUserProfile : public BaseViewController,
                        public RequestDelegate,
                        public kit::CollectionViewDataSource,
                        public kit::CollectionViewDelegate,
                        public kit::ReorderableCollectionViewDataSource,
                        public kit::TableViewDataSource,
                        public kit::TableViewDelegate,
                        public kit::PickerViewDataSource,
                        public kit::PickerViewDelegate,
                        public kit::sdk::ImagePickerControllerDelegate,
                        public kit::ImageCropperDelegate,
                        public kit::TextFieldDelegate,
                        public MoodDelegate {
public:
    static constexpr size_t kMaxPhotos = 8;
    static constexpr int kNicknameTag = 999;
    static constexpr double kPickerHeight = 257;
    static constexpr double kRowHeight = 53;
    static constexpr double kSectionHeaderHeight = 10;
    // Shown when a photo could not be uploaded.
    static constexpr const char* kUploadFailedText = "上传失败,请重试";

    std::string className() const override { return "EditUserProfile"; }
    void init() override { initWithNibName("EditUserProfile"); }
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;
    // The swipe-back gesture is off while the screen is on top.
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ---- the photo wall ----
    // The photo list from the signed-in user's "photos" (split at ","), then the height.
    void initUserAvatar();
    // The wall's area: w + 95 below 4 photos, 2w + 95 from 4 on; the wall reloads.
    void reloadCollectionViewHeight();
    // The side of a wall item: (screen width − 8) / 4.
    static double wallItemSide();
    static double wallHeightFor(size_t photoCount);
    // Items: the photos, and the add cell while there are fewer than eight.
    size_t wallItemCount() const;
    bool isAddItem(size_t index) const { return index >= userAvatarArray.size(); }
    // The photo action sheet for the item at selectIndex.
    void reportToServerActionSheet();
    // 0 delete, 1 camera, 2 photo album (the add cell's sheet shifted by one).
    void actionSheetClickedButtonAtIndex(int buttonIndex);

    // ---- the image choice and its upload ----
    static bool isCameraAvailable();
    static bool isFrontCameraAvailable();
    static bool doesCameraSupportTakingPhotos();
    static bool isPhotoLibraryAvailable();
    // The size whose shorter side is 640 with the aspect kept (small images grow too).
    static kit::Size imageByScalingToMaxSize(kit::Size size);
    // The picture drawn aspect-fill and centred into `target` pixels (empty when it has
    // no pixels).
    static kit::Image imageByScalingAndCroppingForSourceImage(const kit::Image& source, kit::Size target);
    // Uploads the crop as the photo at selectIndex (appended when the add cell was
    // tapped) while the cropper stays up; the cropper closes with the answer.
    void sendUploadAvatarForImage(const kit::Image& image, const std::shared_ptr<kit::ImageCropperViewController>& cropper);
    // The upload's answer: "avatar_url" into the list.
    void uploadImageSuccess(const nlohmann::json& reply);
    void uploadImageError();
    // The bytes an upload sends: the picture as JPEG.
    static std::optional<std::string> jpegDataOf(const kit::Image& image);

    // ---- the avatar pipeline, shared with the first profile set-up ----
    // The image picker for a photo sheet's choice: the camera (the front one when there
    // is one) or the album's images; null when that source is missing or takes no photos.
    static std::shared_ptr<kit::sdk::ImagePickerController> imagePickerFor(bool camera);
    // The picked picture brought to a shorter side of 640 in a square cropper of `side`
    // points at y 100 (zoom up to 3); null when the file cannot be read as a picture.
    static std::shared_ptr<kit::ImageCropperViewController> cropperForPickedImage(const std::string& path, double side);
    // POSTs the crop as JPEG to "upload_avatar" (field "is_new" "1", part "avatar_file"
    // named "avatar.jpg" of type "image/jpg", the common headers). `done` gets the
    // reply when its "state" is 1 and it names "avatar_url", null otherwise.
    static void postAvatar(const kit::Image& image, std::function<void(const nlohmann::json* reply)> done);

    // ---- pieces of the pickers, shared with the first profile set-up ----
    // The shade and the two picker panels (option and date) added on top of a nib's
    // root, hidden below its foot, with their outlets ("pickerView", "pickerWrap",
    // "pickerWrapX", "pickerButton", "pickerTitle", "datePickerView", "datePickerWrap",
    // "datePickerWrapX", "datePickerButton", "pickerShadeLayer") and actions
    // ("pickerSelectedDone:", "timePickerSelectedDone:", "hidePickerView:").
    struct PickerPanels {
        std::weak_ptr<kit::View> pickerWrap, datePickerWrap;
        std::shared_ptr<kit::Constraint> pickerWrapX, datePickerWrapX;
    };
    static PickerPanels addPickerPanels(kit::NibContext& nib, const kit::ViewPtr& root);
    // A field row: title and value; the value editable in place (tagged `tag`, with
    // `delegate`) only for the type "textField".
    static void showFieldRow(EditUserProfileCell& cell, const UserProfile& row, int tag,
                             const std::weak_ptr<kit::TextFieldDelegate>& delegate);
    // The in-place field's border while it is edited.
    static void setEditingBorder(kit::TextField& field, bool editing);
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
    // The date picker for birth dates: Chinese dates from 1960-01-01 to `latest`.
    static void setUpBirthDatePicker(kit::DatePicker& picker, double latest);
    // A picked birth date: the age as the difference of the calendar years, the star
    // sign with "座", and the date as "yyyy-MM-dd".
    struct BirthDate {
        std::string age, constellation, birthday;
    };
    static BirthDate birthDateOf(double date);
    // The cities of a province of a region list made by CityList.
    static std::vector<std::string> citiesOf(const nlohmann::json& cityDict, size_t province);
    // Puts the region picker on a stored region ("province-city" or one name); the
    // city column becomes the province's cities.
    static void selectStoredRegion(kit::PickerView& picker, const nlohmann::json& cityDict,
                                   const std::vector<std::string>& provinces, std::vector<std::string>& cities,
                                   const std::optional<std::string>& region);
    // "province-city", or the one name when both are the same (or no city is chosen).
    static std::string regionText(const std::string& province, const std::string& city);
    // The texts of a JSON list, and a text split at a separator.
    static std::vector<std::string> textsOf(const nlohmann::json& list);
    static std::vector<std::string> split(const std::string& text, char separator);

    void imagePickerController(kit::sdk::ImagePickerController& picker, const kit::sdk::ImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(kit::sdk::ImagePickerController& picker) override;
    void imageCropperDidFinish(kit::ImageCropperViewController& cropper, const kit::Image& editedImage) override;
    void imageCropperDidCancel(kit::ImageCropperViewController& cropper) override;

    // ---- the form ----
    void getUserInfo();
    // The nine rows from the signed-in user; the table reloads.
    void initTableViewData();
    // What a save sends (see the .cpp for the rules).
    nlohmann::json getProfileData();
    void saveProfileButton();
    // Back: the alert "退出编辑"; "确定" leaves without saving.
    void blckButton();
    void setXingqu(const std::string& text);
    void saveMood(const std::string& mood) override;
    // The row's value ("" when there is none).
    std::string valueAt(int section, int row) const;
    void setValueAt(int section, int row, const std::string& value);

    void dealWithServerData(const nlohmann::json& data, const std::string& type);
    // A profile answer into the signed-in user ("self_intro", or "intro" without it; the
    // four in-memory fields too).
    static void copyProfileAnswer(const nlohmann::json& data);
    // Asks for the profile again so that the response cache holds the saved one: the
    // home copies a cached profile answer into the signed-in user at its next start.
    static void refreshStoredProfile();
    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override { dealWithServerData(data, type); }
    void onReceiveCache(const nlohmann::json& data, const std::string& type) override { dealWithServerData(data, type); }
    void onReceiveException(const RequestError& error, const std::string& type) override;

    // ---- the pickers ----
    void initPicker();
    void initTimePicker();
    void showPickerView();
    void hiddenPickerView();
    void showDatePickerView();
    void hiddenDatePickerView();
    void showPickerShadeView();
    void hidePickerShadeView();
    void hidePickerView();
    // Opens the option picker on the list of `key` ("sex", "attribute", "character",
    // "appearance").
    void openOptionPicker(const std::string& key);
    // The city picker: the list asked for (from the cache when fresh).
    void openCityPicker();
    void openDatePicker();
    void pickerSelectedDone();
    void timePickerSelectedDone();
    void setTempSex(int row);
    void setconstellation(int row);
    void setWaixing(int row);
    void setXingge(int row);
    void setTempProvince(int provinceRow, int cityRow);
    void initCityList(const nlohmann::json& cityList);
    void setCityIndex();
    // "yyyy-MM-dd" as a date (seconds, local midnight); a missing text gives today.
    static double formatDataForString(const std::optional<std::string>& text);
    // The two-character star sign of a birth date.
    static std::string getAstroWithMonth(int month, int day);
    // The option lists and their titles.
    static const std::vector<std::string>& optionItems(const std::string& key);
    static std::string optionTitle(const std::string& key);

    // ---- platform delegates ----
    int numberOfItemsInSection(kit::CollectionView& cv, int section) override;
    kit::CollectionViewCellPtr cellForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    std::optional<kit::Size> sizeForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    std::optional<kit::EdgeInsets> insetForSectionAtIndex(kit::CollectionView& cv, int section) override;
    std::optional<double> minimumLineSpacingForSectionAtIndex(kit::CollectionView& cv, int section) override;
    std::optional<double> minimumInteritemSpacingForSectionAtIndex(kit::CollectionView& cv, int section) override;
    bool canMoveItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    bool itemAtIndexPathCanMoveToIndexPath(kit::CollectionView& cv, const kit::IndexPath& from,
                                           const kit::IndexPath& to) override;
    void itemAtIndexPathWillMoveToIndexPath(kit::CollectionView& cv, const kit::IndexPath& from,
                                            const kit::IndexPath& to) override;

    int numberOfSectionsInTableView(kit::TableView& tableView) override;
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return kRowHeight; }
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override { return kSectionHeaderHeight; }
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;

    bool textFieldShouldBeginEditing(kit::TextField& field) override;
    bool textFieldShouldEndEditing(kit::TextField& field) override;
    bool textFieldShouldReturn(kit::TextField& field) override;
    bool shouldChangeCharactersInRange(kit::TextField& field, kit::TextRange range, const std::string& replacement) override;

    int numberOfComponentsInPickerView(kit::PickerView& picker) override;
    int numberOfRowsInComponent(kit::PickerView& picker, int component) override;
    std::optional<std::string> titleForRow(kit::PickerView& picker, int row, int component) override;
    void didSelectRow(kit::PickerView& picker, int row, int component) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;

    // ---- state ----
    std::vector<std::string> userAvatarArray;
    int selectIndex = 0;
    std::shared_ptr<UserInfoReq> userInfoReq;
    std::shared_ptr<UpdateProfileReq> updateProfileReq;
    std::shared_ptr<CityListReq> cityListReq;
    // Three sections of three rows.
    std::vector<std::vector<UserProfile>> cellArray;
    std::vector<std::vector<UserProfile>> userProfileList;
    std::optional<std::string> birthday;
    std::optional<std::string> constellation;
    // YES once a profile answer filled the form: saving waits for it.
    bool profileLoaded = false;

    std::vector<std::string> pickerArray;
    std::string currentPicker;
    nlohmann::json cityDict;  // [provinces, cities per province]
    std::vector<std::string> provinceArray;
    std::vector<std::string> cityArray;
    bool isFirstInitBirthday = false;
    std::shared_ptr<kit::KeyboardReturnKeyHandler> returnKeyHandler;
    std::shared_ptr<kit::sdk::ImagePickerController> imagePicker;
    std::shared_ptr<kit::ImageCropperViewController> cropper;
    bool uploading = false;

    // Nib outlets.
    std::weak_ptr<kit::CollectionView> userAvatarCollection;
    std::shared_ptr<kit::Constraint> headerHeight;
    std::weak_ptr<kit::TableView> userProfileTable;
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

private:
    std::shared_ptr<EditUserProfile> me();
    void toast(const std::string& text);
    void onSaved();
    void onProfile();
    void onCityList(const nlohmann::json& data);
};
