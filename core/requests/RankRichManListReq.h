#pragma once
// The rich-man rank list: "%@/getBillionaireRank" on the main server.

#include "core/request/RequestBase.h"

class RankRichManListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getRankRichManList")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "next_cursor", "count", "type" (type as a number, always).
    void getRankRichManList(const Arg& cursor, const Arg& count, int64_t type);
    std::string className() const override { return "RankRichManListReq"; }
};
