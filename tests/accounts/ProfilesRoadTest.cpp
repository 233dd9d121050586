// The profile screens against the stand-in server in this process, driven from the
// signed-in home: the mine tab, the own older user page, the profile editor with a new
// photo from the album, a new nickname and mood, saved and seen again after a restart;
// then another user's page with its hot grid, follow, report and greeting. The walk writes
// a picture of each step into the build folder (accounts-walk/profiles-*.png).

#include <filesystem>

#include "accounts/EditMoodViewController.h"
#include "accounts/EditUserProfile.h"
#include "accounts/HotSortView.h"
#include "accounts/MyInfoDetailedViewController.h"
#include "accounts/SettingViewController.h"
#include "accounts/SignInSupport.h"
#include "accounts/UserCenterViewController.h"
#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/requests/LoginReq.h"
#include "core/requests/UserInfoReq.h"
#include "core/store/CacheService.h"
#include "feeds/VideoDetailViewController.h"
#include "platform/foundation/Files.h"
#include "platform/net/DecodedImage.h"
#include "platform/render/Renderer.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/ui/NavigationController.h"
#include "shell/base/RootSwitch.h"
#include "social/GreetViewController.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/TestImages.h"
#include "tools/standin-server/World.h"

namespace accountstest {
namespace {

namespace fs = std::filesystem;

// Turns the asynchronous sign-in reply into one flag that a test can poll. An error sets it too,
// so the wait ends at once, and the caller tells success from failure by asking whether a user is
// signed in.
class SignInAnswer : public RequestDelegate {
public:
    // A reply without "state" reads as 0 and counts as refused; only state 1 copies the account
    // into the current user.
    void onReceiveResponse(const json& data, const std::string&) override {
        if (data.value("state", 0) == 1) CurrentUserLoginCopy(data);
        done = true;
    }
    void onReceiveException(const RequestError&, const std::string&) override { done = true; }
    bool done = false;
};

// The helpers build on each other: signInDemo first, then home, which makes the home screen the
// root, then mineTab and visible, which look that root up again. Those that return a screen give
// null when a different one is up, so callers assert on the result.
class ProfilesRoadTest : public StandinRoadTest {
protected:
    // The demo account signed in, as a start with a stored sign-in finds it.
    void signInDemo() {
        const std::string demo = server_->world().demoAccount();  // "<phone> / <password>"
        auto answer = std::make_shared<SignInAnswer>();
        auto request = std::make_shared<LoginReq>();
        request->initWithDelegate(answer);
        request->cacheType = RequestCacheTypeNone;
        // The account is cut at the first space and the password taken after the last one, which
        // drops the slash: "100 / abc" gives "100" and "abc".
        SignInSupport::sendPasswordLogin(*request, 1, demo.substr(0, demo.find(' ')), demo.substr(demo.rfind(' ') + 1));
        ASSERT_TRUE(waitFor([&] { return answer->done; }));
        ASSERT_TRUE(signedIn());
        // Has to follow the sign-in, since the headers are rebuilt for the user just stored; the
        // restart below keeps the same order after loading the user.
        RequestService::reInitHeader();
    }
    std::shared_ptr<New_HomeViewController> home(UiDriver& ui) {
        RootSwitch::toHome();
        settle(ui);
        auto home = std::dynamic_pointer_cast<New_HomeViewController>(ui.root());
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void; the
        // null goes back to the test, which stops there.
        EXPECT_TRUE(home);
        return home;
    }
    std::shared_ptr<SettingViewController> mineTab(UiDriver& ui) {
        New_HomeViewController::pushViewController(4);
        settle(ui);
        auto home = std::dynamic_pointer_cast<New_HomeViewController>(ui.root());
        // Without a home root or a current tab there is no stack to look into, so null is returned
        // and not dereferenced.
        if (!home || !home->currentVc) return nullptr;
        return std::dynamic_pointer_cast<SettingViewController>(home->currentVc->topViewController());
    }
    // The screen on top of the home's current tab (or what the driver sees).
    template <class Screen>
    std::shared_ptr<Screen> visible(UiDriver& ui) {
        // Settling first lets a push or pop finish, so the top screen read below is the one that
        // stays.
        settle(ui);
        auto home = std::dynamic_pointer_cast<New_HomeViewController>(ui.root());
        // A screen presented over the home is not in the tab's own stack, so the tab is asked only
        // while nothing is presented; otherwise the driver names the visible screen.
        if (home && home->currentVc && !home->presentedViewController())
            return std::dynamic_pointer_cast<Screen>(home->currentVc->topViewController());
        return std::dynamic_pointer_cast<Screen>(ui.visibleController());
    }
    // A picture of the screen once the pictures it asked for came.
    void snapshot(UiDriver& ui, const std::string& name) {
        // The tests of this class write into one folder and some reuse a number, so the words
        // after the number keep their pictures apart.
        writeSnapshot(ui, std::string(QV_ACCOUNTS_WALK_DIR) + "/profiles-" + name + ".png");
    }
    bool toastShown(UiDriver& ui, const std::string& text) {
        // Runs the interface on each pass so that a late reply can still raise its toast; the
        // whole text must match, not a part of it.
        return waitFor([&] {
            ui.runUntilIdle();
            auto toasts = ui.toasts();
            return std::find(toasts.begin(), toasts.end(), text) != toasts.end();
        });
    }
};

// One long walk in which each stage uses the state left by the one before: the name read at the
// start, the photo count, the avatar address and the saved mood are compared again further on.
TEST_F(ProfilesRoadTest, TheMineTabLeadsToTheEditorWhoseSaveOutlivesARestart) {
    signInDemo();
    kit::test::TempDir temp;
    const std::string picture = (temp.path() / "beach.png").string();
    std::vector<uint8_t> rgba;
    // A 400 x 300 opaque gradient. The sums stay inside a byte: red ends at 40 + 399 / 3 = 173 and
    // green at 120 + 299 / 4 = 194.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) rgba.insert(rgba.end(), {uint8_t(40 + x / 3), uint8_t(120 + y / 4), 220, 255});
    ASSERT_TRUE(kit::files::writeFileAtomic(picture, kit::test::pngBytes(400, 300, rgba)));
    ASSERT_TRUE(kit::sdk::PhotoAlbum::addItem(picture));

    UiDriver ui;
    ASSERT_TRUE(home(ui));
    auto mine = mineTab(ui);
    ASSERT_TRUE(mine);
    // Read before anything is edited; the user page below must first show this name, and the new
    // one only after the save.
    const std::string oldName = QvCurrentUserInfo::sharedInstance().quvelaNickname.value_or("");
    // initData is repeated on each pass because the label is filled from the current user, whose
    // data may arrive after the tab is already up.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        mine->initData();
        return !mine->userNameLabel->text().empty();
    }));
    EXPECT_EQ(mine->settingListData, (std::vector<std::string>{"会员中心", "个人Quvela", "我的收藏", "查找", "设置"}));
    snapshot(ui, "01-mine-tab");
    // The header opens the user's own page.
    ASSERT_TRUE(ui.tap(mine->userInfoBackView));
    auto own = visible<MyInfoDetailedViewController>(ui);
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isMyInfo);
    EXPECT_EQ(own->userId, QvCurrentUserInfo::getQvUserId().value_or(""));
    own->navigationController()->popViewControllerAnimated(true);
    settle(ui);
    // Rows open their screens, and the tab bar comes back.
    ASSERT_TRUE(ui.tapText("我的收藏"));
    auto liked = visible<kit::ViewController>(ui);
    // Compared by class name, so the test needs only the base type of this screen.
    ASSERT_EQ(liked->className(), "QVMyCollectViewController");
    liked->navigationController()->popViewControllerAnimated(true);
    settle(ui);
    // The row tapped before must not stay selected once its screen is popped.
    EXPECT_FALSE(mine->settingTable.lock()->indexPathForSelectedRow());

    // The own older user page: the edit button, no follow button.
    auto page = std::make_shared<UserCenterViewController>();
    // Plain init, without a user id, gives the signed-in user's own page; the test of another user
    // passes the id through initWithUserId.
    page->init();
    mine->navigationController()->pushViewController(page, true);
    settle(ui);
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return page->userName.lock()->text() == oldName;
    }));
    EXPECT_TRUE(page->isCurrentUser);
    EXPECT_TRUE(ui.isVisible(page->rightButton.lock()));
    EXPECT_FALSE(ui.isVisible(page->followerWrap.lock()));
    EXPECT_FALSE(ui.isVisible(page->toolsViewWrap.lock()));
    // The grid is waited for apart from the name, so that the picture of tab 2 has videos in it.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return !page->hotSortView->videoList.empty();
    }));
    page->changeTab(2);
    snapshot(ui, "02-own-user-page");

    // The editor.
    ASSERT_TRUE(ui.tap(page->rightButton.lock()));
    auto editor = visible<EditUserProfile>(ui);
    ASSERT_TRUE(editor);
    // The photo count taken next is only meaningful once the profile has filled the wall.
    ASSERT_TRUE(waitFor([&] { return editor->profileLoaded; }));
    snapshot(ui, "03-editor");
    // The count is also the index of the add cell: with 2 photos the cells 0 and 1 are photos and
    // 2 adds one. After the upload the array holds 3, and the new photo has taken index 2.
    const size_t photosBefore = editor->userAvatarArray.size();
    auto wall = editor->userAvatarCollection.lock();
    wall->userSelectItem({0, int(photosBefore)});  // the add cell
    ui.runUntilIdle();
    ASSERT_TRUE(ui.answerSheet("从相册中选取"));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return editor->cropper != nullptr;
    }));
    settle(ui);
    snapshot(ui, "04-cropper");
    editor->cropper->confirm();
    // Both halves are needed: the flag alone says only that no upload is running, while the grown
    // array shows that the photo was accepted.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return !editor->uploading && editor->userAvatarArray.size() == photosBefore + 1;
    }));
    // The new photo becomes the avatar.
    auto grid = editor->userAvatarCollection.lock();
    // Calls the grid's move handler directly, without a drag, taking the photo from the last place
    // to the first. The front of the array is what the save must store as the avatar.
    editor->itemAtIndexPathWillMoveToIndexPath(*grid, {0, int(photosBefore)}, {0, 0});
    editor->reloadCollectionViewHeight();
    const std::string newAvatar = editor->userAvatarArray.front();
    settle(ui);
    auto field = std::dynamic_pointer_cast<kit::TextField>(editor->view()->viewWithTag(EditUserProfile::kNicknameTag));
    ASSERT_TRUE(field);
    // Emptied before typing, so that the name compared after the save is exactly the typed one.
    field->setText("");
    ASSERT_TRUE(ui.typeInto(field, "海边的鹿"));
    editor->openOptionPicker("character");
    settle(ui);
    snapshot(ui, "05-option-picker");
    // Turning the wheel only selects; the tap on the panel's button confirms row 4 and closes the
    // step.
    editor->pickerView.lock()->selectRow(4, 0);
    ASSERT_TRUE(ui.tap(editor->pickerButton.lock()));
    settle(ui);
    // Section 2, row 2 is the mood; the same pair reads the text back from the editor below.
    editor->userProfileTable.lock()->userSelectRow({2, 2});
    auto mood = visible<EditMoodViewController>(ui);
    ASSERT_TRUE(mood);
    mood->moodTextView.lock()->setText("");
    ASSERT_TRUE(ui.typeInto(mood->moodTextView.lock(), "今天去海边看日落"));
    snapshot(ui, "06-mood");
    ASSERT_TRUE(ui.tap(mood->headView()->rightBt.lock()));
    settle(ui);
    EXPECT_EQ(editor->valueAt(2, 2), "今天去海边看日落");
    snapshot(ui, "07-editor-changed");
    ASSERT_TRUE(ui.tap(editor->headView()->rightBt.lock()));
    // The end of the save shows in the editor leaving the stack, which puts the user page on top
    // again.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return visible<kit::ViewController>(ui) == page;
    }));
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaNickname.value_or(""), "海边的鹿");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaAvatar.value_or(""), newAvatar);
    page->navigationController()->popViewControllerAnimated(true);
    settle(ui);
    // The test has not called initData since the rename, so the label must have been refreshed on
    // the way back to the tab.
    EXPECT_EQ(mine->userNameLabel->text(), "海边的鹿");

    // The stored profile answer is the saved one (the next home may be answered from it).
    ASSERT_TRUE(waitFor([&] {
        // The probe is never sent; it only supplies the cache key of a profile request. The mood
        // is searched as plain text in the stored reply, so the reply has to be kept with its
        // characters unescaped.
        ui.runUntilIdle();
        auto probe = std::make_shared<UserInfoReq>();
        probe->init();
        auto stored = CacheService::sharedInstance()->getCacheBeanByKey(probe->cacheKey());
        return stored && stored->cacheValue.value_or("").find("今天去海边看日落") != std::string::npos;
    })) << [] {
        // Evaluated only when the wait fails: first the stored reply or "none", then the server's
        // journal with path, state and reason of each request.
        auto probe = std::make_shared<UserInfoReq>();
        probe->init();
        auto stored = CacheService::sharedInstance()->getCacheBeanByKey(probe->cacheKey());
        return stored ? stored->cacheValue.value_or("") : std::string("none");
    }() << [&] {
        std::string out;
        for (const auto& e : server_->journal()) out += e.path + " " + std::to_string(e.state) + " " + e.reason + "\n";
        return out;
    }();
    // A restart: the stored sign-in, a new home whose profile answer fills the tab.
    QvCurrentUserInfo::sharedInstance().loadUserInfo();
    // The process itself goes on, so the restart consists of reloading the stored user, rebuilding
    // the headers from it and making a new home.
    RequestService::reInitHeader();
    ASSERT_TRUE(signedIn());
    ASSERT_TRUE(home(ui));
    auto again = mineTab(ui);
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        again->initData();
        // The mood typed in the editor comes back as the user's intro.
        return QvCurrentUserInfo::sharedInstance().intro.value_or("") == "今天去海边看日落";
    }));
    EXPECT_EQ(again->userNameLabel->text(), "海边的鹿");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaAvatar.value_or(""), newAvatar);
    snapshot(ui, "08-mine-tab-after-restart");
}

// A photo as a camera of today takes it, 8000 x 8000 in some 33 MB (within the album's
// 50 MB), goes on the photo wall: read at a reduced scale, cropped, uploaded to the server
// at the wall's size and shown from the server's address.
TEST_F(ProfilesRoadTest, AnEightThousandPixelPhotoGoesOnTheWall) {
    signInDemo();
    kit::test::TempDir temp;
    const std::string picture = (temp.path() / "camera-8000.jpg").string();
    {
        // Sky over sand with the grain of a sensor: the grain makes the size.
        uint32_t seed = 2463534242u;
        // The callback fills one row of 8000 RGB pixels, 24,000 bytes, at a time. The seed is
        // captured by reference, so the grain runs on from row to row and does not repeat.
        std::string bytes = kit::test::jpegPicture(
            8000, 8000,
            [&seed](int y, uint8_t* rgb) {
                const bool sky = y < 4800;
                for (int x = 0; x < 8000; ++x, rgb += 3) {
                    // A xorshift generator: the fixed start gives the same picture on each run,
                    // and it must not be 0, from which the sequence would never move.
                    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
                    // Six bits, so 0 to 63. No channel leaves its byte: red runs from 70 - 19 = 51
                    // to 180 + 63 = 243.
                    const int grain = int(seed & 0x3F);
                    rgb[0] = uint8_t((sky ? 70 : 180) + grain - x / 400);
                    rgb[1] = uint8_t((sky ? 140 : 160) + grain);
                    rgb[2] = uint8_t((sky ? 190 : 100) + grain / 2);
                }
            },
            88);
        // Guards the premise of the test: a change of quality or grain that makes the file too
        // small to be demanding, or too big for the album, fails here and not later.
        ASSERT_GT(bytes.size(), 25u << 20);
        ASSERT_LT(bytes.size(), 50u << 20);
        ASSERT_TRUE(kit::files::writeFileAtomic(picture, bytes));
    }
    ASSERT_TRUE(kit::sdk::PhotoAlbum::addItem(picture));

    UiDriver ui;
    ASSERT_TRUE(home(ui));
    auto mine = mineTab(ui);
    ASSERT_TRUE(mine);
    auto editor = std::make_shared<EditUserProfile>();
    editor->init();
    mine->navigationController()->pushViewController(editor, true);
    settle(ui);
    ASSERT_TRUE(waitFor([&] { return editor->profileLoaded; }));
    const size_t before = editor->userAvatarArray.size();
    // Leaves a free place on the wall: with at most 7 photos present, the new one lands at index 7
    // at the latest.
    ASSERT_LT(before, 8u);
    editor->userAvatarCollection.lock()->userSelectItem({0, int(before)});  // the add cell
    ui.runUntilIdle();
    ASSERT_TRUE(ui.answerSheet("从相册中选取"));
    // A toast ends the wait as well, so a photo that is refused fails at once with the toast's
    // text instead of using up the longer limit.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return editor->cropper != nullptr || !ui.toasts().empty();
    }, 60)) << "the photo was read";
    ASSERT_TRUE(editor->cropper) << ::testing::PrintToString(ui.toasts());
    // The reduction happens before the cropper gets the image: 8000 / 12.5 = 640 on both sides, so
    // the square stays a square.
    EXPECT_EQ(editor->cropper->originalImage().pixelWidth(), 640);
    EXPECT_EQ(editor->cropper->originalImage().pixelHeight(), 640);
    settle(ui);
    snapshot(ui, "09-large-photo-cropper");
    editor->cropper->confirm();
    // Waits only for the upload to end, either way; the count below decides whether it succeeded
    // and prints the toasts if not.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return !editor->uploading;
    }));
    ASSERT_EQ(editor->userAvatarArray.size(), before + 1) << ::testing::PrintToString(ui.toasts());
    const std::string address = editor->userAvatarArray.back();
    // The new entry must be an address under the server's upload folder. Its part after the last
    // slash is the file name, used next to read the stored copy from disk.
    ASSERT_NE(address.find("/uploads/avatars/"), std::string::npos) << address;
    // The server holds the square at the wall's size, not the camera's.
    const auto stored = kit::files::readFile(server_->world().folder() + "/uploads/avatars/" +
                                             address.substr(address.rfind('/') + 1));
    ASSERT_TRUE(stored) << address;
    int width = 0, height = 0;
    ASSERT_TRUE(kit::readImageSize(*stored, width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 640);
    // The wall shows the server's copy.
    auto wall = editor->userAvatarCollection.lock();
    // The photo now sits at the index the add cell had. An image that carries a name does not
    // count as the uploaded one, even if it has a bitmap.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        auto cell = std::dynamic_pointer_cast<EditUserAvatarCell>(wall->cellForItemAtIndexPath({0, int(before)}));
        return cell && cell->avatarImage && cell->avatarImage->image().bitmap() &&
               cell->avatarImage->image().name().empty();
    }));
    ui.advance(3.5);
    snapshot(ui, "10-large-photo-on-the-wall");
    bool refused = false;
    // One refused upload in the journal is enough to fail, even if a later one was accepted.
    for (const auto& e : server_->journal()) refused |= e.path == "/upload_avatar" && e.state != 1;
    EXPECT_FALSE(refused) << "the server took the upload";
}

TEST_F(ProfilesRoadTest, AnotherUsersPageFollowsReportsAndGreets) {
    signInDemo();
    // A world user from the recommendations.
    std::string other;
    // Set by the reply and by the error alike. Both callbacks write to locals of this test, so it
    // waits for one of them before going on; after an error the id stays empty and the next check
    // stops the test.
    bool answered = false;
    RequestService::get(QvConfigService::configServer() + "/recomment_hot_user", json{{"count", "3"}},
                        [&](const json& reply) {
                            // Takes the first user not yet followed, because the steps below
                            // expect the button to start as "关注".
                            for (const auto& u : reply.value("user_list", json::array()))
                                if (u.value("follow_state", "") == "0" && other.empty()) other = u.value("user_id", "");
                            answered = true;
                        },
                        [&](const RequestError&) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    ASSERT_FALSE(other.empty());

    UiDriver ui;
    ASSERT_TRUE(home(ui));
    auto mine = mineTab(ui);
    ASSERT_TRUE(mine);
    auto page = std::make_shared<UserCenterViewController>();
    page->initWithUserId(other);
    mine->navigationController()->pushViewController(page, true);
    settle(ui);
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return !page->userName.lock()->text().empty() && !page->hotSortView->videoList.empty();
    }));
    EXPECT_FALSE(page->isCurrentUser);
    EXPECT_FALSE(ui.isVisible(page->rightButton.lock()));
    auto follow = page->followerBtn.lock();
    EXPECT_EQ(follow->currentTitle(), "关注");
    snapshot(ui, "09-other-user-page");

    ASSERT_TRUE(ui.tap(follow));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return follow->currentTitle() == "已关注";
    }));
    EXPECT_EQ(page->isFollower, "1");
    settle(ui);
    // The second tap takes the follow back, so the steps after it start from the state the page
    // opened with.
    ASSERT_TRUE(ui.tap(follow));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return follow->currentTitle() == "关注";
    }));
    settle(ui);

    // Recommended users.
    ASSERT_TRUE(ui.tap(page->moreFollower.lock()));
    // Two things have to arrive: the list from the server and the panel at full opacity.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return !page->hotFollowerDataList.empty() && page->moreFollowerView->alpha() == 1;
    }));
    settle(ui);
    snapshot(ui, "10-recommended");
    ASSERT_TRUE(ui.tap(page->moreFollower.lock()));
    // The same button closes the panel; time is moved on so that its fade reaches exactly 0.
    ui.advance(0.3);
    settle(ui);
    EXPECT_EQ(page->moreFollowerView->alpha(), 0);

    // Report.
    ASSERT_TRUE(ui.tap(ui.byOutlet("reportButton")));
    ASSERT_TRUE(ui.sheet());
    EXPECT_EQ(ui.sheet()->title.value_or(""), UserCenterViewController::kReportTitle);
    snapshot(ui, "11-report");
    // The sheet is answered by the text of a reason, and the toast then confirms that the report
    // went through.
    ASSERT_TRUE(ui.answerSheet("骚扰谩骂"));
    EXPECT_TRUE(toastShown(ui, "举报成功"));

    // A tapped hot video opens its page with the referer "home_user_hot".
    page->changeTab(2);
    settle(ui);
    // The id is kept now, because the removal further down takes the video out of this list.
    const std::string videoId = page->hotSortView->videoList.front()->blog_id.value_or("");
    page->hotSortView->hotCollectionView.lock()->userSelectItem({0, 0});
    auto detail = visible<VideoDetailViewController>(ui);
    ASSERT_TRUE(detail);
    EXPECT_EQ(QvConfigService::getReferer().value_or(""), "home_user_hot");
    detail->navigationController()->popViewControllerAnimated(true);
    settle(ui);
    // Called directly on the page, without a delete in the interface; no entry left in the grid
    // may carry the id.
    page->deleteVideo(videoId);
    for (const auto& v : page->hotSortView->videoList) EXPECT_NE(v->blog_id.value_or(""), videoId);

    // Greeting.
    ASSERT_TRUE(ui.tap(ui.byOutlet("greetButton")));
    auto greet = visible<GreetViewController>(ui);
    ASSERT_TRUE(greet);
    // The greeting must be addressed to the user of the page it was opened from, with the name
    // shown there.
    EXPECT_EQ(greet->targetUserId, other);
    EXPECT_EQ(greet->targetNickname.value_or(""), page->userName.lock()->text());
}

}  // namespace
}  // namespace accountstest
