/*
 * Looks chat partners up by id and stores them with one insert-or-update per record. A write that
 * is made ends in a notification naming the partner, posted at once or, when the write had to
 * wait, from its callback.
 */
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
    // Texts only where the record has one: an absent nickname keeps the stored one.
    ChatUser newer = *user;
    if (kit::isMissing(newer.targetUserName)) newer.targetUserName.reset();
    if (kit::isMissing(newer.targetUserVip)) newer.targetUserVip.reset();
    // Made now, or queued when the main thread finds the file locked.
    const std::string id = *user->targetUserId;
    // Holds its own copy of the id, because a queued write can run this after the method has
    // returned.
    const auto changed = [id] {
        kit::NotificationCenter::defaultCenter().postOnMain(QvChatUserDidChangeNotification, nullptr,
                                                            kit::Json{{"targetUserId", id}});
    };
    // A new id inserts the record as given; a known id takes only the values set from the copy, so
    // its missing texts overwrite nothing.
    const DBWritten written =
        helper->insertOrUpdate(*user, {"targetUserId = ?", {id}}, helper->objectSet(newer), [changed](bool made) {
            if (made) changed();
        });
    if (written.kind == DBWritten::Kind::Made) changed();
}
