#pragma once
// The latest videos of the square: "%@/rank" on the main server.

#include "core/request/RequestBase.h"

class LatestRequset : public RequestBase {
public:
    QV_REQUEST_TYPE("latestList")
    std::string getRelativeURLPath() const override;
    // Puts "relative", "type", "cursor", "rand_cursor" and "count", each when given.
    void getHotVideoList(const Arg& type, const Arg& cursor, const Arg& randCursor, const Arg& count,
                         const Arg& relative);
    std::string className() const override { return "LatestRequset"; }
};
