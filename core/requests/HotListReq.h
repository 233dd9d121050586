#pragma once
// The hot feed of the square: "%@/top_video" on the main server.

#include "core/request/RequestBase.h"

class HotListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("LightVideoList")
    std::string getRelativeURLPath() const override;
    // Puts "relative", "type", "cursor", "rand_cursor" and "count", each when given.
    void getHotVideoList(const Arg& type, const Arg& cursor, const Arg& randCursor, const Arg& count,
                         const Arg& relative);
    std::string className() const override { return "HotListReq"; }
    std::optional<std::string> urlStr;  // kept for the screens; nothing reads it
};
