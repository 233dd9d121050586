#pragma once
// Videos of the users one follows: "%@/my_follow_user_video_list" on the main server.

#include "core/request/RequestBase.h"

class FocusListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("FollowUserVideoList")
    std::string getRelativeURLPath() const override;
    // Puts "relative", "user_id", "cursor" and "count", each when given.
    void getFocusUserVideoList(const Arg& relative, const Arg& userId, const Arg& cursor, const Arg& count);
    std::string className() const override { return "FocusListReq"; }
};
