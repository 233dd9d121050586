#pragma once
// Changes the signed-in user's profile: "%@/update_profile" on the main server.

#include "core/request/RequestBase.h"

class UpdateProfileReq : public RequestBase {
public:
    QV_REQUEST_TYPE("UpdateProfile")
    std::string getRelativeURLPath() const override;
    // Puts "nickname", "photos", "birthday", "city", "age", "constellation", "gender", "self_intro",
    // "interest", "character", "attribute" and "appearance", each when given. Never answered from the
    // response cache, never stored there.
    void updateProfileWithNickName(const Arg& nickName, const Arg& photos, const Arg& birthday, const Arg& city,
                                   const Arg& age, const Arg& constellation, const Arg& gender, const Arg& intro,
                                   const Arg& attribute, const Arg& character, const Arg& appearance,
                                   const Arg& interest);
    // When set, an empty (not absent) photos text is sent as it is: the user emptied the
    // photo wall, which clears the stored photos.
    bool sendsEmptyPhotos = false;
    std::string className() const override { return "UpdateProfileReq"; }
};
