#pragma once
// Reports a video, comment or user with a reason: "%@/report" on the main server.

#include "core/request/RequestBase.h"

class ReportReq : public RequestBase {
public:
    QV_REQUEST_TYPE("report")
    std::string getRelativeURLPath() const override;
    // Puts "type", "reported" and "content", each when given. Never answered from the response cache,
    // never stored there.
    void report(const Arg& type, const Arg& reported, const Arg& content);
    std::string className() const override { return "ReportReq"; }
};
