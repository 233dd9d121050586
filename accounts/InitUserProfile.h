#pragma once
// The first profile set-up after a registration (nib "InitUserProfile"): the new user
// sets an avatar (picked, cropped and uploaded at once), a nickname, the gender, the birth
// date (age and star sign follow) and the region, then saves, skips ("跳过") or leaves
// after a confirmation. The rows come from the user's profile as the server answers it;
// nothing reaches the signed-in user before a successful save, and a save sends only
// what the user changed or chose here (no gender until one is chosen).
//
// The pickers, their panels, the birth-date arithmetic and the region list are
// ProfilePickers, shared with the profile editor; so is the editor's avatar pipeline.

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/ProfileAvatarUpload.h"
#include "accounts/ProfileFormHost.h"
#include "accounts/ProfilePickers.h"
#include "core/models/UserProfile.h"
#include "core/request/RequestBase.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageCropper.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/ServerDataDelegate.h"

class UserInfoReq;
class UpdateProfileReq;
class CityListReq;

class InitUserProfile : public BaseViewController,
                        public ServerDataDelegate,
                        public kit::TableViewDataSource,
                        public kit::TableViewDelegate,
                        public ProfileFormHost<InitUserProfile>,
                        public kit::TextFieldDelegate {
public:
    // The rows.
    enum Row { kNicknameRow = 0, kGenderRow, kAgeRow, kConstellationRow, kRegionRow, kRowCount };
    static constexpr double kRowHeight = 53;
    static constexpr int kNicknameTag = 998;

    std::string className() const override { return "InitUserProfile"; }
    void init() override { initWithNibName("InitUserProfile"); }
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;

    // ---- the form ----
    void getUserInfo();
    // The five rows from the signed-in user; the table reloads.
    void initTableViewData();
    // The photo list from the stored "photos"; the stored avatar shows.
    void initUserAvatar();
    // What a save sends (see the .cpp for the rules).
    nlohmann::json getProfileData();
    void saveProfile();
    // Leaves at once without saving (also the end of a save): back to the opener, or,
    // when the page was opened over the signed-out landing, on to the signed-in home.
    void skipEditUserInfo();
    // Back: the alert "退出编辑"; "确定" leaves without saving.
    void blckButton();
    void showErrorMessage(const std::string& text);
    std::string valueAt(int row) const;
    void setValueAt(int row, const std::string& value);

    // ---- the avatar ----
    // The photo-source sheet: 0 camera, 1 album.
    void reportToServerActionSheet();
    void actionSheetClickedButtonAtIndex(int buttonIndex);
    // The one uploaded avatar becomes the photo list and shows.
    void uploadImageSuccess(const nlohmann::json& reply) override;
    void uploadImageError(const std::string& reason) override;

    // ---- the pickers (ProfilePickers; the gender list and the rows) ----
    void openGenderPicker();
    // Asks for the region list (a new request each time); the picker opens with it.
    void initCityList() { requestCityList(); }
    void setTempSex(int row);

    // ---- requests ----
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;

    // ---- platform delegates ----
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return kRowHeight; }
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    bool textFieldShouldBeginEditing(kit::TextField& field) override;
    bool textFieldShouldEndEditing(kit::TextField& field) override;
    bool textFieldShouldReturn(kit::TextField& field) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;

    // ---- state ----
    std::vector<UserProfile> userProfileList;
    std::vector<std::string> userAvatarArray;
    // Set once the user chose a gender on this page: only then is one sent.
    bool genderChosen = false;
    std::shared_ptr<UserInfoReq> userInfoReq;
    std::shared_ptr<UpdateProfileReq> updateProfileReq;
    std::shared_ptr<kit::KeyboardReturnKeyHandler> returnKeyHandler;

    // Nib outlets.
    std::weak_ptr<kit::View> userAvatarWrap;
    std::weak_ptr<kit::ImageView> userAvatarImage;
    std::weak_ptr<kit::TableView> userProfileTable;
    std::weak_ptr<kit::Button> saveProfileButton;
    std::weak_ptr<kit::Label> saveProfileMessage;

protected:
    // The set-up offers birth dates up to 2010-01-01.
    double latestBirthDate() const override;
    void pickedOption(const std::string& key, int row) override;
    void pickedRegion(const std::string& region) override;
    void pickedBirthDate(const BirthDate& born) override;

private:
    std::shared_ptr<InitUserProfile> me();
    void toast(const std::string& text);
    void onSaved();
};
