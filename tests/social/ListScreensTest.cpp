// The contact list, the conversation lists and the video messages against a fixture
// server.

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "UtilHelper/Other/QvText.h"
#include "UtilHelper/Other/QvUtil.h"
#include "accounts/MyInfoDetailedViewController.h"
#include "feeds/VideoDetailViewController.h"
#include "platform/ui/BadgeView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Refresh.h"
#include "social/ChatListViewController.h"
#include "social/FriendChatListViewController.h"
#include "social/FriendListViewController.h"
#include "social/MsgVideoListViewController.h"
#include "tests/social/SocialFixture.h"
#include "tests/support/HeldReply.h"

namespace socialtest {
namespace {

using kit::IndexPath;
using kit::test::UiDriver;

// Shows the swipe buttons of a row and taps one, then confirms the alert it asks.
bool swipeAndConfirm(UiDriver& ui, kit::TableView& table, int row, int button) {
    // A row without a cell, or with a cell of another kind, gives false, so the caller's
    // ASSERT_TRUE reports it instead of a null pointer being used here.
    auto cell = std::dynamic_pointer_cast<kit::SwipeableTableViewCell>(table.cellForRowAtIndexPath({0, row}));
    if (!cell) return false;
    cell->showRightUtilityButtons(false);
    ui.runUntilIdle();
    // The bounds check stands before the tap, because the index is used only when it holds. A
    // negative button turns into a huge size_t and is refused by the same check.
    if (size_t(button) >= cell->rightUtilityButtonViews().size() || !ui.tap(cell->rightUtilityButtonViews()[size_t(button)]))
        return false;
    return ui.answerAlert("确定");
}

// ---- contacts ----------------------------------------------------------------------------

struct PickRecorder : ContactInfoDelegate {
    // Keeps each call in order, duplicates included, so a contact handed over twice would show up
    // as two entries.
    void contactInfo(const std::shared_ptr<ContactUserBean>& contact) override { picked.push_back(contact); }
    std::vector<std::shared_ptr<ContactUserBean>> picked;
};

class ContactsTest : public SocialTest {
protected:
    void SetUp() override {
        SocialTest::SetUp();
        // Each name probes one rule of the grouping: u1 and u7 share a name, u5 is empty, u6 is
        // only blanks, u3 is Latin letters with a digit and u8 begins with an emoji.
        json users = json::array();
        for (auto [id, name] : std::vector<std::pair<std::string, std::string>>{
                 {"u1", "张三"}, {"u2", "abc"}, {"u3", "Tom1"}, {"u4", "Bob"}, {"u5", ""}, {"u6", "  "},
                 {"u7", "张三"}, {"u8", "😀x"}}) {
            // The avatar address is sent with a blank in front and a line break behind it on
            // purpose. The chat opened later is expected to show it without either.
            users.push_back({{"user_id", id}, {"nickname", name}, {"avatar_url", " http://img/" + id + ".png\n"}});
        }
        // The reply has to be in place before a test builds its screen, since the contacts are
        // fetched from here.
        server().reply("GET", "/pm/contact", CannedReply::json({{"state", 1}, {"user_list", users}}));
    }
    std::vector<std::string> ids(const std::vector<std::shared_ptr<ContactUserBean>>& contacts) {
        std::vector<std::string> out;
        // A contact without an id becomes an empty string, so the result keeps the length and
        // order of the section.
        for (auto& c : contacts) out.push_back(c->user_id.value_or(""));
        return out;
    }
};

TEST_F(ContactsTest, ContactsFallIntoLetterSectionsAndTheRestUnderHash) {
    auto contacts = std::make_shared<FriendListViewController>();
    contacts->init();
    UiDriver ui(kit::NavigationController::make(contacts));
    // The contacts arrive asynchronously, so the test polls for the sections before it reads any
    // of them.
    ASSERT_TRUE(until([&] { return !contacts->sections.empty(); }));
    ui.runUntilIdle();

    auto r = server().lastRequest();
    EXPECT_EQ(r.param("quvela_userid"), kMe);
    EXPECT_EQ(r.param("count"), "200");
    EXPECT_EQ(r.param("relative"), "after");
    // Searches for the parameter by name, so a cursor sent with an empty value would fail here as
    // well as one with a value.
    EXPECT_FALSE(r.queryParams.end() != std::find_if(r.queryParams.begin(), r.queryParams.end(),
                                                     [](const auto& f) { return f.first == "cursor"; }));

    EXPECT_EQ(contacts->indexArray, (std::vector<std::string>{"#", "A", "B", "Z"}));
    ASSERT_EQ(contacts->sections.size(), 4u);
    // An empty name, blanks, digits and faces go under "#"; two contacts of one name stay two.
    std::vector<std::string> hash = ids(contacts->sections[0]);
    // The order inside "#" is not part of what is tested, so a copy is sorted first. The letter
    // sections below are compared as they stand: u1 has to stay before u7.
    std::sort(hash.begin(), hash.end());
    EXPECT_EQ(hash, (std::vector<std::string>{"u3", "u5", "u6", "u8"}));
    EXPECT_EQ(ids(contacts->sections[1]), std::vector<std::string>{"u2"});
    EXPECT_EQ(ids(contacts->sections[2]), std::vector<std::string>{"u4"});
    EXPECT_EQ(ids(contacts->sections[3]), (std::vector<std::string>{"u1", "u7"}));

    // The index: a letter without contacts goes to the next section there is.
    auto& table = *contacts->tableView;
    // The index offers 27 titles while only four sections exist, so the position of a title is not
    // the number of a section.
    EXPECT_EQ(table.sectionIndexTitles().size(), 27u);
    for (auto [title, section] : std::vector<std::pair<std::string, int>>{
             {"#", 0}, {"A", 1}, {"B", 2}, {"C", 3}, {"Z", 3}}) {
        // The position passed is 0 for each title, so the answer has to come from the title
        // itself. "C" has no contacts and gives 3, the place of "Z" in indexArray.
        EXPECT_EQ(contacts->sectionForSectionIndexTitle(table, title, 0), section) << title;
    }

    // The second 张三 opens the chat with that contact, whose avatar the partner's rows
    // show although the chat-partner store does not know the contact.
    store("u7", 0, "r", "你好");
    // Section 3 is "Z" and its row 1 is u7. Since both contacts carry the same name, only
    // targetUserId below tells whether the right one was opened.
    table.userSelectRow({3, 1});
    ui.settle();
    auto chat = std::dynamic_pointer_cast<ChatListViewController>(ui.visibleController());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->targetUserId, "u7");
    EXPECT_EQ(chat->targetNickname, "张三");
    EXPECT_EQ(chat->pmType, PmTypeChatQuery);
    // Row 0 is the message stored just before the tap. It was stored as received ("r"), so it is
    // drawn with the partner's avatar and not the user's.
    auto partnerRow = std::dynamic_pointer_cast<ChatBubbleCell>(chat->messageTableView->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(partnerRow);
    EXPECT_EQ(partnerRow->logoIv->imageAddress, "http://img/u7.png");
    ASSERT_TRUE(ui.swipeBack());

    // The avatar opens the contact's page.
    auto cell = std::dynamic_pointer_cast<FriendListCell>(table.cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(cell);
    // Only the avatar button is tapped here, because selecting the row itself opens the chat, as
    // shown above.
    ASSERT_TRUE(ui.tap(cell->friendAvatarButton));
    auto page = std::dynamic_pointer_cast<MyInfoDetailedViewController>(ui.visibleController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->userId, "u2");
    EXPECT_FALSE(page->isMyInfo);
    ASSERT_TRUE(ui.swipeBack());
    snapshot("contacts");
}

// A surname files a contact under its letter (曾 under Z), and a letter of the index
// brings its section to the top, also the last one: no row is left half under a header.
TEST_F(ContactsTest, TheIndexBringsEachSectionToTheTop) {
    json users = json::array();
    const char* names[] = {"曾小贤", "陈晨", "单田芳", "邓丽", "解晓东", "查理", "仇英", "区家明", "朴树",
                           "阿里", "白云", "高山", "黄河", "李雷", "马丁", "牛顿", "王五", "张三"};
    // The id is the position in the list above, which is how the expectations below name people:
    // z0 is 曾小贤, z5 is 查理 and z17 is 张三.
    for (size_t i = 0; i < std::size(names); ++i)
        users.push_back({{"user_id", "z" + std::to_string(i)}, {"nickname", names[i]}, {"avatar_url", ""}});
    // Takes the place of the contacts from SetUp, so it has to come before the screen is built.
    server().reply("GET", "/pm/contact", CannedReply::json({{"state", 1}, {"user_list", users}}));
    auto contacts = std::make_shared<FriendListViewController>();
    contacts->init();
    UiDriver ui(kit::NavigationController::make(contacts));
    ASSERT_TRUE(until([&] { return !contacts->sections.empty(); }));
    ui.settle();
    auto& table = *contacts->tableView;
    // Gives the ids filed under a letter, or an empty list when the letter has no section. That
    // lets the check for "J" below work without a special case.
    auto section = [&](const std::string& letter) {
        auto at = std::find(contacts->indexArray.begin(), contacts->indexArray.end(), letter);
        return at == contacts->indexArray.end() ? std::vector<std::string>{}
                                                : ids(contacts->sections[size_t(at - contacts->indexArray.begin())]);
    };
    // The order is by initials and not the order of the reply: 曾小贤 was sent first and comes last
    // here.
    EXPECT_EQ(section("Z"), (std::vector<std::string>{"z5", "z17", "z0"}));  // 查理 ZL, 张三 ZS, 曾小贤 ZXX
    // These surnames have a reading that differs from the everyday one of the character: 单 is Shan
    // and not Dan, 解 is Xie and not Jie, 仇 is Qiu and not Chou, 区 is Ou and not Qu.
    EXPECT_EQ(section("S"), std::vector<std::string>{"z2"});
    EXPECT_EQ(section("X"), std::vector<std::string>{"z4"});
    EXPECT_EQ(section("Q"), std::vector<std::string>{"z6"});
    EXPECT_EQ(section("O"), std::vector<std::string>{"z7"});
    EXPECT_EQ(section("P"), std::vector<std::string>{"z8"});
    // 解晓东 would land here if 解 were read as Jie. Nobody else in the list has a name under J.
    EXPECT_TRUE(section("J").empty());

    const auto titles = table.sectionIndexTitles();
    // Starts at the last section and works upwards, so each jump begins from where the previous
    // one ended.
    for (const std::string letter : {"Z", "S", "B"}) {
        SCOPED_TRACE(letter);
        // The place among the titles and the section number below are looked up separately,
        // because the index may list letters that have no section.
        table.selectSectionIndex(int(std::find(titles.begin(), titles.end(), letter) - titles.begin()));
        ui.settle();
        const int s = int(std::find(contacts->indexArray.begin(), contacts->indexArray.end(), letter) -
                          contacts->indexArray.begin());
        // The visible top is the content offset plus the top inset. With an inset of 64, say, a
        // section starting at 500 has to rest at offset 436, and 436 + 64 gives 500 again.
        EXPECT_DOUBLE_EQ(table.contentOffset().y + table.contentInset().top, table.rectForSection(s).y());
    }
    // The loop ended at "B", so the table is sent back to "Z" for the picture.
    table.selectSectionIndex(int(std::find(titles.begin(), titles.end(), "Z") - titles.begin()));
    ui.settle();
    snapshot("contacts-index-z");
}

TEST_F(ContactsTest, PickModeHandsTheContactOverOnceAndCloses) {
    // A plain screen lies below the contact list, so that closing the list has something to return
    // to, and the last check can recognise it.
    auto root = std::make_shared<kit::ViewController>();
    auto nav = kit::NavigationController::make(root);
    UiDriver ui(nav);
    auto contacts = std::make_shared<FriendListViewController>();
    contacts->init();
    // Type and delegate are both set before the push, so the screen is already in pick mode when
    // it appears.
    contacts->setType(1);
    auto recorder = std::make_shared<PickRecorder>();
    contacts->setDelegate(recorder);
    nav->pushViewController(contacts, false);
    ui.settle();
    ASSERT_TRUE(until([&] { return !contacts->sections.empty(); }));
    ui.runUntilIdle();
    contacts->tableView->userSelectRow({1, 0});
    // Nothing runs between the two selections, so the second one reaches the list before it is
    // gone. If it counted, u4 would follow u2 in the recorder.
    contacts->tableView->userSelectRow({2, 0});  // a second tap while it closes
    ui.settle();
    EXPECT_EQ(ids(recorder->picked), std::vector<std::string>{"u2"});
    EXPECT_EQ(nav->topViewController(), root);
}

// ---- conversation lists --------------------------------------------------------------------

class ConversationsTest : public SocialTest {
protected:
    std::shared_ptr<FriendChatListViewController> list(int group) {
        auto l = std::make_shared<FriendChatListViewController>();
        l->initWithGroupType(group);
        return l;
    }
    static std::vector<std::string> partnersOf(const FriendChatListViewController& l) {
        std::vector<std::string> out;
        // messageArray holds one row per partner in display order, so the result checks both who
        // is listed and in which order.
        for (auto& r : l.messageArray) out.push_back(r->targetUserId.value_or(""));
        return out;
    }
    static std::string badgeOf(FriendChatListViewController& l, int row) {
        auto cell = std::dynamic_pointer_cast<FriendChatListTableViewCell>(
            l.chatListTableView->cellForRowAtIndexPath({0, row}));
        // A row that has no cell and a cell that has no badge both give an empty text, which is
        // also what a conversation without unread messages is expected to show.
        auto badge = cell ? kit::BadgeView::existingBadge(cell->logoView) : nullptr;
        return badge ? badge->badgeText() : std::string();
    }
};

TEST_F(ConversationsTest, FriendsShowUnreadCountsPerPartnerAndSetTheBadges) {
    store(kFriendA, 1, "r", "hello from A");  // a greeting: not in this list
    advance(1);
    store(kFriendA, 0, "r", "A1");
    // Type 2 belongs to the chat as type 0 does: A1 and A2 together make the count of 2, while the
    // unread greeting above adds nothing.
    store(kFriendA, 2, "r", "A2");
    advance(1);
    // The last argument stores the message as already read, which is why B's row is expected
    // without a badge. The clock was moved on before it, so B comes first.
    store(kFriendB, 0, "r", "B1", 1);
    // This row is unread too, yet it may appear neither in the list nor in the chat count, which
    // stays at 2.
    store(systemAccountUserId(), 0, "r", "never listed");
    storePartner(kFriendA, "小美", "http://img/a.png");
    // The icon shows a sum over several keys, so a video count is set beforehand to prove that the
    // list adds to it and does not overwrite it.
    kit::UserDefaults::standard().setString("3", QvMessageBadge::kVideoBadgeKey);

    auto friends = list(ConversationGroupFriends);
    UiDriver ui(kit::NavigationController::make(friends));
    ui.runUntilIdle();
    EXPECT_EQ(partnersOf(*friends), (std::vector<std::string>{kFriendB, kFriendA}));
    EXPECT_EQ(badgeOf(*friends, 0), "");
    EXPECT_EQ(badgeOf(*friends, 1), "2");
    EXPECT_TRUE(ui.byText("保密"));  // B is not in the chat-partner store
    EXPECT_TRUE(ui.byText("小美"));
    EXPECT_TRUE(ui.byText("A2"));
    EXPECT_EQ(key(QvMessageBadge::kChatBadgeKey), "2");
    EXPECT_EQ(iconBadge(), 5);  // 2 + 3, the greetings key absent
    snapshot("conversations-friends");

    // Reading A's chat: back in the list the count and the keys follow.
    ASSERT_TRUE(ui.tapText("小美"));
    auto chat = std::dynamic_pointer_cast<ChatListViewController>(ui.visibleController());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->targetUserId, kFriendA);
    EXPECT_EQ(chat->targetNickname, "小美");
    ASSERT_TRUE(ui.swipeBack());
    ui.runUntilIdle();
    // A is still at row 1, since reading a chat does not change the order. Only its two unread
    // messages are gone, which leaves the icon with the 3 of the videos.
    EXPECT_EQ(badgeOf(*friends, 1), "");
    EXPECT_EQ(key(QvMessageBadge::kChatBadgeKey), "0");
    EXPECT_EQ(iconBadge(), 3);

    // Deleting A's conversation deletes its chat rows and keeps its greeting.
    ASSERT_TRUE(swipeAndConfirm(ui, *friends->chatListTableView, 1, 0));
    EXPECT_EQ(partnersOf(*friends), std::vector<std::string>{kFriendB});
    // The greeting from A lives in the same store as the chat and differs only by its type, so it
    // is asked for by type to show that the delete left it alone.
    auto left = QvDBMessageService::sharedInstance()->getMessageList(kMe, kFriendA, PmTypeGreeting, 100, 0);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->content, "hello from A");
    EXPECT_TRUE(server().requests().empty());  // nothing is sent for a delete

    // A conversation begun while the list was covered (a chat opened from the contact
    // list, say) is in the list when it shows again.
    ASSERT_TRUE(ui.tapText("保密"));
    // Time moves on so that A3 is newer than B1. That puts A on top when the list is read again.
    advance(1);
    // The message is stored directly while B's chat covers the list, so the list can only learn of
    // it when it appears again. It is a sent one ("s"), which is enough to list a conversation.
    store(kFriendA, 0, "s", "A3");
    ASSERT_TRUE(ui.swipeBack());
    ui.runUntilIdle();
    EXPECT_EQ(partnersOf(*friends), (std::vector<std::string>{kFriendA, kFriendB}));
    EXPECT_TRUE(ui.byText("A3"));
}

// Before any chat each group says plainly that it has no conversation (never a blank
// page, and no failure with a retry: nothing failed); shown again with a conversation in
// the store, it lists it, and once the last conversation is deleted the word is back.
TEST_F(ConversationsTest, AListWithoutConversationsSaysSoPlainlyUntilOneIsThere) {
    struct Case {
        int group;
        const char* word;
        int storedType;
    };
    // The stored type has to fit the group, 0 for friends and 1 for greetings; a message of the
    // other type would leave the list empty.
    for (const Case& c : {Case{ConversationGroupFriends, "暂时没有好友消息", 0},
                          Case{ConversationGroupGreetings, "暂时没有打招呼消息", 1}}) {
        SCOPED_TRACE(c.word);
        auto screen = list(c.group);
        auto nav = kit::NavigationController::make(screen);
        UiDriver ui(nav);
        ui.runUntilIdle();
        EXPECT_TRUE(ui.isVisible(ui.byText(c.word)));
        // This is the text for a load that failed. It must not appear, because an empty store is a
        // normal state.
        EXPECT_FALSE(ui.byText("亲,暂时没有加载到数据,请重试"));
        ASSERT_TRUE(screen->emptyView);
        EXPECT_FALSE(ui.isVisible(screen->emptyView->refreshBt.lock())) << "no retry: nothing failed";
        snapshot(c.group == ConversationGroupFriends ? "conversations-none" : "greetings-none");

        store(kFriendA, c.storedType, "r", "A1");
        // Pushing and popping a plain screen makes the list disappear and appear again, which is
        // what has it read the store anew. Without animation both steps are done at once.
        nav->pushViewController(std::make_shared<kit::ViewController>(), false);
        ui.runUntilIdle();
        nav->popViewControllerAnimated(false);
        ui.runUntilIdle();
        EXPECT_EQ(partnersOf(*screen), std::vector<std::string>{kFriendA});
        EXPECT_FALSE(ui.isVisible(screen->emptyView));
        EXPECT_TRUE(ui.isVisible(ui.byText("A1")));

        // The delete also clears the store for the next round, which uses the same partner and has
        // to start without a conversation.
        ASSERT_TRUE(swipeAndConfirm(ui, *screen->chatListTableView, 0, 0));
        ui.runUntilIdle();
        EXPECT_TRUE(partnersOf(*screen).empty());
        EXPECT_TRUE(ui.isVisible(ui.byText(c.word)));
    }
}

// What a row's time shows, by the age of its message: the time of day today, the
// date before.
struct TimeCase {
    // Both lists are tested with these ages, and row i of a table always stands for entry i.
    int64_t age;  // seconds before now
    const char* format;
};
// The ages run from youngest to oldest, matching lists that show the newest first. 400 days is
// longer than any year, so that case always falls in an earlier year and needs the year in its
// text.
const TimeCase kTimeCases[] = {{0, "HH:mm"}, {3600, "HH:mm"}, {8 * 86400, "MM-dd"}, {400 * 86400, "yyyy-MM-dd"}};

// The cases need a day that is not among the first eight of its year, nor begins
// less than an hour ago.
void assertTimeCasesHold() {
    const int64_t now = kit::Clock::nowSeconds();
    // At 00:30 a message one hour old is from yesterday and would show a date, so today and one
    // hour ago have to be the same day.
    ASSERT_EQ(QvText::yearMonthDay(double(now)), QvText::yearMonthDay(double(now - 3600)));
    // Element 0 is the year. On 5 January a message eight days old is from 28 December, so it
    // would show its year and not "MM-dd".
    ASSERT_EQ(QvText::yearMonthDay(double(now))[0], QvText::yearMonthDay(double(now - 8 * 86400))[0]);
}

// The time label of row i shows case i's time.
template <class Cell>
void expectTimeTexts(kit::TableView& table, int64_t now) {
    for (size_t i = 0; i < std::size(kTimeCases); ++i) {
        auto cell = std::dynamic_pointer_cast<Cell>(table.cellForRowAtIndexPath({0, int(i)}));
        ASSERT_TRUE(cell);
        // The expected text is built from the caller's `now`, the same value the messages were
        // dated with, so seconds passing during the test do not shift it.
        EXPECT_EQ(cell->timeLabel->text(), QvUtil::formatLongDate(now - kTimeCases[i].age, kTimeCases[i].format))
            << kTimeCases[i].age;
    }
}

TEST_F(ConversationsTest, RowsOfTodayShowTheTimeAndOlderOnesTheirDate) {
    assertTimeCasesHold();
    const int64_t now = kit::Clock::nowSeconds();
    std::vector<std::string> partners;
    for (size_t i = 0; i < std::size(kTimeCases); ++i) {
        // Each case gets its own partner, since messages of one partner would fold into a single
        // row.
        partners.push_back("5b00000000000000000000e" + std::to_string(i));
        auto row = store(partners.back(), 0, "r", "m" + std::to_string(i), 1);
        // store() sets a time of its own, so the wanted one is written afterwards. The update goes
        // by rowid and touches just this message.
        row->sendTime = now - kTimeCases[i].age;
        DBMessage::getUsingLKDBHelper()->updateObject(*row, {"rowid = ?", {row->rowid}});
    }
    auto friends = list(ConversationGroupFriends);
    UiDriver ui(kit::NavigationController::make(friends));
    ui.runUntilIdle();
    ASSERT_EQ(partnersOf(*friends), partners);  // newest first
    expectTimeTexts<FriendChatListTableViewCell>(*friends->chatListTableView, now);
    snapshot("conversations-dates");
}

TEST_F(ConversationsTest, GreetingsBlackListThePartnerTheyWereMadeForAndIgnoreAll) {
    store(kFriendA, 1, "r", "hi from A");
    store(kFriendA, 1, "r", "hi again");
    advance(1);
    store(kFriendB, 1, "r", "hi from B");
    advance(1);
    store(kFriendC, 1, "s", "my hi to C", 1);
    // A's request is answered late (once B's was) and accepted, B's at once and refused.
    kit::test::HeldReply acceptA;
    // The handler keeps a copy of acceptA, and releasing the test's own object lets that copy's
    // wait end. B's request is answered at once in the meantime.
    server().handle("GET", "/blacklist/black", [acceptA](const RecordedRequest& r) {
        if (r.param("target_userid") == kFriendA) return acceptA.wait(CannedReply::json({{"state", 1}}));
        return CannedReply::json({{"state", 0}, {"reason", "拉黑失败"}});
    });

    auto greetings = list(ConversationGroupGreetings);
    UiDriver ui(kit::NavigationController::make(greetings));
    ui.runUntilIdle();
    EXPECT_EQ(partnersOf(*greetings), (std::vector<std::string>{kFriendC, kFriendB, kFriendA}));
    // Two unread greetings from A and one from B make 3; the greeting sent to C adds nothing.
    EXPECT_EQ(key(QvMessageBadge::kHiBadgeKey), "3");
    EXPECT_EQ(badgeOf(*greetings, 2), "2");
    snapshot("conversations-greetings");

    ASSERT_TRUE(swipeAndConfirm(ui, *greetings->chatListTableView, 2, 1));  // A
    // A's request is still unanswered, so A is still listed and B is at row 1.
    ASSERT_TRUE(swipeAndConfirm(ui, *greetings->chatListTableView, 1, 1));  // B
    // Waiting for the refusal fixes the order of the answers. The acceptance then arrives after B
    // was the last row swiped, and still has to remove A.
    ASSERT_TRUE(until([&] { return !ui.toasts().empty(); }));  // B's refusal
    acceptA.release();
    ASSERT_TRUE(until([&] { return partnersOf(*greetings).size() == 2; }));
    ui.runUntilIdle();
    EXPECT_EQ(partnersOf(*greetings), (std::vector<std::string>{kFriendC, kFriendB}));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"拉黑失败"});
    EXPECT_TRUE(QvDBMessageService::sharedInstance()->getHiListFromUser(kMe, kFriendA).empty());
    EXPECT_EQ(QvDBMessageService::sharedInstance()->getHiListFromUser(kMe, kFriendB).size(), 1u);
    // Both were asked to be black-listed; the two requests are under way together, so
    // the order in which they reach the server is not the order of the swipes.
    std::map<std::string, std::string> actionFor;
    for (const auto& asked : server().requests("/blacklist/black"))
        actionFor[asked.param("target_userid")] = asked.param("action");
    EXPECT_EQ(actionFor, (std::map<std::string, std::string>{{kFriendA, "1"}, {kFriendB, "1"}}));
    // The map above holds one entry per partner and would hide a repeated request, so the number
    // of requests is checked as well.
    EXPECT_EQ(server().requests("/blacklist/black").size(), 2u);

    // "全部忽略" drops the received greetings; the one the user sent stays.
    ASSERT_TRUE(ui.tapText("全部忽略"));
    ASSERT_TRUE(ui.answerAlert("确定"));
    EXPECT_TRUE(greetings->messageArray.empty());
    // Counts the whole store and not just the list, which shows that the received greetings were
    // really deleted.
    EXPECT_EQ(storedRows().size(), 1u);
    EXPECT_EQ(storedRows()[0]->content, "my hi to C");
    EXPECT_EQ(key(QvMessageBadge::kHiBadgeKey), "0");
}

// ---- video messages ----------------------------------------------------------------------

json notice(int i, bool withVideo = true, bool withUser = true, bool typed = true) {
    json n = {{"message_id", "m" + std::to_string(i)},
              {"message_type", typed ? "comment" : ""},
              {"message_content", "评论" + std::to_string(i)},
              {"message_time", "1700000000"},
              {"user_nickname", "用户" + std::to_string(i)},
              {"user_avatar", "http://img/u.png"}};
    // Without a video or a user the keys are left out altogether, while a notice without a type
    // still carries the key with an empty text.
    if (withVideo) {
        n["message_vid"] = "v" + std::to_string(i);
        n["message_video"] = "http://img/v.png";
    }
    if (withUser) n["user_id"] = "u" + std::to_string(i);
    return n;
}

class VideoMessagesTest : public SocialTest {
protected:
    std::shared_ptr<MsgVideoListViewController> open(UiDriver& ui) {
        auto l = std::make_shared<MsgVideoListViewController>();
        l->init();
        ui.setRoot(kit::NavigationController::make(l));
        ui.settle();
        return l;
    }
    // The array may not exist yet, and that counts as zero rows, so tests can poll this from the
    // moment the screen opens.
    static size_t rows(const MsgVideoListViewController& l) { return l.videoArray ? l.videoArray->size() : 0; }
    static std::vector<std::string> ids(const MsgVideoListViewController& l) {
        std::vector<std::string> out;
        if (l.videoArray)
            for (auto& v : *l.videoArray) out.push_back(v->message_id.value_or(""));
        return out;
    }
};

TEST_F(VideoMessagesTest, PagesFollowTheCursorAndAPageResetsTheVideoCount) {
    json first = json::array(), second = json::array();
    first.push_back(notice(0));
    // Row 1 has a user but no video and no type, and row 2 has neither video nor user. The taps at
    // the end rely on these positions.
    first.push_back(notice(1, false, true, false));
    first.push_back(notice(2, false, false));
    // Three special notices and these 17 fill a page of 20; the second page brings 3 more, which
    // makes the 23 expected below.
    for (int i = 3; i < 20; ++i) first.push_back(notice(i));
    for (int i = 20; i < 23; ++i) second.push_back(notice(i));
    // Each reply serves one request, in the order given here: the opening of the screen takes the
    // first and the footer the second.
    server().replyOnce("GET", "/my_messages",
                       CannedReply::json({{"state", 1}, {"messages_list", first}, {"next_cursor", "20"}}));
    server().replyOnce("GET", "/my_messages",
                       CannedReply::json({{"state", 1}, {"messages_list", second}, {"next_cursor", ""}}));
    auto& d = kit::UserDefaults::standard();
    d.setString("4", QvMessageBadge::kVideoBadgeKey);
    d.setString("1", QvMessageBadge::kHiBadgeKey);
    d.setString("2", QvMessageBadge::kChatBadgeKey);

    UiDriver ui;
    auto l = open(ui);
    ASSERT_TRUE(until([&] { return rows(*l) == 20; }));
    ui.runUntilIdle();
    EXPECT_EQ(key(QvMessageBadge::kVideoBadgeKey), "0");
    // The video count of 4 is reset, and what remains is the 1 for greetings plus the 2 for chats.
    EXPECT_EQ(iconBadge(), 3);
    EXPECT_TRUE(ui.byText("未知"));  // a notice without a type
    EXPECT_TRUE(ui.byText("评论0"));
    auto r = server().lastRequest();
    EXPECT_EQ(r.param("relative"), "after");
    EXPECT_EQ(r.param("count"), "20");
    EXPECT_EQ(r.param("cursor"), "");
    snapshot("video-messages");

    l->videoListTableView->refreshFooter()->beginRefreshing();
    ASSERT_TRUE(until([&] { return rows(*l) == 23; }));
    ui.runUntilIdle();
    // The cursor is the next_cursor of the first page, handed back unchanged. The second page ends
    // with an empty one, which is what marks the list as complete.
    EXPECT_EQ(server().lastRequest().param("cursor"), "20");
    EXPECT_TRUE(l->videoListTableView->refreshFooter()->isNoMoreData());

    // A notice of a video opens the video; one of a user the user's page; one of
    // neither nothing.
    l->videoListTableView->userSelectRow({0, 0});
    ui.settle();
    auto video = std::dynamic_pointer_cast<VideoDetailViewController>(ui.visibleController());
    ASSERT_TRUE(video);
    EXPECT_EQ(video->videoId, "v0");
    EXPECT_EQ(QvConfigService::getReferer(), "msg_video");
    ASSERT_TRUE(ui.swipeBack());
    l->videoListTableView->userSelectRow({0, 1});
    ui.settle();
    auto page = std::dynamic_pointer_cast<MyInfoDetailedViewController>(ui.visibleController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->userId, "u1");
    ASSERT_TRUE(ui.swipeBack());
    l->videoListTableView->userSelectRow({0, 2});
    ui.settle();
    // The list itself is still the visible screen, so no page was pushed.
    EXPECT_EQ(ui.visibleController(), l);
}

TEST_F(VideoMessagesTest, NoticesOfTodayShowTheTimeAndOlderOnesTheirDate) {
    assertTimeCasesHold();
    const int64_t now = kit::Clock::nowSeconds();
    json list = json::array();
    for (size_t i = 0; i < std::size(kTimeCases); ++i) {
        json n = notice(int(i));
        // The server sends times as text in seconds, so the age is turned into a string in place
        // of the fixed time from notice().
        n["message_time"] = std::to_string(now - kTimeCases[i].age);
        list.push_back(n);
    }
    server().replyOnce("GET", "/my_messages",
                       CannedReply::json({{"state", 1}, {"messages_list", list}, {"next_cursor", ""}}));
    UiDriver ui;
    auto l = open(ui);
    ASSERT_TRUE(until([&] { return rows(*l) == std::size(kTimeCases); }));
    ui.runUntilIdle();
    expectTimeTexts<MsgVideoListTableViewCell>(*l->videoListTableView, now);
    snapshot("video-messages-dates");
}

TEST_F(VideoMessagesTest, ADeletedNoticeLeavesAtOnceAndComesBackWhenTheDeleteFails) {
    server().replyOnce("GET", "/my_messages",
                       CannedReply::json({{"state", 1}, {"messages_list", {notice(0), notice(1), notice(2)}}}));
    // m0 is deleted after a while, m2 refused; "all" refused once, then accepted.
    // Refusals wait until the test lets them go, so that the notice is seen gone first;
    // m0's answer comes last.
    kit::test::HeldReply m0, m2, allRefused;
    // The counter is shared between the test and the handler, and is atomic because requests may
    // be handled away from the test's thread.
    auto allAsked = std::make_shared<std::atomic<int>>(0);
    server().handle("GET", "/delete_messages", [allAsked, m0, m2, allRefused](const RecordedRequest& r) {
        const std::string id = r.param("messageid");
        if (id == "m0") return m0.wait(CannedReply::json({{"state", 1}}));
        // The id is compared first, so only "all" requests move the counter. The first one sees 0
        // and falls through to the refusal; later ones see 1 or more and are accepted.
        if (id == "all" && (*allAsked)++ > 0) return CannedReply::json({{"state", 1}});
        const CannedReply refusal =
            CannedReply::json({{"state", 0}, {"reason", id == "all" ? "稍后再试" : "删除失败"}});
        return (id == "all" ? allRefused : m2).wait(refusal);
    });
    UiDriver ui;
    auto l = open(ui);
    ASSERT_TRUE(until([&] { return rows(*l) == 3; }));
    ui.runUntilIdle();

    ASSERT_TRUE(swipeAndConfirm(ui, *l->videoListTableView, 0, 0));
    // The server's answer to m0 is still held back, so the row can only have gone because the
    // screen removes it before hearing from the server.
    EXPECT_EQ(ids(*l), (std::vector<std::string>{"m1", "m2"}));  // at once
    EXPECT_EQ(l->videoListTableView->numberOfRowsInSection(0), 2);
    // With m0 gone, m2 has moved up from row 2 to row 1.
    ASSERT_TRUE(swipeAndConfirm(ui, *l->videoListTableView, 1, 0));  // m2, refused
    EXPECT_EQ(ids(*l), std::vector<std::string>{"m1"});
    m2.release();
    // The refusal brings m2 back behind m1, while m0, whose answer is still open, stays away.
    ASSERT_TRUE(until([&] { return ids(*l).size() == 2; }));
    ASSERT_TRUE(requestsReach("/delete_messages", 2));
    // The late answer meets a list that has changed since the delete was asked for. It may neither
    // remove another row nor bring m0 back.
    m0.release();
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());  // the late answer to the first delete
    EXPECT_EQ(ids(*l), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"删除失败"});
    std::vector<std::string> asked;
    for (const auto& r : server().requests("/delete_messages")) asked.push_back(r.param("messageid"));
    // Two requests can be under way together, so their order of arrival is not fixed and the ids
    // are sorted before comparing.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"m0", "m2"}));

    // All of them: refused, they come back; then accepted; every delete reaches the server.
    ASSERT_TRUE(ui.tapText("全部删除"));
    ASSERT_TRUE(ui.answerAlert("确定"));
    // The refusal is held, so the empty list is seen before the two notices return.
    EXPECT_EQ(rows(*l), 0u);
    allRefused.release();
    ASSERT_TRUE(until([&] { return rows(*l) == 2; }));
    EXPECT_EQ(ids(*l), (std::vector<std::string>{"m1", "m2"}));
    // The second round starts from a list that is already empty, and its delete still has to be
    // sent.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ui.tapText("全部删除"));
        ASSERT_TRUE(ui.answerAlert("确定"));
        EXPECT_EQ(rows(*l), 0u);
        // Three deletes were sent before the loop: m0, m2 and the refused "all". So the first
        // round makes 4 and the second 5.
        ASSERT_TRUE(requestsReach("/delete_messages", size_t(4 + i)));
    }
    // Lets the outstanding answers be handled, so the check that follows would notice if an
    // accepted delete brought rows back.
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(rows(*l), 0u);
    EXPECT_EQ(server().requests("/delete_messages").back().param("messageid"), "all");
}

}  // namespace
}  // namespace socialtest
