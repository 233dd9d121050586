#pragma once
// Video search: "%@/search_video" on the main server.

#include "core/request/RequestBase.h"

class SearchVideoReq : public RequestBase {
public:
    QV_REQUEST_TYPE("SearchVideoList")
    std::string getRelativeURLPath() const override;
    // Puts "keyword", "count", "relative" and "cursor", each when given.
    void SearchVideoForKey(const Arg& keyword, const Arg& count, const Arg& cursor, const Arg& relative);
    std::string className() const override { return "SearchVideoReq"; }
};
