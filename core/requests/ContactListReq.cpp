/*
 * Fetches a stretch of the user's contacts from the private-message server.
 */
#include "core/requests/ContactListReq.h"

#include "core/config/QvConfigService.h"

std::string ContactListReq::getRelativeURLPath() const { return QvConfigService::pmServer() + "/pm/contact"; }

void ContactListReq::getContactListWithUserId(const Arg& userId, const Arg& count, const Arg& relative,
                                              const Arg& cursor) {
    nlohmann::json p = nlohmann::json::object();
    // This server's key for the user is "quvela_userid", not the "user_id" that the video lists on
    // the main server use.
    putParam(p, "quvela_userid", userId);
    putParam(p, "relative", relative);
    putParam(p, "count", count);
    putParam(p, "cursor", cursor);
    send(std::move(p));
}
