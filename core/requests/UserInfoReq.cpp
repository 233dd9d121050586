/*
 * Asks for the signed-in user's profile by handing the request itself to RequestService, without
 * building a body.
 */
#include "core/requests/UserInfoReq.h"

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"

std::string UserInfoReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/get_profile"; }

void UserInfoReq::getCurrentUserInfo() { RequestService::instance().requestWithRequestBase(*this); }
