#pragma once
// The upgrade check: "%@/version_control" on the configuration server.

#include "core/request/RequestBase.h"

class VersionControl : public RequestBase {
public:
    QV_REQUEST_TYPE("version_control")
    std::string getRelativeURLPath() const override;
    // "channel" of the configuration, when there is one.
    void versionControl();
    std::string className() const override { return "VersionControl"; }
};
