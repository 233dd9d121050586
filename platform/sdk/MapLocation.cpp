/*
 * Answers map, location and reverse-geocoding calls from one scripted set of values held per
 * application context, and journals the public calls through Record. The script is built from the
 * "location" settings at first use and replaced by resetMap; tests can also edit it through
 * locationScript(). Location fixes are driven by a repeating timer and geocoder answers by a
 * delayed main-thread task, and both reach their delegates through weak pointers. Nothing ties
 * these services to MapManager: they answer whether or not the engine was started.
 */
#include "platform/sdk/MapLocation.h"

#include <atomic>
#include <mutex>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/sdk/Internal.h"

namespace kit::sdk {

namespace {


LocationScript scriptFrom(const nlohmann::json& s) {
    LocationScript script;
    if (!s.is_object()) return script;
    if (!detail::flag(s, "fix", true)) {
        script.fix.reset();
    } else {
        // Dereferencing `fix` is valid because a new LocationScript starts with one. Each axis
        // falls back alone: settings with just latitude 30 give (30, 121.47).
        script.fix = Coordinate{detail::number(s, "latitude", script.fix->latitude),
                                detail::number(s, "longitude", script.fix->longitude)};
    }
    script.province = detail::text(s, "province", script.province);
    script.city = detail::text(s, "city", script.city);
    script.district = detail::text(s, "district", script.district);
    script.geocodeError = int(detail::number(s, "geocodeError", script.geocodeError));
    script.fixDelay = detail::number(s, "fixDelay", script.fixDelay);
    script.updateInterval = detail::number(s, "updateInterval", script.updateInterval);
    script.geocodeDelay = detail::number(s, "geocodeDelay", script.geocodeDelay);
    script.servicesEnabled = detail::flag(s, "servicesEnabled", script.servicesEnabled);
    script.authorizationStatus = int(detail::number(s, "authorizationStatus", script.authorizationStatus));
    return script;
}

LocationScript& scriptStore() {
    // The script of the application context, from the settings at first use.
    struct Scripted {
        LocationScript script = scriptFrom(standInSection("location"));
    };
    return AppContext::current().get<Scripted>().script;
}

// Whether the map engine was started in the application context.
std::atomic<bool>& engineStarted() {
    struct Engine {
        std::atomic<bool> started{false};
    };
    return AppContext::current().get<Engine>().started;
}

nlohmann::json coordinateJson(const Coordinate& c) { return {{"latitude", c.latitude}, {"longitude", c.longitude}}; }

}  // namespace

LocationScript& locationScript() { return scriptStore(); }

namespace detail {
void resetMap(const nlohmann::json& settings) {
    // Assigned in place, so references from locationScript() stay valid. A running LocationService
    // is not stopped: it sees the new fix at its next tick but keeps the interval it started with.
    scriptStore() = scriptFrom(settings);
    engineStarted() = false;
}
}  // namespace detail

// ---- MapManager --------------------------------------------------------------------

bool MapManager::start(const std::string& key, std::weak_ptr<MapGeneralDelegate> generalDelegate) {
    Record::add("map", "start", {{"key", key}});
    bool ok = !key.empty();
    // A later start with an empty key clears this manager's flag, while the context-wide one stays
    // set until resetMap.
    started_ = ok;
    if (ok) engineStarted() = true;
    detail::onMain(0, [generalDelegate, ok] {
        if (auto d = generalDelegate.lock()) {
            d->onGetNetworkState(0);
            d->onGetPermissionState(ok ? 0 : -300);
        }
    });
    return ok;
}

bool MapManager::isEngineStarted() { return engineStarted(); }

// ---- LocationService -------------------------------------------------------------

LocationService::~LocationService() {
    if (timer_) timer_->invalidate();
}

void LocationService::start() {
    Record::add("map", "locationService.start");
    // A second start while running is journaled but leaves the existing timer and its schedule
    // alone.
    if (timer_) return;
    const LocationScript& script = locationScript();
    std::weak_ptr<LocationService> weak = self<LocationService>();
    // The timer belongs to the service, so a strong capture would form a cycle and the destructor
    // would never run to invalidate it.
    timer_ = Timer::scheduled(script.updateInterval, true, [weak](Timer&) {
        if (auto s = weak.lock()) s->tick();
    });
    // Moves the first firing from one interval away to `fixDelay`: with the defaults 0 and 1.0,
    // fixes come at about 0, 1 and 2 seconds.
    timer_->setFireDate(Clock::now() + script.fixDelay);
}

void LocationService::stop() {
    Record::add("map", "locationService.stop");
    if (timer_) timer_->invalidate();
    // isRunning() and start() both test this pointer, so without clearing it the service could not
    // be started again.
    timer_ = nullptr;
}

void LocationService::tick() {
    const LocationScript& script = locationScript();
    // Checked at every tick, so a script change takes effect mid-run; an undetermined status still
    // delivers fixes.
    if (!script.fix || !script.servicesEnabled || script.authorizationStatus == LocationAuthorizationDenied ||
        script.authorizationStatus == LocationAuthorizationRestricted) {
        return;  // no fix: the real service simply stays silent
    }
    UserLocation where;
    where.location = *script.fix;
    where.timestamp = Clock::now();
    auto keep = self<LocationService>();
    if (auto d = delegate.lock()) d->didUpdateBMKUserLocation(where);
    // The application may stop the service inside the location callback.
    if (!isRunning()) return;
    // Locked afresh because the first callback may have released or replaced the delegate. Heading
    // is never set, so it stays 0.
    if (auto d = delegate.lock()) d->didUpdateUserHeading(where);
}

// ---- GeoCodeSearch -----------------------------------------------------------------

bool GeoCodeSearch::reverseGeoCode(const ReverseGeoCodeOption& option) {
    Record::add("map", "reverseGeoCode", {{"coordinate", coordinateJson(option.reverseGeoPoint)}});
    const LocationScript& script = locationScript();
    ReverseGeoCodeResult result;
    int error = script.geocodeError;
    if (error == 0) {
        result.location = option.reverseGeoPoint;
        result.addressDetail.province = script.province;
        result.addressDetail.city = script.city;
        result.addressDetail.district = script.district;
        // Avoids naming a city twice when it is its own province: the defaults give "上海市黄浦区", not
        // "上海市上海市黄浦区".
        result.address = script.province == script.city ? script.city + script.district
                                                         : script.province + script.city + script.district;
    }
    std::weak_ptr<GeoCodeSearch> weak = self<GeoCodeSearch>();
    // Result and error are captured at request time, so later script edits don't alter a pending
    // answer; the delegate is looked up on delivery. On an error the result is left empty.
    detail::onMain(script.geocodeDelay, [weak, result, error] {
        auto searcher = weak.lock();
        if (!searcher) return;  // released before the answer: nobody hears it
        if (auto d = searcher->delegate.lock()) d->onGetReverseGeoCodeResult(*searcher, result, error);
    });
    return true;
}

// ---- LocationManager -------------------------------------------------------------

bool LocationManager::locationServicesEnabled() {
    Record::add("location", "locationServicesEnabled");
    return locationScript().servicesEnabled;
}

int LocationManager::authorizationStatus() {
    Record::add("location", "authorizationStatus");
    // Independent of `servicesEnabled`: switching services off does not change the status reported
    // here.
    return locationScript().authorizationStatus;
}

}  // namespace kit::sdk
