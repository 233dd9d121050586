// The cover page: the mark pages, the five-decoration limit, the five-character text
// labels, the rendered cover and the hand-over to the publish screen, giving the clip up.

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/net/DecodedImage.h"
#include "platform/sdk/MapLocation.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/widgets/ShoeVideoCollectionViewCell.h"
#include "tests/capture/screens/CaptureScreensFixture.h"

namespace capturetest {
namespace {

using kit::test::UiDriver;

class CoverPage : public CaptureScreensTest {
protected:
    void SetUp() override {
        CaptureScreensTest::SetUp();
        makeRecording();
    }
    // Waits for the mark list's answer (the pages are laid out again then).
    bool marksArrived(const std::shared_ptr<EditVideoCoverViewController>& cover, size_t count) {
        return kit::test::runMainUntil([&] { return cover->waterMaskArray.size() >= count; });
    }
    static bool tapMark(UiDriver& ui, int index) {
        return ui.tap(ui.byTag(EditVideoCoverViewController::kMarkTagBase + index));
    }
};

TEST_F(CoverPage, ElevenMarksMakeTwoPagesAndTheTenthStandsFirstOnTheSecond) {
    server().reply("POST", "/water_mark_list", CannedReply::json(marks(6, 3)));
    UiDriver ui;
    auto cover = openCover(ui);
    ASSERT_TRUE(marksArrived(cover, 11));
    EXPECT_FALSE(cover->locService);  // the stored place is fresh: no fix of its own
    auto request = server().requests("/water_mark_list");
    ASSERT_FALSE(request.empty());
    EXPECT_EQ(request[0].method, "POST");

    const double pageW = kit::Screen::width() - 30;
    const double gap = std::trunc((pageW - 250) / 6);
    EXPECT_EQ(cover->pageControl.lock()->numberOfPages(), 2);
    EXPECT_EQ(cover->markScrollView.lock()->contentSize().width, 2 * pageW);
    auto tenth = ui.byTag(EditVideoCoverViewController::kMarkTagBase + 10);
    ASSERT_TRUE(tenth);
    EXPECT_EQ(tenth->frame().x(), pageW + gap);
    EXPECT_EQ(tenth->frame().y(), 0);
    // The second row of the first page: mark 5 under mark 0.
    EXPECT_EQ(ui.byTag(EditVideoCoverViewController::kMarkTagBase + 5)->frame().x(), gap);
    EXPECT_EQ(ui.byTag(EditVideoCoverViewController::kMarkTagBase + 5)->frame().y(), 50);
    // Each mark's picture (the view after its tile) lies inside the tile's rounded box,
    // which shows around it on every side.
    const auto pieces = cover->markScrollView.lock()->subviews();
    ASSERT_EQ(pieces.size(), 2 * cover->waterMaskArray.size());
    for (size_t i = 0; i < pieces.size(); i += 2) {
        const kit::Rect box = pieces[i]->frame(), picture = pieces[i + 1]->frame();
        EXPECT_EQ(pieces[i]->tag(), EditVideoCoverViewController::kMarkTagBase + int(i / 2));
        EXPECT_TRUE(box.insetBy(2, 2).contains(picture)) << "mark " << i / 2;
    }
    // The built-in marks come first.
    EXPECT_EQ(cover->waterMaskArray[0]->waterType, WaterMaskTypeLocation);
    EXPECT_EQ(cover->waterMaskArray[1]->waterType, WaterMaskTypeUserCard);
    EXPECT_EQ(cover->waterMaskArray[2]->waterType, WaterMaskTypeServer);
}

TEST_F(CoverPage, AFailedMarkListLeavesTheTwoBuiltInMarks) {
    server().reply("POST", "/water_mark_list", CannedReply::text("down", "text/plain", 500));
    UiDriver ui;
    auto cover = openCover(ui);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !server().requests("/water_mark_list").empty(); }));
    ui.advance(1);
    EXPECT_EQ(cover->waterMaskArray.size(), 2u);
    EXPECT_EQ(cover->pageControl.lock()->numberOfPages(), 1);
    EXPECT_TRUE(ui.byTag(EditVideoCoverViewController::kMarkTagBase + 1));
    EXPECT_FALSE(ui.byTag(EditVideoCoverViewController::kMarkTagBase + 2));
}

TEST_F(CoverPage, AtMostFiveDecorationsCountingTheShownFixedViews) {
    server().reply("POST", "/water_mark_list", CannedReply::json(marks(1, 1)));
    UiDriver ui;
    auto cover = openCover(ui);
    ASSERT_TRUE(marksArrived(cover, 4));
    auto address = cover->addressView.lock();
    auto card = cover->headImageView.lock();
    ASSERT_TRUE(tapMark(ui, 0));
    ASSERT_TRUE(tapMark(ui, 1));
    EXPECT_FALSE(address->isHidden());
    EXPECT_FALSE(card->isHidden());
    EXPECT_EQ(cover->timeLabel.lock()->text().size(), 5u);  // "HH:mm"
    EXPECT_EQ(cover->addressLabel.lock()->text(), "上海市");
    EXPECT_EQ(cover->nameLabel.lock()->text(), "小鱼");
    EXPECT_EQ(cover->descLabel.lock()->text(), "爱拍视频");

    ASSERT_TRUE(tapMark(ui, 2));  // a sticker
    ASSERT_TRUE(tapMark(ui, 3));  // a text label
    ASSERT_TRUE(tapMark(ui, 2));
    EXPECT_EQ(cover->moveViews.size(), 3u);
    EXPECT_TRUE(ui.toasts().empty());
    // The sixth is refused with the toast.
    ASSERT_TRUE(tapMark(ui, 2));
    EXPECT_EQ(cover->moveViews.size(), 3u);
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"亲,最多添加五个标签和水印哦"});
    kit::Toast::hideAll();
    ui.settle();

    // A shown fixed view can always be hidden; that frees a place.
    ASSERT_TRUE(tapMark(ui, 0));
    EXPECT_TRUE(address->isHidden());
    ASSERT_TRUE(tapMark(ui, 2));
    EXPECT_EQ(cover->moveViews.size(), 4u);
    // The location label cannot come back now; closing a sticker frees a place.
    ASSERT_TRUE(tapMark(ui, 0));
    EXPECT_TRUE(address->isHidden());
    kit::Toast::hideAll();
    ui.settle();
    auto sticker = std::dynamic_pointer_cast<kit::StickerView>(cover->moveViews.back());
    ASSERT_TRUE(sticker);
    ASSERT_TRUE(ui.tap(sticker->closeButton()));
    EXPECT_EQ(cover->moveViews.size(), 3u);
    ASSERT_TRUE(tapMark(ui, 0));
    EXPECT_FALSE(address->isHidden());
}

// The user card drawn into the cover keeps clear of the strip that the square's video
// cell lays over a cover's foot with the author's avatar and nickname: nothing of the
// card lies under the strip.
TEST_F(CoverPage, TheUserCardKeepsClearOfTheStripOfTheSquaresCell) {
    server().reply("POST", "/water_mark_list", CannedReply::json(marks(1, 0)));
    UiDriver ui;
    auto cover = openCover(ui);
    ASSERT_TRUE(marksArrived(cover, 3));
    ASSERT_TRUE(tapMark(ui, 1));
    auto card = cover->headImageView.lock();
    auto composition = cover->coverView.lock();
    ASSERT_TRUE(card && composition);
    ASSERT_FALSE(card->isHidden());
    // The cover as the publish screen sends it, and as a cell of the square shows it.
    const kit::Size picture{480, 640};
    const kit::Rect onCover = card->convertRectTo(card->bounds(), composition.get());
    const kit::Size coverSize = composition->bounds().size;
    auto cell = kit::Nib::loadFirst<ShoeVideoCollectionViewCell>(ShoeVideoCollectionViewCell::kNibName);
    ASSERT_TRUE(cell && cell->videoImageView && cell->messageBackView);
    const double w = kit::Screen::width();
    cell->setFrame({0, 0, w * 0.5 - 0.5, w * 230 / 320});
    cell->layoutIfNeeded();
    ASSERT_EQ(cell->videoImageView->contentMode(), kit::ContentMode::ScaleAspectFill);
    const kit::Rect shown = cell->videoImageView->frame();
    const double scale = std::max(shown.width() / picture.width, shown.height() / picture.height);
    const double x0 = shown.midX() - picture.width * scale / 2, y0 = shown.midY() - picture.height * scale / 2;
    const kit::Rect inCell{x0 + onCover.minX() / coverSize.width * picture.width * scale,
                           y0 + onCover.minY() / coverSize.height * picture.height * scale,
                           onCover.width() / coverSize.width * picture.width * scale,
                           onCover.height() / coverSize.height * picture.height * scale};
    const kit::Rect strip = cell->messageBackView->frame();
    EXPECT_FALSE(inCell.intersects(strip)) << "the card at " << inCell.minX() << "," << inCell.minY() << " "
                                           << inCell.width() << "x" << inCell.height() << ", the strip at "
                                           << strip.minY() << " to " << strip.maxY();
    EXPECT_TRUE(shown.intersection(inCell).height() > inCell.height() - 1e-6) << "the card shows whole in the cell";
    snapshot("cover-with-card");
}

// A cell of the square showing the published cover lays the author's nickname in its
// strip; the user card on the cover leaves it to the strip (avatar and intro only), so the
// cell shows the nickname once. Without an intro the card is the avatar alone.
TEST_F(CoverPage, ACellOfTheCoverWithTheUserCardShowsTheNicknameOnce) {
    server().reply("POST", "/water_mark_list", CannedReply::json(marks(1, 0)));
    for (const std::string intro : {"爱拍视频", ""}) {
        SCOPED_TRACE(intro);
        QvCurrentUserInfo::sharedInstance().intro = intro;
        UiDriver ui;
        auto cover = openCover(ui);
        ASSERT_TRUE(marksArrived(cover, 3));
        ASSERT_TRUE(tapMark(ui, 1));
        auto card = cover->headImageView.lock();
        ASSERT_TRUE(card && !card->isHidden());
        const std::string nickname = QvCurrentUserInfo::sharedInstance().quvelaNickname.value_or("");
        ASSERT_FALSE(nickname.empty());
        EXPECT_EQ(cover->nameLabel.lock()->text(), nickname) << "kept";
        // What the cover draws: the texts of the composition on screen.
        auto composition = cover->coverView.lock();
        auto drawn = ui.all([&](const kit::View& v) {
            return v.isDescendantOf(composition.get()) && !kit::test::UiDriver::textOf(v).empty();
        });
        std::vector<std::string> texts;
        for (auto& v : drawn)
            if (ui.isVisible(v)) texts.push_back(kit::test::UiDriver::textOf(*v));
        // The cell of the square over that cover, its strip filled from the clip's author.
        auto cell = kit::Nib::loadFirst<ShoeVideoCollectionViewCell>(ShoeVideoCollectionViewCell::kNibName);
        ASSERT_TRUE(cell);
        VideoBean video;
        video.nickname = nickname;
        video.video_desc = std::string("周末去海边看日落");
        cell->setVideoData(video);
        texts.push_back(cell->userNameLabel->text());
        EXPECT_EQ(std::count(texts.begin(), texts.end(), nickname), 1);
        if (intro.empty()) {
            EXPECT_EQ(card->frame().width(), card->frame().height()) << "the avatar alone";
        } else {
            EXPECT_NE(std::find(texts.begin(), texts.end(), intro), texts.end()) << "the intro on the card";
        }
        snapshot(intro.empty() ? "cover-with-card-no-intro" : "cover-with-card-intro");
    }
}

TEST_F(CoverPage, ATextLabelKeepsFiveCharactersTypedOrPasted) {
    server().reply("POST", "/water_mark_list", CannedReply::json(marks(0, 1)));
    UiDriver ui;
    auto cover = openCover(ui);
    ASSERT_TRUE(marksArrived(cover, 3));
    ASSERT_TRUE(tapMark(ui, 2));
    ASSERT_EQ(cover->moveViews.size(), 1u);
    auto label = std::dynamic_pointer_cast<kit::TextLabelView>(cover->moveViews[0]);
    ASSERT_TRUE(label);
    auto field = label->textField();
    EXPECT_EQ(field->placeholder, "请输入文字");
    // The label stands above the cover's lower edge, as wide as the cover less 40.
    const double w = cover->coverIv.lock()->width(), h = cover->coverIv.lock()->height();
    EXPECT_EQ(label->frame().y(), h - w - 20);

    ASSERT_TRUE(ui.typeInto(field, "一二三四五六七"));
    EXPECT_EQ(field->text(), "一二三四五");
    field->setText("甲乙");
    kit::Pasteboard::general().setString("丙丁戊己");
    field->performAction("paste:");
    EXPECT_EQ(field->text(), "甲乙");  // six would be too many: refused
    kit::Pasteboard::general().setString("丙丁戊");
    field->performAction("paste:");
    EXPECT_EQ(field->text(), "甲乙丙丁戊");
    // A longer text set from outside is cut when editing ends.
    field->setText("一二三四五六");
    ui.pressReturn();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "一二三四五");
}

// A text label casts the shadow of its letters, not of its box: around the letters the
// cover shows through as it was, on screen and in the rendered cover.
TEST_F(CoverPage, ATextLabelShadowsItsLettersNotABox) {
    server().reply("POST", "/water_mark_list", CannedReply::json(marks(0, 1)));
    UiDriver ui;
    auto cover = openCover(ui);
    ASSERT_TRUE(marksArrived(cover, 3));
    auto bare = cover->visibleImage();
    ASSERT_TRUE(bare);
    ASSERT_TRUE(tapMark(ui, 2));
    auto label = std::dynamic_pointer_cast<kit::TextLabelView>(cover->moveViews.at(0));
    ASSERT_TRUE(label);
    ASSERT_TRUE(ui.typeInto(label->textField(), "海边"));
    ui.pressReturn();
    label->hideEditingHandles();
    ui.settle();
    auto dressed = cover->visibleImage();
    ASSERT_TRUE(dressed);
    // Points of the label's box away from its letters, in the cover's 480 x 640 pixels.
    auto coverView = cover->coverView.lock();
    const kit::Rect box = coverView->convertRectFrom(label->bounds(), label.get());
    const double sx = 480 / coverView->bounds().width(), sy = 640 / coverView->bounds().height();
    for (kit::Point p : {kit::Point{box.minX() + 4, box.minY() + 4}, kit::Point{box.maxX() - 4, box.maxY() - 4},
                         kit::Point{box.minX() + 4, box.maxY() - 4}}) {
        const int x = int(p.x * sx), y = int(p.y * sy);
        if (x < 0 || y < 0 || x >= 480 || y >= 640) continue;
        const auto a = bare->colorAt(x, y), b = dressed->colorAt(x, y);
        EXPECT_NEAR(a.r, b.r, 0.03) << x << "," << y;
        EXPECT_NEAR(a.g, b.g, 0.03) << x << "," << y;
        EXPECT_NEAR(a.b, b.b, 0.03) << x << "," << y;
    }
    snapshot("cover-text-label");
}

// Every tile's picture (the city mark, the user's card, the server's marks) stays inside
// its 50 x 50 box.
TEST_F(CoverPage, TheTilesPicturesStayInsideTheirBoxes) {
    server().reply("POST", "/water_mark_list", CannedReply::json(marks(2, 2)));
    UiDriver ui;
    auto cover = openCover(ui);
    ASSERT_TRUE(marksArrived(cover, 6));
    auto pager = cover->markScrollView.lock();
    ASSERT_TRUE(pager);
    std::vector<kit::Rect> boxes;
    for (const auto& v : pager->subviews())
        if (v->tag() >= EditVideoCoverViewController::kMarkTagBase) boxes.push_back(v->frame());
    ASSERT_EQ(boxes.size(), 6u);
    size_t pictures = 0;
    for (const auto& v : pager->subviews()) {
        if (!dynamic_cast<kit::ImageView*>(v.get())) continue;
        ++pictures;
        const kit::Rect f = v->frame();
        EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const kit::Rect& b) { return b.contains(f); }))
            << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
    }
    EXPECT_EQ(pictures, 6u);
}

TEST_F(CoverPage, FinishWritesA480By640JpegAndPushesThePublishScreenWithTheTask) {
    server().reply("POST", "/water_mark_list", CannedReply::json(marks(1, 0)));
    UiDriver ui;
    auto cover = openCover(ui);
    ASSERT_TRUE(marksArrived(cover, 3));
    ASSERT_TRUE(tapMark(ui, 1));
    ASSERT_TRUE(tapMark(ui, 2));
    auto sticker = std::dynamic_pointer_cast<kit::StickerView>(cover->moveViews.at(0));
    EXPECT_FALSE(sticker->isEditingHandlesHidden());
    // A later thumbnail becomes the cover frame (the pictures are made on a worker).
    auto coverImage = [&] { return cover->coverIv.lock()->image(); };
    auto before = coverImage();
    auto thumbs = ui.all([](const kit::View& v) { return dynamic_cast<const QvThumbButton*>(&v) != nullptr; });
    ASSERT_EQ(thumbs.size(), 4u);
    EXPECT_EQ(cover->coverThumbScrollView.lock()->contentSize().width, 34 * 4 + 2);
    ASSERT_TRUE(ui.tap(thumbs[3]));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !coverImage().isEmpty() && !(coverImage() == before); }));

    ASSERT_TRUE(ui.tapTag(EditVideoCoverViewController::kFinishTag));
    EXPECT_TRUE(sticker->isEditingHandlesHidden());
    EXPECT_EQ(ui.hud()->labelText(), "封面处理中");
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !cover->coverPath.empty(); }));
    EXPECT_EQ(std::filesystem::path(cover->coverPath).parent_path().string(), QvUtil::imageFolderPath());
    EXPECT_EQ(std::filesystem::path(cover->coverPath).stem().string().size(), 36u);  // a UUID
    auto bytes = kit::files::readFile(cover->coverPath);
    ASSERT_TRUE(bytes);
    auto decoded = kit::decodeImage(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 480);
    EXPECT_EQ(decoded->height, 640);
    EXPECT_FALSE(std::dynamic_pointer_cast<PublishViewController>(ui.visibleController()));

    ui.advance(0.5);
    ui.settle();
    auto publish = std::dynamic_pointer_cast<PublishViewController>(ui.visibleController());
    ASSERT_TRUE(publish);
    EXPECT_EQ(publish->videoUUID(), uuid);
    EXPECT_EQ(publish->imgPath, cover->coverPath);
    EXPECT_EQ(publish->videoPath, clipPath);
    EXPECT_TRUE(publish->musicPath.empty());
    EXPECT_FALSE(ui.hud());
}

TEST_F(CoverPage, ACoverThatCannotBeWrittenShowsTheAlertAndStays) {
    server().reply("POST", "/water_mark_list", CannedReply::json(marks(0, 0)));
    UiDriver ui;
    auto cover = openCover(ui);
    // A plain file where the image folder should be: nothing can be written there.
    const std::string folder = QvUtil::imageFolderPath();
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(kit::files::writeFileAtomic(folder, "x"));
    ASSERT_TRUE(ui.tapTag(EditVideoCoverViewController::kFinishTag));
    // Written once the page's first picture is there.
    ASSERT_TRUE(kit::test::runMainUntil([&] { return ui.alert() != nullptr; }));
    EXPECT_EQ(ui.alert()->message, "封面生成失败,请重试");
    EXPECT_FALSE(ui.hud());
    ui.advance(1);
    EXPECT_EQ(ui.visibleController(), cover);
    ASSERT_TRUE(ui.answerAlert(0));
}

TEST_F(CoverPage, GivingTheClipUpDeletesItReturnsToTheRootAndKeepsTheRowAtStepZero) {
    server().reply("POST", "/water_mark_list", CannedReply::json(marks(0, 0)));
    const std::string earlier = QvUtil::imageFolderPath() + "/earlier.jpg";
    ASSERT_TRUE(kit::files::writeFileAtomic(earlier, "jpeg"));
    UiDriver ui;
    auto cover = openCover(ui);
    ASSERT_TRUE(ui.tapTag(EditVideoCoverViewController::kBackTag));
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alert()->title, "温馨提示:");
    ASSERT_TRUE(ui.answerAlert("取消"));
    EXPECT_TRUE(kit::files::exists(clipPath));
    EXPECT_EQ(ui.visibleController(), cover);

    ASSERT_TRUE(ui.tapTag(EditVideoCoverViewController::kBackTag));
    ASSERT_TRUE(ui.answerAlert("确定"));
    ui.settle();
    EXPECT_FALSE(kit::files::exists(clipPath));
    EXPECT_TRUE(kit::files::exists(earlier));
    EXPECT_TRUE(std::dynamic_pointer_cast<RootStandIn>(ui.visibleController()));
    auto task = row(uuid);
    ASSERT_TRUE(task);
    EXPECT_EQ(int64_t(task->publishStep), 0);
    EXPECT_EQ(int64_t(task->publishState), 0);
}

TEST_F(CoverPage, AStalePlaceIsFixedOnceAndStored) {
    server().reply("POST", "/water_mark_list", CannedReply::json(marks(0, 0)));
    advance(181);  // the stored place has gone stale
    auto& script = kit::sdk::locationScript();
    script.fix = kit::sdk::Coordinate{22.54, 114.06};
    script.city = "深圳市";
    ASSERT_FALSE(QvLocationService::isValidLocationData());
    UiDriver ui;
    auto cover = openCover(ui);
    ui.advance(1);
    ui.settle();
    EXPECT_EQ(QvLocationService::getCity(), "深圳市");
    EXPECT_FALSE(cover->locService);
    EXPECT_FALSE(cover->geocodesearch);
}

}  // namespace
}  // namespace capturetest
