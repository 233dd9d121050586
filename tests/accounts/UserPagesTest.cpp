// The mine tab's header and rows, the user header's texts and counter taps, the own-video
// cell, the hot-sorted grid's paging and the older user page's follow, report and strip,
// against the fixture server.

#include "accounts/HotSortView.h"
#include "accounts/MyInfoDetailedViewController.h"
#include "accounts/MyInfoTableHeadView.h"
#include "accounts/MyVideoCell.h"
#include "accounts/QVMyCollectViewController.h"
#include "accounts/SettingViewController.h"
#include "accounts/UserCenterViewController.h"
#include "accounts/VideoList_ViewController.h"
#include "core/request/RequestService.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Refresh.h"
#include "social/SearchViewController.h"
#include "social/UserLists.h"
#include "wallet/GuardListViewController.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/HeldReply.h"
#include "tests/support/LayoutShot.h"
#include "wallet/VIPCenterViewController.h"

namespace accountstest {
namespace {

// Drives account screens in a simulated UI and checks what the user would see: label texts, hidden
// or visible views, the controller left on top, and the parameters of the requests sent. A test
// that needs a user signs in first, then queues server replies before building the screen that
// asks for them, because the requests go out while the UI runs. Replies queued for one path are
// used up in the order they were queued. After each action the tests settle the UI or poll with
// waitFor, since replies and animations finish later than the call that starts them.
class UserPagesTest : public FixtureTest {
protected:
    // Edits the local user record only; no request is made here. The id is not set here, yet the
    // tests expect "u1", so that value comes from the fixture. The defaults give a user with a
    // name, no avatar and no VIP.
    void signIn(const std::string& vip = "0", const std::string& nickname = "小鹿", const std::string& avatar = "") {
        signInLocally([&](QvCurrentUserInfo& me) {
            me.quvelaNickname = nickname;
            me.quvelaAvatar = avatar;
            me.isVip = vip;
        });
    }
    // The id carries the index, so tests can tell entries apart ("v0", "v1"). The screenshot is
    // just a space and a newline: a string that is not empty but names no picture.
    static json video(int i) { return {{"blog_id", "v" + std::to_string(i)}, {"video_screenshot", " \n"}, {"color", "#88aacc"}}; }
    // Gives consecutive ids: videos(0, 20) makes v0 to v19 and videos(20, 5) makes v20 to v24, so
    // two pages never share an id.
    static json videos(int from, int count) {
        json list = json::array();
        for (int i = from; i < from + count; ++i) list.push_back(video(i));
        return list;
    }
};

TEST_F(UserPagesTest, TheMineTabShowsTheUserAndItsFiveRowsOpenTheirScreens) {
    // VIP "1" makes the badge show at first; the end of this test switches it to "0" and expects
    // the badge gone.
    signIn("1");
    UiDriver ui;
    auto mine = std::make_shared<SettingViewController>();
    mine->init();
    ui.setRoot(kit::NavigationController::make(mine));
    settle(ui);
    EXPECT_EQ(mine->userNameLabel->text(), "小鹿");
    EXPECT_FALSE(mine->headImage->vRenzheng->isHidden()) << "the VIP badge";
    EXPECT_EQ(mine->headImage->headImage->image(), kit::Image::named("QVP_weidenglu")) << "no avatar: the placeholder";
    auto table = mine->settingTable.lock();
    ASSERT_EQ(table->numberOfRowsInSection(0), 5);
    const char* rows[] = {"会员中心", "个人Quvela", "我的收藏", "查找", "设置"};
    for (int i = 0; i < 5; ++i) {
        // Row order is part of what is checked: each title is compared with the one at the same
        // index, and the taps below address rows by that index.
        auto cell = std::dynamic_pointer_cast<SettingTableCell>(table->cellForRowAtIndexPath({0, i}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->title.lock()->text(), rows[i]);
    }
    // Selects a row, remembers what came on top, then pops it so the next row starts from the tab
    // again. If the row pushed nothing, the tab itself is returned and the caller's cast to the
    // expected type fails. The returned pointer keeps a popped screen alive for the checks that
    // follow.
    auto open = [&](int row) {
        table->userSelectRow({0, row});
        settle(ui);
        auto top = mine->navigationController()->topViewController();
        if (top != mine) {
            mine->navigationController()->popViewControllerAnimated(true);
            settle(ui);
        }
        EXPECT_FALSE(table->indexPathForSelectedRow()) << "no row stays selected";
        return top;
    };
    EXPECT_TRUE(std::dynamic_pointer_cast<VIPCenterViewController>(open(0)));
    // The list needs both values: the flag marks it as the user's own list, and the id says whose
    // videos to load.
    auto videos = std::dynamic_pointer_cast<VideoList_ViewController>(open(1));
    ASSERT_TRUE(videos);
    EXPECT_TRUE(videos->isMyVideo);
    EXPECT_EQ(videos->userId, "u1");
    EXPECT_TRUE(std::dynamic_pointer_cast<QVMyCollectViewController>(open(2)));
    EXPECT_TRUE(std::dynamic_pointer_cast<SearchViewController>(open(3)));
    // Unlike the rows, this tap does not go through the lambda, so the own page stays pushed. The
    // steps below use that to change the user while the tab is covered.
    ASSERT_TRUE(ui.tap(mine->userInfoBackView));
    settle(ui);
    auto own = std::dynamic_pointer_cast<MyInfoDetailedViewController>(mine->navigationController()->topViewController());
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isMyInfo);
    EXPECT_EQ(own->userId, "u1");

    // Back on the tab, the header follows the signed-in user.
    QvCurrentUserInfo::sharedInstance().quvelaNickname = "";
    // The shared user is changed directly and the tab is not told. The new name and badge can only
    // show if the tab reads the user again when it comes back on top.
    QvCurrentUserInfo::sharedInstance().isVip = "0";
    mine->navigationController()->popViewControllerAnimated(true);
    settle(ui);
    EXPECT_EQ(mine->userNameLabel->text(), "");
    EXPECT_TRUE(mine->headImage->vRenzheng->isHidden());
}

TEST_F(UserPagesTest, TheHeaderTellsTimesSexAndCountersAndReportsTheTappedView) {
    struct Case {
        // Age of the timestamp relative to now; a negative value puts it in the future.
        int64_t secondsAgo;
        const char* text;
    };
    // A fixed time passed in as an argument keeps the boundary cases exact, whatever the clock
    // says.
    const int64_t now = 1'700'000'000;
    // Pairs on both sides of each unit change, rounded down: 1439 minutes is 23 hours 59 minutes,
    // so 23 hours, while 1440 is one day. 145439 minutes is one minute short of 101 days and still
    // reads as 100 days; 145440 is exactly 101 and becomes unknown. An age equal to now means a
    // timestamp of zero, and -1 lies one second ahead; both are unknown too.
    for (const Case& c : std::vector<Case>{{0, "0分钟前"},
                                           {59 * 60, "59分钟前"},
                                           {60 * 60, "1小时前"},
                                           {1439 * 60, "23小时前"},
                                           {1440 * 60, "1天前"},
                                           {145439LL * 60, "100天前"},
                                           {145440LL * 60, "未知"},
                                           {now, "未知"},
                                           {-1, "未知"}})
        EXPECT_EQ(MyInfoTableHeadView::relativeTime(now - c.secondsAgo, now), c.text) << c.secondsAgo;

    // Keeps the indexes in the order they arrive, so one comparison covers both which view was
    // tapped and how often.
    struct Owner : MyInfoTableHeadViewDelegate {
        std::vector<long> taps;
        void clickMyInfoView(long index) override { taps.push_back(index); }
    };
    auto owner = std::make_shared<Owner>();
    auto head = MyInfoTableHeadView::loadFromXib();
    ASSERT_TRUE(head);
    head->setDelegate(owner);
    auto root = std::make_shared<kit::ViewController>();
    UiDriver ui(root);
    // The header has to sit in a view tree on screen, or the taps further down could not reach it.
    root->view()->addSubview(head);
    settle(ui);
    // The time goes in as text in seconds and is measured against the running clock. Two full
    // hours leave almost an hour of slack before the text would change.
    head->initTime(std::to_string(kit::Clock::nowSeconds() - 2 * 3600), "北京");
    EXPECT_EQ(head->timeLabel->text(), "北京 | 2小时前");
    // An empty place still leaves the separator in front of the time.
    head->initTime(std::to_string(kit::Clock::nowSeconds()), "");
    EXPECT_EQ(head->timeLabel->text(), " | 0分钟前");
    // Only "f" gets the pink background; an empty or unknown value falls to the same blue as "m".
    for (const char* sex : {"m", "", "x"}) {
        head->initSexyAndAge(sex, 20);
        EXPECT_EQ(head->sexyAndAgeBackView->backgroundColor(), kit::Color::hex("#1E97DE")) << sex;
    }
    head->initSexyAndAge("f", 18);
    EXPECT_EQ(head->sexyAndAgeBackView->backgroundColor(), kit::Color::hex("#FF4D84"));
    EXPECT_EQ(head->ageLabel->text(), "18");
    // The captions do not follow the label names: the first number lands in fansLabel as 人气值, the
    // second in attentionLabel as 富豪值, and the third, the fan count, in giftLabel. Swapping
    // arguments to match the names would show wrong numbers.
    head->setDataWithHotNum(30, 20, 10, 5);
    EXPECT_EQ(head->fansLabel->text(), "30\n人气值");
    EXPECT_EQ(head->attentionLabel->text(), "20\n富豪值");
    EXPECT_EQ(head->giftLabel->text(), "10\n粉丝");
    EXPECT_EQ(head->LvLabel->text(), "5");
    ASSERT_TRUE(ui.tap(head->fansBackView));
    ASSERT_TRUE(ui.tap(head->attentionBackView));
    ASSERT_TRUE(ui.tap(head->giftBackView));
    // Each view reports its own fixed index, not its place in the tap order: the fans view sends
    // 2, the attention view 1 and the gift view 3.
    EXPECT_EQ(owner->taps, (std::vector<long>{2, 1, 3}));

    auto cell = MyVideoCell::make();
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->stateBackView->isHidden());
    cell->showStateOfVideo("审核中。。。");
    EXPECT_FALSE(cell->stateBackView->isHidden());
    EXPECT_EQ(cell->stateLabel->text(), "审核中。。。");
    // Empty text hides the banner again, so a cell that showed a state earlier does not keep it.
    cell->showStateOfVideo("");
    EXPECT_TRUE(cell->stateBackView->isHidden());
    // The second argument is the total. A total of zero gives height 0 instead of a division by
    // zero; with 50 of 100 and a full height of 200 the result is 50 / 100 * 200 = 100.
    EXPECT_EQ(MyVideoCell::progressHeight(50, 0, 200), 0);
    EXPECT_EQ(MyVideoCell::progressHeight(50, 100, 200), 100);
}

TEST_F(UserPagesTest, TheHotGridPagesUntilNoCursorOrZeroAndDropsDeletedVideos) {
    signIn();
    // Three answers in order: a full page with a cursor, a short page that ends the list, and a
    // refusal. They are queued before the grid gets its user, because the first page is fetched
    // without an explicit send call.
    server().replyOnce("*", "/user/compresseduservideos", okReply({{"user_video_list", videos(0, 20)}, {"next_cursor", "c2"}}));
    server().replyOnce("*", "/user/compresseduservideos", okReply({{"user_video_list", videos(20, 5)}, {"next_cursor", "0"}}));
    server().replyOnce("*", "/user/compresseduservideos", refusal("忙"));
    UiDriver ui(std::make_shared<kit::ViewController>());
    auto grid = HotSortView::loadFromXib();
    ASSERT_TRUE(grid);
    ui.root()->view()->addSubview(grid);
    grid->setUserId("u8");
    // The UI is run inside the poll so that the arrived reply can reach the list between checks.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return grid->videoList.size() == 20;
    }));
    auto first = sent("/user/compresseduservideos").at(0);
    EXPECT_EQ(first.param("sort"), "hot");
    EXPECT_EQ(first.param("user_id"), "u8");
    EXPECT_EQ(first.param("count"), "20");
    EXPECT_EQ(first.param("relative"), "after");
    // An empty cursor asks for the start of the list; the next request must carry the "c2" this
    // page returned.
    EXPECT_EQ(first.param("cursor"), "");
    auto footer = grid->hotCollectionView.lock()->refreshFooter();
    EXPECT_FALSE(footer->isNoMoreData());
    grid->sendCompresseduserVideosReq();
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return grid->videoList.size() == 25;
    }));
    EXPECT_EQ(sent("/user/compresseduservideos").at(1).param("cursor"), "c2");
    EXPECT_TRUE(footer->isNoMoreData()) << "a cursor of 0 ends the list";
    // A failed page keeps what is shown.
    grid->nextCursor = "c3";
    // The cursor was set by hand because the last page ended the list with "0" and left nothing to
    // continue from.
    grid->sendCompresseduserVideosReq();
    // A refused page leaves the list size unchanged, so the wait counts requests instead. Running
    // the UI afterwards lets the refusal be handled before the size is compared.
    ASSERT_TRUE(waitFor([&] { return sent("/user/compresseduservideos").size() == 3; }));
    ui.runUntilIdle();
    EXPECT_EQ(grid->videoList.size(), 25u);

    // Puts a second v0 at the end, making 26 entries. Deleting by id must remove both copies,
    // which gives 24; stopping at the first match would leave 25.
    grid->videoList.push_back(grid->videoList.front());
    grid->deleteVideoWithVideoId("v0");
    EXPECT_EQ(grid->videoList.size(), 24u);
    // An id that is not in the list changes nothing.
    grid->deleteVideoWithVideoId("nope");
    EXPECT_EQ(grid->videoList.size(), 24u);

    struct Owner : UserCenterVideoDelegate {
        std::vector<std::string> taps;
        void clickCellWithVideoId(const std::string& id, const std::string& from) override { taps.push_back(id + "/" + from); }
    };
    auto owner = std::make_shared<Owner>();
    grid->delegate = owner;
    grid->hotCollectionView.lock()->userSelectItem({0, 0});
    // With both v0 entries gone, the first item is v1. The second half is the source name the grid
    // passes along with the id.
    EXPECT_EQ(owner->taps, (std::vector<std::string>{"v1/hot"}));
}

// The older user page with its header collapsed by a scroll of its list, and opened again
// by a pull: the counters' numbers and captions lie whole below the band over the status
// bar, the sort bar below them, and nothing of the header (the intro) is drawn outside
// the window.
TEST_F(UserPagesTest, TheOlderUserPagesCollapsedHeaderKeepsTheCountersWhole) {
    signIn();
    server().reply("*", "/get_profile", okReply({{"nickname", "橘子"}, {"relation", "0"}, {"follow_num", "3"},
                                                 {"fans_num", "4"}, {"coin_num", "5"}, {"is_vip", "0"},
                                                 {"user_intro", "爱旅行,也爱拍城市的清晨"}}));
    server().reply("*", "/user/compresseduservideos", okReply({{"user_video_list", json::array()}}));
    UiDriver ui;
    auto page = std::make_shared<UserCenterViewController>();
    page->initWithUserId("u8");
    ui.setRoot(kit::NavigationController::make(page));
    settle(ui);
    // Converts a view's bounds to window coordinates, so views with different parents can be
    // compared directly.
    auto inWindow = [](const kit::ViewPtr& v) { return v->convertRectTo(v->bounds(), nullptr); };
    auto pager = page->scrollView.lock();
    ASSERT_TRUE(pager);
    // Calls the scroll handler directly with an offset instead of dragging: 40 collapses the
    // header here, and -60 opens it further down.
    page->scrollSortList(40, *pager);
    // Gives the collapse animation time to finish; positions read earlier would belong to a frame
    // in between.
    ui.advance(0.5);
    settle(ui);
    ASSERT_TRUE(page->topView);
    const double band = inWindow(page->topView).maxY();
    EXPECT_GE(band, 20) << "the band covers the status bar";
    // Three captions and their three numbers. The fans caption is a button, so its inner title
    // label is measured, not the larger button frame.
    const std::vector<kit::ViewPtr> counters{page->followEventLabel.lock(), page->fansEventButton.lock()->titleLabel(),
                                             page->giftClickLabel.lock(), page->followNum.lock(),
                                             page->fansNum.lock(), page->giftNum.lock()};
    for (const auto& v : counters) {
        ASSERT_TRUE(v);
        // The tiny tolerance absorbs floating point rounding from the coordinate conversion;
        // touching the band's edge is allowed, overlapping it is not.
        EXPECT_GE(inWindow(v).minY(), band - 1e-9) << v->className();
        EXPECT_TRUE(ui.isVisible(v));
    }
    const double sortTop = inWindow(page->sortWrap.lock()).minY();
    for (const auto& v : counters) EXPECT_LE(inWindow(v).maxY(), sortTop + 1e-9);
    kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/older-user-page-collapsed.png");
    // Pulled down: the whole header again, the band gone.
    page->scrollSortList(-60, *pager);
    ui.advance(0.5);
    settle(ui);
    // The band is faded out rather than removed, so the check is on its alpha and not on the
    // pointer.
    EXPECT_EQ(page->topView->alpha(), 0);
    // A counter row this far down can only come from the reopened header, since collapsed it sits
    // right under the band.
    EXPECT_GT(inWindow(page->followEventLabel.lock()).minY(), 200);
    EXPECT_TRUE(ui.isVisible(page->intro.lock()));
    EXPECT_EQ(page->intro.lock()->text(), "爱旅行,也爱拍城市的清晨");
    // The captions stand on one line, the fans' too (a button that takes its whole column).
    const double captions = inWindow(page->followEventLabel.lock()).midY();
    // Compares vertical middles, because the fans title sits inside a button and its frame need
    // not match the plain labels; half a point of difference is accepted.
    EXPECT_NEAR(inWindow(page->fansEventButton.lock()->titleLabel()).midY(), captions, 0.5);
    EXPECT_NEAR(inWindow(page->giftClickLabel.lock()).midY(), captions, 0.5);
    kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/older-user-page-expanded.png");
}

// Collapsed, the backdrop with its back button has gone up: the band over the status
// bar holds the way back, and a tap there goes back to the screen the page was opened from.
TEST_F(UserPagesTest, TheOlderUserPagesCollapsedHeaderKeepsAWayBack) {
    signIn();
    server().reply("*", "/get_profile", okReply({{"nickname", "橘子"}, {"relation", "0"}, {"is_vip", "0"}}));
    // Enough videos to make the list taller than the screen area, so that it can really be
    // scrolled.
    server().reply("*", "/user/compresseduservideos", okReply({{"user_video_list", videos(0, 12)}}));
    UiDriver ui;
    auto from = std::make_shared<kit::ViewController>();
    auto nav = kit::NavigationController::make(from);
    ui.setRoot(nav);
    auto page = std::make_shared<UserCenterViewController>();
    page->initWithUserId("u8");
    // The page is pushed on top of another screen, so going back has a place to lead to.
    nav->pushViewController(page, false);
    settle(ui);
    // Waits until the list is laid out and long enough; a drag before that would have nothing to
    // move and the header would stay open.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return page->timeSortView && page->timeSortView->timeCollectionView &&
               page->timeSortView->timeCollectionView->contentSize().height > 600;
    }));
    // The user scrolls the list up: the header collapses.
    auto list = page->timeSortView->timeCollectionView;
    const kit::Rect shown = list->convertRectTo(list->bounds(), nullptr);
    // A real drag this time: it starts 20 points above the list's lower edge, inside the list so
    // that it receives the touch, and moves 200 points up in 10 steps.
    ui.drag({shown.midX(), shown.maxY() - 20}, {shown.midX(), shown.maxY() - 220}, 10);
    ui.advance(0.5);
    settle(ui);
    ASSERT_TRUE(page->topView);
    ASSERT_GT(page->topView->alpha(), 0.5) << "collapsed";
    // With the backdrop out of view, its own back button cannot be the one the tap below relies
    // on.
    EXPECT_FALSE(ui.isVisible(page->userPhotoBgView.lock()));
    kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/older-user-page-collapsed-way-back.png");
    ASSERT_TRUE(ui.tapOutlet("backButton"));
    EXPECT_EQ(nav->topViewController(), from);
}

TEST_F(UserPagesTest, TheOlderUserPageFollowsReportsAndShowsTheStrip) {
    signIn();
    // relation "0" means not followed yet, so the first tap on the button must add. The photos
    // arrive as one comma-separated string, which the banner has to split into two addresses.
    server().reply("*", "/get_profile", okReply({{"nickname", "橘子"}, {"relation", "0"}, {"follow_num", "3"},
                                                 {"fans_num", "4"}, {"coin_num", "5"}, {"photos", "a.png,b.png"},
                                                 {"is_vip", "0"}, {"avatar", ""}}));
    server().reply("*", "/user/compresseduservideos", okReply({{"user_video_list", json::array()}}));
    kit::test::HeldReply followed, unfollowed;  // the HUD is looked at meanwhile
    // The first reply confirms following and the second confirms its undoing, in the order of the
    // loop below. Held replies keep each request open until release, so the HUD cannot vanish
    // before it is checked.
    server().replyOnce("*", "/follow_user", followed.reply(okReply({{"follow_state", "1"}})));
    server().replyOnce("*", "/follow_user", unfollowed.reply(okReply({{"follow_state", "0"}})));
    server().replyOnce("*", "/report", okReply());
    server().replyOnce("*", "/recomment_hot_user",
                       okReply({{"user_list", json::array({{{"user_id", "r1"}, {"nickname", "甲"}, {"follow_state", "0"}}})}}));
    UiDriver ui;
    auto page = std::make_shared<UserCenterViewController>();
    page->initWithUserId("u8");
    ui.setRoot(kit::NavigationController::make(page));
    settle(ui);
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return page->userName.lock()->text() == "橘子";
    }));
    EXPECT_EQ(sent("/get_profile").at(0).param("quvela_userid"), "u8");
    EXPECT_EQ(sent("/get_profile").at(0).param("compressd"), "1");
    EXPECT_EQ(page->fansNum.lock()->text(), "4");
    // The name lies over the photo banner, which takes the touches: still readable.
    const auto onScreen = ui.textsOnScreen();
    EXPECT_NE(std::find(onScreen.begin(), onScreen.end(), "橘子"), onScreen.end());
    EXPECT_EQ(page->loop->imageURLStrings(), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_TRUE(page->vipIcon.lock()->isHidden());
    auto follow = page->followerBtn.lock();
    settle(ui);
    // The second round depends on the first: the button sends "delete" only because the first
    // reply set the state to followed.
    for (const char* expected : {"add", "delete"}) {
        const bool adds = std::string(expected) == "add";
        ASSERT_TRUE(ui.tap(follow));
        ASSERT_TRUE(ui.hud());
        EXPECT_EQ(ui.hud()->labelText(), adds ? "关注中" : "取消中");
        (adds ? followed : unfollowed).release();
        // Sent requests add up over both rounds, so the expected count is 1 and then 2. Waiting
        // for the HUD to go as well makes sure the reply was handled before the title is read.
        const size_t n = adds ? 1 : 2;
        ASSERT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return sent("/follow_user").size() == n && !ui.hud();
        }));
        auto req = sent("/follow_user").back();
        EXPECT_EQ(req.param("type"), expected);
        EXPECT_EQ(req.param("from_user_id"), "u1");
        EXPECT_EQ(req.param("to_user_id"), "u8");
        settle(ui);
        EXPECT_EQ(follow->currentTitle(), adds ? "已关注" : "关注");
    }

    page->reportToServer();
    // The report is sent after a choice on the sheet, and the chosen title itself becomes the
    // content parameter.
    ASSERT_TRUE(ui.answerSheet("其他内容"));
    ASSERT_TRUE(waitFor([&] { return !sent("/report").empty(); }));
    EXPECT_EQ(sent("/report").at(0).param("type"), "user");
    EXPECT_EQ(sent("/report").at(0).param("reported"), "u8");
    EXPECT_EQ(sent("/report").at(0).param("content"), "其他内容");

    ui.advance(0.5);
    settle(ui);
    // A strip of one user: a tap on the second slot opens nothing.
    ASSERT_TRUE(ui.tap(page->moreFollower.lock()));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return page->hotFollowerDataList.size() == 1;
    }));
    // Index 1 is past the end of a one-entry list, so the call must be ignored and the page must
    // stay on top.
    page->redirectUserCenter(1);
    settle(ui);
    EXPECT_EQ(page->navigationController()->topViewController(), page);
    page->redirectUserCenter(0);
    settle(ui);
    auto other = std::dynamic_pointer_cast<MyInfoDetailedViewController>(page->navigationController()->topViewController());
    ASSERT_TRUE(other);
    EXPECT_EQ(other->userId, "r1");
    // The opened user r1 is not the signed-in u1, so the page must not appear as the user's own.
    EXPECT_FALSE(other->isMyInfo);
    // Back to the page, so that the next check sees a newly pushed screen and not this one.
    page->navigationController()->popToViewController(page, false);
    settle(ui);

    // The counters open the page user's lists: fans, follows, gift senders.
    page->redirectFansPage();
    settle(ui);
    auto fans = std::dynamic_pointer_cast<FansAndFollowListViewController>(page->navigationController()->topViewController());
    ASSERT_TRUE(fans);
    EXPECT_EQ(fans->userId, "u8");
    // Fans and follows share one controller class and differ only in this value: 1 for fans, 0 for
    // follows. The cast alone would not notice a mix-up.
    EXPECT_EQ(fans->type, 1);
    page->navigationController()->popToViewController(page, false);
    page->redirectFollowPage();
    settle(ui);
    auto follows = std::dynamic_pointer_cast<FansAndFollowListViewController>(page->navigationController()->topViewController());
    ASSERT_TRUE(follows);
    EXPECT_EQ(follows->userId, "u8");
    EXPECT_EQ(follows->type, 0);
    page->navigationController()->popToViewController(page, false);
    page->redirectGuardPage();
    settle(ui);
    auto senders = std::dynamic_pointer_cast<SendGiftListViewController>(page->navigationController()->topViewController());
    ASSERT_TRUE(senders);
    EXPECT_EQ(senders->userId, "u8");
}

}  // namespace
}  // namespace accountstest
