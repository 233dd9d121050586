#pragma once
// Stand-in of the map SDK: the engine, the user-location service and the geocoder
// (reverse geocoding of a coordinate to an address with a city), and of the
// platform's location authorisation query. Every callback arrives on the main thread.
//
// Script (tests) or settings ("sdkStandIns" -> "location"): the fix (latitude,
// longitude, or none ever), the city, the geocoder's error code, delays.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Timer.h"
#include "platform/sdk/StandIn.h"

namespace kit::sdk {

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
};

// ---- engine ----------------------------------------------------------------------

class MapGeneralDelegate {
public:
    virtual ~MapGeneralDelegate() = default;
    // 0: fine. Called once each on the main thread after a successful start.
    virtual void onGetNetworkState(int error) {}
    virtual void onGetPermissionState(int error) {}
};

class MapManager : public Object {
public:
    // Starts the engine with the access key. An empty key is refused (false, and the
    // permission callback reports an error).
    bool start(const std::string& key, std::weak_ptr<MapGeneralDelegate> generalDelegate);
    bool isStarted() const { return started_; }
    // Whether any engine of the process was started.
    static bool isEngineStarted();

    std::string className() const override { return "MapManager"; }

private:
    bool started_ = false;
};

// ---- user location ---------------------------------------------------------------

struct UserLocation {
    Coordinate location;
    double heading = 0;    // degrees from north
    double timestamp = 0;  // kit::Clock seconds of the fix
    bool updating = true;
};

class LocationServiceDelegate {
public:
    virtual ~LocationServiceDelegate() = default;
    virtual void didUpdateBMKUserLocation(const UserLocation& userLocation) {}
    virtual void didUpdateUserHeading(const UserLocation& userLocation) {}
    virtual void didFailToLocateUserWithError(const Error& error) {}
};

// Delivers the first fix `fixDelay` seconds after start, then one every
// `updateInterval` seconds, each followed by a heading update, until stopped. With no
// fix scripted it never calls back.
class LocationService : public Object {
public:
    ~LocationService() override;

    std::weak_ptr<LocationServiceDelegate> delegate;

    void start();
    void stop();
    bool isRunning() const { return timer_ != nullptr; }

    std::string className() const override { return "LocationService"; }

private:
    void tick();
    TimerPtr timer_;
};

// ---- geocoder ----------------------------------------------------------------------

struct ReverseGeoCodeOption {
    Coordinate reverseGeoPoint;
};

struct AddressComponent {
    std::string province;
    std::string city;
    std::string district;
    std::string streetName;
    std::string streetNumber;
};

struct ReverseGeoCodeResult {
    Coordinate location;
    std::string address;
    AddressComponent addressDetail;
};

class GeoCodeSearch;

class GeoCodeSearchDelegate {
public:
    virtual ~GeoCodeSearchDelegate() = default;
    // errorCode 0: success.
    virtual void onGetReverseGeoCodeResult(GeoCodeSearch& searcher, const ReverseGeoCodeResult& result,
                                           int errorCode) {}
};

class GeoCodeSearch : public Object {
public:
    std::weak_ptr<GeoCodeSearchDelegate> delegate;

    // Sends one reverse-geocoding request; the answer reaches the delegate on the main
    // thread, unless this geocoder is released first. True when the request went out.
    bool reverseGeoCode(const ReverseGeoCodeOption& option);

    std::string className() const override { return "GeoCodeSearch"; }
};

// ---- authorisation -----------------------------------------------------------------

enum LocationAuthorizationStatus {
    LocationAuthorizationNotDetermined = 0,
    LocationAuthorizationRestricted = 1,
    LocationAuthorizationDenied = 2,
    LocationAuthorizationAlways = 3,
    LocationAuthorizationWhenInUse = 4,
};

class LocationManager {
public:
    static bool locationServicesEnabled();
    static int authorizationStatus();
};

// ---- script ----------------------------------------------------------------------

struct LocationScript {
    std::optional<Coordinate> fix = Coordinate{31.23, 121.47};  // nullopt: no fix ever
    std::string province = "上海市";
    std::string city = "上海市";
    std::string district = "黄浦区";
    int geocodeError = 0;          // non-zero: the geocoder fails with this code
    double fixDelay = 0;           // seconds from start to the first fix
    double updateInterval = 1.0;   // seconds between later fixes
    double geocodeDelay = 0;       // seconds from request to answer
    bool servicesEnabled = true;
    int authorizationStatus = LocationAuthorizationAlways;
};

LocationScript& locationScript();

}  // namespace kit::sdk
