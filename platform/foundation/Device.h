#pragma once
// Information about the device the application runs on.
//
// Network interfaces keep their Linux names, except the primary one (the interface
// of the default route, else the first interface that is up, not loopback and has an
// address), which is presented as "en0" as the application expects.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kit {

struct InterfaceAddress {
    std::string name;     // "en0" for the primary interface
    std::string family;   // "ipv4" or "ipv6"
    std::string address;  // numeric text
    bool up = false;
    bool loopback = false;
};

class Device {
public:
    // The machine ("hw.machine"): the processor architecture, e.g. "x86_64".
    static std::string hardwareModel();
    // The kind of device, "Linux".
    static std::string model();
    // The system's name and version: "Debian GNU/Linux" and "12" from os-release,
    // else "Linux" and the kernel release.
    static std::string systemName();
    static std::string systemVersion();
    // The host name.
    static std::string name();
    // Processors available to this process (at least 1), or the count set for the
    // application context's device.
    static int processorCount();
    // The device's processor count for the application context (a test or a journey works a
    // device of two cores on a machine that gives it one); 0 goes back to counting those
    // available to the process, as a new context does.
    static void setProcessorCount(int count);

    // A UUID text (36 characters, upper case) made once per data root and kept there.
    static std::string vendorIdentifier();

    // The Linux name of the interface presented as "en0"; "" when there is none.
    static std::string primaryInterface();
    // Every address of every interface (primary one named "en0").
    static std::vector<InterfaceAddress> interfaceAddresses();
    // "<name>/<family>" -> address of the interfaces that are up, without loopback
    // unless asked; the first address of each key wins.
    static std::map<std::string, std::string> addressesByKey(bool includeLoopback = false);
    // The first address of interface `name` ("en0" for the primary) and family.
    static std::optional<std::string> interfaceAddress(const std::string& name, const std::string& family = "ipv4");
    // The six bytes of an interface's hardware address ("en0": the primary's).
    static std::optional<std::array<uint8_t, 6>> hardwareAddress(const std::string& name = "en0");

    // The physical orientation (0 unknown, 1 portrait, 2 upside down, 3 landscape left,
    // 4 landscape right, 5 face up, 6 face down), portrait in a new application context.
    // Hosts set it; a change posts UIDeviceOrientationDidChangeNotification on the calling
    // thread.
    static int orientation();
    static void setOrientation(int orientation);

    // The naming rule on its own: renames `primary` to "en0".
    static std::vector<InterfaceAddress> presentInterfaces(std::vector<InterfaceAddress> raw,
                                                          const std::string& primary);
};

}  // namespace kit
