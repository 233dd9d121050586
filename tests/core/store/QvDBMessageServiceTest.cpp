#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/models/Message.h"
#include "core/store/DBHelper.h"
#include "core/store/QvDBMessageService.h"
#include "platform/foundation/Clock.h"
#include "tests/support/TestEnv.h"

namespace {

const std::string U = "user-1";
const std::string U2 = "user-2";
const std::string A = "alice";
const std::string B = "bob";
const std::string C = "carol";

class QvDBMessageServiceTest : public kit::test::TestEnv {
protected:
    std::shared_ptr<QvDBMessageService> store = QvDBMessageService::sharedInstance();

    // Stores one message at the current virtual time, then lets one second pass.
    std::shared_ptr<DBMessage> put(const std::string& user, const std::string& partner, int64_t type,
                                   const std::string& direction, const std::string& content, int64_t isRead = 0) {
        auto m = std::make_shared<DBMessage>();
        m->pmId = "";
        m->userId = user;
        m->targetUserId = partner;
        m->pmType = type;
        m->sendOrReceive = direction;
        m->content = content;
        m->isRead = isRead;
        m->sendTime = kit::Clock::nowSeconds();
        store->saveMessage(m);
        advance(1);
        return m;
    }

    static std::vector<std::string> contents(const QvDBMessageService::Messages& rows) {
        std::vector<std::string> out;
        for (auto& r : rows) out.push_back(r->content.value_or("?"));
        return out;
    }
    static std::vector<std::string> partners(const QvDBMessageService::Messages& rows) {
        std::vector<std::string> out;
        for (auto& r : rows) out.push_back(r->targetUserId.value_or("?"));
        return out;
    }
};

TEST_F(QvDBMessageServiceTest, TheTableIsNamedAndVersioned) {
    EXPECT_EQ(DBMessage::getTableName(), "DBMessageTab");
    EXPECT_EQ(DBMessage::getTableVersion(), 1);
    EXPECT_EQ(systemAccountUserId().size(), 24u);
}

TEST_F(QvDBMessageServiceTest, SavingGivesTheRowItsIdAndNeverDeduplicates) {
    store->saveMessage(nullptr);
    auto m = std::make_shared<DBMessage>();
    m->setNSDictionary({{"pm_id", "77"}, {"pm_content", "hi"}, {"from_userid", A}, {"to_userid", U}, {"pm_type", 0}},
                       U);
    store->saveMessage(m);
    EXPECT_GT(m->rowid, 0);
    const int64_t first = m->rowid;
    store->saveMessage(m);
    EXPECT_GT(m->rowid, first);
    EXPECT_EQ(DBMessage::getUsingLKDBHelper()->count({"pmId = ?", {"77"}}), 2u);
}

TEST_F(QvDBMessageServiceTest, AFetchedMessageIsFilledFromTheReply) {
    DBMessage received;
    received.isRead = 0;
    received.setNSDictionary(
        {{"pm_id", 12}, {"pm_content", "it's me"}, {"from_userid", A}, {"to_userid", U}, {"pm_type", "2"}}, U);
    EXPECT_EQ(received.pmId, "12");
    EXPECT_EQ(received.content, "it's me");
    EXPECT_EQ(received.targetUserId, A);
    EXPECT_EQ(received.sendOrReceive, "r");
    EXPECT_EQ(received.pmType, 2);
    EXPECT_EQ(received.userId, U);
    EXPECT_EQ(received.sendTime, kit::Clock::nowSeconds());
    EXPECT_EQ(received.sendState, 0);
    EXPECT_EQ(received.isRead, 0);

    DBMessage sent;
    sent.sendState = 1;
    sent.setNSDictionary({{"pm_id", "13"}, {"from_userid", U}, {"to_userid", B}, {"pm_type", 1}}, U);
    EXPECT_EQ(sent.targetUserId, B);
    EXPECT_EQ(sent.sendOrReceive, "s");
    EXPECT_EQ(sent.pmType, 1);
    EXPECT_EQ(sent.sendState, 0);
}

TEST_F(QvDBMessageServiceTest, AMessageBeanFillsTheRowWithItsOwnTime) {
    Message bean;
    bean.pm_id = "9";
    bean.pm_content = "from the bean";
    bean.pm_time = "1600000000";
    bean.from_userid = U;
    bean.to_userid = A;
    bean.pm_type = 1;

    DBMessage made;
    made.sendState = 2;
    made.initWithPMResponsePmInfo(bean, U);
    EXPECT_EQ(made.sendTime, 1600000000);
    EXPECT_EQ(made.targetUserId, A);
    EXPECT_EQ(made.sendOrReceive, "s");
    EXPECT_EQ(made.pmType, 1);
    EXPECT_EQ(made.sendState, 0);

    DBMessage existing;
    existing.sendState = 2;
    existing.setPmInfo(bean, U2);  // seen by another user: received from U
    EXPECT_EQ(existing.targetUserId, U);
    EXPECT_EQ(existing.sendOrReceive, "r");
    EXPECT_EQ(existing.userId, U2);
    EXPECT_EQ(existing.sendState, 2);
}

TEST_F(QvDBMessageServiceTest, PagesOfAConversationAreOldestFirstAndMarkItRead) {
    for (int i = 0; i < 5; ++i) put(U, A, i % 2 ? 2 : 0, "r", "chat" + std::to_string(i));
    put(U, A, 1, "r", "greeting");
    put(U, B, 0, "r", "other partner");

    auto page = store->getMessageList(U, A, 10, 3, 0);
    EXPECT_EQ(contents(page), (std::vector<std::string>{"chat0", "chat1", "chat2"}));
    EXPECT_EQ(contents(store->getMessageList(U, A, 10, 3, 3)), (std::vector<std::string>{"chat3", "chat4"}));
    EXPECT_TRUE(store->getMessageList(U, A, 10, 100, 5).empty());  // past the last row
    // What those pages go through: five chat rows, or six rows of every type.
    EXPECT_EQ(store->getMessageCount(U, A, 10), 5u);
    EXPECT_EQ(store->getMessageCount(U, A, 1), 6u);
    EXPECT_EQ(store->getMessageCount(U2, A, 10), 0u);

    // Opening the chat marked its chat rows read, not the greeting nor the other partner.
    EXPECT_EQ(store->getUnreadeMessageWithTargetTotal(U, A, 10), 0u);
    EXPECT_EQ(store->getUnreadeMessageWithTargetTotal(U, A, 1), 1u);
    EXPECT_EQ(store->getUnreadeMessageWithTargetTotal(U, B, 10), 1u);
}

TEST_F(QvDBMessageServiceTest, AServerMessageIsFoundByItsIdInItsUsersConversation) {
    auto m = put(U, A, 0, "r", "hello");
    m->pmId = "77";
    store->deleteMessageBymId(m->rowid);
    store->saveMessage(m);
    EXPECT_TRUE(store->hasMessage(U, A, "77"));
    EXPECT_FALSE(store->hasMessage(U2, A, "77"));  // another account's store
    EXPECT_FALSE(store->hasMessage(U, A, "78"));
    put(U, B, 0, "s", "own row");  // rows written here have the empty id
    EXPECT_FALSE(store->hasMessage(U, B, "77"));
}

TEST_F(QvDBMessageServiceTest, AGreetingPageHoldsEveryMessageButMarksOnlyGreetingsRead) {
    put(U, A, 0, "r", "chat");
    put(U, A, 1, "r", "greeting");
    put(U, A, 2, "r", "chat2");
    EXPECT_EQ(contents(store->getMessageList(U, A, 1, 100, 0)),
              (std::vector<std::string>{"chat", "greeting", "chat2"}));
    EXPECT_EQ(store->getUnreadeMessageWithTargetTotal(U, A, 1), 0u);
    EXPECT_EQ(store->getUnreadeMessageWithTargetTotal(U, A, 10), 2u);
}

TEST_F(QvDBMessageServiceTest, UnreadCountsByKind) {
    put(U, A, 0, "r", "a1");
    put(U, A, 2, "r", "a2");
    put(U, A, 0, "s", "mine", 1);
    put(U, B, 1, "r", "hi from b");
    put(U, B, 1, "s", "hi to b", 1);  // a sent greeting is never an unread received one
    put(U, systemAccountUserId(), 0, "r", "notice");

    EXPECT_EQ(store->getUnreadeMessageTotal(U), 2u);  // the system account apart
    EXPECT_EQ(store->getUnreadeAdminMessageTotal(U), 1u);
    EXPECT_EQ(store->getUnreadeHiMessageTotal(U), 1u);
    // Any type but 10 counts the partner's unread greetings.
    EXPECT_EQ(store->getUnreadeMessageWithTargetTotal(U, B, 0), 1u);
    EXPECT_EQ(store->getUnreadeMessageWithTargetTotal(U, B, 1), 1u);
    EXPECT_EQ(store->getUnreadeMessageWithTargetTotal(U, A, 10), 2u);
    EXPECT_EQ(store->getUnreadeMessageWithTargetTotal(U, A, 0), 0u);

    // The message centre opens the system account's conversation.
    store->clearMessageUnreadNum(U, systemAccountUserId(), 0);
    EXPECT_EQ(store->getUnreadeAdminMessageTotal(U), 0u);
    EXPECT_EQ(store->getUnreadeMessageTotal(U), 2u);
}

TEST_F(QvDBMessageServiceTest, ConversationListShowsTheLatestRowPerPartnerNewestFirst) {
    put(U, A, 0, "r", "a old");
    put(U, B, 0, "r", "b old");
    put(U, A, 2, "s", "a latest chat");
    put(U, C, 1, "r", "c greeting only");
    put(U, systemAccountUserId(), 0, "r", "system");
    put(U, B, 0, "s", "b latest chat");
    put(U, A, 1, "r", "a newer greeting");
    put(U2, A, 0, "r", "another user's row");

    auto chats = store->getNewMessageList(U, 10);
    EXPECT_EQ(partners(chats), (std::vector<std::string>{B, A}));
    EXPECT_EQ(contents(chats), (std::vector<std::string>{"b latest chat", "a latest chat"}));
    EXPECT_GT(chats[0]->rowid, 0);
    EXPECT_EQ(chats[0]->userId, U);

    auto greetings = store->getNewMessageList(U, 1);
    EXPECT_EQ(contents(greetings), (std::vector<std::string>{"a newer greeting", "c greeting only"}));

    // The system account's conversation is never listed, whatever the type.
    EXPECT_EQ(partners(store->getNewMessageList(U, 0)), (std::vector<std::string>{B, A}));
    EXPECT_TRUE(store->getNewMessageList("nobody", 10).empty());
}

TEST_F(QvDBMessageServiceTest, ConversationListTakesTheLaterRowOfTwoInTheSameSecond) {
    for (const char* text : {"first", "second"}) {
        auto m = std::make_shared<DBMessage>();
        m->userId = U;
        m->targetUserId = A;
        m->content = text;
        m->sendOrReceive = "r";
        m->sendTime = 100;
        store->saveMessage(m);
    }
    EXPECT_EQ(contents(store->getNewMessageList(U, 10)), (std::vector<std::string>{"second"}));
}

TEST_F(QvDBMessageServiceTest, TwoUsersSeeOnlyTheirOwnRows) {
    put(U, A, 0, "r", "for user 1");
    put(U2, A, 0, "r", "for user 2");
    EXPECT_EQ(contents(store->getMessageList(U, A, 10, 100, 0)), (std::vector<std::string>{"for user 1"}));
    EXPECT_EQ(contents(store->getNewMessageList(U2, 10)), (std::vector<std::string>{"for user 2"}));
    EXPECT_EQ(store->getUnreadeMessageTotal(U2), 1u);  // user 1's reading left it alone

    store->emptyMessageList();
    EXPECT_TRUE(store->getNewMessageList(U, 10).empty());
    EXPECT_TRUE(store->getNewMessageList(U2, 10).empty());
}

TEST_F(QvDBMessageServiceTest, SingleRowsByRowId) {
    auto m = put(U, A, 0, "s", "sending", 1);
    m->sendState = 1;
    store->updateMessageById(m->rowid, 1);
    store->updateMessageById(m->rowid, 2);
    auto other = put(U, A, 0, "r", "unread");

    auto rows = store->getHiListFromUser(U, A);  // no greetings
    EXPECT_TRUE(rows.empty());
    auto page = DBMessage::getUsingLKDBHelper()->find<DBMessage>({"userId = ?", {U}});
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0]->sendState, 2);
    EXPECT_EQ(page[1]->sendState, 0);

    store->setReadMessage(other->rowid);
    EXPECT_EQ(store->getUnreadeMessageTotal(U), 0u);
    store->deleteMessageBymId(m->rowid);
    EXPECT_EQ(contents(store->getMessageList(U, A, 10, 100, 0)), (std::vector<std::string>{"unread"}));
}

TEST_F(QvDBMessageServiceTest, GreetingsAreListedNewestFirstAndDeletedOnlyWhenReceived) {
    put(U, A, 1, "r", "hi 1 from a");
    put(U, B, 1, "r", "hi from b");
    put(U, A, 1, "r", "hi 2 from a");
    put(U, A, 1, "s", "hi to a");
    put(U, A, 0, "r", "chat");

    EXPECT_EQ(contents(store->getHiList(U)), (std::vector<std::string>{"hi 2 from a", "hi from b", "hi 1 from a"}));
    EXPECT_EQ(contents(store->getHiListFromUser(U, A)), (std::vector<std::string>{"hi 2 from a", "hi 1 from a"}));

    store->deleteHiMessageTargetUserId(U, B);
    EXPECT_EQ(contents(store->getHiList(U)), (std::vector<std::string>{"hi 2 from a", "hi 1 from a"}));
    store->deleteHiMessage(U);
    EXPECT_TRUE(store->getHiList(U).empty());
    EXPECT_EQ(contents(store->getMessageList(U, A, 1, 100, 0)), (std::vector<std::string>{"hi to a", "chat"}));
}

TEST_F(QvDBMessageServiceTest, DeletingAConversationByType) {
    put(U, A, 0, "r", "chat0");
    put(U, A, 2, "r", "chat2");
    put(U, A, 1, "r", "greeting");
    put(U, B, 0, "r", "other");

    store->deleteMessagesByUserId(U, A, 10);
    EXPECT_EQ(contents(store->getMessageList(U, A, 1, 100, 0)), (std::vector<std::string>{"greeting"}));
    store->deleteMessagesByUserId(U, A, 1);
    EXPECT_TRUE(store->getMessageList(U, A, 1, 100, 0).empty());
    EXPECT_EQ(contents(store->getMessageList(U, B, 10, 100, 0)), (std::vector<std::string>{"other"}));
}

TEST_F(QvDBMessageServiceTest, IdsAndTextsWithQuotesAreMatchedExactly) {
    const std::string hostile = "x' or '1'='1";
    const std::string injected = "a'); DELETE FROM DBMessageTab; --";
    put(U, hostile, 0, "r", "it's \"quoted\"; -- not a comment");
    put(U, A, 0, "r", "plain");
    put(injected, A, 0, "r", "other user");

    EXPECT_EQ(contents(store->getMessageList(U, hostile, 10, 100, 0)),
              (std::vector<std::string>{"it's \"quoted\"; -- not a comment"}));
    EXPECT_EQ(store->getUnreadeMessageTotal(U), 1u);  // only A's row is still unread
    store->deleteMessagesByUserId(injected, A, 10);
    EXPECT_EQ(contents(store->getNewMessageList(U, 10)), (std::vector<std::string>{"plain", "it's \"quoted\"; -- not a comment"}));
    EXPECT_TRUE(store->getNewMessageList(injected, 10).empty());
}

}  // namespace
