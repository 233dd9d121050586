#pragma once
// The device identifier sent as "Device-Uuid": the identifier package's own value
// when it has one, else the vendor identifier kept in the keychain (systems from
// version 7 on), else an MD5 over the network hardware address and the bundle
// identifier.

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/AppContext.h"

class SvUDIDTools {
public:
    // System version 7 and later: _UDID_iOS7; from 2 up to 7: _UDID_iOS6; else none.
    static std::optional<std::string> UDID();
    // The identifier in the keychain; when there is none, the vendor identifier is
    // stored there and returned.
    static std::optional<std::string> _UDID_iOS7();
    static std::optional<std::string> _UDID_iOS6();
    static std::optional<std::string> _UDID_iOS5();
    // "%02X:%02X:%02X:%02X:%02X:%02X" of "en0", or a failure text.
    static std::string getMacAddress();
    static std::optional<std::string> getUDIDFromKeyChain();
    static bool settUDIDToKeyChain(const std::string& udid);
    static bool updateUDIDInKeyChain(const std::string& udid);
    static bool removeUDIDFromKeyChain();

    // The system version the choice above is made on; tests replace it (for their
    // application context).
    static kit::ContextLocal<std::function<std::string()>> systemVersion;
};

class UIDevice_BundleIdentifier {
public:
    // "%X:%X:%X:%X:%X:%X" of "en0", or none.
    static std::optional<std::string> macAddress();
    static std::optional<std::string> uniquenessDeviceIdentifierByMacAddress();
    // MD5 (32 lower-case hex digits) of the address text followed by the bundle
    // identifier.
    static std::optional<std::string> uniquenessDeviceIdentifierByMacAddressAndBundleIdentifier();
};

// The identifier package's stored value; the application wires the package in, tests
// replace it (each for its application context). None by default.
extern kit::ContextLocal<std::function<std::optional<std::string>()>> DeviceUuidPackageValue;

// The "Device-Uuid" value with its fall-backs.
std::string DeviceUuidValue();
