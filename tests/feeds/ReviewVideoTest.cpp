// The moderation screen against canned moderation pages: the page history, the choice of
// the next page, the verdict of each throw with its retry, and the no-data state; and the
// moderation player's use of the movie player while nothing has loaded, and its poster
// after a clip played to its end.

#include <cmath>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "feeds/ReviewPlayVideoView.h"
#include "feeds/ReviewVideoViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Player.h"
#include "platform/ui/CardStackView.h"
#include "tests/feeds/FeedsFixture.h"
#include "tests/support/HeldReply.h"

namespace feedstest {
namespace {

using kit::CardDirection;
using kit::test::UiDriver;

// A moderation page: videos "r<page>-<i>" for i in [0, count) (five unless set).
json reviewPage(int64_t page, int count) {
    json videos = json::array();
    for (int i = 0; i < count; ++i) {
        const std::string id = "r" + std::to_string(page) + "-" + std::to_string(i);
        videos.push_back({{"id", id}, {"poster", "http://127.0.0.1:9/cover/" + id + ".png"}, {"len", "8"},
                          {"url", "http://127.0.0.1:9/clip/" + id + ".mp4"}});
    }
    return {{"state", 1}, {"videos", videos}, {"page", std::to_string(page)}};
}

class Review : public FeedsTest {
protected:
    void SetUp() override {
        FeedsTest::SetUp();
        ServerRoles::update([&](ServerRoles& r) { r.flipServer = server().baseUrl(); });
        kit::UserDefaults::standard().removeObjectForKey(ReviewVideoViewController::kReviewedDataKey);
        // Page 0 answers as the newest page, `newest`; other pages as themselves.
        handle("/review/more", [this](const RecordedRequest& r) {
            int64_t page = std::stoll(r.param("page"));
            std::lock_guard lock(mutex);
            if (page == 0) page = newest;
            auto it = sizes.find(page);
            return CannedReply::json(reviewPage(page, it == sizes.end() ? 5 : it->second));
        });
        handle("/review/process", [this](const RecordedRequest&) {
            std::lock_guard lock(mutex);
            if (!verdictReplies.empty()) {
                json reply = verdictReplies.front();
                verdictReplies.erase(verdictReplies.begin());
                return CannedReply::json(reply);
            }
            return CannedReply::json({{"state", 1}});
        });
    }

    std::shared_ptr<ReviewVideoViewController> open(UiDriver& ui) {
        auto screen = std::make_shared<ReviewVideoViewController>();
        screen->init();
        ui.setRoot(kit::NavigationController::make(screen));
        ui.settle();
        ui.advance(ReviewVideoViewController::kInitViewDelay + 0.1);
        return screen;
    }
    std::vector<std::string> pagesAsked() {
        std::vector<std::string> out;
        for (const auto& r : requests("/review/more")) out.push_back(r.param("page"));
        return out;
    }
    static std::string history() { return ReviewVideoViewController::reviewedData(); }
    // The ids of the cards held, the top one first.
    static std::vector<std::string> cards(ReviewVideoViewController& screen) {
        std::vector<std::string> out;
        for (const auto& v : screen.swipeView.lock()->activeViews()) {
            auto card = std::dynamic_pointer_cast<ReviewVideoView>(v);
            const int index = card->playBt->tag() - ReviewVideoViewController::kPlayTagBase;
            out.push_back(screen.reviewVideoArray.at(size_t(index))->id.value_or("?"));
        }
        return out;
    }
    void throwTop(UiDriver& ui, ReviewVideoViewController& screen, CardDirection direction) {
        screen.swipeView.lock()->swipeTopView(direction);
        ui.advance(kit::CardStackView::kThrowDuration + 0.1);
    }

    // The server's pages, changed by a case while its handler may run.
    void setNewest(int64_t page) {
        std::lock_guard lock(mutex);
        newest = page;
    }
    void setPageSize(int64_t page, int count) {
        std::lock_guard lock(mutex);
        sizes[page] = count;
    }
    int64_t newest = 12;           // under mutex
    std::map<int64_t, int> sizes;  // under mutex
    std::mutex mutex;
    std::vector<json> verdictReplies;
};

TEST_F(Review, AFirstVisitDealsTheNewestPageAndRecordsIt) {
    UiDriver ui;
    auto screen = open(ui);
    ASSERT_TRUE(until([&] { return screen->reviewVideoArray.size() == 5; }, &ui));
    auto asked = requests("/review/more");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].param("page"), "0");
    EXPECT_EQ(asked[0].param("os"), "ios");
    EXPECT_EQ(asked[0].param("uid"), "5a1b2c3d4e5f60718293a4b5");
    EXPECT_EQ(history(), ",12,");
    EXPECT_EQ(screen->currentPage, 12);
    EXPECT_EQ(cards(*screen), (std::vector<std::string>{"r12-0", "r12-1", "r12-2"}));
    EXPECT_FALSE(ui.hud());
}

// A card's play mark keeps clear of the middle of the cover, where a video's picture
// and the title drawn into it stand, and is still a button one can tap.
TEST_F(Review, ThePlayMarkLeavesTheMiddleOfTheCoverFree) {
    UiDriver ui;
    auto screen = open(ui);
    ASSERT_TRUE(until([&] { return screen->reviewVideoArray.size() == 5; }, &ui));
    auto top = std::dynamic_pointer_cast<ReviewVideoView>(screen->swipeView.lock()->activeViews().front());
    ASSERT_TRUE(top && top->playBt);
    const kit::Rect card = top->convertRectTo(top->bounds(), nullptr);
    const kit::Rect play = top->playBt->convertRectTo(top->playBt->bounds(), nullptr);
    EXPECT_TRUE(card.contains(play));
    const kit::Rect middle{card.minX(), card.minY() + card.height() * 0.25, card.width(), card.height() * 0.5};
    EXPECT_FALSE(play.intersects(middle)) << play.minX() << "," << play.minY() << " " << play.width() << "x"
                                          << play.height() << " in a card at " << card.minX() << "," << card.minY()
                                          << " " << card.width() << "x" << card.height();
    EXPECT_TRUE(ui.automation().isUncovered(top->playBt));
}

// The stack holds three cards: a page of two asks for the next page at once, and its
// arrival drops the two cards (as the moderation server keeps them for a later visit).
TEST_F(Review, AShortPageAsksTheNextAtOnce) {
    setPageSize(12, 2);
    UiDriver ui;
    auto screen = open(ui);
    ASSERT_TRUE(until([&] { return history() == ",12,11,"; }, &ui));
    // The first answer that finds a history (page 11 here) is asked once more.
    EXPECT_EQ(pagesAsked(), (std::vector<std::string>{"0", "11", "11"}));
    EXPECT_EQ(cards(*screen), (std::vector<std::string>{"r11-0", "r11-1", "r11-2"}));
}

TEST_F(Review, ALaterVisitGoesOnWithPagesNotDealtYet) {
    kit::UserDefaults::standard().setString(",12,11,", ReviewVideoViewController::kReviewedDataKey);
    setNewest(13);
    UiDriver ui;
    auto screen = open(ui);
    // Page 13 is not in the history: it is asked again and that answer is dealt.
    ASSERT_TRUE(until([&] { return history() == ",12,11,13,"; }, &ui));
    EXPECT_EQ(pagesAsked(), (std::vector<std::string>{"0", "13"}));
    EXPECT_EQ(cards(*screen), (std::vector<std::string>{"r13-0", "r13-1", "r13-2"}));

    // At its end 13, 12 and 11 are found: page 10 is asked.
    for (int i = 0; i < 3; ++i) throwTop(ui, *screen, CardDirection::Right);
    ASSERT_TRUE(requested("/review/more", 3, &ui));
    EXPECT_EQ(pagesAsked().back(), "10");
    ASSERT_TRUE(until([&] { return history() == ",12,11,13,10,"; }, &ui));
    EXPECT_EQ(cards(*screen), (std::vector<std::string>{"r10-0", "r10-1", "r10-2"}));
}

TEST_F(Review, EachThrowIsJudgedByItsDirection) {
    UiDriver ui;
    auto screen = open(ui);
    ASSERT_TRUE(until([&] { return cards(*screen).size() == 3; }, &ui));
    struct Throw {
        CardDirection direction;
        const char* vid;
        const char* op;
    };
    const Throw throws[] = {{CardDirection::Right, "r12-0", "1"}, {CardDirection::Down, "r12-1", "0"},
                            {CardDirection::Up, "r12-2", "1"}};
    for (const Throw& t : throws) throwTop(ui, *screen, t.direction);
    ASSERT_TRUE(requested("/review/process", 3, &ui));
    auto verdicts = requests("/review/process");  // each on its own connection: sorted by video
    std::sort(verdicts.begin(), verdicts.end(),
              [](const RecordedRequest& a, const RecordedRequest& b) { return a.param("vid") < b.param("vid"); });
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(throws[i].vid);
        EXPECT_EQ(verdicts[i].param("vid"), throws[i].vid);
        EXPECT_EQ(verdicts[i].param("op"), throws[i].op);
        EXPECT_EQ(verdicts[i].param("action"), "click");
        EXPECT_EQ(verdicts[i].param("uid"), "5a1b2c3d4e5f60718293a4b5");
    }
    // The marks throw too: the reject mark to the left (once the next page is dealt).
    ASSERT_TRUE(until([&] { return history() == ",12,11," && cards(*screen).front() == "r11-0"; }, &ui));
    ASSERT_TRUE(ui.tapTag(ReviewVideoViewController::kUnlikeTag));
    ui.advance(kit::CardStackView::kThrowDuration + 0.1);
    ASSERT_TRUE(requested("/review/process", 4, &ui));
    EXPECT_EQ(requests("/review/process")[3].param("vid"), "r11-0");
    EXPECT_EQ(requests("/review/process")[3].param("op"), "0");
}

TEST_F(Review, AThrowAfterADragThatSnappedBackIsJudgedToo) {
    UiDriver ui;
    auto screen = open(ui);
    ASSERT_TRUE(until([&] { return cards(*screen).size() == 3; }, &ui));
    auto stack = screen->swipeView.lock();
    const kit::Rect f = stack->frame();
    const kit::Point mid{f.x() + f.width() / 2, f.y() + f.height() / 2};
    ui.drag(mid, {mid.x + 40, mid.y}, 4);  // too short: it snaps back
    ui.advance(0.5);
    EXPECT_TRUE(screen->isCancel);
    ASSERT_TRUE(ui.tapTag(ReviewVideoViewController::kLikeTag));
    ui.advance(kit::CardStackView::kThrowDuration + 0.1);
    ASSERT_TRUE(requested("/review/process", 1, &ui));
    EXPECT_EQ(requests("/review/process")[0].param("vid"), "r12-0");
}

TEST_F(Review, AVerdictThatFailsTwiceBringsTheCardBack) {
    verdictReplies = {{{"state", 0}, {"reason", "忙"}}, {{"state", 0}, {"reason", "忙"}}};
    UiDriver ui;
    auto screen = open(ui);
    ASSERT_TRUE(until([&] { return cards(*screen).size() == 3; }, &ui));
    throwTop(ui, *screen, CardDirection::Left);
    ASSERT_TRUE(requested("/review/process", 2, &ui));
    ASSERT_TRUE(until([&] { return screen->judgementsInFlight() == 0; }, &ui));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{ReviewVideoViewController::kJudgementFailedText});
    for (const auto& r : requests("/review/process")) EXPECT_EQ(r.param("vid"), "r12-0");
    EXPECT_EQ(requests("/review/process").size(), 2u);  // sent once more, then given up
    // The card comes back as the next one dealt, and its next verdict goes through.
    EXPECT_EQ(cards(*screen), (std::vector<std::string>{"r12-1", "r12-2", "r12-3"}));
    throwTop(ui, *screen, CardDirection::Right);
    EXPECT_EQ(cards(*screen), (std::vector<std::string>{"r12-2", "r12-3", "r12-0"}));
    // Judged before or after the next page came (it stays through the page change).
    auto judgedAgain = [&] {
        for (const auto& r : requests("/review/process"))
            if (r.param("vid") == "r12-0" && r.param("op") == "1") return true;
        return false;
    };
    for (int i = 0; i < 6 && !judgedAgain(); ++i) {
        throwTop(ui, *screen, CardDirection::Right);
        until([&] { return judgedAgain() || !screen->judgementsInFlight(); }, &ui);
    }
    EXPECT_TRUE(judgedAgain());
}

TEST_F(Review, NothingLeftShowsTheNoDataStateWhoseTapAsksAgain) {
    setPageSize(12, 0);
    UiDriver ui;
    auto screen = open(ui);
    ASSERT_TRUE(until([&] { return screen->emptyView && !screen->emptyView->isHidden(); }, &ui));
    EXPECT_EQ(history(), ",12,");
    EXPECT_EQ(pagesAsked(), std::vector<std::string>{"0"});  // no further page
    setPageSize(12, 5);
    screen->clickEmptyView();
    ASSERT_TRUE(until([&] { return cards(*screen).size() == 3; }, &ui));
    EXPECT_TRUE(screen->emptyView->isHidden());
}

// ---- the player ----

// A moderation card's player on a screen of its own.
struct PlayerOnScreen {
    std::shared_ptr<ReviewPlayVideoView> player = ReviewPlayVideoView::loadFromXib();
    std::shared_ptr<kit::ViewController> root = std::make_shared<kit::ViewController>();
    UiDriver ui{root};
    PlayerOnScreen() {
        if (!player) return;
        player->setFrame({20, 80, 300, 400});
        root->view()->addSubview(player);
    }
};

TEST_F(Review, ThePlayerKeepsTickingWhileTheTimeIsNotANumber) {
    PlayerOnScreen screen;
    ASSERT_TRUE(screen.player && screen.player->player);
    auto& player = screen.player;
    UiDriver& ui = screen.ui;

    // Not an address: no content, nothing starts.
    player->setVideoURL("not an address");
    player->startPlay();
    EXPECT_FALSE(player->currentPlayableTimer);

    // An address whose stream has not loaded: time NaN, duration 0.
    player->setVideoURL("http://127.0.0.1:9/clip.mp4");
    player->startPlay();
    ASSERT_TRUE(player->currentPlayableTimer && player->checkLoadStatusTimer);
    EXPECT_TRUE(std::isnan(player->player->currentPlaybackTime()));
    EXPECT_EQ(player->player->duration(), 0);
    ui.advance(3.1);
    EXPECT_TRUE(player->currentPlayableTimer->isValid());  // a NaN tick is skipped, not fatal
    EXPECT_TRUE(player->checkLoadStatusTimer->isValid());
    EXPECT_FALSE(player->buffered());
    EXPECT_EQ(player->progressView->progress(), 0);
    EXPECT_EQ(player->horSlider->value(), 0);
    EXPECT_TRUE(player->bottomBgView->isHidden());  // the controls faded after 2.5 s

    // A second play replaces both timers; destroy ends them.
    auto first = player->currentPlayableTimer;
    player->stopVideo();
    player->startPlayVideo();
    EXPECT_FALSE(first->isValid());
    player->destroy();
    EXPECT_FALSE(player->player);
    EXPECT_FALSE(player->currentPlayableTimer->isValid());
}

// The bottom bar's button shows pause as soon as play is tapped: tapped again while the
// clip still loads (its bytes held back by the server), it pauses, and the clip does not
// start once its buffer is there.
TEST_F(Review, PauseTappedWhileTheClipLoadsKeepsItFromStarting) {
    std::ifstream in(std::string(QV_TEST_MEDIA_DIR) + "/frames.mov", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    kit::test::HeldReply hold;
    server().reply("*", "/clip/held.mov", hold.reply(CannedReply::text(bytes, "video/quicktime")));
    PlayerOnScreen screen;
    ASSERT_TRUE(screen.player && screen.player->player);
    auto& player = screen.player;
    UiDriver& ui = screen.ui;
    player->setVideoURL(server().baseUrl() + "/clip/held.mov");
    player->startPlay();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return hold.arrived() > 0; })) << "the clip was not asked for";
    ASSERT_TRUE(ui.tap(player->playBt));
    hold.release();
    // Its bytes come (real time, for as long as the machine takes), the buffer check runs
    // meanwhile (the clock, which moves only while no call is under way: no timer of the
    // player passes a deadline the bytes would beat).
    ASSERT_TRUE(kit::test::runMainUntil([&] {
        if (player->buffered()) return true;
        kit::RunLoop::main().advanceUntilBusy(0.1);
        ui.runUntilIdle();
        return player->buffered();
    }));
    ui.advance(2);
    EXPECT_FALSE(player->isPlaying()) << "the pause tapped while it loaded was lost";
    EXPECT_EQ(player->player->currentPlaybackTime(), 0);
    EXPECT_FALSE(player->loadingView->isAnimating());
    player->destroy();
}

// A clip played to its end brings the poster back, and it stays: the rewound clip's
// buffer refills in the decoder's own time and its load notices come after the end (here
// one is posted then, as a slow refill does), the buffer check starts nothing again.
TEST_F(Review, ThePosterComesBackAfterTheClipEndsAndStays) {
    std::ifstream in(std::string(QV_TEST_MEDIA_DIR) + "/frames.mov", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    server().reply("*", "/clip/ended.mov", CannedReply::text(bytes, "video/quicktime"));
    kit::media::Player::setStrictMode(true, 30);
    PlayerOnScreen screen;
    ASSERT_TRUE(screen.player && screen.player->player);
    auto& player = screen.player;
    UiDriver& ui = screen.ui;
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        player->setVideoURL(server().baseUrl() + "/clip/ended.mov");
        player->startPlay();
        for (int i = 0; i < 600 && !player->isPlaying(); ++i) ui.advance(0.05);
        ASSERT_TRUE(player->isPlaying());
        ui.advance(0.5);
        EXPECT_TRUE(player->videoIv->isHidden()) << "the clip shows while it plays";
        for (int i = 0; i < 600 && player->isPlaying(); ++i) ui.advance(0.05);
        ASSERT_FALSE(player->isPlaying());
        ui.settle();
        EXPECT_FALSE(player->videoIv->isHidden()) << "the poster is back at the end";
        kit::NotificationCenter::defaultCenter().post(kit::MPMoviePlayerLoadStateDidChangeNotification,
                                                      player->player);
        for (int i = 0; i < 20; ++i) ui.advance(0.1);
        EXPECT_FALSE(player->videoIv->isHidden()) << "and stays";
        EXPECT_FALSE(player->isPlaying());
    }
    player->destroy();
    kit::media::Player::setStrictMode(false);
}

}  // namespace
}  // namespace feedstest
