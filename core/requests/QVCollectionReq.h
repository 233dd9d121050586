#pragma once
// The videos the user liked; the first argument is not sent: "%@/user/likes" on the main server.

#include "core/request/RequestBase.h"

class QVCollectionReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getCollectionVideoList")
    std::string getRelativeURLPath() const override;
    // Puts "count" and "cursor", each when given.
    void getCollectionVideoList(const Arg& unused, const Arg& cursor, const Arg& count);
    std::string className() const override { return "QVCollectionReq"; }
};
