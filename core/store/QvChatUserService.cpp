#include "core/store/QvChatUserService.h"

#include "core/store/DBHelper.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"

std::shared_ptr<QvChatUserService> QvChatUserService::sharedInstance() { return kit::AppContext::current().getShared<QvChatUserService>(); }

std::shared_ptr<ChatUser> QvChatUserService::getUserInfoByUserId(const std::string& userId) {
    return ChatUser::getUsingLKDBHelper()->findFirst<ChatUser>({"targetUserId = ?", {userId}});
}

void QvChatUserService::saveUserInfo(const std::shared_ptr<ChatUser>& user) {
    if (!user || kit::isMissing(user->targetUserId) || kit::isMissing(user->targetUserImage)) return;
    auto helper = ChatUser::getUsingLKDBHelper();
    const bool written = helper->transaction([&] {
        const DBClause byId{"targetUserId = ?", {*user->targetUserId}};
        if (helper->count(byId) == 0) return helper->insert(*user);
        // Texts only where the record has one: an absent nickname keeps the stored one.
        ChatUser newer = *user;
        if (kit::isMissing(newer.targetUserName)) newer.targetUserName.reset();
        if (kit::isMissing(newer.targetUserVip)) newer.targetUserVip.reset();
        return helper->updateObject(newer, byId);
    });
    if (written) {
        kit::NotificationCenter::defaultCenter().postOnMain(QvChatUserDidChangeNotification, nullptr,
                                                            kit::Json{{"targetUserId", *user->targetUserId}});
    }
}
