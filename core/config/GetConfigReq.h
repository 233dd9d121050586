#pragma once
// The configuration request: "%@/config" on the configuration server.

#include "core/request/RequestBase.h"

class GetConfigReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getConfig")
    std::string getRelativeURLPath() const override;
    // "uid" only when given.
    void getConfig(const Arg& uid);
    std::string className() const override { return "GetConfigReq"; }
};
