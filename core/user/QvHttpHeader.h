#pragma once
// The record of the fifteen common header values every request carries, a service of
// the application context. Loaded on the main thread (from the signed-in user's record,
// checked in debug builds); read on the main thread and on the upload thread: every
// access copies whole values under a lock.

#include <array>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Object.h"

// The common header names, in the order they are applied.
inline constexpr std::array<const char*, 15> CommonRequestHeaders = {
    "Quvela-Token", "Quvela-Userid", "Phone-Type", "Phone-Number", "Latitude",
    "Longitude", "Api-Version", "Kernel-Version", "Client-Version", "App-Name",
    "Com-Id", "Push-Id", "Channel", "os", "Device-Uuid"};

class QvHttpHeader : public kit::Object {
public:
    struct Fields {
        std::string quvelaToken;
        std::string quvelaUserId;
        std::string phoneType;
        std::string phoneNumber;
        std::string latitude;
        std::string longitude;
        std::string apiVersion = "0";
        std::string clientVersion;
        std::string appName;
        std::string deviceUuid;
        std::string kernelVersion;
        std::string comId;
        std::string pushId;
        std::string channel;
        std::string os;
        bool debug = false;
    };

    static QvHttpHeader& sharedInstance();

    // Every text becomes empty, `apiVersion` "0", `debug` NO.
    void clearParametersValue();
    // Fills the record from the signed-in user, the device, the location and
    // "Config.plist". The token and user id are taken only when the signed-in user has
    // them; otherwise the earlier values stay.
    void loadHeader();
    // Latitude and longitude only.
    void updateLocation();
    // Forgets the session (token and user id), so that no later call carries it.
    void clearSession();
    std::string headerToString() const;

    Fields fields() const;
    void setFields(const Fields& fields);

    // The fifteen (name, value) pairs in CommonRequestHeaders order, "unknown" for an
    // empty value.
    std::vector<std::pair<std::string, std::string>> commonHeaders() const;

    std::string className() const override { return "QvHttpHeader"; }

private:
    mutable std::mutex mutex_;
    Fields fields_;
};
