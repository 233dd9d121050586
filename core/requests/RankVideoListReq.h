#pragma once
// The video rank list: "%@/getVideoRank" on the main server.

#include "core/request/RequestBase.h"

class RankVideoListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getRankVideoList")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "next_cursor", "count", "type" (type as a number, always).
    void getRankVideoList(const Arg& cursor, const Arg& count, int64_t type);
    std::string className() const override { return "RankVideoListReq"; }
};
