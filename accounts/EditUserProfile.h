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
#include "accounts/ProfileAvatarUpload.h"
#include "accounts/ProfileFormHost.h"
#include "accounts/ProfilePickers.h"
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
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/ServerDataDelegate.h"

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
                        public ServerDataDelegate,
                        public kit::CollectionViewDataSource,
                        public kit::CollectionViewDelegate,
                        public kit::ReorderableCollectionViewDataSource,
                        public kit::TableViewDataSource,
                        public kit::TableViewDelegate,
                        public ProfileFormHost<EditUserProfile>,
                        public kit::TextFieldDelegate,
                        public MoodDelegate {
public:
    static constexpr size_t kMaxPhotos = 8;
    static constexpr int kNicknameTag = 999;
    static constexpr double kRowHeight = 53;
    static constexpr double kSectionHeaderHeight = 10;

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

    // ---- the image choice and its upload (ProfileAvatarUpload) ----
    // The upload's answer: "avatar_url" into the list, as the photo at selectIndex
    // (appended when the add cell was tapped).
    void uploadImageSuccess(const nlohmann::json& reply) override;
    void uploadImageError(const std::string& reason) override;

    // ---- the field rows, shared with the first profile set-up ----
    // A field row: title and value; the value editable in place (tagged `tag`, with
    // `delegate`) only for the type "textField".
    static void showFieldRow(EditUserProfileCell& cell, const UserProfile& row, int tag,
                             const std::weak_ptr<kit::TextFieldDelegate>& delegate);
    // The in-place field's border while it is edited.
    static void setEditingBorder(kit::TextField& field, bool editing);


    // ---- the form ----
    // Asks for the profile (once at a time). Until an answer fills the form, a failed
    // load is asked again by "保存" and by pulling the form down.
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

    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;
    // A profile answer into the signed-in user ("self_intro", or "intro" without it; the
    // four in-memory fields too).
    static void copyProfileAnswer(const nlohmann::json& data);
    // Asks for the profile again so that the response cache holds the saved one: the
    // home copies a cached profile answer into the signed-in user at its next start.
    static void refreshStoredProfile();
    // Sends a profile dictionary through `request`: each of its keys that is present as
    // its argument, the others absent.
    static void sendProfileData(UpdateProfileReq& request, const nlohmann::json& data);
    // After a successful save: the saved texts (nickname, birthday, age, gender, intro,
    // city, constellation) that the dictionary holds into the signed-in user.
    static void copySavedFields(const nlohmann::json& data);
    void onReceiveException(const RequestError& error, const std::string& type) override;

    // ---- the pickers (ProfilePickers; the editor's lists and rows) ----
    // Opens the option picker on the list of `key` ("sex", "attribute", "character",
    // "appearance").
    void openOptionPicker(const std::string& key);
    void setTempSex(int row);
    void setconstellation(int row);
    void setWaixing(int row);
    void setXingge(int row);
    void initCityList(const nlohmann::json& cityList) { buildCityList(cityList); }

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

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;

    // ---- state ----
    std::vector<std::string> userAvatarArray;
    int selectIndex = 0;
    std::shared_ptr<UserInfoReq> userInfoReq;
    std::shared_ptr<UpdateProfileReq> updateProfileReq;
    // Three sections of three rows.
    std::vector<std::vector<UserProfile>> cellArray;
    std::vector<std::vector<UserProfile>> userProfileList;
    // YES once a profile answer filled the form: saving waits for it.
    bool profileLoaded = false;
    // YES while the profile request is under way.
    bool profileLoading = false;
    // Called once a save went through (the signed-in user holds the saved profile), before
    // the screen closes: the opener shows the saved profile.
    std::function<void()> onProfileSaved;

    std::shared_ptr<kit::KeyboardReturnKeyHandler> returnKeyHandler;

    // Nib outlets.
    std::weak_ptr<kit::CollectionView> userAvatarCollection;
    std::shared_ptr<kit::Constraint> headerHeight;
    std::weak_ptr<kit::TableView> userProfileTable;

protected:
    void pickedOption(const std::string& key, int row) override;
    void pickedRegion(const std::string& region) override;
    void pickedBirthDate(const BirthDate& born) override;

private:
    std::shared_ptr<EditUserProfile> me();
    void toast(const std::string& text);
    void onSaved();
    void onProfile();
    // The profile request ended without a profile: the pull ends, a save asks again.
    void onProfileFailed();
};
