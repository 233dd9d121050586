/*
 * Checks address handling from four sides: splitting a text into parts, recognising loopback
 * hosts, comparing origins, and decoding query items. The first three cases walk tables in which a
 * row pairs a text with its expected answer, so a new rule can usually be covered by adding a row.
 * Url::parse returns an optional, empty for a text it refuses, and the other members are checked
 * on its value. The free functions isWebAddress and hostOf take the raw text and have to agree
 * with the parsed result.
 */
#include "platform/foundation/Url.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

// For a row with parses false only web is still compared; the part fields are fillers. A missing
// user part or host is an empty text, while a missing query or fragment is nullptr, which keeps
// "nothing written" apart from "written but empty".
struct Split {
    const char* text;
    bool parses;
    const char* scheme;
    const char* userInfo;
    const char* host;
    int port;  // -1: none written
    const char* path;
    const char* query;  // nullptr: none
    const char* fragment;
    bool web;
};

TEST(UrlTest, SplitsAddressesIntoTheirParts) {
    const Split table[] = {
        {"http://127.0.0.1:18080/config", true, "http", "", "127.0.0.1", 18080, "/config", nullptr, nullptr, true},
        {"HTTPS://Api.Example.COM/a/b?x=1&y=2#top", true, "https", "", "api.example.com", -1, "/a/b", "x=1&y=2", "top",
         true},
        {"https://user:pw@host.example:8443", true, "https", "user:pw", "host.example", 8443, "", nullptr, nullptr, true},
        {"http://[::1]:8080/p", true, "http", "", "::1", 8080, "/p", nullptr, nullptr, true},
        {"http://[fe80::1]/", true, "http", "", "fe80::1", -1, "/", nullptr, nullptr, true},
        {"zadodeda://safepay/?resultStatus=9000", true, "zadodeda", "", "safepay", -1, "/", "resultStatus=9000", nullptr,
         false},
        {"wx0123456789abcdef://pay/?returnKey=&ret=0", true, "wx0123456789abcdef", "", "pay", -1, "/", "returnKey=&ret=0",
         nullptr, false},
        {"tel://400-000-0000", true, "tel", "", "400-000-0000", -1, "", nullptr, nullptr, false},
        {"file:///tmp/a.html", true, "file", "", "", -1, "/tmp/a.html", nullptr, nullptr, false},
        {"mailto:someone@example.com", true, "mailto", "", "", -1, "someone@example.com", nullptr, nullptr, false},
        // The "@" of a user part hides the real host: the host is what follows the last "@".
        {"http://own.example@evil.example/x", true, "http", "own.example", "evil.example", -1, "/x", nullptr, nullptr,
         true},
        // A query or fragment holding "://" or "@" does not move the host.
        {"http://a.example/p?next=http://b.example@c", true, "http", "", "a.example", -1, "/p",
         "next=http://b.example@c", nullptr, true},
        {"http://a.example#x@b.example", true, "http", "", "a.example", -1, "", nullptr, "x@b.example", true},
        {"http://", true, "http", "", "", -1, "", nullptr, nullptr, false},
        {"httpx://host/", true, "httpx", "", "host", -1, "/", nullptr, nullptr, false},
        {"http:/host/path", true, "http", "", "", -1, "/host/path", nullptr, nullptr, false},
        {"", false, "", "", "", -1, "", nullptr, nullptr, false},
        {"no scheme here", false, "", "", "", -1, "", nullptr, nullptr, false},
        {"/relative/path", false, "", "", "", -1, "", nullptr, nullptr, false},
        {"1http://host/", false, "", "", "", -1, "", nullptr, nullptr, false},
        {"http://host:99999/", false, "", "", "", -1, "", nullptr, nullptr, false},
        {"http://host:12ab/", false, "", "", "", -1, "", nullptr, nullptr, false},
        {"http://[::1/", false, "", "", "", -1, "", nullptr, nullptr, false},
        {"http://ho st/", false, "", "", "", -1, "", nullptr, nullptr, false},
        {"http://host/\r\nX-Injected: 1", false, "", "", "", -1, "", nullptr, nullptr, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        auto url = Url::parse(row.text);
        // A wrong answer here ends the whole test, so the rows after it do not run.
        ASSERT_EQ(url.has_value(), row.parses);
        // Stands before the skip so that refused texts are also required not to count as web
        // addresses.
        EXPECT_EQ(isWebAddress(row.text), row.web);
        if (!url) continue;
        EXPECT_EQ(url->scheme, row.scheme);
        EXPECT_EQ(url->userInfo, row.userInfo);
        EXPECT_EQ(url->host, row.host);
        EXPECT_EQ(url->port.value_or(-1), row.port);
        EXPECT_EQ(url->path, row.path);
        // Presence is compared apart from the content because a nullptr cannot be compared with a
        // string.
        EXPECT_EQ(url->query.has_value(), row.query != nullptr);
        if (row.query) {
            EXPECT_EQ(*url->query, row.query);
        }
        EXPECT_EQ(url->fragment.has_value(), row.fragment != nullptr);
        if (row.fragment) {
            EXPECT_EQ(*url->fragment, row.fragment);
        }
        EXPECT_EQ(url->isWeb(), row.web);
        EXPECT_EQ(hostOf(row.text), row.host);
    }
}

TEST(UrlTest, LoopbackHostsAreThisMachinesNamesAndAddressLiteralsOnly) {
    const std::pair<const char*, bool> table[] = {
        {"localhost", true},         {"localhost.localdomain", true}, {"127.0.0.1", true},
        {"127.8.9.10", true},        {"::1", true},                   {"[::1]", true},
        {"127.0.0.1.example", false}, {"127.evil.example", false},    {"128.0.0.1", false},
        {"localhost.example", false}, {"::2", false},                 {"", false},
    };
    for (const auto& [host, loopback] : table) EXPECT_EQ(isLoopbackHost(host), loopback) << host;
}

TEST(UrlTest, OriginsCompareSchemeHostAndEffectivePort) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } table[] = {
        {"http://h.example/a", "http://H.EXAMPLE:80/b?q", true},
        {"https://h.example/", "https://h.example:443/x", true},
        {"https://h.example/", "http://h.example/", false},
        {"http://h.example:8080/", "http://h.example/", false},
        {"http://h.example/", "http://other.example/", false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(row.a) + " / " + row.b);
        // Both results are dereferenced directly, so rows in this table must hold texts that
        // parse.
        EXPECT_EQ(Url::parse(row.a)->sameOrigin(*Url::parse(row.b)), row.same);
    }
    // The host is kept without brackets, so origin() has to put them back; otherwise the port
    // could not be told from the address's own colons.
    EXPECT_EQ(Url::parse("http://[::1]:81/p")->origin(), "http://[::1]:81");
    EXPECT_EQ(Url::parse("HTTPS://A.example/p")->origin(), "https://a.example");
}

TEST(UrlTest, QueryItemsAreDecodedAndTheAddressRoundTrips) {
    auto url = Url::parse("zadodeda://safepay/?resultStatus=9000&memo=%E6%94%AF%E4%BB%98&flag&bad=%zz&&plus=a+b");
    ASSERT_TRUE(url);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"resultStatus", "9000"}, {"memo", "支付"}, {"flag", ""}, {"bad", "%zz"}, {"plus", "a+b"}};
    // Items keep their order. "flag" has no "=" and gets an empty value, the malformed "%zz" stays
    // as written, the gap in "&&" yields no item, and "+" is not turned into a space.
    EXPECT_EQ(url->queryItems(), expected);

    // These texts already have lower-case schemes and hosts, since parsing would change capitals
    // and the exact comparison would fail.
    for (const char* text : {"http://u@h.example:8080/p/q?x=1#f", "https://[::1]/", "zadodeda://safepay/?a=b",
                             "mailto:someone@example.com"}) {
        EXPECT_EQ(Url::parse(text)->toString(), text);
    }
    // A "%" without two hex digits after it is kept, not dropped or treated as an error.
    EXPECT_EQ(percentDecode("100%"), "100%");
    EXPECT_EQ(percentDecode("%41%4a%4A"), "AJJ");
}

}  // namespace
}  // namespace kit
