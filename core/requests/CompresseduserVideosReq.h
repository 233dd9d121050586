#pragma once
// A user's videos by "time" or "hot": "%@/user/compresseduservideos" on the main server.

#include "core/request/RequestBase.h"

class CompresseduserVideosReq : public RequestBase {
public:
    QV_REQUEST_TYPE("compresseduserVideos")
    std::string getRelativeURLPath() const override;
    // Puts "sort", "user_id", "cursor", "count" and "relative", each when given.
    void getVideoWithSort(const Arg& sort, const Arg& userId, const Arg& cursor, const Arg& count, const Arg& relative);
    std::string className() const override { return "CompresseduserVideosReq"; }
};
