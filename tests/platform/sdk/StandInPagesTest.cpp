#include "platform/sdk/StandInPages.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Files.h"
#include "platform/render/Renderer.h"
#include "platform/sdk/AlipaySDK.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/sdk/SocialShare.h"
#include "platform/sdk/Store.h"
#include "platform/sdk/WXApi.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Text.h"
#include "tests/platform/ui/TouchScript.h"
#include "tests/support/Await.h"
#include "tests/support/LayoutShot.h"
#include "tests/support/UiDriver.h"

namespace kit::sdk::test {
namespace {

namespace fs = std::filesystem;

// Gathers the response codes in order of arrival, so a missing or a doubled answer shows up in the
// comparison.
class PayReceiver : public WXApiDelegate {
public:
    void onResp(const BaseResp& resp) override { codes.push_back(resp.errCode); }
    std::vector<int> codes;
};

class StandInPagesTest : public kit::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        resetStandIns();
        screen = std::make_shared<ViewController>();
        ui = std::make_unique<kit::test::UiDriver>(screen);
        StandInPages::install();
    }
    // The driver goes first, while the UI environment it works on still exists.
    void TearDown() override {
        ui.reset();
        UiTest::TearDown();
    }
    bool pageShown(const std::string& title) { return ui->isVisible(ui->byText(title)); }

    // Songs in the user's music folder, the first the oldest, a minute apart.
    static void putSongs(const std::vector<std::string>& titles) {
        const fs::path music = userDirectory("MUSIC");
        fs::create_directories(music);
        // The length 10 is passed because the header holds zero bytes: built from the bare
        // literal, the string would end after its fourth character.
        const std::string mp3 = std::string("ID3\x04\x00\x00\x00\x00\x00\x00", 10) + std::string(100, 'x');
        const auto now = fs::file_time_type::clock::now();
        for (size_t i = 0; i < titles.size(); ++i) {
            const fs::path path = music / (titles[i] + ".mp3");
            std::ofstream(path, std::ios::binary) << mp3;
            // All ages count back from one `now`, so the time spent writing does not blur the
            // order. With three titles the files are 3, 2 and 1 minutes old, and the picker,
            // listing newest first, shows the last title on top.
            fs::last_write_time(path, now - std::chrono::minutes(titles.size() - i));
        }
    }
    // Opens the music picker's page and waits until it shows its `rows` rows.
    std::shared_ptr<StandInPageController> openMusicPicker(size_t rows) {
        // Picker and delegate are held by the fixture, so both are still there when a test taps a
        // row after this function has returned.
        picker = std::make_shared<MediaLibraryPicker>();
        picker->delegate = songs;
        picker->show();
        ui->settle();
        std::shared_ptr<StandInPageController> page;
        // The page appears before its list is filled. The visible controller is looked up anew on
        // each turn, and the cast gives null as long as it is some other controller.
        kit::test::runMainUntil([&] {
            page = std::dynamic_pointer_cast<StandInPageController>(ui->visibleController());
            return page && page->page().list && page->page().list->isFilled();
        }, 30);
        // An ASSERT cannot be used in a function that returns a value, so callers have to check
        // the returned page themselves.
        EXPECT_TRUE(page && page->shownRows().size() == rows);
        return page;
    }
    // The list of the music picker's page over `count` songs, "song 0" the oldest.
    std::shared_ptr<TableView> listOfSongs(int count) {
        // Titles run from oldest to newest, so "song 0" lands in the bottom row. The result is
        // null when the page did not come up.
        std::vector<std::string> titles;
        for (int i = 0; i < count; ++i) titles.push_back("song " + std::to_string(i));
        putSongs(titles);
        return openMusicPicker(titles.size()) ? ui->outlet<TableView>("standInList") : nullptr;
    }
    std::vector<std::string> shownTitles(const StandInPageController& page) {
        std::vector<std::string> titles;
        // The shown rows are indices into the full list, also while a search narrows it, so the
        // titles are looked up there.
        for (size_t row : page.shownRows()) titles.push_back(page.page().list->rows()[row].title);
        return titles;
    }

    struct Songs : MediaLibraryPickerDelegate {
        // Titles of repeated calls add up, so an empty list means that nothing has been picked
        // since the test began.
        void mediaPicker(MediaLibraryPicker&, const std::vector<MediaItem>& items) override {
            for (const auto& item : items) titles.push_back(item.title);
        }
        std::vector<std::string> titles;
    };
    std::shared_ptr<Songs> songs = std::make_shared<Songs>();
    std::shared_ptr<MediaLibraryPicker> picker;

    ViewControllerPtr screen;
    std::unique_ptr<kit::test::UiDriver> ui;
};

TEST_F(StandInPagesTest, ChatPlatformPayPageAnswersThroughTheReturnUrl) {
    struct Case {
        const char* button;
        int code;
    };
    for (const Case& c : {Case{"Success", 0}, Case{"Failure", -1}, Case{"Cancel", -2}}) {
        PayReceiver receiver;
        // The answer comes back as a return URL, so the handler that passes it to this round's
        // receiver has to be in place before a button is tapped.
        setApplicationURLHandler([&](const std::string& url) { return WXApi::handleOpenURL(url, &receiver); });
        WXApi::registerApp("wx0123456789abcdef");
        PayReq req;
        req.prepayId = "prepay-1";
        ASSERT_TRUE(WXApi::sendReq(req));
        ui->settle();
        ASSERT_TRUE(pageShown("Stand-in: WeChat Pay")) << c.button;
        // Sending the request reports nothing by itself; a code arrives only after the tap.
        EXPECT_TRUE(receiver.codes.empty());
        ASSERT_TRUE(ui->tapText(c.button));
        ui->settle();
        EXPECT_EQ(receiver.codes, std::vector<int>{c.code}) << c.button;
        EXPECT_FALSE(pageShown("Stand-in: WeChat Pay")) << "the page is gone once answered";
        EXPECT_EQ(ui->visibleController(), screen);
    }
}

// However long the text to share, it never runs under the buttons: it scrolls in the room
// above them, and the buttons stay on the screen.
TEST_F(StandInPagesTest, ThePagesTextNeverRunsUnderItsButtons) {
    shareScript().thread = CallbackThread::Main;
    for (int lines : {1, 4, 60}) {
        SCOPED_TRACE(lines);
        std::string text;
        // The line break goes in front of every line but the first, so the text has no empty line
        // at its end. Two lines would read "第1行…", a break, "第2行…".
        for (int i = 0; i < lines; ++i) text += (i ? "\n" : "") + std::string("第") + std::to_string(i + 1) + "行:看看这个视频";
        ShareParams params;
        params.setupShareParams(text, {}, "http://share.example/v/1", "看看这个", ShareContentTypeWebPage);
        SocialShare::share(SharePlatformSubTypeWechatTimeline, params, [](int, const nlohmann::json&, const std::optional<Error>&) {});
        ui->settle();
        auto message = ui->byOutlet("standInMessage");
        ASSERT_TRUE(message);
        // The whole text lies in its label, and what shows of the label lies above the buttons.
        EXPECT_GE(message->height() + 0.5, message->sizeThatFits({message->width(), 0}).height);
        // The visible rectangle is the part left after clipping, so for a long text it is smaller
        // than the label itself.
        const Rect shown = ui->automation().visibleRect(message);
        EXPECT_GT(shown.height(), 0);
        for (int i = 0; i < 3; ++i) {
            auto button = ui->byOutlet("standInChoice" + std::to_string(i));
            ASSERT_TRUE(button);
            const Rect b = ui->automation().visibleRect(button);
            // The left side is clipped and the right side is not; they are equal only if no part
            // of the button is cut off.
            EXPECT_EQ(b, button->convertRectTo(button->bounds(), nullptr)) << "the button is whole on screen";
            EXPECT_FALSE(shown.intersects(b)) << "the text runs under " << i;
            EXPECT_TRUE(ui->automation().isUncovered(button));
        }
        // Answering closes the page, so that the next length starts from the bare screen.
        ASSERT_TRUE(ui->tapOutlet("standInChoice2"));
        ui->settle();
    }
}

TEST_F(StandInPagesTest, SharePageAnswersWithTheTappedState) {
    shareScript().thread = CallbackThread::Main;
    std::vector<int> states;
    ShareParams params;
    params.setupShareParams("看看这个", {}, "http://share.example/v/1", "看看这个", ShareContentTypeWebPage);
    SocialShare::share(SharePlatformSubTypeWechatTimeline, params,
                    [&](int state, const nlohmann::json&, const std::optional<Error>&) { states.push_back(state); });
    ui->settle();
    ASSERT_TRUE(pageShown("Stand-in: share to 微信朋友圈"));
    // The page joins the text and the link with a line break.
    EXPECT_TRUE(ui->isVisible(ui->byText("看看这个\nhttp://share.example/v/1")));
    // The first choice stands for success, and the begin state has already been reported before
    // it.
    ASSERT_TRUE(ui->tapOutlet("standInChoice0"));
    ui->settle();
    EXPECT_EQ(states, (std::vector<int>{ShareResponseStateBegin, ShareResponseStateSuccess}));
}

TEST_F(StandInPagesTest, OutsideSignInPageCancel) {
    std::vector<int> states;
    ThirdPartyLoginHelper::loginByPlatform(SharePlatformTypeQQ, nullptr,
                                           [&](int state, std::shared_ptr<BaseUser>, const std::optional<Error>&) {
                                               states.push_back(state);
                                           });
    ui->settle();
    ASSERT_TRUE(pageShown("Stand-in: sign in with QQ"));
    ASSERT_TRUE(ui->tapText("Cancel"));
    ui->settle();
    // Unlike a share, a sign-in reports no begin state: the cancellation is all that arrives.
    EXPECT_EQ(states, std::vector<int>{ShareResponseStateCancel});
    EXPECT_FALSE(ThirdPartyLoginHelper::currentUser());
}

TEST_F(StandInPagesTest, PurchaseSheetBuys) {
    struct Observer : PaymentTransactionObserver {
        void paymentQueueUpdatedTransactions(PaymentQueue& q, const std::vector<PaymentTransactionPtr>& list) override {
            for (auto& t : list) {
                states.push_back(t->transactionState);
                // Finishing the purchased transaction takes it off the queue, which the last check
                // of this test depends on.
                if (t->transactionState == PaymentTransactionStatePurchased) q.finishTransaction(t);
            }
        }
        std::vector<int> states;
    };
    auto observer = std::make_shared<Observer>();
    // The observer is added before the payment, or it could miss the purchasing state.
    PaymentQueue::defaultQueue().addTransactionObserver(observer);
    PaymentQueue::defaultQueue().addPayment(Payment{"com.quvela.vip1", 1, ""});
    ui->settle();
    ASSERT_TRUE(pageShown("Stand-in: App Store purchase"));
    ASSERT_TRUE(ui->tapText("Buy"));
    ui->settle();
    EXPECT_EQ(observer->states, (std::vector<int>{PaymentTransactionStatePurchasing, PaymentTransactionStatePurchased}));
    EXPECT_TRUE(PaymentQueue::defaultQueue().transactions().empty());
}

TEST_F(StandInPagesTest, PickerPageListsTheAlbum) {
    std::string src = kit::files::dataRoot() + "/clip.mov";
    kit::files::writeFileAtomic(src, "movie");
    ASSERT_TRUE(PhotoAlbum::addItem(src));
    struct Picks : AlbumPickerDelegate {
        void albumPicker(AlbumPicker&, const AlbumItem* item, const Error*) override {
            // A call without an item is noted as "-", so a cancelled or failed pick would show in
            // the comparison instead of going unnoticed.
            names.push_back(item ? item->name : "-");
        }
        std::vector<std::string> names;
    };
    auto picks = std::make_shared<Picks>();
    auto picker = std::make_shared<AlbumPicker>();
    picker->delegate = picks;
    picker->show();
    ui->settle();
    ASSERT_TRUE(pageShown("Stand-in: photo album"));
    // The album's rows come in after the page, so settling alone may be too early to tap one.
    ASSERT_TRUE(kit::test::runMainUntil([&] { return ui->isVisible(ui->byText("clip.mov")); }));
    ASSERT_TRUE(ui->tapText("clip.mov"));
    ui->settle();
    EXPECT_EQ(picks->names, std::vector<std::string>{"clip.mov"});
}

// A picture of the user's folder that is no picture is refused on a page that says why in
// the application's language, naming it in the quotes of a Chinese sentence.
TEST_F(StandInPagesTest, APhotoRefusedIsToldInTheApplicationsLanguage) {
    kit::render::install();  // laid out as drawn
    const fs::path pictures = userDirectory("PICTURES");
    fs::create_directories(pictures);
    // The name ends like a picture's but the content is plain text. The list still offers it; the
    // refusal comes when it is chosen.
    std::ofstream(pictures / "holiday.png") << "a list, not a picture";
    struct Picks : ImagePickerControllerDelegate {
        void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancels; }
        int cancels = 0;
    };
    auto picks = std::make_shared<Picks>();
    auto picker = std::make_shared<ImagePickerController>();
    picker->delegate = picks;
    picker->show();
    ui->settle();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return ui->isVisible(ui->byText("holiday.png")); }));
    ASSERT_TRUE(ui->tapText("holiday.png"));
    ui->settle();
    auto message = ui->outlet<Label>("standInMessage");
    // The label is fetched again on each turn, since the one found first may belong to the
    // picker's page and not to the refusal. The file name in its text tells the two apart.
    ASSERT_TRUE(kit::test::runMainUntil([&] {
        message = ui->outlet<Label>("standInMessage");
        return message && message->text().find("holiday.png") != std::string::npos;
    }));
    ui->settle();
    kit::test::snapshotAndCheckLayout("snapshots/sdk/photo-picker-refused.png");
    EXPECT_EQ(message->text(), "“holiday.png”无法使用:文件已损坏,或不是图片文件");
    ASSERT_TRUE(ui->tapText("OK"));
    ui->settle();
    // To the delegate a refused photo is a cancelled pick, reported once, after the page is
    // dismissed.
    EXPECT_EQ(picks->cancels, 1);
}

// The music picker's page over a folder of 300 songs: shown at once and filled in, rows
// drawn as a list's rows (their titles cut with an ellipsis), a search field finds the
// oldest by name, and a drag scrolls the list.
TEST_F(StandInPagesTest, TheMusicPickersListScrollsAndFindsByName) {
    const fs::path music = userDirectory("MUSIC");
    fs::create_directories(music / "Old");
    const std::string mp3 = std::string("ID3\x04\x00\x00\x00\x00\x00\x00", 10) + std::string(100, 'x');
    // The first ten songs go into a subfolder, so the full count is reached only if the listing
    // descends into it. Ages fall from 1000 hours for song 0 to 701 for song 299, which puts song
    // 0 in the last row, index 299.
    for (int i = 0; i < 300; ++i) {
        const std::string name = i == 0 ? "最早的一首歌,名字很长很长很长很长很长很长很长很长很长很长很长很长" : "song " + std::to_string(i);
        const fs::path path = music / (i < 10 ? "Old" : "") / (name + ".mp3");
        std::ofstream(path, std::ios::binary) << mp3;
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1000 - i));
    }
    auto picker = std::make_shared<MediaLibraryPicker>();
    picker->delegate = songs;
    picker->show();
    // Checked straight after show(), with no settling in between, because afterwards the list
    // might already be there.
    ASSERT_TRUE(pageShown("Stand-in: music library")) << "the page shows before the folder is listed";
    ui->settle();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return ui->isVisible(ui->byText("song 299")); }));
    auto page = std::dynamic_pointer_cast<StandInPageController>(ui->visibleController());
    ASSERT_TRUE(page);
    // Counts the rows of the list, not the cells on screen, of which there are far fewer.
    EXPECT_EQ(page->shownRows().size(), 300u);
    auto table = ui->outlet<TableView>("standInList");
    ASSERT_TRUE(table);
    for (const auto& cell : table->visibleCells()) {
        EXPECT_EQ(cell->textLabel()->textColor(), Color::hex("212121")) << "a row, not a failure";
        EXPECT_TRUE(cell->textLabel()->truncatesByDesign);
    }
    kit::test::snapshotAndCheckLayout("snapshots/sdk/music-picker.png");

    // A drag moves the list.
    const Rect frame = table->convertRectTo(table->bounds(), nullptr);
    // The finger moves up from near the bottom edge to near the top, which carries the content
    // towards older songs and makes the offset grow.
    ui->drag({frame.midX(), frame.maxY() - 20}, {frame.midX(), frame.minY() + 20});
    ui->advance(1);
    EXPECT_GT(table->contentOffset().y, 100);

    // Typed into the search field, part of its name finds the oldest song.
    auto search = ui->outlet<SearchBar>("standInSearch");
    ASSERT_TRUE(search);
    ASSERT_TRUE(ui->isVisible(search));
    ASSERT_TRUE(ui->typeInto(search->textField(), "最早"));
    ui->settle();
    // The search keeps the row's index in the full list: 299, the oldest of 300.
    EXPECT_EQ(page->shownRows(), std::vector<size_t>{299});
    kit::test::snapshotAndCheckLayout("snapshots/sdk/music-picker-search.png");
    // The one cell left sits at the top of the narrowed table but stands for row 299, so the pick
    // has to be mapped back to the full list.
    ASSERT_TRUE(ui->tap(table->visibleCells().at(0)));
    ui->settle();
    // The pick reaches the delegate some time after the tap.
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !songs->titles.empty(); }));
    EXPECT_EQ(songs->titles, std::vector<std::string>{"最早的一首歌,名字很长很长很长很长很长很长很长很长很长很长很长很长"});
}

// The search field finds a song whatever the case and accents of what is typed, in any
// script, leaves Chinese, kana and Hangul as they are written, and says when nothing is
// found.
TEST_F(StandInPagesTest, TheMusicPickersSearchFoldsCaseAndAccents) {
    std::vector<std::string> titles = {"Bésame Mucho", "Única", "ΣΟΦΊΑ", "Ёлка", "ＡＢＣ", "Straße",
                                       "最早的一首歌", "がっこう", "かっこう", "한국 노래"};
    for (int i = 0; i < 10; ++i) titles.push_back("filler " + std::to_string(i));
    putSongs(titles);
    auto page = openMusicPicker(titles.size());
    ASSERT_TRUE(page);
    auto search = ui->outlet<SearchBar>("standInSearch");
    ASSERT_TRUE(search && ui->isVisible(search));
    // Two cases guard against folding too much. If marks were stripped from kana, "が" would find
    // "かっこう" as well; if Hangul were matched by its letters, "하" would find "한국", whose first
    // syllable begins with the same two.
    struct Case {
        const char* typed;
        std::vector<std::string> found;  // newest first
    } cases[] = {
        {"besame", {"Bésame Mucho"}},
        {"BÉSAME MUCHO", {"Bésame Mucho"}},
        {"única", {"Única"}},
        {"unica", {"Única"}},
        {"σοφια", {"ΣΟΦΊΑ"}},
        {"ёлка", {"Ёлка"}},
        {"елка", {"Ёлка"}},
        {"abc", {"ＡＢＣ"}},
        {"STRASSE", {"Straße"}},
        {"一首", {"最早的一首歌"}},
        {"が", {"がっこう"}},     // the voiced mark is part of the kana
        {"한국", {"한국 노래"}},
        {"하", {}},               // a syllable is matched whole
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(ui->typeInto(search->textField(), c.typed));
        // Read right after typing, without settling: the rows are narrowed as the text changes.
        EXPECT_EQ(shownTitles(*page), c.found);
        auto nothing = ui->byText(std::string("Nothing found for \"") + c.typed + "\".");
        // The notice quotes the text as typed, not as folded, and shows exactly when no row is
        // left.
        EXPECT_EQ(ui->isVisible(nothing), c.found.empty());
        const std::string typed = c.typed;
        if (typed == "zzz") kit::test::snapshotAndCheckLayout("snapshots/sdk/music-picker-nothing-found.png");
        if (typed == "besame") kit::test::snapshotAndCheckLayout("snapshots/sdk/music-picker-folded-search.png");
        // One backspace removes one code point, so bytes would be the wrong count: "елка" is 8
        // bytes in UTF-8 but takes 4 backspaces.
        ui->backspace(int(kit::text::codePointCount(c.typed)));
        // Leftover text would run into the next case's input, so the test stops here if the field
        // is not empty.
        ASSERT_EQ(search->text(), "");
    }
    EXPECT_EQ(page->shownRows().size(), titles.size()) << "an empty search shows every row";
    EXPECT_FALSE(ui->isVisible(ui->byOutlet("standInNothingFound")));
}

// With 5,000 songs the wheel reaches the oldest in a few dozen notches of a spin, while a
// single notch moves three rows.
TEST_F(StandInPagesTest, TheWheelReachesTheOldestOfFiveThousandSongs) {
    auto table = listOfSongs(5000);
    ASSERT_TRUE(table);
    const Rect frame = table->convertRectTo(table->bounds(), nullptr);
    const Point over{frame.midX(), frame.midY()};

    // A negative notch moves towards older songs, so the offset grows from 0 to three row heights.
    ASSERT_TRUE(ui->automation().wheel(over, 0, -1));
    EXPECT_EQ(table->contentOffset().y, 3 * StandInPageController::kRowHeight) << "one notch: three rows";
    // The pause keeps the next notch from counting as part of a spin, so it moves three rows back
    // and ends exactly at the top.
    ui->advance(1);
    ASSERT_TRUE(ui->automation().wheel(over, 0, 1));
    EXPECT_EQ(table->contentOffset().y, 0);

    // A spin: a notch every 30 ms, the finger lifted for a quarter second every 15.
    int notches = 0;
    // The limit of 1000 ends the loop if the list gets stuck. At a steady three rows a notch,
    // 5,000 songs would take more than 1,600 notches, so arriving in under 100 takes a wheel that
    // speeds up as it spins.
    while (!ui->isVisible(ui->byText("song 0")) && notches < 1000) {
        ui->advance(++notches % 15 == 0 ? 0.25 : 0.03);
        ui->automation().wheel(over, 0, -1);
    }
    EXPECT_TRUE(ui->isVisible(ui->byText("song 0")));
    EXPECT_LT(notches, 100);
    // The spin ends exactly at the bottom and does not run past it.
    EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
}

// A flick carries the list on after the finger lifts, slower and slower, until it stops;
// a touch on a row stops it there without picking the song.
TEST_F(StandInPagesTest, AFlickCarriesTheMusicPickersListOn) {
    auto table = listOfSongs(500);
    ASSERT_TRUE(table);
    const Rect frame = table->convertRectTo(table->bounds(), nullptr);
    const double row = StandInPageController::kRowHeight;
    kit::test::TouchScript finger(ui->window());
    // Covering almost the whole height in 0.15 leaves the finger with speed at the moment it
    // lifts, which is what sets the list coasting.
    finger.drag({frame.midX(), frame.maxY() - 20}, {frame.midX(), frame.minY() + 20}, 0.15);
    const double lifted = table->contentOffset().y;
    ASSERT_TRUE(table->isDecelerating());
    // Offsets in rows, the first taken at the lift and the others 0.2 apart, so the differences
    // compare speeds. Offsets of 10, 18, 23 and 26 would give steps of 8, 5 and 3, each smaller
    // than the one before.
    std::vector<double> rows{lifted / row};
    for (int i = 0; i < 3; ++i) {
        ui->advance(0.2);
        rows.push_back(table->contentOffset().y / row);
    }
    EXPECT_GT(rows[1] - rows[0], rows[2] - rows[1]) << "slower and slower";
    EXPECT_GT(rows[2] - rows[1], rows[3] - rows[2]);
    ui->advance(5);
    EXPECT_FALSE(table->isDecelerating());
    EXPECT_GT(table->contentOffset().y - lifted, 10 * row) << "the flick carried the list on";

    finger.drag({frame.midX(), frame.maxY() - 20}, {frame.midX(), frame.minY() + 20}, 0.15);
    ui->advance(0.1);
    // The list has to be still moving here, or the tap below would be an ordinary pick of a row.
    ASSERT_TRUE(table->isDecelerating());
    finger.tap({frame.midX(), frame.midY()});
    EXPECT_FALSE(table->isDecelerating());
    const double stopped = table->contentOffset().y;
    ui->advance(2);
    EXPECT_EQ(table->contentOffset().y, stopped);
    // Gives a mistaken pick time to reach the delegate before the checks that there was none.
    ui->settle();
    EXPECT_TRUE(pageShown("Stand-in: music library")) << "the touch that stopped the list picked nothing";
    EXPECT_TRUE(songs->titles.empty());
}

// The payment vendor's web page is drawn into the first window when the application shows
// that window (it lies over the application's screen), else presented over the screen
// shown: either way where the user looks, and answered by a tap.
TEST_F(StandInPagesTest, PaymentVendorsWebPageAppearsOverTheApplication) {
    auto& app = Application::shared();
    WindowPtr first = app.windows().front();
    // The vendor's page goes to a different place in each round, but what the user sees and the
    // answer to a tap must be the same.
    for (bool firstShown : {true, false}) {
        SCOPED_TRACE(firstShown ? "the first window shown" : "the first window hidden");
        first->setHidden(!firstShown);  // the pay screen shows it before a web payment
        std::vector<std::string> statuses;
        AlipaySDK::defaultService().payOrder("subject=\"VIP\"&total_fee=\"18.00\"", "zadodeda",
                                             [&](const nlohmann::json& r) { statuses.push_back(r["resultStatus"]); });
        ui->settle();
        ASSERT_TRUE(pageShown("Stand-in: Alipay web payment"));
        auto page = std::dynamic_pointer_cast<StandInPageController>(ui->visibleController());
        ASSERT_TRUE(page);
        // One comparison serves both rounds: the page is in the first window when that window is
        // shown, and must not be there when it is hidden.
        EXPECT_EQ(page->view()->window() == first, firstShown);
        EXPECT_FALSE(ui->automation().isVisible(screen->view())) << "the application's screen lies under the page";
        ASSERT_TRUE(ui->tapText("Cancel"));
        ui->settle();
        // A tap on Cancel reaches the payment callback as status "6001", reported once.
        EXPECT_EQ(statuses, std::vector<std::string>{"6001"});
        EXPECT_FALSE(pageShown("Stand-in: Alipay web payment"));
        EXPECT_FALSE(first->rootViewController()) << "the page leaves the first window";
        // The first window lies over the application's screen, so it has to be hidden before that
        // screen can count as visible again.
        first->setHidden(true);
        EXPECT_TRUE(ui->automation().isVisible(screen->view()));
    }
}

TEST_F(StandInPagesTest, ConnectingTheApplicationRoutesReturnUrlsAndOutsideSchemes) {
    auto& app = Application::shared();
    std::vector<std::string> incoming;
    app.setIncomingURLHandler([&](const std::string& url) {
        // Returning true tells the application that the URL has been dealt with.
        incoming.push_back(url);
        return true;
    });
    connectStandIns(app);
    EXPECT_TRUE(pagePresenter()) << "Config.plist asks for the pages";
    EXPECT_FALSE(app.canOpenURL("alipay://"));
    setAppInstalled("alipay", true);
    EXPECT_TRUE(app.canOpenURL("alipay://"));
    // The chat app's scheme opens without having been marked in this test, unlike the payment
    // app's.
    EXPECT_TRUE(app.canOpenURL("weixin://"));
    returnToApplication("zadodeda://safepay/?resultStatus=9000");
    // The URL is looked for after settling, since it may reach the handler later than the call
    // that returns it.
    ui->settle();
    EXPECT_EQ(incoming, std::vector<std::string>{"zadodeda://safepay/?resultStatus=9000"});
}

}  // namespace
}  // namespace kit::sdk::test
