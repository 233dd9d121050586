/*
 * Fetches the watermark list by handing this object straight to the shared request service,
 * without building a parameter object first.
 */
#include "core/requests/GetWaterMarkListReq.h"

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"

std::string GetWaterMarkListReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/water_mark_list";
}

void GetWaterMarkListReq::getWaterMaskList() { RequestService::instance().requestWithRequestBase(*this); }
