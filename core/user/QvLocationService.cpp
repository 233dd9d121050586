/*
 * Remembers the last accepted position and city, in memory for the header texts and in the user
 * defaults for the next start. The defaults are read once, when the service is created; afterwards
 * updateLocationData writes both places together. Whatever goes through sharedInstance belongs on
 * the main thread.
 */
#include "core/user/QvLocationService.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Checks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"

namespace {
constexpr const char* kLatitude = "quvelapro_latitude";
constexpr const char* kLongitude = "quvelapro_longitude";
constexpr const char* kCity = "quvelapro_city";
constexpr const char* kUpdateTime = "quvelapro_updatetime";
constexpr int64_t kValidSeconds = 180;

// A coordinate within range needs at most nine characters here, as in "+180.0000", so the buffer
// leaves ample room.
std::string format(const char* pattern, double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, pattern, value);
    return buf;
}
}  // namespace

QvLocationService& QvLocationService::sharedInstance() {
    kit::checkMainThread("QvLocationService::sharedInstance");
    return kit::AppContext::current().get<QvLocationService>();
}

QvLocationService::QvLocationService() { init(); }

void QvLocationService::init() {
    auto& d = kit::UserDefaults::standard();
    latValue = d.floatForKey(kLatitude).value_or(0);
    longValue = d.floatForKey(kLongitude).value_or(0);
    cityStr = d.stringForKey(kCity).value_or("");
    updateTime = d.integerForKey(kUpdateTime).value_or(0);
}

// Sign, zero padding and four decimals make a fixed width of eight: 5.5 becomes "+05.5000".
std::string QvLocationService::stringWithLatitude() {
    return format("%+08.4lf", static_cast<double>(sharedInstance().latValue));
}

// One character wider than the latitude, as degrees can have three digits: 5.5 becomes
// "+005.5000".
std::string QvLocationService::stringWithLongitude() {
    return format("%+09.4lf", static_cast<double>(sharedInstance().longValue));
}

std::string QvLocationService::getCity() { return sharedInstance().cityStr; }

// Reads the stored time, because updateTime keeps the value from creation. An age of 180 seconds
// still counts and 181 does not; with nothing stored the time is 0, which is far too old.
bool QvLocationService::isValidLocationData() {
    int64_t stored = kit::UserDefaults::standard().integerForKey(kUpdateTime).value_or(0);
    return kit::Clock::nowSeconds() - stored <= kValidSeconds;
}

void QvLocationService::updateLocationData(float lat, float lon, const std::string& city) {
    if (city.empty()) return;
    // Needed besides the range test: every comparison with NaN is false, so NaN would pass the
    // next line.
    if (!std::isfinite(lat) || !std::isfinite(lon)) return;
    if (lat < -90 || lat > 90 || lon < -180 || lon > 180) return;
    // Only both zeros together are refused; a point on the equator such as (0, 30) is accepted.
    if (lat == 0 && lon == 0) return;
    auto& me = sharedInstance();
    me.latValue = lat;
    me.longValue = lon;
    me.cityStr = city;
    auto& d = kit::UserDefaults::standard();
    d.setFloat(lat, kLatitude);
    d.setFloat(lon, kLongitude);
    d.setString(city, kCity);
    d.setInteger(kit::Clock::nowSeconds(), kUpdateTime);
    d.synchronize();
}

bool QvLocationService::supportGPS() { return true; }
