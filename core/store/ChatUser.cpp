#include "core/store/ChatUser.h"

#include "core/store/DBHelper.h"

std::shared_ptr<DBHelper> ChatUser::getUsingLKDBHelper() {
    static const auto helper = std::make_shared<DBHelper>(DBTableBuilder<ChatUser>(getTableName(), getTableVersion())
                                                              .text("targetUserId", &ChatUser::targetUserId)
                                                              .text("targetUserName", &ChatUser::targetUserName)
                                                              .text("targetUserImage", &ChatUser::targetUserImage)
                                                              .text("targetUserVip", &ChatUser::targetUserVip)
                                                              .rowid(&ChatUser::rowid)
                                                              .index({"targetUserId"})
                                                              .build());
    return helper;
}

namespace {

// The table is the program's from the start: a journal of writes kept from the last run
// may name it before anything of this run uses it.
[[maybe_unused]] const bool kChatUserTableRegistered = (ChatUser::getUsingLKDBHelper(), true);

}  // namespace
