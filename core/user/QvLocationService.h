#pragma once
// The device's last known position and city, kept in the user defaults with the time
// they were stored. A stored fix counts as recent for 180 seconds. It does not locate
// by itself: callers take a fix, reverse-geocode it and hand it here.

#include <cstdint>
#include <string>

#include "platform/foundation/Object.h"

namespace kit {
struct ContextAccess;
}

// A service of the application context, for the main thread (checked in debug builds).
class QvLocationService : public kit::Object {
public:
    static QvLocationService& sharedInstance();

    float latValue = 0;
    float longValue = 0;
    std::string cityStr;
    int64_t updateTime = 0;  // as read at creation

    // "%+08.4lf" of the latitude and "%+09.4lf" of the longitude.
    static std::string stringWithLatitude();
    static std::string stringWithLongitude();
    static std::string getCity();
    // True when the stored fix is at most 180 seconds old.
    static bool isValidLocationData();
    // Stores a fix with its city. Ignored without a city, for a coordinate outside
    // the earth's ranges or not a number, and for (0, 0) (no fix at all).
    static void updateLocationData(float latValue, float longValue, const std::string& city);
    // Location services on and authorised for the application.
    static bool supportGPS();

    std::string className() const override { return "QvLocationService"; }

private:
    friend struct kit::ContextAccess;
    QvLocationService();
    void init();
};
