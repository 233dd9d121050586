/*
 * Answers reachability questions from one cached status and posts a notification when that status
 * changes. Queries go through cached(), where a forced status wins over the probed one; the first
 * query probes in place, and later ones return the stored value and start a background refresh()
 * once it is stale. Both refresh() and setForcedStatus() end in notifyIfChanged(), which compares
 * the status in force with the last one reported. The shared fields are atomics, so no lock is
 * taken.
 */
#include "platform/foundation/Reachability.h"

#include <nlohmann/json.hpp>
#include <fstream>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/Url.h"

namespace kit {

namespace {

// A mobile-broadband interface: its kind says so, or its name does.
bool isWwan(const std::string& iface) {
    // If the file cannot be opened, the loop reads nothing and the name prefixes decide: "ppp0"
    // counts, since the prefix must stand at the start.
    std::ifstream uevent("/sys/class/net/" + iface + "/uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        if (line == "DEVTYPE=wwan") return true;
    }
    for (const char* prefix : {"wwan", "ppp", "rmnet", "ccmni"}) {
        if (iface.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

const char* typeText(Reachability::Status s) {
    switch (s) {
        case Reachability::Status::ReachableViaWiFi: return "WiFi";
        case Reachability::Status::ReachableViaWWAN: return "3G";
        default: return "unknow";
    }
}

}  // namespace

Reachability& Reachability::shared() { return AppContext::current().get<Reachability>(); }

Reachability::Status Reachability::probe() {
    std::string primary = Device::primaryInterface();
    if (primary.empty()) return Status::NotReachable;
    bool hasAddress = false;
    // A primary interface alone is not enough: an entry named en0 must also be up. The kind of
    // network is then judged by the primary interface.
    for (const auto& a : Device::interfaceAddresses()) {
        if (a.name == "en0" && a.up) hasAddress = true;
    }
    if (!hasAddress) return Status::NotReachable;
    return isWwan(primary) ? Status::ReachableViaWWAN : Status::ReachableViaWiFi;
}

void Reachability::store(Status s) {
    probed_ = static_cast<int>(s);
    probedAt_ = Clock::monotonic();
}

Reachability::Status Reachability::cached() {
    if (int f = forced_.load(); f >= 0) return static_cast<Status>(f);
    int p = probed_.load();
    if (p < 0) {
        // The first answer: reading the routing table never waits on the network.
        store(probe());
        // Takes the first result as already reported, if nothing was, so that learning the initial
        // state is not posted as a change.
        reported_.compare_exchange_strong(p, probed_.load());
        return static_cast<Status>(probed_.load());
    }
    // A stale value is still returned. If the last probe was 6 seconds ago, this call gives the
    // old status and a later one sees the new.
    if (Clock::monotonic() - probedAt_.load() > kFreshSeconds) refresh();
    return static_cast<Status>(p);
}

void Reachability::refresh() {
    // Only one probe runs at a time; further calls return until the flag is cleared.
    if (probing_.exchange(true)) return;
    dispatch::global().async([this] {
        store(probe());
        probing_ = false;
        notifyIfChanged();
    });
}

void Reachability::notifyIfChanged() {
    int now = forced_.load() >= 0 ? forced_.load() : probed_.load();
    // The exchange lets one caller report each change: with 1 reported and 0 now in force it
    // posts, and a second call finds 0 and returns.
    if (now < 0 || reported_.exchange(now) == now) return;
    auto s = static_cast<Status>(now);
    dispatch::main().async([s] {
        NotificationCenter::defaultCenter().post(
            kReachabilityChangedNotification, nullptr,
            nlohmann::json{{"reachable", s != Status::NotReachable}, {"networkType", typeText(s)}});
    });
}

bool Reachability::isReachable(const std::string& host) {
    Status s = cached();
    // Any host other than loopback gets the answer for the network as a whole.
    if (forced_.load() < 0 && isLoopbackHost(host)) return true;
    return s != Status::NotReachable;
}

Reachability::Status Reachability::status() { return cached(); }

std::string Reachability::networkType() { return typeText(cached()); }

void Reachability::setForcedStatus(std::optional<Status> status) {
    forced_ = status ? static_cast<int>(*status) : -1;
    // Without a forced or probed status there would be nothing to compare, so a first probe is
    // made here on the caller's thread.
    if (!status && probed_.load() < 0) store(probe());
    notifyIfChanged();
}


}  // namespace kit
