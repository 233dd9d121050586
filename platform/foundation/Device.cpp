/*
 * Describes the machine to the application: system names and versions, processors, network
 * interfaces, a lasting identifier and the orientation. Most answers are read from the system on
 * each call. The primary network interface is shown as "en0": presentInterfaces() renames it on
 * the way out and linuxName() turns the name back when hardwareAddress() needs the real one. The
 * orientation and the chosen processor count belong to the application context and are atomics,
 * while the identifier is kept in a file under the data root.
 */
#include "platform/foundation/Device.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"

namespace kit {

namespace {

std::string trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

// A value of /etc/os-release (quotes removed).
std::string osRelease(const std::string& key) {
    // The first file that opens decides, even when it lacks the key; the second is read only when
    // the first cannot be opened.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        if (!in) continue;
        std::string line;
        while (std::getline(in, line)) {
            // The match has to begin the line and include "=", so NAME does not pick up
            // PRETTY_NAME, nor VERSION pick up VERSION_ID.
            if (line.rfind(key + "=", 0) != 0) continue;
            std::string v = trim(line.substr(key.size() + 1));
            // Quotes go only as a matching pair; the length test keeps a lone quote character from
            // counting as both ends.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
                v = v.substr(1, v.size() - 2);
            }
            return v;
        }
        return "";
    }
    return "";
}

// Checks the form only: 36 characters, dashes at the four fixed places and hex digits of either
// case elsewhere.
bool isUuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

std::string newUuid() {
    std::random_device rd;
    uint8_t b[16];
    for (int i = 0; i < 16; i += 4) {
        uint32_t r = rd();
        for (int k = 0; k < 4; ++k) b[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    // Only the top four bits of byte 6 and the top two of byte 8 are replaced: 0xAB becomes 0x4B
    // here, and 0xFF becomes 0xBF below.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // variant 1
    // 32 digits, 4 dashes and the terminating NUL.
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

// The interface of the default route with the lowest metric (IPv4, then IPv6).
std::string defaultRouteInterface() {
    std::string best;
    // Negative until a route is found, so the first match is taken whatever its metric; on equal
    // metrics the one listed first stays.
    long bestMetric = -1;
    std::ifstream v4("/proc/net/route");
    std::string line;
    std::getline(v4, line);  // header
    while (std::getline(v4, line)) {
        std::istringstream f(line);
        std::string iface, dest, gateway;
        unsigned flags = 0;
        long refcnt, use, metric;
        std::string mask;
        // The flags column is hexadecimal and the counters after it are decimal, hence the switch
        // and back. A line with too few columns is skipped.
        if (!(f >> iface >> dest >> gateway >> std::hex >> flags >> std::dec >> refcnt >> use >> metric >> mask)) continue;
        if (dest != "00000000" || mask != "00000000" || !(flags & 0x1)) continue;
        if (bestMetric < 0 || metric < bestMetric) {
            best = iface;
            bestMetric = metric;
        }
    }
    // An IPv4 default route wins over any IPv6 one, however their metrics compare.
    if (!best.empty()) return best;
    std::ifstream v6("/proc/net/ipv6_route");
    while (std::getline(v6, line)) {
        std::istringstream f(line);
        std::string dest, destLen, src, srcLen, next, metricHex, refcnt, use, flagsHex, iface;
        if (!(f >> dest >> destLen >> src >> srcLen >> next >> metricHex >> refcnt >> use >> flagsHex >> iface)) continue;
        unsigned long flags = std::strtoul(flagsHex.c_str(), nullptr, 16);
        long metric = static_cast<long>(std::strtoul(metricHex.c_str(), nullptr, 16));
        if (dest != std::string(32, '0') || destLen != "00" || !(flags & 0x1) || (flags & 0x200) || iface == "lo") continue;
        if (bestMetric < 0 || metric < bestMetric) {
            best = iface;
            bestMetric = metric;
        }
    }
    return best;
}

// Every address of getifaddrs() under its Linux name.
std::vector<InterfaceAddress> rawAddresses() {
    std::vector<InterfaceAddress> out;
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (auto* a = list; a; a = a->ifa_next) {
        // getifaddrs() lists an interface without an address with a null ifa_addr.
        if (!a->ifa_addr || !a->ifa_name) continue;
        int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        char text[INET6_ADDRSTRLEN] = {};
        const void* src = family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr)
                              : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr);
        if (!::inet_ntop(family, src, text, sizeof text)) continue;
        InterfaceAddress ia;
        // The strings are copied, so the entries outlive freeifaddrs() below. An interface with
        // several addresses yields several entries.
        ia.name = a->ifa_name;
        ia.family = family == AF_INET ? "ipv4" : "ipv6";
        ia.address = text;
        ia.up = (a->ifa_flags & IFF_UP) != 0;
        ia.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        out.push_back(std::move(ia));
    }
    ::freeifaddrs(list);
    return out;
}

// Turns the shown name "en0" back into the primary interface's Linux name; without a primary, and
// for other names, it stays as given.
std::string linuxName(const std::string& name) {
    if (name == "en0") {
        std::string primary = Device::primaryInterface();
        return primary.empty() ? name : primary;
    }
    return name;
}

// The orientation of the application context's device.
struct Orientation {
    std::atomic<int> value{1};
};
std::atomic<int>& orientationOfContext() { return AppContext::current().get<Orientation>().value; }

// The processor count set for the application context's device, 0 when none was.
struct ProcessorCount {
    std::atomic<int> value{0};
};
std::atomic<int>& processorCountOfContext() { return AppContext::current().get<ProcessorCount>().value; }

}  // namespace

std::string Device::hardwareModel() {
    struct utsname u {};
    if (::uname(&u) != 0) return "unknown";
    return u.machine;
}

std::string Device::model() { return "Linux"; }

std::string Device::systemName() {
    std::string n = osRelease("NAME");
    return n.empty() ? "Linux" : n;
}

std::string Device::systemVersion() {
    std::string v = osRelease("VERSION_ID");
    if (!v.empty()) return v;
    struct utsname u {};
    if (::uname(&u) != 0) return "0";
    return u.release;
}

std::string Device::name() {
    char host[256] = {};
    // The last byte of the zeroed buffer is held back, so the name is terminated even when it is
    // cut short.
    if (::gethostname(host, sizeof host - 1) != 0) return "localhost";
    return host;
}

int Device::processorCount() {
    // Zero means nothing was set, and the count is then detected.
    if (const int chosen = processorCountOfContext().load(); chosen > 0) return chosen;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors the calling thread may run on: restricted to 2 of 16, it gives 2. The
    // thread library's figure is used only when this fails, and 1 when that is unknown.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

std::string Device::vendorIdentifier() {
    // Shared by the whole process: without it, two first calls at once could each make an
    // identifier and return different ones.
    static std::mutex m;
    std::lock_guard lock(m);
    std::string path = files::dataRoot() + "/vendor-identifier";
    if (auto stored = files::readFile(path)) {
        std::string id = trim(*stored);
        // A stored text that is not a UUID is passed over and replaced by a new identifier.
        if (isUuid(id)) return id;
    }
    std::string id = newUuid();
    files::writeFileAtomic(path, id + "\n", 0600);  // when it cannot be kept, it lasts for this call
    return id;
}

std::string Device::primaryInterface() {
    std::string route = defaultRouteInterface();
    if (!route.empty()) return route;
    // Without a default route, as on an isolated network, the first interface that is up and not
    // loopback stands in.
    for (const auto& a : rawAddresses()) {
        if (a.up && !a.loopback) return a.name;
    }
    return "";
}

std::vector<InterfaceAddress> Device::presentInterfaces(std::vector<InterfaceAddress> raw, const std::string& primary) {
    if (primary.empty() || primary == "en0") return raw;
    // Each entry is visited once and judged by its Linux name, so the order does not matter: with
    // primary "wlan0", the names wlan0, en0, lo become en0, en0@linux, lo.
    for (auto& a : raw) {
        if (a.name == primary) {
            a.name = "en0";
        } else if (a.name == "en0") {
            a.name = "en0@linux";  // a real "en0" that is not the primary steps aside
        }
    }
    return raw;
}

std::vector<InterfaceAddress> Device::interfaceAddresses() { return presentInterfaces(rawAddresses(), primaryInterface()); }

std::map<std::string, std::string> Device::addressesByKey(bool includeLoopback) {
    std::map<std::string, std::string> out;
    for (const auto& a : interfaceAddresses()) {
        if (!a.up || (a.loopback && !includeLoopback)) continue;
        // The key looks like "en0/ipv4". emplace() keeps the first address of each interface and
        // family, and later ones are left out.
        out.emplace(a.name + "/" + a.family, a.address);
    }
    return out;
}

// Unlike addressesByKey(), this also answers for interfaces that are down and for loopback.
std::optional<std::string> Device::interfaceAddress(const std::string& name, const std::string& family) {
    for (const auto& a : interfaceAddresses()) {
        if (a.name == name && a.family == family) return a.address;
    }
    return std::nullopt;
}

std::optional<std::array<uint8_t, 6>> Device::hardwareAddress(const std::string& name) {
    std::string real = linuxName(name);
    // The name becomes one folder of the path below, so anything that could lead to another folder
    // is refused.
    if (real.empty() || real.find('/') != std::string::npos || real.find("..") != std::string::npos) return std::nullopt;
    std::ifstream in("/sys/class/net/" + real + "/address");
    std::string text;
    if (!(in >> text)) return std::nullopt;
    std::array<uint8_t, 6> mac{};
    unsigned v[6];
    char tail;
    // The trailing %c has to find nothing: exactly six bytes give 6, while a longer hardware
    // address gives 7 and is refused.
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6) {
        return std::nullopt;
    }
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(v[i]);
    return mac;
}

// Zero or a negative count goes back to the detected one.
void Device::setProcessorCount(int count) { processorCountOfContext() = std::max(0, count); }

int Device::orientation() { return orientationOfContext().load(); }

void Device::setOrientation(int orientation) {
    if (orientation < 0 || orientation > 6) return;
    // exchange() stores and returns the old value in one step, so when two threads set the same
    // new orientation only one posts the notification, and setting the current value posts none.
    if (orientationOfContext().exchange(orientation) != orientation) {
        NotificationCenter::defaultCenter().post(UIDeviceOrientationDidChangeNotification);
    }
}

}  // namespace kit
