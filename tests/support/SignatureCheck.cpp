/*
 * Recomputes a request's signature from its headers and parameters and compares it with the one
 * the call carries. verifySignature gathers the signed entries into one map and hands it to
 * computeSign, which sorts the keys, joins the pairs, escapes the text and hashes it. Nothing is
 * kept between calls.
 */
#include "tests/support/SignatureCheck.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace kit::test {

const char* const kSignedHeaderNames[15] = {
    "Quvela-Token", "Quvela-Userid", "Phone-Type", "Phone-Number", "Latitude",
    "Longitude", "Api-Version", "Kernel-Version", "Client-Version", "App-Name",
    "Com-Id", "Push-Id", "Channel", "os", "Device-Uuid"};

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Runs of digits compare by value, everything else by byte.
bool numericLess(const std::string& a, const std::string& b) {
    // Two indices, since runs of equal value may differ in length, as "007" and "7" do.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t si = i, sj = j;
            while (i < a.size() && isDigit(a[i])) ++i;
            while (j < b.size() && isDigit(b[j])) ++j;
            std::string na = a.substr(si, i - si), nb = b.substr(sj, j - sj);
            // With leading zeros gone the longer run is the larger number, so runs of any length
            // compare without overflow: "2" is shorter than "10", so "a2" sorts before "a10". A
            // run of zeros alone becomes empty.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    return (a.size() - i) < (b.size() - j);
}

// Works byte by byte, so a character of several UTF-8 bytes gives several escapes.
std::string escape(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '*') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string md5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Scans linearly because the map's own order is case-sensitive. The result points into `headers`,
// so it must not outlive that map; null when no name matches.
const std::string* findHeader(const std::map<std::string, std::string>& headers, const std::string& name) {
    for (const auto& [k, v] : headers) {
        if (k.size() == name.size() &&
            std::equal(k.begin(), k.end(), name.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); }))
            return &v;
    }
    return nullptr;
}

}  // namespace

std::string computeSign(const std::map<std::string, std::string>& entries, const std::string& secret) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : entries) keys.push_back(k);
    std::sort(keys.begin(), keys.end(), numericLess);
    std::string text;
    for (const auto& k : keys) text += k + "=" + entries.at(k);
    text += secret;
    // The separators are escaped too: a2=x and a10=y with the secret "s" are hashed as
    // "a2%3Dxa10%3Dys".
    return md5Hex(escape(text));
}

bool verifySignature(const SignedCall& call, const std::string& secret, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    const std::string* time = findHeader(call.headers, "time");
    const std::string* sign = findHeader(call.headers, "sign");
    if (!time || !sign) return fail("no time or sign header");
    std::map<std::string, std::string> entries;
    for (const char* name : kSignedHeaderNames) {
        const std::string* v = findHeader(call.headers, name);
        if (!v) return fail(std::string("missing header ") + name);
        // Stored under the spelling of the list, not the one received, because the sort and the
        // hash both depend on case.
        entries[name] = *v;
    }
    // A parameter replaces a header entry of the same name, and the "time" header, written last,
    // replaces a parameter called "time".
    for (const auto& [k, v] : call.params) entries[k] = v;
    entries["time"] = *time;
    std::string expected = computeSign(entries, secret);
    if (expected != *sign) return fail("sign mismatch: expected " + expected + ", got " + *sign);
    return true;
}

}  // namespace kit::test
