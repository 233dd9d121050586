// The first profile set-up: what a new user's save sends (only the changed nickname, no
// gender until one is chosen; gender, birth date and region once chosen), a failed save,
// the avatar's picture scaled to a shorter side of 640, its multipart upload and the
// failure toast; and, against the stand-in server, a registration in the sign-in popup
// of a video page on the signed-out landing that leads into the set-up and then to the
// signed-in home.

#include <filesystem>
#include <map>

#include "accounts/EditUserProfile.h"
#include "accounts/InitUserProfile.h"
#include "accounts/LoginViewController.h"
#include "accounts/LoginWay_ViewController.h"
#include "accounts/RegisterView.h"
#include "core/request/RequestService.h"
#include "feeds/VideoDetailViewController.h"
#include "platform/foundation/Files.h"
#include "platform/net/DecodedImage.h"
#include "platform/render/Renderer.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PickerView.h"
#include "shell/base/RootSwitch.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/LayoutShot.h"
#include "tests/support/TestImages.h"

namespace accountstest {
namespace {

using Params = std::map<std::string, std::string>;

// The /get_profile answer of a fresh account. Unset fields come as empty strings rather than being
// left out, and the id and nickname equal those that SetUp stores, so the page and the stored user
// start out agreeing.
json newUserProfile() {
    return {{"state", 1},      {"nickname", "Quvela用户3f"}, {"quvela_userid", "u-new"}, {"avatar", ""},
            {"photos", ""},    {"gender", ""},              {"age", ""},              {"birthday", ""},
            {"city", ""},      {"constellation", ""},       {"intro", ""},            {"is_vip", "0"},
            {"coins", "100"}};
}

// Runs the set-up page against canned replies. Each test calls open() for a loaded page, edits it,
// then calls save() and compares what was sent; root_ lies under the page, and its return to view
// is the sign that the page closed.
class FirstProfileTest : public FixtureTest {
protected:
    // The base SetUp comes first because it points the server roles at the fixture server. The
    // headers are rebuilt last, as they are made from the stored user; the upload test expects
    // "u-new" in them.
    void SetUp() override {
        FixtureTest::SetUp();
        auto& me = QvCurrentUserInfo::sharedInstance();
        me.quvelaUserId = "u-new";
        me.quvelaToken = "reg-token";
        me.quvelaNickname = "Quvela用户3f";
        me.saveUserInfo();
        RequestService::reInitHeader();
    }
    std::shared_ptr<InitUserProfile> open(UiDriver& ui, json profile = newUserProfile()) {
        // Set before the page is pushed, because the page asks for its profile while opening.
        server().reply("*", "/get_profile", CannedReply::json(profile));
        root_ = std::make_shared<BaseViewController>();
        ui.setRoot(kit::NavigationController::make(root_));
        settle(ui);
        auto page = std::make_shared<InitUserProfile>();
        page->init();
        root_->navigationController()->pushViewController(page, true);
        settle(ui);
        // The rows exist only after the profile reply, so tests may read values or select rows
        // once the list holds kRowCount entries. A timeout is recorded as a failure but the page
        // is still returned.
        EXPECT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return page->userProfileList.size() == size_t(InitUserProfile::kRowCount);
        }));
        settle(ui);
        return page;
    }
    // Null when no view has the tag or the view is not a text field, so callers that type into it
    // assert on it first.
    std::shared_ptr<kit::TextField> nicknameField(const std::shared_ptr<InitUserProfile>& page) {
        return std::dynamic_pointer_cast<kit::TextField>(page->view()->viewWithTag(InitUserProfile::kNicknameTag));
    }
    // Saves; the parameters of the save once it reached the server and the page closed.
    Params save(UiDriver& ui, const std::shared_ptr<InitUserProfile>& page) {
        // Queued for a single use just before the tap, so a refusal queued and used up earlier in
        // a test does not affect this save.
        server().replyOnce("*", "/update_profile", okReply());
        EXPECT_TRUE(ui.tap(page->saveProfileButton.lock()));
        EXPECT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return ui.visibleController() == root_;
        }));
        settle(ui);
        // The "this->" is needed: the new variable is already in scope in its own initializer and
        // would hide the method of the same name.
        auto sent = this->sent("/update_profile");
        Params out;
        // Takes the latest request, because a test may have had a save refused before this one.
        // Without any request the map stays empty and the caller's comparison fails.
        if (!sent.empty())
            for (const auto& [k, v] : sent.back().queryParams) out[k] = v;
        return out;
    }
    // The keys of the profile a save may carry, with their values (other parameters,
    // common to every call, left out).
    static Params profileFields(const Params& p) {
        // Tests compare the whole returned map, which also proves that no other listed key was
        // sent. A key missing from this list goes unnoticed, so a new profile field has to be
        // added here.
        Params out;
        for (const char* key : {"nickname", "photos", "birthday", "city", "age", "constellation", "gender",
                                "self_intro", "intro", "interest", "character", "attribute", "appearance"})
            if (auto it = p.find(key); it != p.end()) out[key] = it->second;
        return out;
    }
    std::shared_ptr<BaseViewController> root_;
};

TEST_F(FirstProfileTest, ANewUserWhoChangesOnlyTheNicknameSendsOnlyTheNickname) {
    UiDriver ui;
    auto page = open(ui);
    ASSERT_EQ(sent("/get_profile").size(), 1u);
    EXPECT_EQ(page->valueAt(InitUserProfile::kNicknameRow), "Quvela用户3f");
    EXPECT_EQ(page->valueAt(InitUserProfile::kGenderRow), "") << "no gender shown for a new user";
    EXPECT_EQ(page->valueAt(InitUserProfile::kAgeRow), "") << "an absent age shows an empty row";
    auto field = nicknameField(page);
    ASSERT_TRUE(field);
    // Emptied first so that the saved name is exactly the typed one, with nothing left of
    // "Quvela用户3f".
    field->setText("");
    ASSERT_TRUE(ui.typeInto(field, "海边的鹿"));
    ui.pressReturn();
    Params p = profileFields(save(ui, page));
    EXPECT_EQ(p, (Params{{"nickname", "海边的鹿"}}));
    // SetUp stored the old nickname, so finding the new one here shows that a successful save also
    // updates the local user.
    auto& me = QvCurrentUserInfo::sharedInstance();
    EXPECT_EQ(me.quvelaNickname.value_or(""), "海边的鹿");
    EXPECT_TRUE(kit::isMissing(me.gender)) << "no gender stored unasked";
}

TEST_F(FirstProfileTest, ChosenGenderBirthDateAndRegionAreSentAndAFailedSaveStays) {
    // The first province has no cities and the second has two. The region step below confirms the
    // picker without moving it, so it gets the first province alone.
    server().reply("*", "/city_list",
                   okReply({{"cityList", json::array({{{"province", "北京市"}, {"city", json::array()}},
                                                      {{"province", "广东"}, {"city", {"深圳", "广州"}}}})}}));
    UiDriver ui;
    auto page = open(ui);
    auto table = page->userProfileTable.lock();

    table->userSelectRow({0, InitUserProfile::kGenderRow});
    settle(ui);
    EXPECT_EQ(page->pickerTitle.lock()->text(), "选择性别");
    // Row 1 of the only column is "女", which the save sends as "f".
    page->pickerView.lock()->selectRow(1, 0, false);
    ASSERT_TRUE(ui.tap(page->pickerButton.lock()));
    EXPECT_EQ(page->valueAt(InitUserProfile::kGenderRow), "女");

    table->userSelectRow({0, InitUserProfile::kAgeRow});
    settle(ui);
    // tm_year counts from 1900, so in 2026 it is 126 and the expected age is 126 + 1900 - 2000 =
    // 26. Only the years are subtracted; whether 20 March has passed plays no part.
    const std::tm today = kit::DatePicker::localParts(kit::Clock::now());
    page->datePickerView.lock()->setDate(kit::DatePicker::fromLocalParts(2000, 3, 20));
    ASSERT_TRUE(ui.tap(page->datePickerButton.lock()));
    EXPECT_EQ(page->valueAt(InitUserProfile::kAgeRow), std::to_string(today.tm_year + 1900 - 2000));
    // 20 March is the last day of Pisces, so this checks the edge of the sign: a day later would
    // be Aries.
    EXPECT_EQ(page->valueAt(InitUserProfile::kConstellationRow), "双鱼座");

    // A region whose city is its province is kept as the one name.
    table->userSelectRow({0, InitUserProfile::kRegionRow});
    // The provinces come from /city_list over the network, and confirming the picker before they
    // arrive would leave nothing to choose.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return !page->provinceArray.empty();
    }));
    settle(ui);
    EXPECT_EQ(page->pickerTitle.lock()->text(), "选择城市");
    ASSERT_TRUE(ui.tap(page->pickerButton.lock()));
    EXPECT_EQ(page->valueAt(InitUserProfile::kRegionRow), "北京市");

    // Serves one save only. The page must show the reason and stay open, and the save() further
    // down then queues its own success.
    server().replyOnce("*", "/update_profile", refusal("昵称含有敏感词"));
    ASSERT_TRUE(ui.tap(page->saveProfileButton.lock()));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return page->saveProfileMessage.lock()->text() == "昵称含有敏感词";
    }));
    EXPECT_FALSE(page->saveProfileMessage.lock()->isHidden());
    EXPECT_EQ(ui.visibleController(), page) << "a failed save keeps the page";
    settle(ui);

    // Nothing is picked again, so these values show that the edits outlived the refusal. The
    // nickname is absent because it was never changed.
    Params p = profileFields(save(ui, page));
    EXPECT_EQ(p, (Params{{"gender", "f"},
                         {"birthday", "2000-03-20"},
                         {"age", std::to_string(today.tm_year + 1900 - 2000)},
                         {"constellation", "双鱼座"},
                         {"city", "北京市"}}));
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().city.value_or(""), "北京市");
}

TEST_F(FirstProfileTest, TheAvatarIsScaledCroppedAndUploadedAndAFailureIsShown) {
    // The shorter side becomes 640 and the other follows: 2000 to 640 is a factor of 0.32, and
    // 3000 * 0.32 = 960. Small pictures are enlarged by the same rule: 200 to 640 is 3.2, and 300
    // * 3.2 = 960.
    EXPECT_EQ(EditUserProfile::imageByScalingToMaxSize({3000, 2000}).width, 960);
    EXPECT_EQ(EditUserProfile::imageByScalingToMaxSize({3000, 2000}).height, 640);
    EXPECT_EQ(EditUserProfile::imageByScalingToMaxSize({300, 200}).width, 960);

    kit::test::TempDir temp;
    const std::string picture = (temp.path() / "wide.png").string();
    ASSERT_TRUE(kit::files::writeFileAtomic(picture, kit::test::pngBytes(3000, 2000, 40, 160, 220)));
    ASSERT_TRUE(kit::sdk::PhotoAlbum::addItem(picture));
    // The two replies are used in order, so round 0 of the loop succeeds and round 1 is refused.
    // The address has white space around it, and the later checks compare with the entry the page
    // stored, not with this text.
    server().replyOnce("*", "/upload_avatar", okReply({{"avatar_url", " http://127.0.0.1:9/new-avatar.jpg\n"}}));
    server().replyOnce("*", "/upload_avatar", CannedReply::json({{"state", 0}, {"reason", "图片太大了"}}));
    UiDriver ui;
    auto page = open(ui);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(ui.tap(page->userAvatarWrap.lock()));
        ASSERT_TRUE(ui.sheet());
        EXPECT_EQ(ui.sheet()->title.value_or(""), "请选择类型");
        ASSERT_TRUE(ui.answerSheet("从相册中选取"));
        // The cropper appears some time after the sheet is answered, so the loop has to run until
        // the page has one.
        ASSERT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return page->cropper != nullptr;
        }));
        settle(ui);
        auto cropper = page->cropper;
        // The 3000 x 2000 album picture reaches the cropper already reduced, before any cropping.
        EXPECT_EQ(cropper->originalImage().pixelWidth(), 960);
        EXPECT_EQ(cropper->originalImage().pixelHeight(), 640);
        cropper->confirm();
        ASSERT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return !page->uploading;
        }));
        settle(ui);
        // Checked after the first round so that the toast found later can only come from the
        // refused upload.
        if (round == 0) {
            EXPECT_TRUE(ui.toasts().empty());
        }
    }
    // An assertion rather than an expectation, because front() is read below and needs an entry.
    ASSERT_EQ(page->userAvatarArray.size(), 1u) << "the failed upload changed nothing";
    auto toasts = ui.toasts();
    EXPECT_NE(std::find(toasts.begin(), toasts.end(), "图片太大了"), toasts.end()) << "the server's reason";
    auto uploads = sent("/upload_avatar");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].field("is_new"), "1");
    const auto* file = uploads[0].part("avatar_file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileName, "avatar.jpg");
    EXPECT_EQ(file->contentType, "image/jpg");
    // The album picture was a PNG, so JPEG bytes show that the upload was encoded anew and not
    // just renamed.
    EXPECT_EQ(kit::sniffImageFormat(file->data), kit::ImageFormat::Jpeg) << "the data agrees with its type";
    EXPECT_FALSE(uploads[0].hasHeader("sign"));
    EXPECT_FALSE(uploads[0].hasHeader("time"));
    EXPECT_EQ(uploads[0].header("Quvela-Userid"), "u-new");

    Params p = profileFields(save(ui, page));
    EXPECT_EQ(p, (Params{{"photos", page->userAvatarArray.front()}})) << "the one uploaded avatar";
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaAvatar.value_or(""), page->userAvatarArray.front());
}

TEST_F(FirstProfileTest, LeavingAsksFirstAndSkippingSavesNothing) {
    UiDriver ui;
    auto page = open(ui);
    // One unsaved edit serves both halves of the test: it must survive "取消" and must be dropped by
    // the skip button.
    nicknameField(page)->setText("不保存的名字");
    ASSERT_TRUE(ui.tap(page->headView()->backBt.lock()));
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alert()->title, "退出编辑");
    ASSERT_TRUE(ui.answerAlert("取消"));
    settle(ui);
    EXPECT_EQ(ui.visibleController(), page);
    EXPECT_EQ(nicknameField(page)->text(), "不保存的名字") << "the edits stay";
    ASSERT_TRUE(ui.tap(page->headView()->rightBt.lock()));  // "跳过"
    settle(ui);
    EXPECT_EQ(ui.visibleController(), root_);
    // No request went out and the stored nickname is still the one from SetUp, so skipping touches
    // neither the server nor the local user.
    EXPECT_TRUE(sent("/update_profile").empty());
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaNickname.value_or(""), "Quvela用户3f");
}

// Against the stand-in: a viewer on the signed-out landing opens a hot video, registers
// in its sign-in popup, names themself in the first set-up and lands on the signed-in home.
class FirstProfileRoadTest : public StandinRoadTest {
protected:
    // Settles transitions but does not wait for pictures as writeSnapshot does, so an image still
    // loading is captured as it stands.
    void snapshot(UiDriver& ui, const std::string& name) {
        settle(ui);
        std::filesystem::create_directories(QV_ACCOUNTS_WALK_DIR);
        kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/" + name + ".png");
    }
};

TEST_F(FirstProfileRoadTest, ARegistrationInAVideosPopupLeadsThroughTheFirstSetUpToTheHome) {
    const std::string phone = "13966667777";
    UiDriver ui;
    auto root = RootSwitch::toLoginWay();
    settle(ui);
    auto nav = std::dynamic_pointer_cast<kit::NavigationController>(root);
    ASSERT_TRUE(nav);
    auto landing = std::dynamic_pointer_cast<LoginWay_ViewController>(nav->topViewController());
    ASSERT_TRUE(landing);
    // The landing's videos come from the server, and item 0 can be selected only once the array is
    // filled.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return !landing->videoArray.empty();
    }));
    landing->showVideoCollection->userSelectItem(kit::IndexPath(0, 0));
    settle(ui);
    auto video = std::dynamic_pointer_cast<VideoDetailViewController>(ui.visibleController());
    ASSERT_TRUE(video);
    video->toLogin();
    settle(ui);
    // Both parts matter: the controller must exist and must also be the popup now showing over the
    // video page.
    ASSERT_TRUE(video->loginVc && video->popupViewController() == video->loginVc);
    auto popup = std::dynamic_pointer_cast<LoginViewController>(video->loginVc);
    ASSERT_TRUE(popup);
    ASSERT_TRUE(ui.tap(popup->registerBt.lock()));
    settle(ui);
    auto panel = popup->registerView;
    ASSERT_TRUE(panel);
    panel->phoneUtf->setText(phone);
    ASSERT_TRUE(ui.tapTag(RegisterView::kCodeTag));
    // The server writes the code to its log on its own time. codeFromLog gives "" until then, so a
    // length of 6 means the code is there to be entered.
    ASSERT_TRUE(waitFor([&] { return codeFromLog(phone).size() == 6; }));
    panel->validateCodeUtf->setText(codeFromLog(phone));
    panel->passwordUtf->setText("first-secret");
    ASSERT_TRUE(ui.tapTag(RegisterView::kRegisterTag));

    std::shared_ptr<InitUserProfile> setUp;
    // The cast is repeated on each pass because the visible screen changes during registration;
    // setUp stays null until the set-up page is in front, and its rows must be loaded as well.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        setUp = std::dynamic_pointer_cast<InitUserProfile>(ui.visibleController());
        return setUp && setUp->userProfileList.size() == size_t(InitUserProfile::kRowCount);
    }));
    settle(ui);
    EXPECT_FALSE(video->popupViewController());
    snapshot(ui, "20-first-set-up");
    auto field = std::dynamic_pointer_cast<kit::TextField>(setUp->view()->viewWithTag(InitUserProfile::kNicknameTag));
    ASSERT_TRUE(field);
    field->setText("");
    ASSERT_TRUE(ui.typeInto(field, "新来的鹿"));
    ui.pressReturn();
    ASSERT_TRUE(ui.tap(setUp->saveProfileButton.lock()));
    // Here a save ends by replacing the window's root with the home, unlike the fixture tests,
    // where the page gives way to the root_ beneath it.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return std::dynamic_pointer_cast<New_HomeViewController>(ui.root()) != nullptr;
    }));
    // Gives up the test's own shared pointers to screens the home has replaced; holding them would
    // keep those screens alive until the test returns.
    setUp.reset();
    video.reset();
    landing.reset();
    EXPECT_TRUE(QvCurrentUserInfo::sharedInstance().isLogined());
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaNickname.value_or(""), "新来的鹿");
    ui.advance(2);
    snapshot(ui, "21-home-after-set-up");

    // The save reached the server and was taken.
    auto journal = server_->journal();
    // Path and state must match in the same entry, so a save that arrived but was refused does not
    // count.
    bool saved = false;
    for (const auto& entry : journal)
        if (entry.path == "/update_profile" && entry.state == 1) saved = true;
    EXPECT_TRUE(saved);
}

}  // namespace
}  // namespace accountstest
