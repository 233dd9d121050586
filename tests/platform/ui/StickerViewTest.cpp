/*
 * Drives a sticker view and a text label view with touches and typing, and checks frames, editing
 * handles and delegate calls. The fixture puts a 375 by 375 cover at y 100, so a point of the
 * cover lies 100 lower in the window, where the touches are scripted. One recorder is the delegate
 * of both kinds of view and writes to a single log, so a test can check the order of calls as well
 * as their presence.
 */
#include "platform/ui/StickerView.h"

#include <gtest/gtest.h>

#include "platform/ui/ImageView.h"
#include "tests/platform/ui/TouchScript.h"
#include "tests/support/UiDriver.h"

namespace kit {
namespace {

struct Events : StickerViewDelegate, TextLabelViewDelegate {
    std::vector<std::string> log;
    void stickerViewDidBeginEditing(StickerView&) override { log.push_back("sticker begin"); }
    void stickerViewDidEndEditing(StickerView&) override { log.push_back("sticker end"); }
    void stickerViewDidClose(StickerView&) override { log.push_back("sticker close"); }
    void labelViewDidBeginEditing(TextLabelView&) override { log.push_back("label editing"); }
    void labelViewDidClose(TextLabelView&) override { log.push_back("label close"); }
    void labelViewDidShowEditingHandles(TextLabelView&) override { log.push_back("label handles"); }
};

class StickerViewTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ui = std::make_unique<test::UiDriver>();
        cover = View::create({0, 100, 375, 375});
        ui->window()->addSubview(cover);
        events = std::make_shared<Events>();
    }
    void TearDown() override {
        ui.reset();
        UiTest::TearDown();
    }
    std::unique_ptr<test::UiDriver> ui;
    ViewPtr cover;
    std::shared_ptr<Events> events;
};

TEST_F(StickerViewTest, StickerMovesBeyondTheCoverResizesAndCloses) {
    auto sticker = StickerView::make({127.5, 127.5, 120, 120}, ImageView::make());
    sticker->delegate = events;
    cover->addSubview(sticker);
    sticker->showEditingHandles();
    EXPECT_FALSE(sticker->closeButton()->isHidden());

    test::TouchScript touches(ui->window());
    // Touches are given in window coordinates, so the point (12, 12) of the handle is converted
    // first.
    Point corner = sticker->resizeHandle()->convertPointTo({12, 12}, nullptr);
    touches.drag(corner, {corner.x + 40, corner.y + 20}, 0.3);
    EXPECT_EQ(sticker->frame(), Rect(127.5, 127.5, 160, 140));
    EXPECT_TRUE(events->log.empty());  // the corner handle resizes without moving

    // After the resize the centre is at 127.5 + 160 / 2 = 207.5 across; a drag of 150 takes it to
    // 357.5, and the sticker then spans 277.5 to 437.5.
    touches.drag({187, 287}, {337, 287}, 0.3);  // its right half now past the cover's edge
    EXPECT_EQ(sticker->center(), Point(357.5, 197.5));
    EXPECT_EQ(events->log, (std::vector<std::string>{"sticker begin", "sticker end"}));
    sticker->setCenter({207.5, 197.5});

    ASSERT_TRUE(ui->tap(sticker->closeButton()));
    EXPECT_FALSE(sticker->superview());
    EXPECT_EQ(events->log.back(), "sticker close");
}

TEST_F(StickerViewTest, TextLabelShowsHandlesWhenEditedAndCloses) {
    auto label = TextLabelView::make({20, 20, 335, 80});
    label->delegate = events;
    label->textField()->placeholder = "请输入文字";
    cover->addSubview(label);
    EXPECT_TRUE(label->isEditingHandlesHidden());
    ASSERT_TRUE(ui->typeInto(label->textField(), "你好"));
    EXPECT_FALSE(label->isEditingHandlesHidden());
    // Comparing the whole log also fixes the order: the handles are reported before the editing.
    EXPECT_EQ(events->log, (std::vector<std::string>{"label handles", "label editing"}));
    label->sizeToFitText();
    EXPECT_GE(label->frame().width(), 60);
    ui->pressReturn();
    EXPECT_FALSE(label->textField()->isFirstResponder());
    label->close();
    EXPECT_FALSE(label->superview());
    EXPECT_EQ(events->log.back(), "label close");
}

}  // namespace
}  // namespace kit
