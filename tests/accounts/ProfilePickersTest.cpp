// The pickers both profile screens share: the option picker shows the gender list and the
// region list in turn, so a gender list shown between two openings of the region picker
// moves its first column; the region picker must then show, and write, the cities of the
// province it shows, on the profile editor as on the first profile set-up.

#include <filesystem>
#include <functional>

#include "accounts/EditUserProfile.h"
#include "accounts/InitUserProfile.h"
#include "core/request/RequestService.h"
#include "platform/ui/NavigationController.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/LayoutShot.h"

namespace accountstest {
namespace {

class ProfilePickersTest : public FixtureTest {
protected:
    void SetUp() override {
        FixtureTest::SetUp();
        signInLocally();
        server().reply("*", "/get_profile",
                       okReply({{"nickname", "小鹿"}, {"quvela_userid", "u1"}, {"gender", "m"}, {"city", "广东-广州"}}));
        server().reply("*", "/city_list",
                       okReply({{"cityList", json::array({{{"province", "北京市"}, {"city", json::array()}},
                                                          {{"province", "广东"}, {"city", {"深圳", "广州"}}}})}}));
    }
    // The screen pushed, once its rows came from the profile.
    template <class Screen>
    std::shared_ptr<Screen> push(UiDriver& ui) {
        auto root = std::make_shared<BaseViewController>();
        ui.setRoot(kit::NavigationController::make(root));
        settle(ui);
        auto screen = std::make_shared<Screen>();
        screen->init();
        root->navigationController()->pushViewController(screen, true);
        EXPECT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return !screen->userProfileList.empty();
        }));
        settle(ui);
        return screen;
    }
    // Opens the region picker and waits until it is up with its two columns.
    void openRegion(UiDriver& ui, ProfilePickers& pickers) {
        pickers.openCityPicker();
        ASSERT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return !pickers.provinceArray.empty() && pickers.pickerWrapX->constant() == 0;
        }));
        settle(ui);
    }
    // The stored 广东-广州 first; then the gender list (a stored "m": its first row) turns
    // the shared first column to 北京市; the region picker opened again shows 北京市 with
    // its own city, and "完成" writes the one name.
    void reopenAfterGenderList(UiDriver& ui, ProfilePickers& pickers, const std::function<void()>& openGenderList,
                               const std::function<std::string()>& regionRow) {
        auto picker = pickers.pickerView.lock();
        ASSERT_TRUE(picker);
        openRegion(ui, pickers);
        EXPECT_EQ(picker->selectedRowInComponent(0), 1);
        EXPECT_EQ(picker->selectedRowInComponent(1), 1);
        pickers.hidePickerView();
        openGenderList();
        settle(ui);
        EXPECT_EQ(picker->numberOfComponents(), 1);
        EXPECT_EQ(picker->selectedRowInComponent(0), 0) << "男";
        pickers.hidePickerView();
        settle(ui);

        openRegion(ui, pickers);
        ASSERT_EQ(picker->numberOfComponents(), 2);
        EXPECT_EQ(picker->titleForRow(picker->selectedRowInComponent(0), 0), "北京市");
        EXPECT_EQ(pickers.cityArray, std::vector<std::string>{"北京市"}) << "the cities of the province shown";
        EXPECT_EQ(picker->titleForRow(picker->selectedRowInComponent(1), 1), "北京市");
        ASSERT_TRUE(ui.tap(pickers.pickerButton.lock()));
        EXPECT_EQ(regionRow(), "北京市");
    }
};

TEST_F(ProfilePickersTest, TheRegionPickerAfterTheGenderListShowsTheCitiesOfItsProvinceInTheEditor) {
    UiDriver ui;
    auto editor = push<EditUserProfile>(ui);
    ASSERT_TRUE(editor);
    reopenAfterGenderList(
        ui, *editor, [&] { editor->openOptionPicker("sex"); }, [&] { return editor->valueAt(1, 1); });
}

TEST_F(ProfilePickersTest, TheRegionPickerAfterTheGenderListShowsTheCitiesOfItsProvinceInTheFirstSetUp) {
    UiDriver ui;
    auto page = push<InitUserProfile>(ui);
    ASSERT_TRUE(page);
    reopenAfterGenderList(
        ui, *page, [&] { page->openGenderPicker(); }, [&] { return page->valueAt(InitUserProfile::kRegionRow); });
}

// A wheel turned to the middle of a long list draws its rows inside its own frame: none
// over the panel's title and "完成" above it (the layout check reports rows drawn outside).
TEST_F(ProfilePickersTest, AWheelInTheMiddleOfItsListStaysBelowTheTitleAndTheDoneButton) {
    UiDriver ui;
    auto editor = push<EditUserProfile>(ui);
    ASSERT_TRUE(editor);
    editor->setValueAt(1, 0, "天天向上的学生");
    editor->openOptionPicker("attribute");
    ui.advance(0.5);  // the panel slides in
    settle(ui);
    auto picker = editor->pickerView.lock();
    ASSERT_EQ(picker->selectedRowInComponent(0), 6);
    ASSERT_TRUE(ui.isVisible(picker));
    EXPECT_EQ(editor->pickerTitle.lock()->text(), "选择属性");
    std::filesystem::create_directories(QV_ACCOUNTS_WALK_DIR);
    kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/editor-attribute-picker.png");
    // Turned by a drag: the rows follow the finger and still stay inside.
    const kit::Point mid = picker->convertPointTo({picker->width() / 2, picker->height() / 2}, nullptr);
    ui.drag(mid, {mid.x, mid.y + 70}, 10);
    settle(ui);
    EXPECT_EQ(picker->selectedRowInComponent(0), 4);
    kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/editor-attribute-picker-turned.png");
}

}  // namespace
}  // namespace accountstest
