/*
 * Sends the profile fields that were given as one update. A field that is absent or empty is left
 * out of the body, with one exception for the photos.
 */
#include "core/requests/UpdateProfileReq.h"

#include "core/config/QvConfigService.h"

std::string UpdateProfileReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/update_profile"; }

void UpdateProfileReq::updateProfileWithNickName(const Arg& nickName, const Arg& photos, const Arg& birthday,
                                                 const Arg& city, const Arg& age, const Arg& constellation,
                                                 const Arg& gender, const Arg& intro, const Arg& attribute,
                                                 const Arg& character, const Arg& appearance, const Arg& interest) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "nickname", nickName);
    // Three cases: photos "" with the flag set puts "photos": "", the same text without the flag
    // puts nothing, and a filled text goes through putParam either way. The check for presence
    // comes first because an absent value must not be dereferenced.
    if (sendsEmptyPhotos && photos && photos->empty())
        p["photos"] = "";
    else
        putParam(p, "photos", photos);
    putParam(p, "birthday", birthday);
    putParam(p, "city", city);
    putParam(p, "age", age);
    putParam(p, "constellation", constellation);
    putParam(p, "gender", gender);
    putParam(p, "self_intro", intro);
    putParam(p, "interest", interest);
    putParam(p, "character", character);
    putParam(p, "attribute", attribute);
    putParam(p, "appearance", appearance);
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
