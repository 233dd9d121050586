#pragma once
// The cities of the profile's city picker: "%@/city_list" on the main server.

#include "core/request/RequestBase.h"

class CityListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("CityList")
    std::string getRelativeURLPath() const override;
    // No parameters: hands the request on and leaves params as they were.
    void getCityList();
    std::string className() const override { return "CityListReq"; }
};
