#pragma once
// The device's IP address as the chat platform's pay service asks for it in an order
// ("spbill_create_ip"), and as the device report carries it.

#include <map>
#include <string>

class TenpayUtil {
public:
    // "<interface>/<family>" -> address of the interfaces that are up ("en0" stands
    // for the primary interface; "ipv4" or "ipv6").
    static std::map<std::string, std::string> getIPAddresses();
    // The first address present of "en0" then "pdp_ip0", each in the preferred family
    // first; "0.0.0.0" when there is none. Never fails.
    static std::string getIPAddress(bool preferIPv4);
    // The same choice among given addresses.
    static std::string getIPAddress(const std::map<std::string, std::string>& addresses, bool preferIPv4);
};
