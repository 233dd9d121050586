#pragma once
// Stand-in of the device-identifier package: it keeps one identifier per device (here:
// per data root, 40 lower-case hex digits made on the first call) and returns it on
// every call, or nothing when the script says the package has none.

#include <optional>
#include <string>

namespace kit::sdk {

class DeviceIdentifier {
public:
    static std::optional<std::string> value();
};

struct DeviceIdentifierScript {
    bool available = true;                   // false: the package has no identifier
    std::optional<std::string> fixedValue;   // given: returned as it stands ("", "nil" ...)
};

DeviceIdentifierScript& deviceIdentifierScript();

}  // namespace kit::sdk
