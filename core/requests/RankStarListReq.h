#pragma once
// The star rank list: "%@/top_stars" on the main server.

#include "core/request/RequestBase.h"

class RankStarListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getRankStarList")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "next_cursor", "count", "type" (type as a number, always).
    void getRankStarList(const Arg& cursor, const Arg& count, int64_t type);
    std::string className() const override { return "RankStarListReq"; }
};
