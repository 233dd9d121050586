/*
 * Splits an address into its parts, writes it back, and answers questions about its origin, query
 * and host. Url::parse cuts from the outside in: scheme, fragment, query, then authority and path.
 * It lower-cases scheme and host, which lets the later comparisons be plain string equality. Path,
 * query and fragment stay percent-encoded; queryItems() decodes names and values only after
 * splitting.
 */
#include "platform/foundation/Url.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>

namespace kit {

namespace {

// ASCII only and independent of the locale; other bytes, such as those of UTF-8, pass unchanged.
char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerChar(c);
    return out;
}

bool isSchemeChar(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Characters that never stand in an address: controls, space and DEL.
bool hasControl(std::string_view text) {
    // Read as unsigned, so that UTF-8 bytes from 0x80 up are not taken for negative values and
    // refused as controls.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return true;
    return false;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Gives nullopt for text without a valid scheme, with a control or space, with unbalanced brackets
// around the host, or with a bad port. An empty host is accepted here; isWeb() is what asks for
// one.
std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty() || hasControl(text)) return std::nullopt;
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (size_t i = 0; i < colon; ++i)
        if (!isSchemeChar(text[i], i == 0)) return std::nullopt;

    Url url;
    url.scheme = lower(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        url.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    if (rest.substr(0, 2) == "//") {
        url.hasAuthority = true;
        rest = rest.substr(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        url.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
        // The last '@' ends the user information, so an earlier one stays part of it: "u@v@h"
        // gives "u@v" and the host "h".
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            url.userInfo = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        std::string_view portText;
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            // The host is stored without its brackets: "[::1]:8080" gives "::1" and port 8080.
            // origin() and toString() put them back when the host holds a colon.
            url.host = lower(authority.substr(1, close - 1));
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                portText = after.substr(1);
            }
        } else {
            // Outside brackets the first colon ends the host, so a bare "::1" leaves ":1" as the
            // port and is refused below.
            const auto pc = authority.find(':');
            url.host = lower(authority.substr(0, pc));
            if (pc != std::string_view::npos) portText = authority.substr(pc + 1);
            if (url.host.find_first_of("[]") != std::string::npos) return std::nullopt;
        }
        // A colon with nothing after it counts as no port, and toString() then leaves it out.
        if (!portText.empty()) {
            int port = 0;
            auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
            // The whole text must be a number: "80a" stops early, and "-1" parses but falls out of
            // range.
            if (ec != std::errc() || end != portText.data() + portText.size() || port < 0 || port > 65535)
                return std::nullopt;
            url.port = port;
        }
    } else {
        url.path = std::string(rest);
    }
    return url;
}

bool Url::isWeb() const { return (scheme == "http" || scheme == "https") && hasAuthority && !host.empty(); }

int Url::effectivePort() const {
    if (port) return *port;
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    // No default is known for the scheme; two such addresses without a port still compare equal in
    // sameOrigin().
    return -1;
}

std::string Url::origin() const {
    std::string out = scheme + "://";
    out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port) out += ":" + std::to_string(*port);
    return out;
}

bool Url::sameOrigin(const Url& other) const {
    return scheme == other.scheme && host == other.host && effectivePort() == other.effectivePort();
}

// Keeps order and duplicates. "a=1&&b" gives ("a", "1") and ("b", ""): empty pairs are skipped,
// and a name without '=' gets an empty value.
std::vector<std::pair<std::string, std::string>> Url::queryItems() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (!query) return out;
    std::string_view q = *query;
    while (!q.empty()) {
        const auto amp = q.find('&');
        std::string_view pair = q.substr(0, amp);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            // Decoded after the split, so an encoded "%26" or "%3D" ends up as a character of the
            // text instead of a separator.
            out.emplace_back(percentDecode(pair.substr(0, eq)),
                             eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        q = q.substr(amp + 1);
    }
    return out;
}

std::string Url::toString() const {
    std::string out = scheme + ":";
    if (hasAuthority) {
        out += "//";
        if (!userInfo.empty()) out += userInfo + "@";
        out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
        if (port) out += ":" + std::to_string(*port);
    }
    out += path;
    // A query that is present but empty differs from none: it is written back as a lone "?", and a
    // fragment likewise as "#".
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::string hostOf(std::string_view text) {
    // An address that cannot be parsed and one without a host both give "".
    auto url = Url::parse(text);
    return url ? url->host : std::string();
}

bool isWebAddress(std::string_view text) {
    auto url = Url::parse(text);
    return url && url->isWeb();
}

bool isLoopbackHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host == "localhost" || host == "localhost.localdomain") return true;
    // Only an address literal counts ("127.0.0.1.example" is a name like any other).
    const std::string literal(host);
    in_addr v4{};
    if (inet_pton(AF_INET, literal.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, literal.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// One pass, with no second look at its own output: "%2541" becomes "%41". A '%' without two hex
// digits after it is copied as it stands, so "100%" and "%zz" come out unchanged.
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace kit
