/*
 * Sends a gift together with a digest computed over its fields and the gift-code constant, which
 * the caller passes in as the last argument.
 */
#include "core/requests/SendGiftReq.h"

#include "UtilHelper/Other/Digests.h"
#include "core/config/QvConfigService.h"
#include "core/user/QvConfigPlist.h"

std::string SendGiftReq::getRelativeURLPath() const { return QvConfigService::payServer() + "/gift"; }

std::string SendGiftReq::giftCodeConstant() { return QvConfigPlist::text("giftCodeConstant"); }

void SendGiftReq::sendGift(const Arg& uid, const Arg& vId, const Arg& tid, const Arg& stars, const Arg& scode) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "uid", uid);
    putParam(p, "vid", vId);
    putParam(p, "tid", tid);
    putParam(p, "stars", stars);
    std::string code;
    // The order is part of the result: uid "7", vId "9", no tid, stars "5" and scode "k" join to
    // "795k".
    for (const Arg* part : {&uid, &vId, &tid, &stars, &scode}) code += part->value_or("");
    // Each round hashes the hex text of the round before.
    for (int round = 0; round < 3; ++round) code = NSString_Hash::md5String(code);
    p["scode"] = code;
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
