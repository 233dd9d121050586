/*
 * Holds the values that describe the app, device, place and session to the server, and hands them
 * out as one text or as name and value pairs. loadHeader gathers them on the main thread and
 * stores them as a whole; readers on other threads work on their own copy. Because the session
 * values are copied in, a sign-in takes effect only when loadHeader runs again, and a logout has
 * to call clearSession.
 */
#include "core/user/QvHttpHeader.h"

#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvLocationService.h"
#include "core/user/SvUDIDTools.h"
#include "UtilHelper/Other/QvUtil.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Checks.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Json.h"

// Has no main-thread check, unlike the user record, because the upload thread reads the headers
// too.
QvHttpHeader& QvHttpHeader::sharedInstance() { return kit::AppContext::current().get<QvHttpHeader>(); }

void QvHttpHeader::clearParametersValue() { setFields(Fields{}); }

// Starts from a copy of the current fields, so what is not assigned below, such as debug, survives
// the reload.
void QvHttpHeader::loadHeader() {
    kit::checkMainThread("QvHttpHeader::loadHeader");
    Fields f = fields();
    const auto& user = QvCurrentUserInfo::sharedInstance();
    // A missing token leaves the earlier one standing, so reloading after a logout would not
    // remove it. That is the task of clearSession.
    if (!kit::isMissing(user.quvelaToken)) f.quvelaToken = *user.quvelaToken;
    if (!kit::isMissing(user.quvelaUserId)) f.quvelaUserId = *user.quvelaUserId;
    f.phoneType = "ios_" + QvUtil::machine() + "_" + kit::Device::systemVersion();
    f.phoneNumber = "";
    f.latitude = QvLocationService::stringWithLatitude();
    f.longitude = QvLocationService::stringWithLongitude();
    f.apiVersion = std::to_string(static_cast<int>(QvConfigPlist::integer("apiVersion")));
    f.clientVersion = kit::Bundle::main().version();
    f.appName = QvConfigPlist::text("appName");
    f.deviceUuid = DeviceUuidValue();
    f.kernelVersion = QvConfigPlist::text("kernelVersion");
    f.comId = QvConfigPlist::text("comId");
    f.pushId = QvConfigPlist::text("pushId");
    f.channel = QvConfigPlist::text("channel");
    f.os = "ios";
    setFields(f);
}

void QvHttpHeader::updateLocation() {
    // Both texts are made before the lock is taken and stored under one lock, so a reader cannot
    // get a new latitude with an old longitude.
    std::string lat = QvLocationService::stringWithLatitude();
    std::string lon = QvLocationService::stringWithLongitude();
    std::lock_guard lock(mutex_);
    fields_.latitude = lat;
    fields_.longitude = lon;
}

void QvHttpHeader::clearSession() {
    std::lock_guard lock(mutex_);
    fields_.quvelaToken.clear();
    fields_.quvelaUserId.clear();
}

// Values are joined as they are, without escaping, and an empty one stays empty, where
// commonHeaders would write "unknown". The order also differs from CommonRequestHeaders.
std::string QvHttpHeader::headerToString() const {
    Fields f = fields();
    return "Quvela-Token=" + f.quvelaToken + ",Quvela-Userid=" + f.quvelaUserId + ",Phone-Type=" + f.phoneType +
           ",Phone-Number=" + f.phoneNumber + ",Latitude=" + f.latitude + ",Longitude=" + f.longitude +
           ",Api-Version=" + f.apiVersion + ",Client-Version=" + f.clientVersion + ",App-Name=" + f.appName +
           ",Device-Uuid=" + f.deviceUuid + ",Kernel-Version=" + f.kernelVersion + ",Com-Id=" + f.comId +
           ",Push-Id=" + f.pushId + ",Channel=" + f.channel + ",os=" + f.os;
}

// Returns a copy, since a reference would be read after the lock is released.
QvHttpHeader::Fields QvHttpHeader::fields() const {
    std::lock_guard lock(mutex_);
    return fields_;
}

void QvHttpHeader::setFields(const Fields& fields) {
    std::lock_guard lock(mutex_);
    fields_ = fields;
}

std::vector<std::pair<std::string, std::string>> QvHttpHeader::commonHeaders() const {
    Fields f = fields();
    // Matched to CommonRequestHeaders by index, not to the order of Fields: kernelVersion comes
    // before clientVersion and deviceUuid is last. A name added there needs its pointer at the
    // same position here.
    const std::string* values[] = {&f.quvelaToken, &f.quvelaUserId, &f.phoneType,    &f.phoneNumber, &f.latitude,
                                   &f.longitude,   &f.apiVersion,   &f.kernelVersion, &f.clientVersion, &f.appName,
                                   &f.comId,       &f.pushId,       &f.channel,      &f.os,          &f.deviceUuid};
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(CommonRequestHeaders.size());
    for (size_t i = 0; i < CommonRequestHeaders.size(); ++i) {
        out.emplace_back(CommonRequestHeaders[i], values[i]->empty() ? "unknown" : *values[i]);
    }
    return out;
}
