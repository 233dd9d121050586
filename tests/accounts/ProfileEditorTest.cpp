// The profile editor against the fixture server: loading the form, what a save sends
// (one changed field, an emptied wall, a user without gender), the photo wall with its
// sheet, reordering and uploads, the pickers with age and star sign, the hobby chooser's
// rules and the mood editor's limit.

#include <filesystem>
#include <map>

#include "accounts/EditMoodViewController.h"
#include "accounts/EditPickerViewController.h"
#include "accounts/EditUserProfile.h"
#include "core/request/RequestService.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/net/DecodedImage.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/util/ICAlert_Views.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/accounts/SignInAgain.h"
#include "tests/support/LayoutShot.h"
#include "tests/support/TestImages.h"

namespace accountstest {
namespace {

using Params = std::map<std::string, std::string>;

// Reads the query parameters, not a body. The map makes comparisons independent of the order sent;
// a name that occurs twice keeps its last value. Compared as a whole, it also catches parameters
// that should not have been sent.
Params paramsOf(const RecordedRequest& request) {
    Params out;
    for (const auto& [k, v] : request.queryParams) out[k] = v;
    return out;
}

// A complete answer of strings, numbers included; answerProfile() adds the state. Some values are
// there to tell cases apart: self_intro and intro differ, appearance is empty so that a default
// has to step in, and photos is one comma-joined string of three. Tests change or erase single
// keys before they hand it over.
json fullProfile() {
    return {{"nickname", "小鹿"},      {"quvela_userid", "u1"},   {"avatar", "http://127.0.0.1:9/a.png"},
            {"photos", "http://127.0.0.1:9/p1.png,http://127.0.0.1:9/p2.png,http://127.0.0.1:9/p3.png"},
            {"mobile", "13900001111"}, {"age", "25"},             {"self_intro", "今天很开心"},
            {"intro", "旧的介绍"},     {"gender", "f"},           {"birthday", "2000-01-19"},
            {"city", "广东-广州"},     {"constellation", "魔羯座"}, {"is_vip", "0"},
            {"attribute", "IT码农"},   {"interest", "音乐,电影"},  {"appearance", ""},
            {"character", "阳光灿烂"}, {"coins", "10"}};
}

class ProfileTest : public FixtureTest {
protected:
    // The base set-up comes first, then the sign-in, so each test starts with a signed-in user.
    void SetUp() override {
        FixtureTest::SetUp();
        signInLocally();
    }
    // Takes a copy, so the caller's profile does not gain the state. The answer stands for
    // repeated loads: a test may open the editor twice after one call.
    void answerProfile(json profile) {
        profile["state"] = 1;
        server().reply("*", "/get_profile", CannedReply::json(profile));
    }
    // Two provinces: 北京市 (its own city) and 广东 (深圳, 广州).
    void answerRegions() {
        // 北京市 has an empty city list, which is the case where the province stands for its own
        // city. For 广东 the rows are 深圳 0 and 广州 1; the picker tests count on this order.
        server().reply("*", "/city_list",
                       okReply({{"cityList", json::array({{{"province", "北京市"}, {"city", json::array()}},
                                                          {{"province", "广东"}, {"city", {"深圳", "广州"}}}})}}));
    }
    // Needs a profile answer set beforehand, or the wait for profileLoaded fails. The new root is
    // stored in root_, because save() recognises a closed editor by that page being visible again.
    std::shared_ptr<EditUserProfile> openEditor(UiDriver& ui) {
        root_ = std::make_shared<BaseViewController>();
        ui.setRoot(kit::NavigationController::make(root_));
        settle(ui);
        auto editor = std::make_shared<EditUserProfile>();
        editor->init();
        root_->navigationController()->pushViewController(editor, true);
        settle(ui);
        EXPECT_TRUE(waitFor([&] { return editor->profileLoaded; }));
        settle(ui);
        return editor;
    }
    // The save's parameters, once it reached the server and the editor closed.
    Params save(UiDriver& ui, const std::shared_ptr<EditUserProfile>& editor) {
        // Queued for one request, so a test may call save() repeatedly without leaving an answer
        // behind for the next one.
        server().replyOnce("*", "/update_profile", okReply());
        EXPECT_TRUE(ui.tap(editor->headView()->rightBt.lock()));
        // Waits for the editor to leave, not just for the request: a refused save keeps the editor
        // open and would fail here.
        EXPECT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return ui.visibleController() == root_;
        }));
        settle(ui);
        // `this->` is needed because the new variable has the method's name and hides it from its
        // own initialiser. With nothing sent the result is an empty map, so the caller's
        // comparison fails instead of reading past the end.
        auto sent = this->sent("/update_profile");
        return sent.empty() ? Params{} : paramsOf(sent.back());
    }
    // Taps the wall's add cell and chooses the album's `name` in the photo sheet.
    bool pickForTheWall(UiDriver& ui, const std::shared_ptr<EditUserProfile>& editor, const std::string& name) {
        // The script is shared state that outlives this call; the tests that use this helper clear
        // the name when they are done.
        kit::sdk::pickerScript().pickName = name;
        // The add cell comes right after the last photo, so its item number is the number of
        // photos: 3 for a wall of three. This holds while the wall has an add cell, which it loses
        // at eight photos.
        editor->userAvatarCollection.lock()->userSelectItem({0, int(editor->userAvatarArray.size())});
        ui.runUntilIdle();
        return ui.answerSheet("从相册中选取");
    }
    // Until the picked picture is in the cropper.
    bool cropperShown(UiDriver& ui, const std::shared_ptr<EditUserProfile>& editor) {
        // Reading the picture takes a while after the sheet is answered, so the cropper is
        // awaited; the settle after it lets its frames become final before a test measures them.
        const bool shown = waitFor([&] {
            ui.runUntilIdle();
            return editor->cropper != nullptr;
        });
        settle(ui);
        return shown;
    }
    // Confirms the crop, until its upload has ended.
    bool uploadCrop(UiDriver& ui, const std::shared_ptr<EditUserProfile>& editor) {
        // Needs an open cropper, so call it after cropperShown() has returned true.
        editor->cropper->confirm();
        // True means that the upload ended, not that it succeeded. Callers tell the two apart by
        // the wall and the toasts.
        const bool ended = waitFor([&] {
            ui.runUntilIdle();
            return !editor->uploading;
        });
        settle(ui);
        return ended;
    }
    // The screen as drawn, into accounts-walk/editor-NAME.png, and the layout check on it.
    static void shot(UiDriver& ui, const std::string& name) {
        // Settled first, so no animation is caught halfway in the picture or by the layout check.
        settle(ui);
        std::filesystem::create_directories(QV_ACCOUNTS_WALK_DIR);
        kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/editor-" + name + ".png");
    }
    // The page under the editor. openEditor() replaces it, and tests compare it with the visible
    // controller to see that an editor has closed.
    std::shared_ptr<BaseViewController> root_;
};

TEST_F(ProfileTest, TheFormShowsTheLoadedProfileAndASaveSendsWhatChangedAndTheDefaults) {
    answerProfile(fullProfile());
    UiDriver ui;
    auto editor = openEditor(ui);
    ASSERT_TRUE(editor);
    // Arguments are section and row. Section 0 holds nickname, age and gender; section 1
    // attribute, city and character; section 2 has the hobbies in row 1 and the mood in row 2. The
    // stored "f" is displayed as 女.
    EXPECT_EQ(editor->valueAt(0, 0), "小鹿");
    EXPECT_EQ(editor->valueAt(0, 1), "25");
    EXPECT_EQ(editor->valueAt(0, 2), "女");
    EXPECT_EQ(editor->valueAt(1, 1), "广东-广州");
    EXPECT_EQ(editor->valueAt(2, 2), "今天很开心") << "self_intro first";
    EXPECT_EQ(editor->userAvatarArray.size(), 3u);
    // Loading fills the shared user info too, not just the form.
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().interest.value_or(""), "音乐,电影");

    auto field = std::dynamic_pointer_cast<kit::TextField>(editor->view()->viewWithTag(EditUserProfile::kNicknameTag));
    ASSERT_TRUE(field);
    // The text goes in after the existing one: 小鹿 becomes 小鹿鹿.
    ASSERT_TRUE(ui.typeInto(field, "鹿"));
    Params p = save(ui, editor);
    // The whole map is compared, so it also states what stays away: the untouched photos, age,
    // birthday and star sign. The other fields go along though unchanged, and the empty appearance
    // is sent as 标准身材.
    EXPECT_EQ(p, (Params{{"nickname", "小鹿鹿"},
                         {"attribute", "IT码农"},
                         {"character", "阳光灿烂"},
                         {"appearance", "标准身材"},
                         {"interest", "音乐,电影"},
                         {"city", "广东-广州"},
                         {"gender", "f"},
                         {"self_intro", "今天很开心"}}));
    // The new name reaches the shared user info after the save, though the test gives the server's
    // answer no nickname to return.
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaNickname.value_or(""), "小鹿鹿");
}

TEST_F(ProfileTest, AnEmptiedWallClearsThePhotosAndAUserWithoutGenderSendsNoneUntilChosen) {
    json profile = fullProfile();
    // Erased rather than emptied: the answer has no such key at all.
    profile.erase("gender");
    answerProfile(profile);
    UiDriver ui;
    auto editor = openEditor(ui);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->valueAt(0, 2), "");
    // Deleting item 0 three times empties the wall, because the remaining photos move up after
    // each deletion.
    for (int i = 0; i < 3; ++i) {
        auto wall = editor->userAvatarCollection.lock();
        wall->userSelectItem({0, 0});
        ui.runUntilIdle();
        ASSERT_TRUE(ui.answerSheet("删除"));
    }
    EXPECT_TRUE(editor->userAvatarArray.empty());
    Params p = save(ui, editor);
    // Presence has to be asserted first: operator[] on a map inserts an empty string for a missing
    // key, and the next check would pass without anything having been sent.
    ASSERT_TRUE(p.count("photos"));
    EXPECT_EQ(p["photos"], "");
    EXPECT_FALSE(p.count("gender"));
    // The fallback "x" separates a value that was set to empty from one that is not set: the
    // latter would read "x" and fail.
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().photos.value_or("x"), "");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaAvatar.value_or("x"), "");

    // Choosing "女" sends "f".
    auto again = openEditor(ui);
    // The server still answers without a gender, so this second editor starts with the row empty
    // again.
    again->openOptionPicker("sex");
    settle(ui);
    // Row 1 of component 0, which is 女. The row is set by code and not as a user's turn; since the
    // stored gender is empty, the button takes the row shown all the same.
    again->pickerView.lock()->selectRow(1, 0);
    ASSERT_TRUE(ui.tap(again->pickerButton.lock()));
    EXPECT_EQ(again->valueAt(0, 2), "女");
    EXPECT_EQ(save(ui, again)["gender"], "f");
}

TEST_F(ProfileTest, AFailedLoadIsShownAndAskedAgainBySaveAndByPullAndAFailedSaveKeepsTheForm) {
    struct Case {
        // The refusal is shown in the server's words. A dropped connection has none, so the
        // editor's general network text is expected.
        const char* what;
        CannedReply failure;
        std::string shown;
    };
    // Declared outside the loop, as is the driver: the refused save further down works on the
    // editor that the last round left open and loaded.
    std::shared_ptr<EditUserProfile> editor;
    UiDriver ui;
    const Case cases[] = {{"a refusal", refusal("服务器开小差了"), "服务器开小差了"},
                          {"a dropped connection", CannedReply::dropped(), "亲,网络异常,请重试"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counts of 2 and 3 requests below are per round, so the record starts empty.
        server().clearRequests();
        server().reply("*", "/get_profile", c.failure);
        // openEditor() is of no use here, as it waits for a profile that has loaded.
        root_ = std::make_shared<BaseViewController>();
        ui.setRoot(kit::NavigationController::make(root_));
        editor = std::make_shared<EditUserProfile>();
        editor->init();
        root_->navigationController()->pushViewController(editor, true);
        settle(ui);
        // Looks for the text among the toasts showing rather than comparing the list, so another
        // toast on the screen does not disturb the wait.
        auto shown = [&](const std::string& text) {
            return waitFor([&] {
                ui.runUntilIdle();
                auto toasts = ui.toasts();
                return std::find(toasts.begin(), toasts.end(), text) != toasts.end();
            });
        };
        ASSERT_TRUE(shown(c.shown));
        ui.advance(3.5);  // the toast goes
        settle(ui);
        // "保存" sends nothing, says why and asks again.
        auto bt = editor->headView()->rightBt.lock();
        ASSERT_TRUE(ui.tap(bt)) << ui.isVisible(bt) << " " << ::testing::PrintToString(ui.visibleTexts());
        ASSERT_TRUE(shown("资料加载中,请稍候"));
        // One request from opening the editor and one from tapping save.
        ASSERT_TRUE(waitFor([&] { return sent("/get_profile").size() == 2; }));
        ASSERT_TRUE(shown(c.shown)) << "the second failure is shown too";
        EXPECT_TRUE(sent("/update_profile").empty());
        EXPECT_FALSE(editor->profileLoaded);
        std::filesystem::create_directories(QV_ACCOUNTS_WALK_DIR);
        // `c` refers into the array, so the difference of the addresses is the index of the case,
        // 0 or 1, and the two rounds write different pictures.
        kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/editor-failed-load-" +
                                          std::to_string(&c - &cases[0]) + ".png");
        // The toast of the second failure has to go as well before the form is pulled.
        ui.advance(3.5);
        settle(ui);

        // Pulling the form down asks again; the answer fills it and the pull goes.
        answerProfile(fullProfile());
        auto table = editor->userProfileTable.lock();
        ASSERT_TRUE(table->refreshHeader());
        EXPECT_FALSE(table->refreshHeader()->isRefreshing()) << "the failed load ended the pull";
        // A point in the middle of the table, 20 below its top, converted for a drag that is given
        // in coordinates outside the table.
        const kit::Point top = table->convertPointTo({table->width() / 2, 20}, nullptr);
        // Pulled 250 down in ten steps.
        ui.drag(top, {top.x, top.y + 250}, 10);
        ASSERT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return editor->profileLoaded;
        }));
        // Opening, save and pull make three; the pull asked once.
        EXPECT_EQ(sent("/get_profile").size(), 3u);
        EXPECT_EQ(editor->valueAt(0, 0), "小鹿");
        // The pull header is gone after a successful load, so a later pull cannot load again over
        // values being edited.
        EXPECT_FALSE(table->refreshHeader()) << "a loaded form is not pulled";
        settle(ui);
    }

    // Now the form is loaded, and the save does reach the server, which refuses it. The editor
    // must show the reason, stay open and take its progress display away.
    server().replyOnce("*", "/update_profile", refusal("内容太长了: nickname"));
    ASSERT_TRUE(ui.tap(editor->headView()->rightBt.lock()));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        auto toasts = ui.toasts();
        return std::find(toasts.begin(), toasts.end(), "内容太长了: nickname") != toasts.end();
    }));
    EXPECT_EQ(ui.visibleController(), editor);
    EXPECT_FALSE(ui.hud(editor->view()));
    settle(ui);
    // Back asks first; "取消" stays.
    ASSERT_TRUE(ui.tap(editor->headView()->backBt.lock()));
    // Nothing was typed into this form, yet leaving is confirmed first.
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alert()->title, "退出编辑");
    ASSERT_TRUE(ui.answerAlert("取消"));
    settle(ui);
    EXPECT_EQ(ui.visibleController(), editor);
    // The cancelled question is not remembered as an answer: the second tap asks again, and this
    // time 确定 leaves.
    ASSERT_TRUE(ui.tap(editor->headView()->backBt.lock()));
    ASSERT_TRUE(ui.answerAlert("确定"));
    settle(ui);
    EXPECT_EQ(ui.visibleController(), root_);
}

TEST_F(ProfileTest, ThePhotoWallCountsItsItemsAndGrowsFromFourPhotos) {
    // Side of a cell with four to a row. The height follows the number of items, which is the
    // photos plus the add cell: 3 photos make 4 items and one row, 4 photos make 5 items and two
    // rows.
    const double w = (kit::Screen::width() - 8) / 4;
    EXPECT_DOUBLE_EQ(EditUserProfile::wallHeightFor(0), w + 95);
    EXPECT_DOUBLE_EQ(EditUserProfile::wallHeightFor(3), w + 95);
    EXPECT_DOUBLE_EQ(EditUserProfile::wallHeightFor(4), 2 * w + 95);
    answerProfile(fullProfile());
    UiDriver ui;
    auto editor = openEditor(ui);
    ASSERT_TRUE(editor);
    auto wall = editor->userAvatarCollection.lock();
    // Three photos and the add cell.
    EXPECT_EQ(wall->numberOfItemsInSection(0), 4);
    EXPECT_DOUBLE_EQ(editor->headerHeight->constant(), w + 95);

    // The add cell's sheet has no "删除": its first button is the camera.
    wall->userSelectItem({0, 3});
    ui.runUntilIdle();
    ASSERT_TRUE(ui.sheet());
    EXPECT_EQ(ui.sheet()->title.value_or(""), "请选择类型");
    EXPECT_EQ(ui.sheet()->buttonTitleAtIndex(0), "拍照");
    // Camera, album and cancel. For a photo the sheet begins with 删除 instead, so the camera is no
    // longer at index 0.
    EXPECT_EQ(ui.sheet()->numberOfButtons(), 3);
    ui.answerSheet("取消");
    wall->userSelectItem({0, 1});
    ui.runUntilIdle();
    EXPECT_EQ(ui.sheet()->buttonTitleAtIndex(0), "删除");
    ui.answerSheet("取消");

    // Reordering: the add cell stays put, the second photo can become the avatar.
    EXPECT_FALSE(editor->canMoveItemAtIndexPath(*wall, {0, 3}));
    // Refused as a target too, not just as the item being moved, so that the add cell remains
    // last.
    EXPECT_FALSE(editor->itemAtIndexPathCanMoveToIndexPath(*wall, {0, 1}, {0, 3}));
    const std::string second = editor->userAvatarArray[1];
    // The callback is called directly, without a gesture. The first entry counts as the avatar, as
    // the save at the end of this test shows.
    editor->itemAtIndexPathWillMoveToIndexPath(*wall, {0, 1}, {0, 0});
    EXPECT_EQ(editor->userAvatarArray.front(), second);

    // Eight photos: no add cell; nine from the server are all shown.
    editor->userAvatarArray.assign(8, "http://127.0.0.1:9/x.png");
    // The array was changed behind the wall's back, so the wall has to be told. Eight photos
    // without an add cell fill two rows; an add cell would have made nine items and a third row.
    editor->reloadCollectionViewHeight();
    EXPECT_EQ(wall->numberOfItemsInSection(0), 8);
    EXPECT_DOUBLE_EQ(editor->headerHeight->constant(), 2 * w + 95);
    editor->userAvatarArray.push_back("http://127.0.0.1:9/y.png");
    editor->reloadCollectionViewHeight();
    EXPECT_EQ(wall->numberOfItemsInSection(0), 9);

    Params p = save(ui, editor);
    // The first address is 24 characters long, so this compares the start of the comma-joined list
    // with the first photo.
    EXPECT_EQ(p["photos"].substr(0, 24), "http://127.0.0.1:9/x.png");
    // The first photo becomes the avatar in the shared user info.
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaAvatar.value_or(""), "http://127.0.0.1:9/x.png");
}

TEST_F(ProfileTest, APickedPhotoIsScaledCroppedAndUploadedAsJpeg) {
    // The shorter side is brought to 640 and the ratio kept: 1200 x 1600 becomes 640 x 853.3, and
    // 1600 x 1200 becomes 853.3 x 640.
    EXPECT_EQ(EditUserProfile::imageByScalingToMaxSize({1200, 1600}).height, 1600 * 640.0 / 1200);
    EXPECT_EQ(EditUserProfile::imageByScalingToMaxSize({1200, 1600}).width, 640);
    EXPECT_EQ(EditUserProfile::imageByScalingToMaxSize({1600, 1200}).width, 1600 * 640.0 / 1200);

    kit::test::TempDir temp;
    const std::string picture = (temp.path() / "portrait.png").string();
    ASSERT_TRUE(kit::files::writeFileAtomic(picture, kit::test::pngBytes(120, 160, 200, 40, 90)));
    ASSERT_TRUE(kit::sdk::PhotoAlbum::addItem(picture));
    answerProfile(fullProfile());
    // Two answers, used up in order: the first round's upload is accepted, the second is refused
    // with a reason.
    server().replyOnce("*", "/upload_avatar", okReply({{"avatar_url", "http://127.0.0.1:9/new.jpg"}}));
    server().replyOnce("*", "/upload_avatar", CannedReply::json({{"state", 0}, {"reason", "图片太大了"}}));
    UiDriver ui;
    auto editor = openEditor(ui);
    ASSERT_TRUE(editor);
    auto wall = editor->userAvatarCollection.lock();
    for (int round = 0; round < 2; ++round) {
        wall->userSelectItem({0, 3});  // the add cell
        ui.runUntilIdle();
        ASSERT_TRUE(ui.answerSheet("从相册中选取"));
        ASSERT_TRUE(cropperShown(ui, editor));
        auto cropper = editor->cropper;
        // The file is just 120 x 160, so a small picture is enlarged by the same rule: 160 * 640 /
        // 120 is 853.3. The tolerance of 1 leaves the rounding open.
        EXPECT_EQ(cropper->originalImage().pixelWidth(), 640);
        EXPECT_NEAR(cropper->originalImage().pixelHeight(), 853, 1);
        ASSERT_TRUE(uploadCrop(ui, editor));
    }
    ASSERT_EQ(editor->userAvatarArray.size(), 4u) << "the failed upload changed nothing";
    EXPECT_EQ(editor->userAvatarArray.back(), "http://127.0.0.1:9/new.jpg");
    auto toasts = ui.toasts();
    EXPECT_NE(std::find(toasts.begin(), toasts.end(), "图片太大了"), toasts.end()) << "the server's reason";
    auto uploads = sent("/upload_avatar");
    // The refused upload was sent as well; it is the wall that must not show it.
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].field("is_new"), "1");
    const auto* file = uploads[0].part("avatar_file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileName, "avatar.jpg");
    EXPECT_EQ(file->contentType, "image/jpg");
    // Judged by the bytes themselves, not by the file name or content type: the picked PNG has
    // really been turned into a JPEG.
    EXPECT_EQ(kit::sniffImageFormat(file->data), kit::ImageFormat::Jpeg);
    EXPECT_FALSE(uploads[0].hasHeader("sign")) << "the upload carries the common headers only";
    EXPECT_EQ(uploads[0].header("Quvela-Userid"), "u1");
}

// The server ended the session: the photo's upload is refused. The editor says that the
// sign-in expired and lays the sign-in popup over itself once the cropper has closed,
// whether or not the refusal is also heard where no screen waits for it (as it is from
// the first signed-in root on): the popup stays, and the saying lies on none of the
// editor's texts (its 年龄 value among them); nothing goes on the wall.
TEST_F(ProfileTest, APhotoRefusedForAnExpiredSignInSaysSoAndLeadsToSigningIn) {
    kit::test::TempDir temp;
    const std::string picture = (temp.path() / "portrait.png").string();
    ASSERT_TRUE(kit::files::writeFileAtomic(picture, kit::test::pngBytes(120, 160, 200, 40, 90)));
    ASSERT_TRUE(kit::sdk::PhotoAlbum::addItem(picture));
    // The round without the listener has to come first, since nothing in the loop takes the
    // listener off again.
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "heard where no screen waits too" : "heard by the editor alone");
        // Signed in anew for each round, because the refusal in the round before has ended the
        // session.
        signInLocally();
        if (listening) ExpiredSignIn::listen();
        answerProfile(fullProfile());
        // The server's reason differs from the wording expected in the toast below: what the user
        // reads is the app's own text for an expired sign-in.
        server().replyOnce("*", "/upload_avatar",
                           CannedReply::json({{"state", 5005}, {"reason", "登录已过期,请重新登录"}}));
        UiDriver ui;
        auto editor = openEditor(ui);
        ASSERT_TRUE(editor);
        editor->userAvatarCollection.lock()->userSelectItem({0, 3});  // the add cell
        ui.runUntilIdle();
        ASSERT_TRUE(ui.answerSheet("从相册中选取"));
        ASSERT_TRUE(cropperShown(ui, editor));
        ASSERT_TRUE(uploadCrop(ui, editor));
        // Settling inside the wait lets the cropper close, which has to happen before the popup
        // can come up.
        ASSERT_TRUE(waitFor([&] {
            settle(ui);
            return signInPopupShown(ui) != nullptr;
        }));
        settle(ui);
        // The popup lies over the editor without replacing it as the visible controller, so the
        // edited form is still there after signing in.
        EXPECT_EQ(ui.visibleController(), editor);
        // Looked at again after another settle: a popup that comes up and is then closed would
        // fail here.
        EXPECT_TRUE(signInPopupShown(ui)) << "the popup stays";
        EXPECT_FALSE(signedIn());
        // Exactly one toast, also in the round where the refusal is heard in two places.
        ASSERT_EQ(ui.toasts(), std::vector<std::string>{"亲,登录过期,请重新登录"});
        const auto toast = kit::Toast::visibleToasts().front();
        const kit::Rect said = toast->convertRectTo(toast->bounds(), nullptr);
        // The popup has labels too, so the list is narrowed to visible labels inside the editor's
        // own view.
        for (const auto& label : ui.all([](const kit::View& v) { return dynamic_cast<const kit::Label*>(&v); })) {
            if (!label->isDescendantOf(editor->view().get()) || !ui.isVisible(label)) continue;
            EXPECT_FALSE(said.intersects(label->convertRectTo(label->bounds(), nullptr)))
                << std::dynamic_pointer_cast<kit::Label>(label)->text();
        }
        EXPECT_EQ(editor->userAvatarArray.size(), 3u);
        // Drawn in the second round, where both listeners are at work.
        if (listening) shot(ui, "photo-sign-in-expired");
        // Toasts are kept apart from the driver, so one left over would spoil the exact comparison
        // in the next round.
        kit::Toast::hideAll();
    }
}

// A photo of a modern camera (8000 x 6000, over the picture budget at full size) goes on
// the wall: read at a reduced scale, brought to 640, shown filling the cropper's square
// and uploaded as the square shown.
// A picture that cannot be used is refused with its reason and sends nothing; a failed
// upload without a reason of the server's says the upload failed.
TEST_F(ProfileTest, ALargePhotoGoesOnTheWallAndAPictureThatCannotBeUsedSaysWhy) {
    // The photo has 48,000,000 pixels. Should the budget ever be raised to that, the reduced
    // reading would no longer be exercised, so the test stops here rather than pass for the wrong
    // reason.
    ASSERT_LT(kit::imagePixelBudget(), 8000ull * 6000ull);
    kit::test::TempDir temp;
    struct Picture {
        std::string name, bytes, refusal;
    };
    // Begins like a JPEG but holds no picture after that, so the expected reason is that it cannot
    // be read, not that its format is unsupported.
    std::string broken = "\xFF\xD8\xFF\xE0";
    broken.append(4000, '\x5A');
    // An empty refusal marks the picture that can be used. The PNG has 25,000,000 pixels, fewer
    // than the camera's JPEG, and is still refused as too large. The GIF's zero bytes are built
    // with an explicit length, as a plain literal would end at the first of them.
    const std::vector<Picture> pictures{
        {"camera.jpg", kit::test::jpegBytes(8000, 6000, 60, 140, 210), ""},
        {"poster.png", kit::test::blackPng(5000, 5000), EditUserProfile::pictureTooLargeText(5000, 5000)},
        {"damaged.jpg", broken, EditUserProfile::kPictureUnreadableText},
        {"moving.gif", std::string("GIF89a") + std::string(64, '\0'), EditUserProfile::kPictureFormatText},
    };
    for (const auto& p : pictures) {
        const std::string path = (temp.path() / p.name).string();
        ASSERT_TRUE(kit::files::writeFileAtomic(path, p.bytes));
        ASSERT_TRUE(kit::sdk::PhotoAlbum::addItem(path)) << p.name;
    }
    answerProfile(fullProfile());
    // One answer for the first photo and one for the last. The pictures refused in between must
    // send nothing, otherwise one of them would use up the 502. That answer is plain text, so
    // there is no server's reason to show.
    server().replyOnce("*", "/upload_avatar", okReply({{"avatar_url", "http://127.0.0.1:9/camera.jpg"}}));
    server().replyOnce("*", "/upload_avatar", CannedReply::text("Bad Gateway", "text/plain", 502));
    UiDriver ui;
    auto editor = openEditor(ui);
    ASSERT_TRUE(editor);
    auto pick = [&](const std::string& name) { return pickForTheWall(ui, editor, name); };

    // The photo: the cropper holds it at 853 x 640 and fills its square with it, the upload
    // what lies under its frame.
    ASSERT_TRUE(pick("camera.jpg"));
    ASSERT_TRUE(cropperShown(ui, editor));
    auto cropper = editor->cropper;
    // 8000 x 6000 with the shorter side at 640 gives 853.3 x 640.
    EXPECT_EQ(cropper->originalImage().pixelWidth(), 853);
    EXPECT_EQ(cropper->originalImage().pixelHeight(), 640);
    // The centre of 853 x 640. Red is read from bits 16 to 23 and blue from the lowest eight; the
    // source colour was 60, 140, 210, and the tolerance of 6 allows for JPEG loss. Swapped
    // channels would fail both checks.
    const uint32_t middle = cropper->originalImage().bitmap()->pixel(426, 320);
    EXPECT_NEAR(int((middle >> 16) & 0xFF), 60, 6);
    EXPECT_NEAR(int(middle & 0xFF), 210, 6);
    const kit::Rect square = cropper->cropFrame();
    const kit::Rect shown = cropper->imageFrame();
    // The picture is as high as the square and wider than it by a third, so it overhangs equally
    // on the left and right.
    EXPECT_NEAR(shown.minY(), square.minY(), 1e-6) << "no band above or below the picture";
    EXPECT_NEAR(shown.height(), square.height(), 1e-6);
    EXPECT_NEAR(shown.midX(), square.midX(), 1e-6) << "its middle in the square";
    shot(ui, "large-photo-cropper");
    ASSERT_TRUE(uploadCrop(ui, editor));
    ASSERT_EQ(editor->userAvatarArray.size(), 4u);
    EXPECT_EQ(editor->userAvatarArray.back(), "http://127.0.0.1:9/camera.jpg");
    // A successful upload says nothing.
    EXPECT_TRUE(ui.toasts().empty());
    auto uploads = sent("/upload_avatar");
    ASSERT_EQ(uploads.size(), 1u);
    const auto* file = uploads[0].part("avatar_file");
    ASSERT_TRUE(file);
    // What lies under the crop frame of a landscape picture not zoomed: its middle square.
    int width = 0, height = 0;
    // Of the 853 columns the middle 640 are kept, about 106 lost on either side; the height stays
    // whole.
    ASSERT_TRUE(kit::readImageSize(file->data, width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 640);
    shot(ui, "large-photo-on-the-wall");
    ui.advance(3.5);  // the toasts go

    // The pictures that cannot be used: each says why, no cropper, nothing sent.
    for (size_t i = 1; i < pictures.size(); ++i) {
        ASSERT_TRUE(pick(pictures[i].name));
        // The picker hands its copy over from a worker, then the picture is read on one.
        ASSERT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            // `preparing` is also false before the picker has handed over its copy, so an outcome
            // is awaited as well. A cropper counts as one, which lets a picture accepted by
            // mistake fail at the check below instead of running out the wait.
            return !editor->preparing && (editor->cropper || !ui.toasts().empty());
        }));
        settle(ui);
        EXPECT_FALSE(editor->cropper) << pictures[i].name;
        // The exact list requires the previous picture's toast to be gone, which the advance at
        // the end of each round sees to.
        EXPECT_EQ(ui.toasts(), std::vector<std::string>{pictures[i].refusal}) << pictures[i].name;
        if (i == 1) shot(ui, "picture-too-large");
        ui.advance(3.5);
    }
    EXPECT_EQ(sent("/upload_avatar").size(), 1u);
    EXPECT_EQ(editor->userAvatarArray.size(), 4u);

    // An upload that fails with no reason of the server's.
    ASSERT_TRUE(pick("camera.jpg"));
    ASSERT_TRUE(cropperShown(ui, editor));
    ASSERT_TRUE(uploadCrop(ui, editor));
    // The text "Bad Gateway" from the answer's body must not reach the user.
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{EditUserProfile::kUploadFailedText});
    EXPECT_EQ(editor->userAvatarArray.size(), 4u);
    // The script is shared state; cleared so that a later test does not look for this picture.
    kit::sdk::pickerScript().pickName.clear();
}

// A portrait photo as a phone stores it: the camera's landscape pixels with the Exif
// orientation 6 (turn a quarter clockwise to see it). The cropper shows it upright, brought
// to 640 x 853, and the upload is the upright square shown: the sky above, the sea below.
TEST_F(ProfileTest, APortraitPhotoStoredSidewaysGoesOnTheWallUpright) {
    kit::test::TempDir temp;
    // Stored 1600 x 1200: the sky (red) on the left, the sea (blue) on the right; seen
    // upright, 1200 x 1600, the sky on top.
    const std::string stored = kit::test::jpegPicture(1600, 1200, [](int, uint8_t* rgb) {
        // Fills one row, three bytes to a pixel. The colour depends on x alone, so the row number
        // is ignored and the border runs straight down at column 800.
        for (int x = 0; x < 1600; ++x, rgb += 3) {
            rgb[0] = x < 800 ? 220 : 20;
            rgb[1] = 30;
            rgb[2] = x < 800 ? 20 : 220;
        }
    });
    const std::string path = (temp.path() / "portrait.jpg").string();
    ASSERT_TRUE(kit::files::writeFileAtomic(path, kit::test::withExifOrientation(stored, 6)));
    ASSERT_TRUE(kit::sdk::PhotoAlbum::addItem(path));
    answerProfile(fullProfile());
    server().replyOnce("*", "/upload_avatar", okReply({{"avatar_url", "http://127.0.0.1:9/portrait.jpg"}}));
    UiDriver ui;
    auto editor = openEditor(ui);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(pickForTheWall(ui, editor, "portrait.jpg"));
    ASSERT_TRUE(cropperShown(ui, editor));
    auto cropper = editor->cropper;
    // Without the turn the result would be 853 x 640. Asserted, because the pixel read at row 750
    // below needs the upright height.
    ASSERT_EQ(cropper->originalImage().pixelWidth(), 640);
    ASSERT_EQ(cropper->originalImage().pixelHeight(), 853);
    auto red = [](uint32_t px) { return int((px >> 16) & 0xFF); };
    auto blue = [](uint32_t px) { return int(px & 0xFF); };
    auto picture = cropper->originalImage().bitmap();
    // Upright, sky and sea meet near row 426. Rows 100 and 750 lie far from that border, so the
    // blur of the JPEG does not reach them, and 180 leaves room below the stored 220.
    EXPECT_GT(red(picture->pixel(320, 100)), 180) << "the sky on top";
    EXPECT_GT(blue(picture->pixel(320, 750)), 180) << "the sea below";
    shot(ui, "portrait-photo-cropper");
    ASSERT_TRUE(uploadCrop(ui, editor));
    EXPECT_EQ(editor->userAvatarArray.back(), "http://127.0.0.1:9/portrait.jpg");
    auto uploads = sent("/upload_avatar");
    ASSERT_EQ(uploads.size(), 1u);
    const auto* file = uploads[0].part("avatar_file");
    ASSERT_TRUE(file);
    // The sent bytes are decoded again, so the check covers what the server receives and not just
    // what the cropper showed. The square keeps the middle 640 of 853 rows, which puts the border
    // near row 320, well away from rows 60 and 580.
    auto uploaded = kit::decodeImage(file->data);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->width, 640);
    EXPECT_EQ(uploaded->height, 640);
    EXPECT_GT(red(uploaded->pixel(320, 60)), 180) << "the sky on top";
    EXPECT_GT(blue(uploaded->pixel(320, 580)), 180) << "the sea below";
    kit::sdk::pickerScript().pickName.clear();
}

TEST_F(ProfileTest, StarSignsAndAgeFollowTheBirthDate) {
    struct Case {
        int month, day;
        const char* sign;
    };
    // Mostly days next to a change of sign, such as 1-19 and 1-20. The last days of December and
    // the first of January share 魔羯. The function returns the sign without the 座 that the form
    // stores.
    for (const Case& c : std::vector<Case>{{1, 19, "魔羯"}, {1, 20, "水瓶"}, {2, 18, "水瓶"}, {2, 19, "双鱼"},
                                           {3, 21, "白羊"}, {6, 22, "巨蟹"}, {8, 23, "处女"}, {10, 24, "天蝎"},
                                           {12, 21, "射手"}, {12, 22, "魔羯"}, {12, 31, "魔羯"}})
        EXPECT_EQ(EditUserProfile::getAstroWithMonth(c.month, c.day), c.sign) << c.month << "-" << c.day;

    json profile = fullProfile();
    profile["birthday"] = "0";
    answerProfile(profile);
    UiDriver ui;
    auto editor = openEditor(ui);
    ASSERT_TRUE(editor);
    editor->openDatePicker();
    settle(ui);
    auto picker = editor->datePickerView.lock();
    // Both dates go through the same conversion to local time, so their years can be compared.
    const std::tm today = kit::DatePicker::localParts(kit::Clock::now());
    const std::tm opened = kit::DatePicker::localParts(picker->date());
    EXPECT_EQ(opened.tm_year, today.tm_year) << "a birthday of \"0\" opens on today";
    // tm_year counts from 1900. The last day of the year is a telling choice: on nearly any day
    // the birthday is still to come, so the completed years would be 14, while the form is
    // expected to say 15.
    picker->setDate(kit::DatePicker::fromLocalParts(today.tm_year + 1900 - 15, 12, 31));
    ASSERT_TRUE(ui.tap(editor->datePickerButton.lock()));
    EXPECT_EQ(editor->valueAt(0, 1), "15") << "the difference of the years";
    EXPECT_EQ(editor->constellation.value_or(""), "魔羯座");
    Params p = save(ui, editor);
    EXPECT_EQ(p["age"], "15");
    EXPECT_EQ(p["constellation"], "魔羯座");
    EXPECT_EQ(p["birthday"], std::to_string(today.tm_year + 1900 - 15) + "-12-31");
}

TEST_F(ProfileTest, OptionAndCityPickersOpenOnTheStoredValueAndWriteTheirRows) {
    json profile = fullProfile();
    profile["attribute"] = "";
    answerProfile(profile);
    answerRegions();
    UiDriver ui;
    auto editor = openEditor(ui);
    ASSERT_TRUE(editor);
    // One picker view serves the options and the cities; opening it for another row refills it.
    auto picker = editor->pickerView.lock();
    editor->openOptionPicker("attribute");
    settle(ui);
    EXPECT_EQ(editor->pickerTitle.lock()->text(), "选择属性");
    EXPECT_EQ(picker->selectedRowInComponent(0), 0) << "an empty row opens on 无";
    // Opened over the previous picker without closing it: the rows and the selection must be those
    // of the new field.
    editor->openOptionPicker("sex");
    EXPECT_EQ(picker->selectedRowInComponent(0), 1) << "a stored f opens on 女";
    editor->hidePickerView();

    // The stored 广东-广州 opens on 广东 and 广州.
    editor->openCityPicker();
    // The regions come from the server at the first opening, so the lists are empty until the
    // answer is in.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return !editor->provinceArray.empty();
    }));
    settle(ui);
    // Province and city. 广东 is row 1 of the first, 广州 row 1 of the second.
    EXPECT_EQ(picker->numberOfComponents(), 2);
    EXPECT_EQ(picker->selectedRowInComponent(0), 1);
    EXPECT_EQ(picker->selectedRowInComponent(1), 1);
    // Arguments are row, then component. With no city to add, the value is the province alone,
    // without a hyphen.
    picker->userSelectRow(0, 0);  // 北京市: the province is its own city
    ASSERT_TRUE(ui.tap(editor->pickerButton.lock()));
    EXPECT_EQ(editor->valueAt(1, 1), "北京市");
    editor->openCityPicker();
    // The provinces are already there at this second opening and say nothing about the picker, so
    // the wait is for its panel to have slid in.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return ui.isVisible(editor->pickerWrap.lock()) && editor->pickerWrapX->constant() == 0;
    }));
    // The province is turned before the city, because the rows of the second component belong to
    // the chosen province.
    picker->userSelectRow(1, 0);
    picker->userSelectRow(0, 1);
    ASSERT_TRUE(ui.tap(editor->pickerButton.lock()));
    EXPECT_EQ(editor->valueAt(1, 1), "广东-深圳");
}

TEST_F(ProfileTest, APickerOpenedOnAValueItDoesNotListKeepsItUntilTheWheelTurns) {
    json profile = fullProfile();
    // Neither 学生 nor the city below occurs in the lists the picker offers, while the character is
    // empty: the two cases the test sets against each other.
    profile["attribute"] = "学生";
    profile["character"] = "";
    profile["city"] = "火星-一号基地";
    answerProfile(profile);
    answerRegions();
    UiDriver ui;
    auto editor = openEditor(ui);
    ASSERT_TRUE(editor);
    auto picker = editor->pickerView.lock();
    // An ASSERT in a lambda leaves just the lambda, so after a failed tap the test goes on and its
    // value checks fail too.
    auto done = [&] {
        ASSERT_TRUE(ui.tap(editor->pickerButton.lock()));
        settle(ui);
    };
    // Not turned: "完成" keeps the stored value; an empty row takes the row shown.
    editor->openOptionPicker("attribute");
    settle(ui);
    // An unlisted value leaves the wheel on row 0, so the row shown is not the row's stored value.
    EXPECT_EQ(picker->selectedRowInComponent(0), 0);
    done();
    EXPECT_EQ(editor->valueAt(1, 0), "学生");
    editor->openOptionPicker("character");
    settle(ui);
    done();
    // Not turned either, but there was nothing to keep, so the first option is written.
    EXPECT_EQ(editor->valueAt(1, 2), "路人一枚");
    editor->openCityPicker();
    // Both conditions are needed at the first opening: the regions must have come and the panel
    // must have slid in.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return !editor->provinceArray.empty() && editor->pickerWrapX->constant() == 0;
    }));
    settle(ui);
    done();
    EXPECT_EQ(editor->valueAt(1, 1), "火星-一号基地");

    // Turned, even back to the row it opened on: "完成" writes the row shown.
    editor->openOptionPicker("attribute");
    settle(ui);
    // Ends on the row it opened on. What counts is that the wheel was turned, not that its row
    // differs, so the stored 学生 gives way to 无.
    picker->userSelectRow(2, 0);
    picker->userSelectRow(0, 0);
    done();
    EXPECT_EQ(editor->valueAt(1, 0), "无");
    editor->openCityPicker();
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return editor->pickerWrapX->constant() == 0;
    }));
    settle(ui);
    // Turning the province alone is enough: the city falls on its first row, 深圳.
    picker->userSelectRow(1, 0);
    done();
    EXPECT_EQ(editor->valueAt(1, 1), "广东-深圳");

    // The rows are not just displayed: the save sends what the two turns wrote.
    Params p = save(ui, editor);
    EXPECT_EQ(p["attribute"], "无");
    EXPECT_EQ(p["city"], "广东-深圳");
}

TEST_F(ProfileTest, TheHobbyChooserKeepsAtMostThreeAndTheCatchAllAlone) {
    answerProfile(fullProfile());
    UiDriver ui;
    auto editor = openEditor(ui);
    ASSERT_TRUE(editor);
    editor->userProfileTable.lock()->userSelectRow({2, 1});
    settle(ui);
    auto chooser = std::dynamic_pointer_cast<EditPickerViewController>(ui.visibleController());
    ASSERT_TRUE(chooser);
    // The chooser opens with the form's hobbies, split at the comma and in the stored order.
    EXPECT_EQ(chooser->checkArray, (std::vector<std::string>{"音乐", "电影"}));
    // chooseItem() toggles: an unchosen hobby goes to the end of the list, a chosen one is taken
    // out.
    chooser->chooseItem("旅行");
    EXPECT_EQ(chooser->checkArray, (std::vector<std::string>{"音乐", "电影", "旅行"}));
    // A fourth is refused with a prompt; it does not push out an earlier one.
    chooser->chooseItem("游戏");
    EXPECT_EQ(prompt(ui), EditPickerViewController::kTooManyText);
    EXPECT_EQ(chooser->checkArray.size(), 3u);
    chooser->chooseItem("电影");
    EXPECT_EQ(chooser->checkArray, (std::vector<std::string>{"音乐", "旅行"}));
    // The catch-all replaces whatever was chosen, and an ordinary hobby in turn replaces the
    // catch-all.
    chooser->chooseItem("都感兴趣");
    EXPECT_EQ(chooser->checkArray, (std::vector<std::string>{"都感兴趣"}));
    chooser->chooseItem("音乐");
    EXPECT_EQ(chooser->checkArray, (std::vector<std::string>{"音乐"}));
    // The first call replaces 音乐, the second takes the catch-all out again, so an empty choice is
    // possible.
    chooser->chooseItem("都感兴趣");
    chooser->chooseItem("都感兴趣");
    EXPECT_TRUE(chooser->checkArray.empty());

    // Back keeps the earlier choice.
    ui.advance(1.5);  // the prompt goes
    ASSERT_TRUE(ui.tap(chooser->leftButton));
    settle(ui);
    // The form has kept its own copy; what was toggled in the chooser is dropped.
    EXPECT_EQ(editor->valueAt(2, 1), "音乐,电影");

    // Nothing chosen and "确认": the prompt, then "都感兴趣" a second later.
    editor->userProfileTable.lock()->userSelectRow({2, 1});
    settle(ui);
    chooser = std::dynamic_pointer_cast<EditPickerViewController>(ui.visibleController());
    ASSERT_TRUE(chooser);
    // Both hobbies are preselected from the form, so choosing them once more removes them.
    chooser->chooseItem("音乐");
    chooser->chooseItem("电影");
    ASSERT_TRUE(ui.tap(chooser->rightButton));
    EXPECT_EQ(prompt(ui), EditPickerViewController::kNothingText);
    // Unchanged at first: the default is written when the chooser closes, after the prompt has
    // been on the screen for a second.
    EXPECT_EQ(editor->valueAt(2, 1), "音乐,电影");
    ui.advance(1.0);
    settle(ui);
    EXPECT_EQ(editor->valueAt(2, 1), "都感兴趣");
    EXPECT_EQ(ui.visibleController(), editor);
}

TEST_F(ProfileTest, TheMoodEditorCutsAtOneHundredTwentyUnitsAndSavesTypeOneThroughTheServer) {
    EXPECT_EQ(kit::text::utf16Length(EditMoodViewController::limited(std::string(130, 'a'))), 120u);
    std::string emoji;
    // 61 emoji make 122 units. The limit leaves 60 of them, exactly 120 units, so none is cut in
    // half.
    for (int i = 0; i < 61; ++i) emoji += "😀";  // two units each
    EXPECT_EQ(kit::text::utf16Length(EditMoodViewController::limited(emoji)), 120u);

    UiDriver ui;
    root_ = std::make_shared<BaseViewController>();
    ui.setRoot(kit::NavigationController::make(root_));
    auto mood = std::make_shared<EditMoodViewController>();
    mood->init();
    // With type 1 the editor saves to the server itself, as the requests below show. Type and text
    // are set before the push, so they are in place when the view appears.
    mood->setType(1);
    mood->setMoodText("");
    root_->navigationController()->pushViewController(mood, true);
    settle(ui);
    auto editor = mood->moodTextView.lock();
    ASSERT_TRUE(editor);
    // A paste of 130 characters keeps 120; typing on does nothing.
    std::string pasted;
    // One UTF-16 unit but three bytes in UTF-8: the paste has 390 bytes, and the 120 characters
    // kept are 360. A limit that counted bytes would fail here.
    for (int i = 0; i < 130; ++i) pasted += "心";
    // An empty range at the start makes this an insertion, as a paste into an empty text is.
    editor->replaceRange({0, 0}, pasted);
    EXPECT_EQ(kit::text::utf16Length(editor->text()), 120u);
    ASSERT_TRUE(ui.typeInto(editor, "情"));
    EXPECT_EQ(kit::text::utf16Length(editor->text()), 120u);

    // Empty is refused; a save always reaches the server, also twice the same text.
    editor->setText("");
    ASSERT_TRUE(ui.tap(mood->headView()->rightBt.lock()));
    EXPECT_NE(ui.toasts(), std::vector<std::string>{});
    EXPECT_EQ(ui.toasts().back(), EditMoodViewController::kEmptyText);
    EXPECT_TRUE(sent("/update_profile").empty());
    // The same text twice: the second save must not be skipped as unchanged. The exact count per
    // round also catches a request sent twice.
    for (int round = 0; round < 2; ++round) {
        editor->setText("好心情");
        server().replyOnce("*", "/update_profile", okReply());
        ASSERT_TRUE(ui.tap(mood->headView()->rightBt.lock()));
        ASSERT_TRUE(waitFor([&] { return sent("/update_profile").size() == size_t(round + 1); }));
        // The mood goes alone, without the other profile fields that the form's save adds.
        EXPECT_EQ(paramsOf(sent("/update_profile").back()), (Params{{"self_intro", "好心情"}}));
        // The first save closes the page. The same controller is pushed again, so the second round
        // also shows that it can be reused.
        if (round == 0) {
            ASSERT_TRUE(waitFor([&] {
                ui.runUntilIdle();
                return ui.visibleController() == root_;
            }));
            settle(ui);
            root_->navigationController()->pushViewController(mood, true);
            settle(ui);
        }
    }
    // Sent as self_intro but kept in the shared user info as intro.
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().intro.value_or(""), "好心情");
}

TEST_F(ProfileTest, AMoodSavedFromItsOwnPresentedNavigationClosesIt) {
    UiDriver ui;
    root_ = std::make_shared<BaseViewController>();
    ui.setRoot(kit::NavigationController::make(root_));
    settle(ui);
    auto mood = std::make_shared<EditMoodViewController>();
    mood->init();
    mood->setType(1);
    mood->setMoodText("早安");
    // Here the mood editor is the root of its own navigation, with no page below to go back to, so
    // a save has to dismiss the whole presentation.
    root_->presentViewController(kit::NavigationController::make(mood), true);
    settle(ui);
    server().replyOnce("*", "/update_profile", okReply());
    ASSERT_TRUE(ui.tap(mood->headView()->rightBt.lock()));
    // Settling inside the wait drives the answer and then the closing animation.
    ASSERT_TRUE(waitFor([&] {
        settle(ui);
        return !root_->presentedViewController();
    }));
    settle(ui);
    EXPECT_EQ(ui.visibleController(), root_);
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().intro.value_or(""), "早安");
}

TEST_F(ProfileTest, TheMoodOfTheEditorGoesBackIntoItsRowWithoutARequest) {
    answerProfile(fullProfile());
    UiDriver ui;
    auto editor = openEditor(ui);
    ASSERT_TRUE(editor);
    // The mood's row. Opened from here, the editor returns its text to the form instead of saving
    // it.
    editor->userProfileTable.lock()->userSelectRow({2, 2});
    settle(ui);
    auto mood = std::dynamic_pointer_cast<EditMoodViewController>(ui.visibleController());
    ASSERT_TRUE(mood);
    EXPECT_EQ(mood->moodTextView.lock()->text(), "今天很开心");
    mood->moodTextView.lock()->setText("换个心情");
    ASSERT_TRUE(ui.tap(mood->headView()->rightBt.lock()));
    settle(ui);
    EXPECT_EQ(ui.visibleController(), editor);
    EXPECT_EQ(editor->valueAt(2, 2), "换个心情");
    // The new mood waits in the row; it goes out with the form's own save, which sends self_intro.
    EXPECT_TRUE(sent("/update_profile").empty());
}

}  // namespace
}  // namespace accountstest
