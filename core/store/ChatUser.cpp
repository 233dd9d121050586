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
