// The signed-out landing: the preview's paging, opening a video, the outside-account
// sign-in with its states and what reaches the server, and the switch to the signed-in
// home after a sign-in here or in a popup on a page opened from here.

#include <set>

#include "accounts/AccountLoginView.h"
#include "accounts/LoginViewController.h"
#include "accounts/LoginWay_ViewController.h"
#include "core/config/QvConfigService.h"
#include "feeds/VideoDetailViewController.h"
#include "platform/foundation/Files.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Refresh.h"
#include "platform/foundation/UserDefaults.h"
#include "core/request/RequestService.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/LayoutShot.h"

namespace accountstest {
namespace {

// A page of the hot list: `count` videos numbered from `first`, and the cursor when given.
json hotPage(int first, int count, const std::string& next) {
    // Builds ids, names and play counts from the same number, so a test can tell pages apart:
    // hotPage(20, 5, "") gives v20 to v24 with 120 to 124 plays.
    json list = json::array();
    for (int i = first; i < first + count; ++i) {
        // The screenshots field is present but holds only whitespace, and the description is
        // empty, so each preview cell is built without a usable cover address or text.
        list.push_back({{"video_id", "v" + std::to_string(i)},
                        {"video_screenshots", " \n"},
                        {"nickname", "作者" + std::to_string(i)},
                        {"video_play_num", std::to_string(100 + i)},
                        {"video_desc", ""}});
    }
    json reply = {{"state", 1}, {"video_list", list}};
    // The last page has no next_cursor key at all, rather than an empty one; the tests below
    // expect the footer to reach its no-more-data state from that.
    if (!next.empty()) reply["next_cursor"] = next;
    return reply;
}

// Shared ground for the landing tests. A test sets its server replies before open(), because the
// landing asks for its first page without any further step from the test.
class LandingTest : public FixtureTest {
protected:
    void SetUp() override {
        FixtureTest::SetUp();
        server().reply("*", "/get_advertisement", okReply({{"adlist", json::array()}}));
    }
    std::shared_ptr<LoginWay_ViewController> open(UiDriver& ui) {
        // The landing is the root of a navigation controller, so other pages can be pushed over
        // it. The returned pointer keeps it alive for checks even after the root has been
        // replaced.
        auto landing = std::make_shared<LoginWay_ViewController>();
        landing->init();
        ui.setRoot(kit::NavigationController::make(landing));
        settle(ui);
        return landing;
    }
    // Waits until the list request number `n` was answered and shown.
    bool listed(UiDriver& ui, const std::shared_ptr<LoginWay_ViewController>& landing, size_t videos) {
        // `videos` is the total in the grid, not the size of the latest page: 20, then 25 after a
        // page of five. Both refresh controls must be idle too, since the count alone could match
        // while one is still running and its state is read right after.
        return waitFor([&] {
            ui.runUntilIdle();
            return landing->videoArray.size() == videos &&
                   !landing->showVideoCollection->refreshHeader()->isRefreshing() &&
                   !landing->showVideoCollection->refreshFooter()->isRefreshing();
        });
    }
};

TEST_F(LandingTest, ThePreviewPagesOrdinaryFirstThenShuffledOnEveryPullDown) {
    // The four replies are used up in order: first page, last page, shuffled first page, shuffled
    // second page. The grid therefore goes through 20, 25, 20 and 40 videos.
    server().replyOnce("*", "/top_video", CannedReply::json(hotPage(0, 20, "20")));
    server().replyOnce("*", "/top_video", CannedReply::json(hotPage(20, 5, "")));
    server().replyOnce("*", "/top_video", CannedReply::json(hotPage(100, 20, "40")));
    server().replyOnce("*", "/top_video", CannedReply::json(hotPage(120, 20, "60")));
    UiDriver ui;
    auto landing = open(ui);
    ASSERT_TRUE(listed(ui, landing, 20));
    auto footer = landing->showVideoCollection->refreshFooter();
    EXPECT_FALSE(footer->isHidden());
    EXPECT_FALSE(footer->isNoMoreData());
    // The end of the list: the last page has no cursor.
    footer->beginRefreshing();
    // 20 + 5: the footer's page is added behind the first one.
    ASSERT_TRUE(listed(ui, landing, 25));
    EXPECT_TRUE(footer->isNoMoreData());
    EXPECT_EQ(landing->nextCursor.value_or(""), "20") << "a later page keeps the cursor it had";
    // Every pull-down of the user: a shuffled list from its start, then its own cursor.
    landing->showVideoCollection->refreshHeader()->beginRefreshing();
    // Back from 25 to 20: the pull-down replaces the list, and the footer that had reached its end
    // can load again.
    ASSERT_TRUE(listed(ui, landing, 20));
    EXPECT_FALSE(footer->isNoMoreData());
    footer->beginRefreshing();
    ASSERT_TRUE(listed(ui, landing, 40));

    auto lists = sent("/top_video");
    // Must stop the test on a different count, because the loop below uses the same index for the
    // four expected rows.
    ASSERT_EQ(lists.size(), 4u);
    struct Expect {
        const char* cursor;
        const char* randCursor;
    };
    // One row for each request in order. The ordinary second page continues with cursor 20; the
    // pull-down sends neither cursor; the page after it passes the 40 it was given as rand_cursor,
    // not as cursor.
    const Expect expected[] = {{"", ""}, {"20", ""}, {"", ""}, {"", "40"}};
    for (size_t i = 0; i < lists.size(); ++i) {
        EXPECT_EQ(lists[i].param("type"), "top_day") << i;
        EXPECT_EQ(lists[i].param("count"), "20") << i;
        EXPECT_EQ(lists[i].param("relative"), "after") << i;
        EXPECT_EQ(lists[i].param("cursor"), expected[i].cursor) << i;
        EXPECT_EQ(lists[i].param("rand_cursor"), expected[i].randCursor) << i;
        // An empty value is left out, not sent empty.
        EXPECT_EQ(lists[i].query.find("cursor=&"), std::string::npos) << lists[i].query;
    }
    // v100 opens the shuffled page, so nothing of v0 to v24 is left in front and the page from
    // v120 went behind it.
    EXPECT_EQ(landing->videoArray.front()->video_id.value_or(""), "v100");
    // A missing key reads as 0 and fails here, so this proves that the landing stored a time for
    // its list request.
    EXPECT_GT(kit::UserDefaults::standard().integerForKey(LoginWay_ViewController::kLastRequestTimeKey).value_or(0), 0);
}

TEST_F(LandingTest, AFailedOrEmptyFirstPageShowsTheEmptyViewOverTheGridOnly) {
    server().replyOnce("*", "/top_video", refusal("热门列表维护中"));
    UiDriver ui;
    auto landing = open(ui);
    // Waits for the toast, not for a count: the grid is empty both before and after the refusal,
    // so listed() with 0 would not show that the answer came.
    ASSERT_TRUE(waitFor([&] { return !ui.toasts().empty(); }));
    // The toast carries the server's own words, while the empty view below shows a fixed text.
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"热门列表维护中"});
    EXPECT_TRUE(ui.isVisible(landing->emptyView));
    EXPECT_EQ(landing->emptyView->noticeUl.lock()->text(), "亲,暂时没有加载到数据,请重试");
    // The ways to sign in stay within reach.
    for (auto& bt : {landing->loginButton, landing->loginWBButoon, landing->loginWXButton, landing->loginQQButton})
        EXPECT_TRUE(ui.isVisible(bt));
    // Its refresh asks for an ordinary first page again.
    server().replyOnce("*", "/top_video", CannedReply::json(hotPage(0, 3, "")));
    ASSERT_TRUE(ui.tap(landing->emptyView->refreshBt.lock()));
    ASSERT_TRUE(listed(ui, landing, 3));
    EXPECT_FALSE(ui.isVisible(landing->emptyView));
    EXPECT_TRUE(landing->showVideoCollection->refreshFooter()->isNoMoreData());
}

TEST_F(LandingTest, AVideoOpensItsPageWithTheSquaresReferer) {
    server().replyOnce("*", "/top_video", CannedReply::json(hotPage(0, 4, "")));
    UiDriver ui;
    auto landing = open(ui);
    ASSERT_TRUE(listed(ui, landing, 4));
    // Section 0, item 1 is the second cell, and ids start at v0, hence v1 below.
    landing->showVideoCollection->userSelectItem(kit::IndexPath(0, 1));
    settle(ui);
    auto detail = std::dynamic_pointer_cast<VideoDetailViewController>(ui.visibleController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->videoId, "v1");
    // The referer is held by RequestService for the whole process, not by the detail page, so it
    // is read there after the page has opened.
    EXPECT_EQ(RequestService::referer().value_or(""), "hot_square");
}

TEST_F(LandingTest, AnOutsideSignInSendsTheAccountOnceAndForgetsItsToken) {
    // These replies answer every matching call, so the test does not depend on how often the list
    // or the profile is asked for.
    server().reply("*", "/top_video", CannedReply::json(hotPage(0, 2, "")));
    server().reply("*", "/login", signInReply("u-7", "server-token"));
    server().reply("*", "/get_profile", okReply());
    server().reply("POST", "/vendor/sns/authorize",
                   CannedReply::json({{"state", 1}, {"token", "sdk1.1702592000.issued"}, {"expires", 1702592000}}));
    // The account that the scripted SDK hands back. The nickname is left alone, so the check below
    // sees the script's default.
    auto& account = kit::sdk::shareScript().user;
    account.uid = "wx-openid-7";
    account.icon = "https://img.example/a.png";
    account.gender = kit::sdk::SocialGenderMale;
    // Points the SDK at the same test server, so the tap first fetches the token from
    // /vendor/sns/authorize and then posts it to /login. It has to be set before the tap.
    kit::sdk::setVendorServer(server().baseUrl());  // the outside platform's server
    UiDriver ui;
    auto landing = open(ui);
    // The observer writes into poster by reference, so poster is declared first and outlives the
    // observation.
    kit::ObjectPtr poster;
    auto observation = kit::NotificationCenter::defaultCenter().addObserverForName(
        "AccountLoginSuccess", nullptr, [&](const kit::Notification& n) { poster = n.object(); });
    ASSERT_TRUE(ui.tapTag(LoginWay_ViewController::kWeChatTag));
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<New_HomeViewController>(ui.root()) != nullptr; }));
    EXPECT_EQ(poster, landing);
    EXPECT_EQ(token(), "server-token");

    auto logins = sent("/login");
    ASSERT_EQ(logins.size(), 1u);
    const auto& login = logins[0];
    EXPECT_EQ(login.method, "POST");
    std::set<std::string> keys;
    for (const auto& [k, v] : login.form) keys.insert(k);
    // Comparing the whole set of keys catches an extra field as well as a missing one.
    // third_userdesc is checked by name only.
    EXPECT_EQ(keys, (std::set<std::string>{"third_type", "third_id", "third_token", "third_nickname", "third_sex",
                                           "third_headimage", "third_userdesc"}));
    EXPECT_EQ(login.field("third_type"), "wechat");
    EXPECT_EQ(login.field("third_id"), "wx-openid-7");
    EXPECT_EQ(login.field("third_token"), "sdk1.1702592000.issued") << "the token the platform's server issued";
    EXPECT_EQ(login.field("third_nickname"), "替身用户");
    // The male gender set on the account above travels as "0".
    EXPECT_EQ(login.field("third_sex"), "0");
    EXPECT_EQ(login.field("third_headimage"), "https://img.example/a.png");
    // The outside account's token was for that one request: the SDK keeps no account.
    EXPECT_FALSE(kit::sdk::ThirdPartyLoginHelper::currentUser());
    EXPECT_FALSE(kit::files::exists(kit::files::dataRoot() + "/sdk/SocialShare/currentUser.json"));
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().thirdUid, std::nullopt);
}

TEST_F(LandingTest, OutsideSignInStatesAndARefusedSignIn) {
    server().reply("*", "/top_video", CannedReply::json(hotPage(0, 2, "")));
    UiDriver ui;
    auto landing = open(ui);
    ASSERT_TRUE(listed(ui, landing, 2));
    struct Case {
        int state;
        const char* toast;
    };
    for (const Case& c : {Case{kit::sdk::ShareResponseStateCancel, "您取消了登录操作"},
                          Case{kit::sdk::ShareResponseStateFail, "第三方登录失败，请重试"}}) {
        // The scripted result is read when the sign-in runs, so it is set before the tap.
        kit::sdk::shareScript().loginState = c.state;
        ASSERT_TRUE(ui.tapTag(LoginWay_ViewController::kQQTag));
        ASSERT_TRUE(waitFor([&] { return !ui.toasts().empty(); }));
        EXPECT_EQ(ui.toasts(), std::vector<std::string>{c.toast});
        // Lets the toast run out. Otherwise the next round's wait would end at once on the old
        // toast and compare it with the wrong text.
        ui.advance(3.5);
    }
    EXPECT_TRUE(sent("/login").empty()) << "nothing goes to the server";

    // The server refuses: the prompt, the progress gone, the user still signed out.
    kit::sdk::shareScript().loginState = kit::sdk::ShareResponseStateSuccess;
    server().replyOnce("*", "/login", refusal("第三方授权无效,请重新授权"));
    ASSERT_TRUE(ui.tapTag(LoginWay_ViewController::kWeiboTag));
    // Unlike a refused list, a refused sign-in shows a fixed prompt and not the reason sent by the
    // server.
    ASSERT_TRUE(waitFor([&] { return prompt(ui) == "登录失败，请重试"; }));
    for (auto& hud : kit::ProgressHUD::allHUDsForView(landing->view()))
        EXPECT_FALSE(hud->isShowing() && hud->labelText().empty()) << "the sign-in's progress is gone";
    // Index 0 is the Weibo attempt, because the cancelled and failed rounds sent no login; its
    // type on the wire is "sina".
    EXPECT_EQ(sent("/login").at(0).field("third_type"), "sina");
    EXPECT_FALSE(signedIn());
    EXPECT_EQ(ui.visibleController(), landing);
}

// A cancelled outside sign-in is said over the landing, and only there: the phone
// sign-in pushed over it and the registration after it show their forms clear of it.
TEST_F(LandingTest, ACancelledSignInIsSaidOverTheLandingOnlyNotOverTheScreensOpenedFromIt) {
    server().reply("*", "/top_video", CannedReply::json(hotPage(0, 2, "")));
    UiDriver ui;
    auto landing = open(ui);
    ASSERT_TRUE(listed(ui, landing, 2));
    kit::sdk::shareScript().loginState = kit::sdk::ShareResponseStateCancel;
    ASSERT_TRUE(ui.tapTag(LoginWay_ViewController::kQQTag));
    ASSERT_TRUE(waitFor([&] { return !ui.toasts().empty(); }));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"您取消了登录操作"});
    // The test advances no time after the toast appears, so its absence on the next screen comes
    // from leaving the landing, not from waiting it out.
    ASSERT_TRUE(ui.tapText("手机登录"));
    EXPECT_NE(ui.visibleController(), landing);
    EXPECT_TRUE(ui.toasts().empty()) << "gone with the landing";
    ASSERT_TRUE(ui.tapText("注册"));
    EXPECT_TRUE(ui.toasts().empty());
    kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/registration-after-a-cancelled-sign-in.png");
}

// The owner of a popup on a page opened from the landing.
class PopupPage : public BaseViewController, public LoginViewControllerDelegate {
public:
    std::shared_ptr<LoginViewController> popup;
    // Does nothing on success, so the popup stays up until the test dismisses it.
    void authSuccess(const std::string&) override {}
    void show() {
        popup = std::make_shared<LoginViewController>();
        popup->init();
        // The delegate type is unrelated to ViewController, so the cast has to pass through
        // PopupPage, which derives from both. The page must already be owned by a shared pointer.
        popup->setDelegate(std::static_pointer_cast<LoginViewControllerDelegate>(
            std::static_pointer_cast<PopupPage>(self<ViewController>())));
        popup->view()->setBackgroundColor(kit::Color::clear());
        presentPopupViewController(popup, kit::PopupAnimation::SlideFromBottom);
    }
};

TEST_F(LandingTest, TheLandingGivesWayToTheHomeWhenItReappearsSignedIn) {
    server().reply("*", "/top_video", CannedReply::json(hotPage(0, 2, "")));
    server().reply("*", "/login", signInReply("u-9", "popup-token"));
    server().reply("*", "/get_profile", okReply());
    UiDriver ui;
    auto landing = open(ui);
    auto page = std::make_shared<PopupPage>();
    landing->navigationController()->pushViewController(page, true);
    settle(ui);
    page->show();
    settle(ui);
    ASSERT_TRUE(ui.tapText("账号登录"));
    settle(ui);
    // The account form is read only after the tap and the settling, once the popup has switched to
    // it.
    auto panel = page->popup->accountLoginView;
    ASSERT_TRUE(panel);
    panel->phoneUtf->setText("13800138000");
    panel->passwordUtf->setText("secret-pw");
    ASSERT_TRUE(ui.tap(panel->loginBt));
    ASSERT_TRUE(waitFor([&] { return signedIn(); }));
    ui.runUntilIdle();
    // The two children are the landing and the page over it: signing in while the landing is
    // covered does not replace the root yet.
    EXPECT_EQ(ui.root()->childViewControllers().size(), 2u) << "the popup signs in and stays";
    EXPECT_TRUE(page->popupViewController());
    // The popup goes first, then its page. Popping the page makes the landing reappear, and that
    // is what brings the home.
    page->dismissPopupViewController(kit::PopupAnimation::SlideFromBottom);
    landing->navigationController()->popViewControllerAnimated(true);
    // Drops the test's own reference, so the popped page is not kept alive by it during the
    // switch.
    page.reset();
    settle(ui);
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return std::dynamic_pointer_cast<New_HomeViewController>(ui.root()) != nullptr;
    }));
    EXPECT_EQ(token(), "popup-token");
}

}  // namespace
}  // namespace accountstest
