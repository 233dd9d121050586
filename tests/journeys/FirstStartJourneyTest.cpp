// First start: a fresh install goes through the guide to the signed-out landing with its
// preview of hot videos, plays one of them, and from the video's follow button reaches
// the sign-in popup; the newcomer registers there with the code the server texted, sets
// up the first profile (avatar from the album, nickname, gender, birth date, region) and
// ends on the signed-in home. The world must then hold the new user with that profile.

#include "accounts/InitUserProfile.h"
#include "feeds/VideoDetailViewController.h"
#include "platform/foundation/Files.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/UiAutomation.h"
#include "tests/journeys/JourneyFixture.h"
#include "tests/support/TestImages.h"

namespace journeys {
namespace {

class FirstStart : public Journey {
protected:
    std::string name() const override { return "first-start"; }

    // A portrait in the photo album of the data root, as the album stand-in lists it.
    void putPortraitInTheAlbum() {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 600; ++x) rgba.insert(rgba.end(), {uint8_t(255 - x / 5), uint8_t(120 + y / 4), 168, 255});
        fs::create_directories(home_ / "PhotoAlbum");
        ASSERT_TRUE(kit::files::writeFileAtomic((home_ / "PhotoAlbum" / "portrait.png").string(),
                                                kit::test::pngBytes(600, 400, rgba)));
    }
    std::shared_ptr<InitUserProfile> setUpPage() {
        return std::dynamic_pointer_cast<InitUserProfile>(kit::UiAutomation().visibleController());
    }
};

TEST_F(FirstStart, GuideLandingVideoRegistrationFirstProfileAndHome) {
    const std::string phone = "13955556666";
    ASSERT_EQ(scalar("SELECT COUNT(*) FROM users WHERE phone = ?", phone), 0);
    putPortraitInTheAlbum();

    steps(R"(
settle
snapshot 01-guide.png
swipe 320 400 40 400; settle 2
swipe 320 400 40 400; settle 2
tap-at 187 520
settle 5
snapshot 02-landing.png
tap-at 90 300; wait 3; settle 5
wait-for-text 双击视频,喜欢这个视频 10
tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg
)");
    // The clip plays.
    auto video = std::dynamic_pointer_cast<VideoDetailViewController>(kit::UiAutomation().visibleController());
    ASSERT_TRUE(video && video->videoPlayView);
    EXPECT_TRUE(runApplicationUntil([&] { return video->videoPlayView->isReadyPlay && video->videoPlayView->isPlayed; }));
    video.reset();
    steps(R"(
wait 1
snapshot 03-video.png
tap-outlet focusBt; settle
snapshot 04-popup.png
tap 注册; settle
tap-outlet phoneUtf; type )" + phone + R"(
tap 获取验证码; wait 2; settle 5
)");
    EXPECT_GE(served("/top_video"), 1u) << "the landing's preview";
    ASSERT_TRUE(runApplicationUntil([&] { return codeFor(phone, "reg").size() == 6; })) << "the server texted a code";
    const std::string code = codeFor(phone, "reg");

    steps(R"(
tap-outlet validateCodeUtf; type )" + code + R"(
tap-outlet passwordUtf; type first-secret
snapshot 05-registration.png
tap "注 册"
settle 5
wait-for-text 完善资料 10; wait 2; settle 5
snapshot 06-first-set-up.png
tap-outlet userAvatarWrap
sheet 从相册中选取
tap portrait.png
settle 2
snapshot 07-cropper.png
tap 确定
wait 3; settle 5
tap-at 300 253; backspace 12; type 新来的鹿; return
)");
    // The pickers: each row opens its panel, the wheel is turned as a finger would turn
    // it, and the panel's button takes the choice.
    auto page = setUpPage();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->userProfileList.size(), size_t(InitUserProfile::kRowCount));
    page.reset();
    steps("tap 性别; settle\nwait-for-text 选择性别 5\n");
    ASSERT_TRUE(page = setUpPage());
    page->pickerView.lock()->selectRow(1, 0, false);  // 女
    page.reset();
    steps("tap-outlet pickerButton; settle\ntap 年龄; settle\n");
    ASSERT_TRUE(page = setUpPage());
    page->datePickerView.lock()->setDate(kit::DatePicker::fromLocalParts(2000, 3, 20));
    page.reset();
    steps("tap-outlet datePickerButton; settle\ntap 地区; settle 5\nwait-for-text 选择城市 5; settle\n");
    steps("tap-outlet pickerButton; settle\n");
    ASSERT_TRUE(page = setUpPage());
    EXPECT_EQ(page->valueAt(InitUserProfile::kGenderRow), "女");
    EXPECT_EQ(page->valueAt(InitUserProfile::kConstellationRow), "双鱼座");
    const std::string region = page->valueAt(InitUserProfile::kRegionRow);
    EXPECT_FALSE(region.empty()) << "the region the wheel stood on";
    page.reset();
    steps(R"(
snapshot 08-set-up-filled.png
tap 保存
)" + onHome() + R"(
snapshot 09-home.png
tap-tag 104; settle 3
expect-text 新来的鹿
snapshot 10-mine.png
# The get-code button's countdown holds its panel until it has run out.
wait 120
)");

    const std::string me = signedInUser();
    ASSERT_FALSE(me.empty());
    EXPECT_EQ(text("SELECT id FROM users WHERE phone = ?", phone), me);
    EXPECT_EQ(text("SELECT nickname FROM users WHERE id = ?", me), "新来的鹿");
    EXPECT_EQ(text("SELECT gender FROM users WHERE id = ?", me), "f");
    EXPECT_EQ(text("SELECT birthday FROM users WHERE id = ?", me), "2000-03-20");
    EXPECT_EQ(text("SELECT constellation FROM users WHERE id = ?", me), "双鱼座");
    EXPECT_EQ(text("SELECT city FROM users WHERE id = ?", me), region);
    EXPECT_FALSE(text("SELECT avatar FROM users WHERE id = ?", me).empty()) << "the avatar was uploaded";
    expectCleanJournal();
}

}  // namespace
}  // namespace journeys
