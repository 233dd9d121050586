// The chat, the greeting and the message centre against a fixture server.

#include <functional>
#include <string>
#include <vector>

#include "accounts/MyInfoDetailedViewController.h"
#include "platform/sdk/Analytics.h"
#include "platform/sdk/StandIn.h"
#include "platform/ui/BadgeView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Text.h"
#include "social/ChatListViewController.h"
#include "social/GreetViewController.h"
#include "social/MessageMainViewController.h"
#include "social/SearchViewController.h"
#include "tests/social/SocialFixture.h"
#include "tests/support/HeldReply.h"
#include "tests/support/ScreenPlaces.h"

namespace socialtest {
namespace {

using kit::IndexPath;
using kit::test::UiDriver;

// A message without any content reads as "?", so a failed comparison tells it from one whose text
// is empty.
std::vector<std::string> contents(const std::vector<std::shared_ptr<DBMessage>>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r->content.value_or("?"));
    return out;
}

// Without a name the chat looks for one in the chat-partner store. The type decides which rows it
// holds: the default is a chat opened from the friends, which leaves greetings out, and
// PmTypeGreeting is one opened from the greetings list, which includes them.
std::shared_ptr<ChatListViewController> chatWith(const std::string& partner, const std::optional<std::string>& name,
                                                 int32_t type = PmTypeChatQuery) {
    auto chat = std::make_shared<ChatListViewController>();
    chat->initWithNickname(name, partner, type);
    return chat;
}

class ChatTest : public SocialTest {};

TEST_F(ChatTest, TheChatShowsTheNewestHundredAndPullsOlderPagesInAtTheTop) {
    // Every seventh row, from m3 on, is of kind 2 and the others are of kind 0; both kinds belong
    // to the chat, so all 250 must turn up in one sequence. Odd rows are sent and even ones
    // received.
    for (int i = 0; i < 250; ++i) store(kFriendA, i % 7 == 3 ? 2 : 0, i % 2 ? "s" : "r", "m" + std::to_string(i));
    store(kFriendA, 1, "r", "a greeting");  // not in a chat opened from the friends
    auto chat = chatWith(kFriendA, std::string("小美"));
    UiDriver ui(kit::NavigationController::make(chat));
    auto table = chat->messageTableView;

    ASSERT_EQ(chat->messageArray.size(), 100u);
    EXPECT_EQ(chat->messageArray.front()->content, "m150");
    EXPECT_EQ(chat->messageArray.back()->content, "m249");
    EXPECT_TRUE(table->isAtBottom());
    // Opening the chat marks its own rows as read. The greeting from the same partner is not among
    // them and stays unread.
    EXPECT_EQ(QvDBMessageService::sharedInstance()->getUnreadeMessageWithTargetTotal(kMe, kFriendA, 10), 0u);
    EXPECT_EQ(QvDBMessageService::sharedInstance()->getUnreadeHiMessageTotal(kMe), 1u);

    // Pulled at the top: the page before comes in above, and what was in view stays.
    const std::vector<std::pair<size_t, std::string>> pages = {{200, "m50"}, {250, "m0"}, {250, "m0"}};
    for (const auto& [size, first] : pages) {
        SCOPED_TRACE(size);
        // Minus the top inset is the very top of the table, so the drag downwards that follows
        // pulls beyond it and asks for the older page.
        table->setContentOffset({0, -table->contentInset().top});
        ui.runUntilIdle();
        auto topRow = table->indexPathsForVisibleRows().front();
        // The row is remembered by its content and not by its index path, because a page that
        // comes in above moves the indices by up to 100.
        const std::string topContent = chat->messageArray[size_t(topRow.row)]->content.value_or("");
        ui.drag({187, 150}, {187, 300});
        ui.settle();
        ASSERT_EQ(chat->messageArray.size(), size);
        EXPECT_EQ(chat->messageArray.front()->content, first);
        bool stillInView = false;
        for (const auto& ip : table->indexPathsForVisibleRows())
            stillInView |= chat->messageArray[size_t(ip.row)]->content == topContent;
        EXPECT_TRUE(stillInView) << topContent;
    }
    // Oldest first throughout: rows of one second keep the order they were stored in.
    for (size_t i = 0; i < 250; ++i) EXPECT_EQ(chat->messageArray[i]->content, "m" + std::to_string(i));
}

TEST_F(ChatTest, EachSendUpdatesItsOwnRowWhateverOrderTheAnswersComeIn) {
    // The first answer comes late (once the second came) and refuses; the second comes at
    // once; the third request breaks off.
    kit::test::HeldReply refusal;
    // The answer is chosen by the text of the message, so it does not depend on the order in which
    // the requests arrive. The held reply is captured by copy, yet release() further down frees
    // the waiting request: its copies share one state.
    server().handle("GET", "/pm/send", [refusal](const RecordedRequest& r) {
        const std::string text = r.param("pm_content");
        if (text == "你好") return refusal.wait(CannedReply::json({{"state", 0}, {"reason", "对方设置了拒收"}}));
        if (text == "  ") return CannedReply::json({{"state", 1}, {"pm_id", "7"}});
        return CannedReply::dropped();
    });
    storePartner(kFriendA, "小美", "http://img/a.png");
    auto chat = chatWith(kFriendA, std::nullopt);
    UiDriver ui(kit::NavigationController::make(chat));
    EXPECT_EQ(chat->targetNickname, "小美");  // from the chat-partner store
    EXPECT_EQ(chat->targetUserAvatar, "http://img/a.png");

    ASSERT_TRUE(ui.tap(chat->sendBt));  // an empty field sends nothing
    EXPECT_TRUE(storedRows().empty());

    ASSERT_TRUE(ui.typeInto(chat->contentTf, "你好"));
    ASSERT_TRUE(ui.tap(chat->sendBt));
    // The field is emptied at once, while the answer to this message is still held back, so the
    // next text can be typed without waiting.
    EXPECT_EQ(chat->contentTf->text(), "");
    ASSERT_TRUE(ui.typeInto(chat->contentTf, "  "));  // blanks go as they are
    ASSERT_TRUE(ui.tap(chat->sendBt));
    ASSERT_EQ(chat->messageArray.size(), 2u);
    // currentMsgId already names the second row while the first answer is outstanding. An answer
    // that updated the row named here would put the late refusal on the wrong message; each answer
    // has to keep the id of its own row.
    EXPECT_EQ(chat->currentMsgId, chat->messageArray[1]->rowid);

    // Reads the store anew at each call, in stored order, so that the waits below see the changes
    // as they are written.
    auto states = [] {
        std::vector<int64_t> out;
        for (auto& r : storedRows()) out.push_back(r->sendState);
        return out;
    };
    // The first request is still held here, so this wait can end only if the second row is updated
    // on its own. The size is compared first because there may be no second element yet.
    ASSERT_TRUE(until([&] { return states().size() == 2 && states()[1] == MessageSendStateSent; }));
    // Released after the second answer is in, which makes the answers arrive in the reverse order
    // of the sends.
    refusal.release();
    ASSERT_TRUE(until([&] { return states() == std::vector<int64_t>{MessageSendStateFailed, MessageSendStateSent}; }));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"对方设置了拒收"});
    // The failure has to reach the row on screen as well as the store; row 0 is the refused
    // message.
    auto first = std::dynamic_pointer_cast<ChatBubbleCell>(chat->messageTableView->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(first && first->stateLabel);
    EXPECT_EQ(first->stateLabel->text(), "发送失败");

    auto sends = server().requests("/pm/send");
    // Two requests for three taps: the tap on the empty field sent nothing.
    ASSERT_EQ(sends.size(), 2u);
    for (const auto& send : sends) {
        EXPECT_EQ(send.param("to_userid"), kFriendA);
        EXPECT_EQ(send.param("from_userid"), kMe);
        // A chat opened from the friends sends its messages as type 0, and the stored rows carry
        // the same type.
        EXPECT_EQ(send.param("pm_type"), "0");
    }

    // A request that fails is a failed send too.
    ASSERT_TRUE(ui.typeInto(chat->contentTf, "还在吗"));
    ASSERT_TRUE(ui.tap(chat->sendBt));
    ASSERT_TRUE(until([&] { return states().size() == 3 && states()[2] == MessageSendStateFailed; }));
    // The stored state can be seen before everything that follows the failure has run, so pending
    // work is finished before the toast is read.
    ui.runUntilIdle();
    EXPECT_EQ(ui.toasts().back(), "亲,网络异常,请重试");
    auto rows = storedRows();
    EXPECT_EQ(rows[2]->sendOrReceive, "s");
    EXPECT_EQ(rows[2]->isRead, 1);
    EXPECT_EQ(rows[2]->pmType, 0);
    // The server gave no answer and therefore no id for the message.
    EXPECT_EQ(rows[2]->pmId, "");
    snapshot("chat-send-states");
}

TEST_F(ChatTest, ClearingKeepsTheGreetingsAndANewMessageReloads) {
    store(kFriendA, 1, "r", "greeting");
    store(kFriendA, 0, "r", "chat");
    store(kFriendA, 2, "r", "chat too");
    // Opened this way the chat holds the kinds 1, 0 and 2 together; a chat opened from the friends
    // would leave the first row out.
    auto chat = chatWith(kFriendA, std::string(""), PmTypeGreeting);  // from the greetings list
    UiDriver ui(kit::NavigationController::make(chat));
    EXPECT_EQ(contents(chat->messageArray), (std::vector<std::string>{"greeting", "chat", "chat too"}));
    EXPECT_EQ(chat->targetNickname, "");  // no stored partner
    // Only the greetings were marked read.
    EXPECT_EQ(QvDBMessageService::sharedInstance()->getUnreadeMessageWithTargetTotal(kMe, kFriendA, 10), 2u);

    store(kFriendA, 0, "r", "new");
    // Storing a row does not tell the chat about it; the notification does. The reload happens
    // within the post itself, since the size is read right after it without letting any work run.
    kit::NotificationCenter::defaultCenter().post(QVPNewPrivateMessageNotificaton);
    EXPECT_EQ(chat->messageArray.size(), 4u);

    ASSERT_TRUE(ui.tap(chat->headView()->rightBt.lock()));
    // The list on screen is emptied completely, but the store loses just the chat rows, "chat",
    // "chat too" and "new". The greeting is no longer shown and stays stored.
    ASSERT_TRUE(ui.answerSheet("清空聊天"));
    EXPECT_TRUE(chat->messageArray.empty());
    EXPECT_EQ(contents(storedRows()), std::vector<std::string>{"greeting"});
}

// A plain row is 69 points high. A received text makes it grow past 52 points of text, a sent one
// already past 31. A text 38 points high thus leaves a received row at 69 and makes a sent one 76.
TEST_F(ChatTest, ThePartnersRowsTakeTextsOfUpToFiftyTwoPointsInThePlainRow) {
    const std::string twoLines(60, 'x');  // about 38 points high in the chat's font
    const std::string fourLines(130, 'y');
    // The texts must be measured at the width at which the cell wraps them, 120 points less than
    // the screen; any other width gives other line breaks and heights that do not match the rows.
    const double width = kit::Screen::width() - 120;
    const double two = kit::measureText(twoLines, ChatBubbleCell::textFont(), width).height;
    const double four = kit::measureText(fourLines, ChatBubbleCell::textFont(), width).height;
    // The cases make sense only if the two-line text falls between the limits and the four-line
    // text above both. If a change of font or width upsets that, the test stops here and not at a
    // puzzling row height.
    ASSERT_GT(two, 31);
    ASSERT_LE(two, 52);
    ASSERT_GT(four, 52);
    struct Case {
        std::string text;
        const char* direction;
        double height;
    };
    const Case cases[] = {{"短", "r", 69},         {"短", "s", 69},
                          {twoLines, "r", 69},     {twoLines, "s", 69 + (two - 31)},
                          {fourLines, "r", 69 + (four - 52)}, {fourLines, "s", 69 + (four - 31)}};
    for (const Case& c : cases) store(kFriendA, 0, c.direction, c.text, 1);
    auto chat = chatWith(kFriendA, std::string("小美"));
    UiDriver ui(kit::NavigationController::make(chat));
    ui.settle();
    ASSERT_EQ(chat->messageArray.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(*chat->heightForRowAtIndexPath(*chat->messageTableView, {0, int(i)}), cases[i].height);
    }
    chat->messageTableView->setContentOffset({0, 0});
    ui.settle();
    snapshot("chat-row-heights");
}

// A partner whom the chat-partner store learns while the chat is open (the poller asks
// for the profile after the message that brought the partner): the avatar and, without a
// nickname, the title follow.
TEST_F(ChatTest, ThePartnerShowsOnceTheStoreLearnsIt) {
    store(kFriendA, 0, "r", "在吗");
    auto chat = chatWith(kFriendA, std::nullopt);
    UiDriver ui(kit::NavigationController::make(chat));
    ui.settle();
    // Asks the table for the cell at each call, because a reload may put another one in the row.
    // "?" stands for a missing cell and so differs from an address that is still empty.
    auto partnerAvatar = [&] {
        auto cell = std::dynamic_pointer_cast<ChatBubbleCell>(chat->messageTableView->cellForRowAtIndexPath({0, 0}));
        return cell ? cell->logoIv->imageAddress : std::string("?");
    };
    EXPECT_EQ(partnerAvatar(), "");
    EXPECT_EQ(chat->targetNickname, "");

    storePartner(kFriendB, "别人", "http://img/b.png");  // someone else: nothing changes
    ui.runUntilIdle();
    EXPECT_EQ(partnerAvatar(), "");

    // The address is stored with blanks around it, and the cell must get it without them.
    storePartner(kFriendA, "小美", " http://img/a.png ");
    ui.runUntilIdle();
    EXPECT_EQ(partnerAvatar(), "http://img/a.png");
    EXPECT_EQ(chat->targetNickname, "小美");
    // The title in the head view is checked besides the field, since a name that arrives late must
    // also be put into a head that is already showing.
    EXPECT_EQ(chat->headView()->titleLabel.lock()->text(), "小美");

    // A new avatar of the partner replaces the one shown.
    storePartner(kFriendA, "小美", "http://img/a2.png");
    ui.runUntilIdle();
    EXPECT_EQ(partnerAvatar(), "http://img/a2.png");
}

// No keyboard is drawn on this platform: the chat's bar stays at the foot when its field
// takes the keyboard, as the greeting and the search stay put; over a phone's keyboard
// the bar rises to the keyboard's top.
TEST_F(ChatTest, FieldsTakingTheKeyboardLeaveNoRoomForOne) {
    server().reply("GET", "/recomment_hot_user", CannedReply::json({{"state", 1}, {"user_list", json::array()}}));
    auto greet = std::make_shared<GreetViewController>();
    greet->init();
    greet->setTargetUserId(kFriendB);
    auto search = std::make_shared<SearchViewController>();
    search->init();
    auto chat = chatWith(kFriendA, std::string("小美"));
    struct Case {
        kit::ViewControllerPtr screen;
        // A function and not the view itself: the table of cases is built before any screen is
        // shown, and the field is looked up once its screen is on display.
        std::function<kit::ViewPtr()> field;
    } cases[] = {
        {chat, [&] { return kit::ViewPtr(chat->contentTf); }},
        {greet, [&] { return kit::ViewPtr(greet->textView); }},
        {search, [&] { return kit::ViewPtr(search->mySearchBar->textField()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen->className());
        UiDriver ui(kit::NavigationController::make(c.screen));
        ui.settle();
        // Taken after the screen has settled and before the tap. The whole tree is compared, so
        // one view that makes room for a keyboard is enough to fail.
        const auto before = kit::test::placesOf(c.screen->view());
        ASSERT_TRUE(ui.tap(c.field()));
        ASSERT_TRUE(c.field()->isFirstResponder());
        ui.advance(1);
        EXPECT_EQ(kit::test::placesOf(c.screen->view()), before);
        // Gives the focus back, so that the next screen's places are taken with no field holding
        // the keyboard.
        c.field()->resignFirstResponder();
        ui.advance(1);
    }

    kit::Keyboard::shared().setPhoneKeyboard(true);
    // A new chat starts from an untouched layout; the one used in the loop has already had its
    // field focused.
    chat = chatWith(kFriendA, std::string("小美"));
    UiDriver ui(kit::NavigationController::make(chat));
    ASSERT_TRUE(ui.tap(chat->contentTf));
    ui.advance(1);
    // The bar's frame is relative to its superview, while the keyboard is measured from the foot
    // of the screen, so the bounds are converted before the two are compared.
    const kit::Rect bar = chat->inputBar->convertRectTo(chat->inputBar->bounds(), nullptr);
    EXPECT_DOUBLE_EQ(bar.maxY(), kit::Screen::height() - kit::Keyboard::heightFor(kit::KeyboardType::Default));
    // The table has to give way along with the bar, or its last rows would lie beneath it.
    EXPECT_DOUBLE_EQ(chat->messageTableView->frame().maxY(), chat->inputBar->frame().minY());
    chat->contentTf->resignFirstResponder();
    ui.advance(1);
    EXPECT_DOUBLE_EQ(chat->inputBar->convertRectTo(chat->inputBar->bounds(), nullptr).maxY(), kit::Screen::height());
}

// The greeting is pushed on top of a plain page, so a greeting that went through can be told by
// that page being on top again. Members are initialised in the order they are declared, so page
// must stand before nav, which is built from it.
class GreetTest : public SocialTest {
protected:
    std::shared_ptr<GreetViewController> greet = std::make_shared<GreetViewController>();
    std::shared_ptr<kit::ViewController> page = std::make_shared<kit::ViewController>();
    std::shared_ptr<kit::NavigationController> nav = kit::NavigationController::make(page);

    // Fills in the whole target before the push, so the screen has its data when it appears. The
    // avatar is a parameter because it decides whether the partner is stored after the greeting.
    void open(UiDriver& ui, const std::string& avatar = "http://img/b.png") {
        greet->init();
        greet->setTargetUserId(kFriendB);
        greet->setTargetNickname(std::string("阿B"));
        greet->setTargetVip(std::string("1"));
        greet->setTargetImageUrl(avatar);
        nav->pushViewController(greet, false);
        ui.settle();
    }
};

TEST_F(GreetTest, TheTextIsCutToOneHundredTwentyCharactersTypedOrPasted) {
    UiDriver ui(nav);
    open(ui);
    ASSERT_TRUE(ui.tapText("发送"));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"请输入内容"});
    EXPECT_TRUE(storedRows().empty());

    ASSERT_TRUE(ui.typeInto(greet->textView, std::string(125, 'a')));
    EXPECT_EQ(greet->textView->text(), std::string(120, 'a'));
    EXPECT_TRUE(greet->plactContentTv->isHidden());

    // A paste at the start: its text leads and the whole is cut at a character's end.
    std::string faces;
    // Each face takes two UTF-16 units and four bytes of UTF-8. Seventy of them with the two
    // characters behind make 142 units; the cut to 120 leaves 60 faces, 240 bytes, and the older
    // text at the end is lost.
    for (int i = 0; i < 70; ++i) faces += "😀";
    greet->textView->setText("");
    greet->textView->replaceRange({0, 0}, "开头");
    greet->textView->replaceRange({0, 0}, faces);
    EXPECT_EQ(kit::text::utf16Length(greet->textView->text()), 120u);
    EXPECT_EQ(greet->textView->text(), faces.substr(0, 60 * 4));
}

TEST_F(GreetTest, AGreetingIsStoredWithItsStateAndThePartnerKept) {
    kit::sdk::resetStandIns();
    // The first answer is held until the HUD has been seen.
    kit::test::HeldReply held;
    // The count is shared, so it stays one count even if the handler is copied: the first request
    // gets the refusal and later ones succeed.
    auto sends = std::make_shared<int>(0);
    server().handle("GET", "/pm/send", [held, sends](const RecordedRequest&) {
        if ((*sends)++ == 0) return held.wait(CannedReply::json({{"state", 0}, {"reason", "今天打招呼次数已用完"}}));
        return CannedReply::json({{"state", 1}});
    });
    UiDriver ui(nav);
    open(ui);
    ASSERT_TRUE(ui.typeInto(greet->textView, "你好呀"));
    ASSERT_TRUE(ui.tapText("发送"));
    // Seen while the answer is still held; without the hold the HUD might be gone before this
    // line.
    EXPECT_TRUE(ui.hud());
    held.release();
    ASSERT_TRUE(until([&] { return !ui.toasts().empty(); }));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"今天打招呼次数已用完"});
    EXPECT_FALSE(ui.hud());
    EXPECT_EQ(nav->topViewController(), greet);  // stays with its text
    EXPECT_EQ(greet->textView->text(), "你好呀");

    ui.advance(1);  // the HUD fades out
    ASSERT_TRUE(ui.tapText("发送"));
    ASSERT_TRUE(until([&] { return nav->topViewController() == page; }));
    ui.settle();
    auto rows = storedRows();
    // Each attempt stores a row of its own. The retry does not turn the refused row into a sent
    // one, so the store ends up with both, equal but for their state.
    ASSERT_EQ(rows.size(), 2u);
    for (auto& r : rows) {
        EXPECT_EQ(r->pmType, PmTypeGreeting);
        EXPECT_EQ(r->sendOrReceive, "s");
        EXPECT_EQ(r->isRead, 1);
        EXPECT_EQ(r->targetUserId, kFriendB);
        EXPECT_EQ(r->content, "你好呀");
    }
    EXPECT_EQ(rows[0]->sendState, MessageSendStateFailed);
    EXPECT_EQ(rows[1]->sendState, MessageSendStateSent);
    // The partner record is made from the target that open() has set, not from the server's
    // answer, which holds nothing but the state.
    auto partner = QvChatUserService::sharedInstance()->getUserInfoByUserId(kFriendB);
    ASSERT_TRUE(partner);
    EXPECT_EQ(partner->targetUserName, "阿B");
    EXPECT_EQ(partner->targetUserVip, "1");
    EXPECT_EQ(server().requests("/pm/send")[1].param("pm_type"), "1");
    auto events = kit::sdk::Analytics::events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (kit::sdk::Analytics::Event{"quvela_greet_count", "Quvela_打招呼次数"}));
    // Takes the handler away again, and with it the held reply and the counter it has captured.
    server().handle("GET", "/pm/send", nullptr);
}

TEST_F(GreetTest, GreetingSomeoneWithoutAnAvatarStoresNoPartner) {
    server().replyOnce("GET", "/pm/send", CannedReply::json({{"state", 1}}));
    UiDriver ui(nav);
    open(ui, "");
    ASSERT_TRUE(ui.typeInto(greet->textView, "hi"));
    ASSERT_TRUE(ui.tapText("发送"));
    ASSERT_TRUE(until([&] { return nav->topViewController() == page; }));
    EXPECT_EQ(storedRows().size(), 1u);
    // The greeting itself is sent and stored as usual; what is left out is the partner record,
    // which needs an avatar address.
    EXPECT_FALSE(QvChatUserService::sharedInstance()->getUserInfoByUserId(kFriendB));
}

class CentreTest : public SocialTest {};

// The friends' count is 3: two received rows of kind 0 and one of kind 2. The rows sent by the
// user are stored as read and add nothing, and the one from the system account counts in its own
// row.
TEST_F(CentreTest, FourRowsWithTheirCountsAndTheSystemRowReadsItsConversation) {
    store(kFriendA, 0, "r", "1");
    store(kFriendA, 0, "r", "2");
    store(kFriendA, 2, "r", "3");  // the second chat kind counts with the friends
    store(kFriendA, 0, "s", "mine", 1);
    store(kFriendB, 1, "s", "my greeting", 1);  // a greeting sent counts nowhere
    store(systemAccountUserId(), 0, "r", "欢迎");
    auto centre = std::make_shared<MessageMainViewController>();
    centre->init();
    UiDriver ui(kit::NavigationController::make(centre));
    ui.runUntilIdle();
    // A logo that was never given a badge has none to find; that reads as an empty text, so a
    // missing badge and an empty one compare alike.
    auto badgeOf = [&](int row) {
        auto cell = std::dynamic_pointer_cast<MessageGroupTableViewCell>(
            centre->messageTableView->cellForRowAtIndexPath({0, row}));
        auto badge = cell ? kit::BadgeView::existingBadge(cell->logoIv) : nullptr;
        return badge ? badge->badgeText() : std::string();
    };
    EXPECT_EQ(centre->friendMessageCount, 3);
    EXPECT_EQ(centre->newsMessageCount, 0);
    EXPECT_EQ(centre->sysMessageCount, 1);
    EXPECT_EQ(centre->videoMessageCount, 0);
    EXPECT_EQ((std::vector<std::string>{badgeOf(0), badgeOf(1), badgeOf(2), badgeOf(3)}),
              (std::vector<std::string>{"3", "", "1", ""}));
    for (const char* label : {"好友", "打招呼", "系统", "视频"}) EXPECT_TRUE(ui.byText(label)) << label;
    snapshot("message-centre");

    // The system row leads straight into a chat with the system account, with no list in between,
    // and opening it marks that conversation as read.
    ASSERT_TRUE(ui.tapText("系统"));
    auto chat = std::dynamic_pointer_cast<ChatListViewController>(ui.visibleController());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->targetNickname, "Quvela小秘书");
    EXPECT_EQ(chat->targetUserId, systemAccountUserId());
    EXPECT_EQ(chat->pmType, PmTypeChatQuery);
    EXPECT_EQ(QvDBMessageService::sharedInstance()->getUnreadeAdminMessageTotal(kMe), 0u);
    ASSERT_TRUE(ui.tap(chat->headView()->backBt.lock()));
    ui.runUntilIdle();
    // The badge goes because the centre counts again when it comes back on screen.
    EXPECT_EQ(badgeOf(2), "");

    // Written straight to the defaults, as text, and not through setCount, so it is the recount on
    // returning that has to find it. The swipe is the second way back, after the button used
    // above.
    kit::UserDefaults::standard().setString("4", QvMessageBadge::kVideoBadgeKey);
    ASSERT_TRUE(ui.tapText("视频"));
    ASSERT_TRUE(ui.swipeBack());
    ui.runUntilIdle();
    EXPECT_EQ(centre->videoMessageCount, 4);  // counted again at every appearance
}

// While the centre is on screen its rows follow every change of the unread counts, as
// the message tab's badge does: new messages from the poller, a video count.
TEST_F(CentreTest, TheRowsFollowTheCountsWhileTheCentreIsOnScreen) {
    // The poller asks for the profile of a message's sender. State 0 gives it none, which does not
    // matter for the counts.
    server().reply("GET", "/user_info", CannedReply::json({{"state", 0}}));
    // The first poll brings one chat message and one greeting. Later polls get the empty list set
    // below, so however many follow, the counts cannot grow further.
    server().replyOnce("GET", "/pm/new",
                       CannedReply::json({{"state", 1},
                                          {"pm_list",
                                           {{{"pm_id", "1"}, {"from_userid", kFriendA}, {"to_userid", kMe},
                                             {"pm_type", 0}, {"pm_content", "在吗"}},
                                            {{"pm_id", "2"}, {"from_userid", kFriendB}, {"to_userid", kMe},
                                             {"pm_type", 1}, {"pm_content", "你好"}}}}}));
    server().reply("GET", "/pm/new", CannedReply::json({{"state", 1}, {"pm_list", json::array()}}));
    auto centre = std::make_shared<MessageMainViewController>();
    centre->init();
    UiDriver ui(kit::NavigationController::make(centre));
    ui.runUntilIdle();
    // Reads all four rows together, so each comparison also shows that the other rows have not
    // changed.
    auto badges = [&] {
        std::vector<std::string> out;
        for (int row = 0; row < 4; ++row) {
            auto cell = std::dynamic_pointer_cast<MessageGroupTableViewCell>(
                centre->messageTableView->cellForRowAtIndexPath({0, row}));
            auto badge = cell ? kit::BadgeView::existingBadge(cell->logoIv) : nullptr;
            out.push_back(badge ? badge->badgeText() : std::string());
        }
        return out;
    };
    EXPECT_EQ(badges(), (std::vector<std::string>{"", "", "", ""}));

    QvMessageService::start();
    drain();
    // The virtual clock makes the poll fall due without real waiting. The answer still has to come
    // from the fixture server, which is why the next line waits for the rows to be stored.
    advance(QvMessageService::kInterval);
    ASSERT_TRUE(until([&] { return storedRows().size() == 2; }));
    // The messages are in the store before the rows on screen have followed, so the pending update
    // runs first.
    ui.runUntilIdle();
    EXPECT_EQ(badges(), (std::vector<std::string>{"1", "1", "", ""}));
    // The total is the sum of both kinds, one chat message and one greeting.
    EXPECT_EQ(QvMessageBadge::unreadTotal(kMe), 2);

    // The centre stays on screen here, so no return to it brings a recount; the row has to follow
    // the change itself.
    QvMessageBadge::setCount(QvMessageBadge::kVideoBadgeKey, 3);
    ui.runUntilIdle();
    EXPECT_EQ(badges(), (std::vector<std::string>{"1", "1", "", "3"}));
    snapshot("message-centre-live");
}

}  // namespace
}  // namespace socialtest
