/*
 * Fetches the city list without building a JSON object: the request hands itself straight to
 * RequestService.
 */
#include "core/requests/CityListReq.h"

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"

std::string CityListReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/city_list"; }

void CityListReq::getCityList() { RequestService::instance().requestWithRequestBase(*this); }
