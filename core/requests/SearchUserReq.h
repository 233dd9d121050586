#pragma once
// User search: "%@/search_user" on the main server.

#include "core/request/RequestBase.h"

class SearchUserReq : public RequestBase {
public:
    QV_REQUEST_TYPE("SearchUserList")
    std::string getRelativeURLPath() const override;
    // Puts "keyword", "count", "relative" and "cursor", each when given.
    void SearchUserForKey(const Arg& keyword, const Arg& count, const Arg& cursor, const Arg& relative);
    std::string className() const override { return "SearchUserReq"; }
};
