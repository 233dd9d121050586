// The user page against a fixture server: own page against another user's, the follow
// button and its texts, report, greeting, the photo wall's heights, the header counters,
// and the sign-in popup for a signed-out user with the relation asked again after a
// sign-in.

#include <algorithm>
#include <filesystem>

#include "accounts/AccountLoginView.h"
#include "accounts/EditUserProfile.h"
#include "accounts/MyInfoDetailedViewController.h"
#include "core/request/RequestService.h"
#include "platform/foundation/Reachability.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "social/GreetViewController.h"
#include "social/UserLists.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/HeldReply.h"
#include "tests/support/LayoutShot.h"
#include "tests/support/ScreenPlaces.h"

namespace accountstest {
namespace {

// Opens MyInfoDetailedViewController as the signed-in user kMe, either on that user's own page or
// on the page of kOther, and checks what it shows and which requests it sends. Each test lays out
// its answers on the fixture server first, then opens the page through open() or openLoaded(),
// taps, and reads the recorded requests with sent(). The page's isFollower is the common signal:
// it has no value until a profile has been taken in, so waiting for it means waiting for a load
// that succeeded. Answers are held back where the state between request and reply matters. The
// signed-in user is shared by the process, so SetUp() puts it in place again for each test.
const std::string kMe = "5b00000000000000000000a1";
const std::string kOther = "5b00000000000000000000b2";

// A full answer to /get_profile. The relation and the photos are parameters because the follow
// button and the photo wall hang on them; the rest is fixed, and tests rely on it, such as 7 fans,
// hotNum 120, send 30, level 3 and video_num 12. Photos are addresses joined by commas, and counts
// are sent as strings.
json profile(const std::string& relation, const std::string& photos = "") {
    return {{"state", 1},       {"nickname", "星河少女"}, {"hotNum", "120"},    {"send", "30"},
            {"fans_num", "7"},  {"level", "3"},         {"gender", "f"},      {"age", "22"},
            {"constellation", "天秤座"}, {"last_active_time", "0"}, {"last_active_location", "上海市"},
            {"relation", relation}, {"photos", photos}, {"avatar", "http://img/a.png"}, {"is_vip", "1"},
            {"video_num", "12"}, {"attribute", "文艺"}, {"city", "上海市"}, {"character", "开朗"},
            {"appearance", "长发"}, {"interest", "旅行"}, {"self_intro", "你好呀"}};
}

// Signs kMe in before each test and offers two ways to the page: open() returns while the profile
// may still be on its way, openLoaded() once it has been taken in.
class UserPageTest : public FixtureTest {
protected:
    // The base class sets up first, and the user is signed in on top of that.
    void SetUp() override {
        FixtureTest::SetUp();
        signIn();
    }
    void TearDown() override {
        // Tests that install a handler take it off in their last lines, which a failed ASSERT
        // skips. TearDown() runs in that case too, so the handler is removed here whatever the
        // outcome.
        server().handle("GET", "/get_profile", {});
        FixtureTest::TearDown();
    }
    // Writes the user straight into QvCurrentUserInfo, without a /login request. The header is set
    // up after the id and token are in place, since the page's requests follow from there.
    static void signIn() {
        auto& user = QvCurrentUserInfo::sharedInstance();
        user.quvelaUserId = kMe;
        user.quvelaToken = "token-me";
        user.quvelaNickname = "我";
        user.saveUserInfo();
        RequestService::reInitHeader();
    }
    // Does not wait for the profile, so a test can look at the page while it loads or after a
    // failed load. The id and the flag are both given before the page becomes part of the root,
    // because showing it starts the load.
    std::shared_ptr<MyInfoDetailedViewController> open(UiDriver& ui, const std::string& id, bool isMyInfo) {
        auto page = std::make_shared<MyInfoDetailedViewController>();
        page->initWithUserId(id);
        page->setIsMyInfo(isMyInfo);
        ui.setRoot(kit::NavigationController::make(page));
        settle(ui);
        return page;
    }
    // For answers that succeed: after a refused or broken load isFollower stays without a value
    // and the wait runs out. It is an EXPECT because the function returns a value.
    std::shared_ptr<MyInfoDetailedViewController> openLoaded(UiDriver& ui, const std::string& id) {
        auto page = open(ui, id, false);
        EXPECT_TRUE(waitFor([&] { return page->isFollower.has_value(); }));
        settle(ui);
        return page;
    }
    // Gives an empty text when no HUD is up, so a comparison fails with a message instead of
    // reading through a null pointer.
    static std::string hudText(UiDriver& ui) {
        auto hud = ui.hud();
        return hud ? hud->labelText() : "";
    }
};

TEST_F(UserPageTest, OwnPageByIdWhateverTheFlagAndAnotherUsersPageOtherwise) {
    server().reply("GET", "/get_profile", CannedReply::json(profile("0")));
    struct Case {
        std::string id;
        bool flag;
        bool own;
    };
    // Any one of three things makes the page the user's own: an empty id, the signed-in user's id,
    // or the flag. So kOther with the flag set gets the own layout although the profile asked for
    // is still that of kOther; kOther without the flag is the one case of another user's page.
    for (const Case& c : {Case{"", false, true}, Case{kMe, false, true}, Case{kOther, true, true},
                          Case{kOther, false, false}}) {
        // Requests pile up across the loop, and at(0) below must be the one of this case.
        server().clearRequests();
        UiDriver ui;
        auto page = open(ui, c.id, c.flag);
        ASSERT_TRUE(waitFor([&] { return page->isFollower.has_value(); }));
        settle(ui);
        EXPECT_EQ(page->isMyInfo, c.own) << c.id;
        // An empty id is filled in with the signed-in user's, and that is the id the request
        // carries.
        EXPECT_EQ(page->userId, c.id.empty() ? kMe : c.id);
        EXPECT_EQ(sent("/get_profile").at(0).param("quvela_userid"), page->userId);
        // Another user's page has one row more in its first section, the way to that user's posts;
        // the own page starts with the ranking.
        EXPECT_EQ(page->titleArray[0], c.own ? std::vector<std::string>{"守护榜单"}
                                             : (std::vector<std::string>{"个人Quvela", "守护榜单"}));
        EXPECT_EQ(ui.isVisible(page->attentionBackView), !c.own);
        if (c.own) {
            EXPECT_EQ(page->rightButton->currentTitle(), "编辑");
        }
        EXPECT_EQ(ui.isVisible(page->infoHeadView->timeLabel), !c.own);
        EXPECT_EQ(page->titleButton->currentTitle(), "星河少女");
        // The label names do not match what they carry: giftLabel shows fans_num, fansLabel shows
        // hotNum and attentionLabel shows send.
        EXPECT_EQ(page->infoHeadView->giftLabel->text(), "7\n粉丝");
        EXPECT_EQ(page->infoHeadView->fansLabel->text(), "120\n人气值");
        EXPECT_EQ(page->infoHeadView->attentionLabel->text(), "30\n富豪值");
    }
}

TEST_F(UserPageTest, FollowAddsThenDeletesWithTheHudTextsAndWaitsForTheRelation) {
    // Each held reply keeps its request unanswered until release(), which gives the test time to
    // look at the page in between.
    kit::test::HeldReply profileHeld, addHeld, deleteHeld;
    server().replyOnce("GET", "/get_profile", profileHeld.reply(CannedReply::json(profile("0"))));
    UiDriver ui;
    auto page = open(ui, kOther, false);
    EXPECT_FALSE(page->attentionButton->isEnabled()) << "the relation is not known yet";
    profileHeld.release();
    ASSERT_TRUE(waitFor([&] { return page->isFollower.has_value(); }));
    settle(ui);
    ASSERT_TRUE(page->attentionButton->isEnabled());
    EXPECT_FALSE(page->attentionButton->isSelected());

    server().replyOnce("GET", "/follow_user", addHeld.reply(CannedReply::json({{"state", 1}, {"follow_state", "1"}})));
    // Events add up over the whole run, so the test compares with the count before the tap and not
    // with a fixed number.
    const size_t events = kit::sdk::Analytics::events().size();
    ASSERT_TRUE(ui.tap(page->attentionButton));
    // Read while the answer is held back; once it is released the HUD goes away.
    EXPECT_EQ(hudText(ui), "关注中");
    EXPECT_FALSE(page->attentionButton->isEnabled()) << "one follow at a time";
    addHeld.release();
    // isFollower is an optional, and one without a value compares unequal to "1", so the wait
    // simply goes on.
    ASSERT_TRUE(waitFor([&] { return page->isFollower == "1"; }));
    settle(ui);
    EXPECT_TRUE(page->attentionButton->isSelected());
    EXPECT_EQ(page->attentionButton->currentTitle(), "已关注");
    EXPECT_EQ(kit::sdk::Analytics::events().size(), events + 2);
    auto add = sent("/follow_user").at(0);
    EXPECT_EQ(add.param("type"), "add");
    EXPECT_EQ(add.param("from_user_id"), kMe);
    EXPECT_EQ(add.param("to_user_id"), kOther);

    // The first follow has used up its single answer, so the second tap gets one of its own, with
    // the state going back to 0.
    server().replyOnce("GET", "/follow_user",
                       deleteHeld.reply(CannedReply::json({{"state", 1}, {"follow_state", "0"}})));
    ASSERT_TRUE(ui.tap(page->attentionButton));
    EXPECT_EQ(hudText(ui), "取消中");
    deleteHeld.release();
    ASSERT_TRUE(waitFor([&] { return page->isFollower == "0"; }));
    settle(ui);
    // Index 1 is the second follow request; the requests are not cleared between the two taps.
    EXPECT_EQ(sent("/follow_user").at(1).param("type"), "delete");
    EXPECT_EQ(page->attentionButton->currentTitle(), "关注");
    EXPECT_FALSE(ui.hud());
}

TEST_F(UserPageTest, AFollowAnsweredCountsTheShownUserOneFanMoreOrLess) {
    // The page loads its user once: the answer of a follow moves the fans counter itself.
    struct Case {
        std::string relation;
        json answer;
        std::string fans;
    };
    // The profile starts with 7 fans, and the counter moves when the answered state differs from
    // the one before: from 0 to 1 gives 8, from 1 to 0 gives 6. An answer that repeats the state,
    // or a refusal, leaves 7.
    for (const Case& c : {Case{"0", {{"state", 1}, {"follow_state", "1"}}, "8"},
                          Case{"1", {{"state", 1}, {"follow_state", "0"}}, "6"},
                          Case{"0", {{"state", 1}, {"follow_state", "0"}}, "7"},  // no change
                          Case{"0", {{"state", 0}, {"reason", "对方已将你拉黑,无法关注"}}, "7"}}) {
        server().clearRequests();
        // A standing answer and not a single one, so that a second load would be served as well
        // and show up in the count of requests at the end.
        server().reply("GET", "/get_profile", CannedReply::json(profile(c.relation)));
        server().replyOnce("GET", "/follow_user", CannedReply::json(c.answer));
        UiDriver ui;
        auto page = openLoaded(ui, kOther);
        ASSERT_EQ(page->infoHeadView->giftLabel->text(), "7\n粉丝");
        ASSERT_TRUE(ui.tap(page->attentionButton));
        // The request being recorded does not mean its answer has reached the page. The button is
        // off while a follow is under way, so its coming back marks the end, for a refusal too.
        ASSERT_TRUE(waitFor([&] { return !sent("/follow_user").empty() && page->attentionButton->isEnabled(); }));
        settle(ui);
        EXPECT_EQ(page->infoHeadView->giftLabel->text(), c.fans + "\n粉丝") << c.relation << " " << c.answer.dump();
        EXPECT_EQ(sent("/get_profile").size(), 1u);
    }
}

TEST_F(UserPageTest, AnyRelationButOneCountsAsNotFollowed) {
    // A relation of "2" or an empty one still makes the value present, so the page counts as
    // loaded, but the tap has to send "add" and not "delete".
    for (const char* relation : {"2", ""}) {
        server().clearRequests();
        server().replyOnce("GET", "/get_profile", CannedReply::json(profile(relation)));
        server().replyOnce("GET", "/follow_user", CannedReply::json({{"state", 1}, {"follow_state", "1"}}));
        UiDriver ui;
        auto page = openLoaded(ui, kOther);
        ASSERT_TRUE(ui.tap(page->attentionButton));
        ASSERT_TRUE(waitFor([&] { return !sent("/follow_user").empty(); }));
        EXPECT_EQ(sent("/follow_user").at(0).param("type"), "add") << relation;
        // Waits for the answer to arrive before the page and the driver go out of scope at the end
        // of the round.
        ASSERT_TRUE(waitFor([&] { return page->isFollower == "1"; }));
    }
}

TEST_F(UserPageTest, ReportSendsUserWithTheReasonAndCancelSendsNothing) {
    server().reply("GET", "/get_profile", CannedReply::json(profile("0")));
    server().reply("*", "/report", CannedReply::json({{"state", 1}}));
    UiDriver ui;
    auto page = openLoaded(ui, kOther);
    // The same button reads "编辑" on the own page; on another user's page it opens the sheet of
    // reasons for a report.
    ASSERT_TRUE(ui.tap(page->rightButton));
    ASSERT_TRUE(ui.sheet());
    EXPECT_EQ(ui.sheet()->title, "请选择举报类型");
    ASSERT_TRUE(ui.answerSheet("取消"));
    // Gives a request that was wrongly queued the chance to go out, so that the empty list means
    // something.
    ui.runUntilIdle();
    EXPECT_TRUE(sent("/report").empty());

    ASSERT_TRUE(ui.tap(page->rightButton));
    ASSERT_TRUE(ui.answerSheet("骚扰谩骂"));
    ASSERT_TRUE(waitFor([&] { return !ui.toasts().empty(); }));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"举报成功"});
    // The toast leaves the follow and greet buttons at the foot in sight.
    ui.settle();
    EXPECT_TRUE(kit::test::toastClearOf("举报成功", {page->attentionButton, page->chatButton}));
    std::filesystem::create_directories(QV_ACCOUNTS_WALK_DIR);
    kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/user-page-reported.png");
    auto report = sent("/report").at(0);
    EXPECT_EQ(report.param("type"), "user");
    EXPECT_EQ(report.param("reported"), kOther);
    // The reason is sent as the very text of the chosen entry, not as a number.
    EXPECT_EQ(report.param("content"), "骚扰谩骂");
}

TEST_F(UserPageTest, GreetOpensTheGreetingForTheShownUser) {
    server().reply("GET", "/get_profile", CannedReply::json(profile("0")));
    UiDriver ui;
    // The greeting takes nickname, avatar and VIP mark from the loaded profile, so the page has to
    // be loaded before the tap.
    auto page = openLoaded(ui, kOther);
    ASSERT_TRUE(ui.tap(page->chatButton));
    settle(ui);
    auto greet = std::dynamic_pointer_cast<GreetViewController>(ui.visibleController());
    ASSERT_TRUE(greet);
    EXPECT_EQ(greet->targetUserId, kOther);
    EXPECT_EQ(greet->targetNickname, "星河少女");
    EXPECT_EQ(greet->targetImageUrl, "http://img/a.png");
    EXPECT_EQ(greet->targetVip, "1");
}

TEST_F(UserPageTest, ThePhotoWallIsOneRowUpToFourPhotosAndTwoFromFive) {
    // The heights depend on the screen's width. On a width of 320, four photos give 320 x 85 / 320
    // = 85. Five photos give squares of (320 - 25) / 4 = 73.75, where the 25 are two insets and
    // three gaps of 5; two rows make 147.5, and with 15 for top, middle and bottom the wall is
    // 162.5 high.
    const double w = kit::Screen::width();
    struct Case {
        std::string photos;
        size_t count;
        double height;
    };
    // No photos: no wall, the header right under the top bar.
    for (const Case& c : {Case{"", 0, 0}, Case{",", 0, 0},
                          Case{"http://p/1,http://p/2,http://p/3,http://p/4", 4, w * 85 / 320},
                          // Two rows of squares of (width - 25) / 4 with insets and spacing of 5.
                          Case{"http://p/1,http://p/2,http://p/3,http://p/4,http://p/5", 5, (w - 25) / 2 + 15}}) {
        server().replyOnce("GET", "/get_profile", CannedReply::json(profile("0", c.photos)));
        UiDriver ui;
        auto page = openLoaded(ui, kOther);
        EXPECT_EQ(page->userAvatarArray.size(), c.count) << c.photos;
        // Checks the constraint and then the frame, since a right constant shows nothing until the
        // layout has taken it up.
        EXPECT_DOUBLE_EQ(page->phoneWallHeight->constant(), c.height);
        EXPECT_DOUBLE_EQ(page->phoneWallConllection->frame().height(), c.height);
        EXPECT_EQ(page->phoneWallConllection->numberOfItemsInSection(0), int(c.count));
        EXPECT_EQ(ui.isVisible(page->phoneWallConllection), c.count > 0) << c.photos;
        // Every photo whole inside the wall, the second row too.
        for (int i = 0; i < int(c.count); ++i) {
            // Taken from the layout's attributes and not from cells, so the check does not depend
            // on which cells are on screen.
            auto item = page->phoneWallConllection->layoutAttributesForItem(kit::IndexPath::forItem(i, 0));
            ASSERT_TRUE(item) << i;
            EXPECT_LE(item->frame.maxY(), page->phoneWallConllection->bounds().height()) << "photo " << i << " of " << c.count;
        }
        // The table starts where the wall ends. With a height of 0 that is the wall's own top
        // edge, so no gap is left.
        EXPECT_DOUBLE_EQ(page->infoTable->frame().minY(), page->phoneWallConllection->frame().minY() + c.height);
        if (c.count == 0 || c.count == 5) {
            std::filesystem::create_directories(QV_ACCOUNTS_WALK_DIR);
            kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/user-page-" +
                                              std::to_string(c.count) + "-photos.png");
        }
    }
}

TEST_F(UserPageTest, AnotherUsersPageIsNeverTitledWithTheViewersNickname) {
    struct Case {
        std::string id;
        bool own;
        std::string before;  // the title while the page is asked for, and after it failed
    };
    // The own page can show a title before any answer, because the nickname is known from the
    // sign-in. For another user nothing is known yet, so the title has to stay empty and not
    // borrow "我".
    for (const Case& c : {Case{kOther, false, ""}, Case{kMe, true, "我"}}) {
        SCOPED_TRACE(c.id);
        kit::test::HeldReply held;
        // The handler captures its own copy of held, while release() is called on the outer one;
        // the two share one hold, so the release reaches the waiting reply.
        server().handle("GET", "/get_profile", [held](const RecordedRequest&) {
            return held.wait(CannedReply::json({{"state", 0}, {"reason", "该用户不存在"}}));
        });
        UiDriver ui;
        // The flag is false for both ids, so the own page is recognised by its id alone.
        auto page = open(ui, c.id, false);
        EXPECT_EQ(page->isMyInfo, c.own);
        EXPECT_EQ(page->titleButton->currentTitle(), c.before) << "while it loads";
        // Looked at before the release, while it is certain that no answer has arrived.
        EXPECT_FALSE(ui.isVisible(page->phoneWallConllection)) << "no empty wall while it loads";
        held.release();
        ASSERT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return !ui.toasts().empty();
        }));
        EXPECT_EQ(ui.toasts(), std::vector<std::string>{"该用户不存在"});
        settle(ui);
        // A refusal must not change the title in either direction: no nickname slips in and the
        // own one is not lost.
        EXPECT_EQ(page->titleButton->currentTitle(), c.before) << "after the failure";
        EXPECT_FALSE(ui.isVisible(page->phoneWallConllection));
        if (!c.own) {
            std::filesystem::create_directories(QV_ACCOUNTS_WALK_DIR);
            kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/user-page-failed.png");
        }
        server().handle("GET", "/get_profile", {});
    }
}

TEST_F(UserPageTest, AFailedLoadShowsNoEmptyBadgeNorACountWithoutItsNumber) {
    struct Case {
        const char* what;
        CannedReply reply;
        std::string toast;
    };
    for (const Case& c : {Case{"refused", CannedReply::json({{"state", 0}, {"reason", "该用户不存在"}}), "该用户不存在"}}) {
        SCOPED_TRACE(c.what);
        // A standing handler, so a repeated request would be refused in the same way and could not
        // fill the page in.
        server().handle("GET", "/get_profile", [reply = c.reply](const RecordedRequest&) { return reply; });
        UiDriver ui;
        auto page = open(ui, kOther, false);
        ASSERT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return !ui.toasts().empty();
        }));
        EXPECT_EQ(ui.toasts(), std::vector<std::string>{c.toast});
        settle(ui);
        const auto& head = page->infoHeadView;
        ASSERT_TRUE(head);
        EXPECT_FALSE(ui.isVisible(head->LVbackView)) << "no level badge without a level";
        EXPECT_FALSE(ui.isVisible(head->sexyAndAgeBackView)) << "no sex-and-age badge without them";
        const auto texts = ui.visibleTexts();
        // The row itself stays after a failed load; what must be missing is its count. The loop
        // looks for the words of the count inside each visible text, so any number in front of
        // them, or none, would be caught.
        EXPECT_NE(std::find(texts.begin(), texts.end(), "个人Quvela"), texts.end());
        for (const auto& text : texts) EXPECT_EQ(text.find("条动态"), std::string::npos) << text;
        std::filesystem::create_directories(QV_ACCOUNTS_WALK_DIR);
        kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/user-page-failed-" +
                                          (c.toast == "该用户不存在" ? "refused" : "error") + ".png");
        server().handle("GET", "/get_profile", {});
    }

    // Once the user's page is there, both badges and the count show.
    server().replyOnce("GET", "/get_profile", CannedReply::json(profile("0")));
    UiDriver ui;
    auto page = openLoaded(ui, kOther);
    // The counterpart to the checks above: with level, gender and age in the profile the same two
    // badges must appear, which shows that the views looked at were the right ones.
    EXPECT_TRUE(ui.isVisible(page->infoHeadView->LVbackView));
    EXPECT_TRUE(ui.isVisible(page->infoHeadView->sexyAndAgeBackView));
    EXPECT_EQ(page->infoHeadView->LvLabel->text(), "3");
    const auto texts = ui.visibleTexts();
    // The 12 is the profile's video_num.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "12条动态"), texts.end());
}

// A load that meets no server (the connection broken, an error page, no network) before
// the user's page came says so in the table's place, with the empty view's word and its
// retry, never a header of empty counters over rows without values; the retry, answered,
// shows the user.
TEST_F(UserPageTest, ALoadThatMeetsNoServerSaysSoInThePageAndItsRetryShowsTheUser) {
    struct Case {
        const char* what;
        std::string id;
        CannedReply reply;
        bool offline;
        std::string word;
    };
    // Three ways of not getting an answer: a dropped connection, a status of 500 with a body that
    // is no JSON, and no network. In the last one the server would answer properly, but
    // reachability is forced off, and the page has its own word for that, asking to check the
    // settings.
    for (const Case& c : {Case{"own page, connection broken", kMe, CannedReply::dropped(), false, "亲,网络异常,请重试"},
                          Case{"another user's page, server error", kOther, CannedReply::text("oops", "text/plain", 500),
                               false, "亲,网络异常,请重试"},
                          Case{"own page, offline", kMe, CannedReply::json(profile("0")), true, "亲,网络异常,请检查配置"}}) {
        SCOPED_TRACE(c.what);
        server().handle("GET", "/get_profile", [reply = c.reply](const RecordedRequest&) { return reply; });
        if (c.offline) kit::Reachability::shared().setForcedReachable(false);
        UiDriver ui;
        auto page = open(ui, c.id, c.id == kMe);
        // emptyView may still be null while the load is under way, so the pointer is tested before
        // its visibility.
        ASSERT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return page->emptyView && ui.isVisible(page->emptyView);
        }));
        settle(ui);
        EXPECT_TRUE(ui.isVisible(ui.byText(c.word)));
        EXPECT_TRUE(ui.isVisible(page->emptyView->refreshBt.lock()));
        EXPECT_FALSE(ui.isVisible(page->infoTable)) << "no empty counters, no rows without values";
        EXPECT_TRUE(ui.toasts().empty()) << "said once, in the page";
        std::filesystem::create_directories(QV_ACCOUNTS_WALK_DIR);
        kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/user-page-no-server-" +
                                          (c.offline ? "offline" : c.id == kMe ? "own" : "other") + ".png");

        // The server back, the retry shows the user.
        kit::Reachability::shared().setForcedStatus(std::nullopt);
        // The good answer has to be in place before the tap, as the retry sends its request right
        // away.
        server().handle("GET", "/get_profile", [](const RecordedRequest&) { return CannedReply::json(profile("0")); });
        ASSERT_TRUE(ui.tap(page->emptyView->refreshBt.lock()));
        // The failed load left isFollower without a value, so a value here can only come from the
        // retry.
        ASSERT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return page->isFollower.has_value();
        }));
        settle(ui);
        EXPECT_FALSE(ui.isVisible(page->emptyView));
        EXPECT_TRUE(ui.isVisible(page->infoTable));
        EXPECT_EQ(page->infoHeadView->giftLabel->text(), "7\n粉丝");
        server().handle("GET", "/get_profile", {});
    }
}

TEST_F(UserPageTest, TheOwnPageShowsTheProfileSavedInTheEditorItOpened) {
    json before = profile("0");
    // The nickname is made the same as the signed-in user's, so the change of title further down
    // stands out.
    before["nickname"] = "我";
    server().reply("GET", "/get_profile", CannedReply::json(before));
    UiDriver ui;
    auto page = open(ui, kMe, true);
    ASSERT_TRUE(waitFor([&] { return page->isFollower.has_value(); }));
    settle(ui);
    EXPECT_EQ(page->titleButton->currentTitle(), "我");
    EXPECT_TRUE(page->userAvatarArray.empty());
    ASSERT_TRUE(ui.tap(page->rightButton));
    settle(ui);
    auto editor = std::dynamic_pointer_cast<EditUserProfile>(ui.visibleController());
    ASSERT_TRUE(editor);
    // The editor loads the profile for itself. The answers are changed after that, so the editor
    // is filled with the old profile and the new one can come only from a later request.
    ASSERT_TRUE(waitFor([&] { return editor->profileLoaded; }));
    settle(ui);

    // The server holds what is saved.
    json after = profile("0", "http://p/1,http://p/2");
    after["nickname"] = "新的我";
    // The new profile has two photos that are not entered in the editor. If the page shows them,
    // it asked the server again and did not just take over the nickname.
    server().reply("GET", "/get_profile", CannedReply::json(after));
    server().replyOnce("*", "/update_profile", CannedReply::json({{"state", 1}}));
    auto field = std::dynamic_pointer_cast<kit::TextField>(editor->view()->viewWithTag(EditUserProfile::kNicknameTag));
    ASSERT_TRUE(field);
    field->setText("新的我");
    ASSERT_TRUE(ui.tap(editor->headView()->rightBt.lock()));
    // Saving closes the editor by itself. Both conditions are awaited because the page can be back
    // on top before its new profile has arrived.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return ui.visibleController() == page && page->titleButton->currentTitle() == "新的我";
    })) << page->titleButton->currentTitle();
    settle(ui);
    EXPECT_EQ(page->userAvatarArray.size(), 2u);
    EXPECT_TRUE(ui.isVisible(page->phoneWallConllection));
    EXPECT_EQ(sent("/update_profile").at(0).param("nickname"), "新的我");
}

TEST_F(UserPageTest, HeaderCountersExplainOrOpenTheFansList) {
    server().reply("GET", "/get_profile", CannedReply::json(profile("0")));
    // An empty list is enough: the test looks at which list was opened, not at its rows.
    server().reply("GET", "/user_fans_list", CannedReply::json({{"state", 1}, {"user_list", json::array()}}));
    UiDriver ui;
    auto page = openLoaded(ui, kOther);
    // The three counters behave differently: the views of the wealth and popularity figures
    // explain themselves in an alert, while giftBackView, which carries the fans, opens a list.
    ASSERT_TRUE(ui.tap(page->infoHeadView->attentionBackView));
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alert()->message, "送出的礼物越多，富豪值越高，等级也越高");
    ASSERT_TRUE(ui.answerAlert("知道了"));
    ASSERT_TRUE(ui.tap(page->infoHeadView->fansBackView));
    EXPECT_EQ(ui.alert()->message, "收到的礼物越多，人气值越高哦，等级也越高");
    ASSERT_TRUE(ui.answerAlert("知道了"));
    ASSERT_TRUE(ui.tap(page->infoHeadView->giftBackView));
    settle(ui);
    auto fans = std::dynamic_pointer_cast<FansAndFollowListViewController>(ui.visibleController());
    ASSERT_TRUE(fans);
    EXPECT_EQ(fans->userId, kOther);
    // Type 1 is the list of fans; the id must be that of the shown user, not of the viewer.
    EXPECT_EQ(fans->type, 1);
}

TEST_F(UserPageTest, SignedOutTheActionsShowOnePopupAndASignInAsksTheRelationAgain) {
    server().reply("GET", "/get_profile", CannedReply::json(profile("0")));
    server().reply("*", "/login", signInReply(kMe, "new-token"));
    // Undoes the sign-in made by SetUp(), before the page is opened.
    QvCurrentUserInfo::sharedInstance().logout();
    UiDriver ui;
    auto page = openLoaded(ui, kOther);
    ASSERT_TRUE(ui.tap(page->attentionButton));
    settle(ui);
    // The page keeps the popup in loginVc. The pointer is held here to check further down that a
    // second action shows this one again and does not build another.
    auto popup = page->loginVc;
    ASSERT_TRUE(popup);
    EXPECT_EQ(page->popupViewController(), popup);
    EXPECT_TRUE(sent("/follow_user").empty());
    page->dismissPopupViewController(kit::PopupAnimation::SlideFromBottom);
    settle(ui);
    ASSERT_TRUE(ui.tap(page->chatButton));
    settle(ui);
    EXPECT_EQ(page->loginVc, popup) << "the same popup";
    EXPECT_EQ(ui.visibleController(), page) << "no greeting while signed out";

    // The popup's password panel signs in; the page stays and asks again.
    const size_t asked = sent("/get_profile").size();
    ASSERT_TRUE(ui.tapText("账号登录"));
    settle(ui);
    auto panel = popup->accountLoginView;
    ASSERT_TRUE(panel);
    panel->phoneUtf->setText("13800138000");
    panel->passwordUtf->setText("secret-pw");
    ASSERT_TRUE(ui.tap(panel->loginBt));
    ASSERT_TRUE(waitFor([&] { return sent("/get_profile").size() > asked; }));
    EXPECT_TRUE(signedIn());
    // The latest request must still name the shown user: signing in as kMe does not turn the page
    // into the own one.
    EXPECT_EQ(sent("/get_profile").back().param("quvela_userid"), kOther);
}

}  // namespace
}  // namespace accountstest
