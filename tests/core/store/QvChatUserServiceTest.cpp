#include <gtest/gtest.h>

#include <string>

#include "core/store/DBHelper.h"
#include "core/store/DBMessage.h"
#include "core/store/QvChatUserService.h"
#include "tests/support/TestEnv.h"

namespace {

std::shared_ptr<ChatUser> partner(std::optional<std::string> id, std::optional<std::string> name,
                                  std::optional<std::string> image, std::string vip = "0") {
    auto u = std::make_shared<ChatUser>();
    u->targetUserId = std::move(id);
    u->targetUserName = std::move(name);
    u->targetUserImage = std::move(image);
    u->targetUserVip = std::move(vip);
    return u;
}

class QvChatUserServiceTest : public kit::test::TestEnv {
protected:
    std::shared_ptr<QvChatUserService> store = QvChatUserService::sharedInstance();
    uint64_t rows() { return ChatUser::getUsingLKDBHelper()->count({}); }
};

TEST_F(QvChatUserServiceTest, TheTableIsNamedAndVersioned) {
    EXPECT_EQ(ChatUser::getTableName(), "ChatUserTab");
    EXPECT_EQ(ChatUser::getTableVersion(), 1);
    EXPECT_TRUE(ChatUser::isContainParent());
}

TEST_F(QvChatUserServiceTest, APartnerIsStoredOnceAndANewerRecordUpdatesIt) {
    store->saveUserInfo(partner("42", "first name", "http://img/a.jpg", "1"));
    store->saveUserInfo(partner("42", "new name", "http://img/b.jpg", "0"));
    auto u = store->getUserInfoByUserId("42");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->targetUserName, "new name");
    EXPECT_EQ(u->targetUserImage, "http://img/b.jpg");
    EXPECT_EQ(u->targetUserVip, "0");
    EXPECT_EQ(rows(), 1u);

    // No avatar: nothing changes. No nickname: the stored one stays.
    store->saveUserInfo(partner("42", "ignored", ""));
    store->saveUserInfo(partner("42", std::nullopt, std::nullopt));
    store->saveUserInfo(partner("42", "", "http://img/c.jpg", ""));
    u = store->getUserInfoByUserId("42");
    EXPECT_EQ(u->targetUserName, "new name");
    EXPECT_EQ(u->targetUserImage, "http://img/c.jpg");
    EXPECT_EQ(u->targetUserVip, "0");
    EXPECT_EQ(rows(), 1u);
}

TEST_F(QvChatUserServiceTest, RecordsWithoutIdOrAvatarAreDropped) {
    struct Case {
        std::optional<std::string> id;
        std::optional<std::string> image;
    };
    for (const Case& c : {Case{std::nullopt, "http://img"}, Case{"", "http://img"}, Case{"7", std::nullopt},
                          Case{"7", ""}}) {
        store->saveUserInfo(partner(c.id, "name", c.image));
    }
    store->saveUserInfo(nullptr);
    EXPECT_EQ(rows(), 0u);
    EXPECT_EQ(store->getUserInfoByUserId("7"), nullptr);
    // The feedback screen's assistant has no avatar and is not stored either.
    store->saveUserInfo(partner(systemAccountUserId(), "Quvela小秘书", ""));
    EXPECT_EQ(rows(), 0u);
}

TEST_F(QvChatUserServiceTest, UnknownIdsFindNothing) { EXPECT_EQ(store->getUserInfoByUserId("never saved"), nullptr); }

TEST_F(QvChatUserServiceTest, IdsWithQuotesAreLookedUpExactly) {
    store->saveUserInfo(partner("o'neil", "O'Neil \"the\" -- first", "http://img/o'neil.png"));
    store->saveUserInfo(partner("x' or '1'='1", "other", "http://img/x.png"));
    EXPECT_EQ(store->getUserInfoByUserId("o'neil")->targetUserName, "O'Neil \"the\" -- first");
    EXPECT_EQ(store->getUserInfoByUserId("x' or '1'='1")->targetUserName, "other");
    EXPECT_EQ(store->getUserInfoByUserId("' or 1=1 --"), nullptr);
    EXPECT_EQ(rows(), 2u);
}

}  // namespace
