#pragma once
// The gift rank list: "%@/getGiftRank" on the main server.

#include "core/request/RequestBase.h"

class RankGiftListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getRankGiftList")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "next_cursor", "count", "type" (type as a number, always).
    void getRankGiftList(const Arg& cursor, const Arg& count, int64_t type);
    std::string className() const override { return "RankGiftListReq"; }
};
