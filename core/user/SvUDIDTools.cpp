/*
 * Works out the device identifier that the request headers carry. DeviceUuidValue prefers the
 * value supplied by DeviceUuidPackageValue; failing that, system version 7 and later use an
 * identifier kept in the keychain, and earlier ones a digest of the network address and bundle
 * identifier. The keychain item is written on first use and read from then on.
 */
#include "core/user/SvUDIDTools.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "UtilHelper/Other/Digests.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Keychain.h"

kit::ContextLocal<std::function<std::string()>> SvUDIDTools::systemVersion{[] { return kit::Device::systemVersion(); }};
// The default gives no value, so DeviceUuidValue goes on to the version-dependent ways unless
// another function is put here.
kit::ContextLocal<std::function<std::optional<std::string>()>> DeviceUuidPackageValue{
    [] { return std::optional<std::string>(); }};

namespace {

constexpr const char* kAccessGroup = "QUVELA.com.quvela.app";

// Finds the item by its generic attribute and access group. The item added in settUDIDToKeyChain
// must carry the same two, or it would not be found again.
kit::KeychainQuery udidQuery() {
    kit::KeychainQuery q;
    q.generic = "UUID";
    q.accessGroup = kAccessGroup;
    q.caseInsensitive = true;
    return q;
}

// Versions are compared as numbers because as text "10" would sort before "7".
int majorVersion() { return static_cast<int>(kit::integerValue(SvUDIDTools::systemVersion())); }

std::string formatMac(const char* pattern, const std::array<uint8_t, 6>& b) {
    char buf[32];
    std::snprintf(buf, sizeof buf, pattern, b[0], b[1], b[2], b[3], b[4], b[5]);
    return buf;
}

}  // namespace

std::optional<std::string> SvUDIDTools::UDID() {
    int major = majorVersion();
    if (major >= 7) return _UDID_iOS7();
    if (major >= 2) return _UDID_iOS6();
    return std::nullopt;
}

// The stored value wins over the current vendor identifier, so the result holds even if the latter
// changes. When storing fails, the vendor identifier is still returned and the next call tries to
// store again.
std::optional<std::string> SvUDIDTools::_UDID_iOS7() {
    if (auto stored = getUDIDFromKeyChain()) return stored;
    std::string vendor = kit::Device::vendorIdentifier();
    settUDIDToKeyChain(vendor);
    return vendor;
}

std::optional<std::string> SvUDIDTools::_UDID_iOS6() { return getMacAddress(); }
std::optional<std::string> SvUDIDTools::_UDID_iOS5() { return std::nullopt; }

// An unreadable address yields a fixed text instead of an absent value, unlike
// UIDevice_BundleIdentifier::macAddress.
std::string SvUDIDTools::getMacAddress() {
    auto mac = kit::Device::hardwareAddress("en0");
    if (!mac) return "if_nametoindex failure";
    return formatMac("%02X:%02X:%02X:%02X:%02X:%02X", *mac);
}

std::optional<std::string> SvUDIDTools::getUDIDFromKeyChain() {
    kit::KeychainItem item;
    if (kit::Keychain::find(udidQuery(), &item) != kit::KeychainStatus::Success) return std::nullopt;
    return item.value;
}

// Looks for an existing item first, since the keychain refuses to add a duplicate.
bool SvUDIDTools::settUDIDToKeyChain(const std::string& udid) {
    if (getUDIDFromKeyChain()) return updateUDIDInKeyChain(udid), true;
    kit::KeychainItem item;
    item.description = "UUID";
    item.generic = "UUID";
    item.accessGroup = kAccessGroup;
    item.value = udid;
    return kit::Keychain::add(item) == kit::KeychainStatus::Success;
}

bool SvUDIDTools::updateUDIDInKeyChain(const std::string& udid) {
    if (!getUDIDFromKeyChain()) return false;
    kit::KeychainUpdate change;
    change.description = "UUID";
    change.generic = "UUID";
    change.value = udid;
    return kit::Keychain::update(udidQuery(), change) == kit::KeychainStatus::Success;
}

bool SvUDIDTools::removeUDIDFromKeyChain() {
    return kit::Keychain::remove(udidQuery()) == kit::KeychainStatus::Success;
}

// Writes the bytes without leading zeros: 0x0A is "A" here but "0A" in getMacAddress. The digests
// below are made from this form, so padding it would change the identifiers.
std::optional<std::string> UIDevice_BundleIdentifier::macAddress() {
    auto mac = kit::Device::hardwareAddress("en0");
    if (!mac) return std::nullopt;
    return formatMac("%X:%X:%X:%X:%X:%X", *mac);
}

std::optional<std::string> UIDevice_BundleIdentifier::uniquenessDeviceIdentifierByMacAddress() {
    return NSString_MD5sAddition::stringFromMD5s(macAddress());
}

std::optional<std::string> UIDevice_BundleIdentifier::uniquenessDeviceIdentifierByMacAddressAndBundleIdentifier() {
    // "%@%@" writes an absent address as "(null)".
    std::string text = macAddress().value_or("(null)") + kit::Bundle::main().bundleIdentifier();
    return NSString_MD5sAddition::stringFromMD5s(text);
}

// The supplied value is refused when empty or when it spells "nil" in any letter case, such as
// "NIL". The lower-case copy serves only that test; the value is returned in its own case.
std::string DeviceUuidValue() {
    auto own = DeviceUuidPackageValue ? DeviceUuidPackageValue() : std::nullopt;
    if (own && !own->empty()) {
        std::string lower = *own;
        // The unsigned char parameter matters: std::tolower is undefined for negative values,
        // which a plain char may hold.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower != "nil") return *own;
    }
    if (majorVersion() >= 7) return SvUDIDTools::UDID().value_or("");
    return UIDevice_BundleIdentifier::uniquenessDeviceIdentifierByMacAddressAndBundleIdentifier().value_or("(null)");
}
