#pragma once
// Network reachability. Answers at once, on the caller's thread, from a cached state;
// a probe on a global queue keeps the state fresh (it reads the routing table and the
// interfaces; no name look-up ever happens for a caller). Loopback hosts are always
// reachable unless reachability is forced off. Changes of the state are posted as
// kReachabilityChangedNotification on the main queue.

#include <atomic>
#include <optional>
#include <string>

namespace kit {

struct ContextAccess;

class Reachability {
public:
    enum class Status { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

    // The application context's (kit::AppContext); a probe of a context ends with it.
    static Reachability& shared();

    // Whether `host` (a name or a numeric address; empty: the network as such) can be
    // reached now.
    bool isReachable(const std::string& host = "");
    Status status();
    // "WiFi" (also for wired networks), "3G" (a mobile-broadband interface) or
    // "unknow" (no network).
    std::string networkType();

    // Forces the state (tests; a host's offline switch); nullopt returns to probing.
    void setForcedStatus(std::optional<Status> status);
    void setForcedReachable(bool reachable) {
        setForcedStatus(reachable ? Status::ReachableViaWiFi : Status::NotReachable);
    }
    // Starts a probe now (in the background).
    void refresh();

    // How old the cached state may grow before a call starts a new probe.
    static constexpr double kFreshSeconds = 5.0;

    // What one probe finds (exposed for tests).
    static Status probe();

private:
    friend struct ContextAccess;
    Reachability() = default;
    Status cached();
    void store(Status s);
    void notifyIfChanged();

    std::atomic<int> probed_{-1};  // -1: never probed
    std::atomic<int> forced_{-1};  // -1: not forced
    std::atomic<int> reported_{-1};
    std::atomic<double> probedAt_{0};
    std::atomic<bool> probing_{false};
};

}  // namespace kit
