#pragma once
// An address split into its parts: scheme, user information, host, port, path, query
// and fragment ("scheme://user@host:port/path?query#fragment"). One splitter serves
// every place that needs a host or a scheme: the request layer deciding whether an
// address is one of the application's own servers, incoming return addresses
// ("zadodeda://safepay/?..."), the HTTP client, the image cache and the web page.
//
// Parsing follows the generic syntax of addresses; it does not resolve, normalise or
// decode anything except that the scheme and the host are lower-cased. An address
// without "scheme:" or with a malformed authority does not parse.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kit {

struct Url {
    std::string scheme;    // lower case, without ":"
    std::string userInfo;  // before "@", as written
    std::string host;      // lower case; an IPv6 literal without its brackets
    std::optional<int> port;
    std::string path;      // as written, "" when absent
    std::optional<std::string> query;     // after "?", without it
    std::optional<std::string> fragment;  // after "#", without it
    bool hasAuthority = false;            // "//" followed the scheme

    static std::optional<Url> parse(std::string_view text);

    // Whether the scheme is exactly "http" or "https" and a host is present.
    bool isWeb() const;
    // The port, else the scheme's usual one (80, 443), else -1.
    int effectivePort() const;
    // "scheme://host[:port]" (brackets around an IPv6 host).
    std::string origin() const;
    // Same scheme, host and effective port.
    bool sameOrigin(const Url& other) const;
    // The query split at "&" into pairs, percent escapes decoded ("+" stays "+").
    std::vector<std::pair<std::string, std::string>> queryItems() const;
    // The whole address again.
    std::string toString() const;
};

// The lower-cased host of `text`, or "" when it does not parse.
std::string hostOf(std::string_view text);
// Whether `text` is an http or https address with a host.
bool isWebAddress(std::string_view text);
// Whether `host` (brackets around an IPv6 address allowed) names this machine:
// "localhost", "localhost.localdomain", 127.x.x.x or ::1.
bool isLoopbackHost(std::string_view host);
// Decodes %XX escapes; malformed escapes stay as they are.
std::string percentDecode(std::string_view text);

}  // namespace kit
