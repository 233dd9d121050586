#pragma once
// One HTTP call as a value: method, address, query, headers, body and timeout. A call
// carries everything it needs, so calls built on different threads never share state.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kit {

using Json = nlohmann::json;

// Ordered name/value pairs: query parameters, form fields, headers. Order is kept as
// given; a name may appear more than once.
using HttpFields = std::vector<std::pair<std::string, std::string>>;

enum class HttpMethod { Get, Post, Delete };

const char* methodName(HttpMethod method);

// One part of a multipart/form-data body.
struct MultipartPart {
    enum class Source { Text, Bytes, FileRegion };

    // A plain form field.
    static MultipartPart text(std::string name, std::string value);
    // A file part whose content is held in memory.
    static MultipartPart bytes(std::string name, std::string fileName, std::string contentType,
                               std::string data);
    // A file part streamed from `length` bytes of the file at `path` starting at
    // `offset` (fewer when the file ends earlier). The file is read piece by piece while
    // the call is sent, never whole.
    static MultipartPart fileRegion(std::string name, std::string fileName, std::string contentType,
                                    std::string path, uint64_t offset, uint64_t length);

    Source source = Source::Text;
    std::string name;
    std::string fileName;     // file parts only
    std::string contentType;  // file parts only
    std::string data;         // Text and Bytes
    std::string path;         // FileRegion
    uint64_t offset = 0;      // FileRegion
    uint64_t length = 0;      // FileRegion
};

// What a call sends after its headers.
struct HttpBody {
    enum class Kind { None, Form, Json, Raw, Multipart };

    static HttpBody none() { return {}; }
    // application/x-www-form-urlencoded with the standard form encoding.
    static HttpBody form(const HttpFields& fields);
    // application/json; numbers stay numbers. Invalid UTF-8 in texts is replaced.
    static HttpBody json(const Json& value);
    // Bytes as given, with their content type (e.g. "text/json").
    static HttpBody raw(std::string data, std::string contentType);
    // multipart/form-data; the boundary is chosen when the call is sent.
    static HttpBody multipart(std::vector<MultipartPart> parts);

    Kind kind = Kind::None;
    std::string contentType;  // Form, Json, Raw
    std::string data;         // Form, Json, Raw
    std::vector<MultipartPart> parts;
};

// How the body of a reply is read.
enum class ReplyParsing {
    // Parse JSON when the content type is "application/json", "text/json",
    // "text/javascript", "text/html" or "text/plain" (parameters such as "charset"
    // ignored). A non-empty body of such a type that is not JSON fails the call.
    Json,
    // Parse JSON whatever the content type; a non-empty body that is not JSON fails.
    JsonAnyType,
    // Leave the body as bytes.
    Raw,
};

// Which redirects a call follows (at most five in a row).
enum class RedirectPolicy {
    // Any http or https address.
    Follow,
    // Only to the same host, and never from https to http. For calls that carry
    // credentials (a session token, a signature, the application's own headers), which
    // are sent again on every hop: a redirect elsewhere is refused, not followed.
    SameHost,
    // None: a 3xx reply is the call's reply.
    Never,
};

// The reply size a call accepts unless it says otherwise.
inline constexpr uint64_t kDefaultMaxReplyBytes = 32ull << 20;

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    // Appended to the address ("?" or "&") in the standard form encoding.
    HttpFields query;
    // Sent in this order. A "Content-Type" given here replaces the body's own.
    HttpFields headers;
    HttpBody body;
    // Seconds for the whole call, connection included; 0 or less: no limit.
    double timeout = 20.0;
    ReplyParsing parsing = ReplyParsing::Json;
    RedirectPolicy redirects = RedirectPolicy::Follow;
    // The largest reply body accepted, in bytes after any content decoding; a larger
    // one stops the transfer as soon as it passes the limit and fails the call
    // (HttpError::Kind::TooLarge). 0: no limit.
    uint64_t maxReplyBytes = kDefaultMaxReplyBytes;
    // Asks for the reply compressed (gzip, deflate, brotli) and unpacks it as it comes.
    // Off: the server sends the body as it is (an encoding it applies anyway stays in the
    // body), so that a few kilobytes from the network cannot unpack into megabytes within
    // one turn of the loop that drives the call (a page from anywhere).
    bool compressed = true;

    static HttpRequest get(std::string url, HttpFields query = {});
    static HttpRequest post(std::string url, HttpBody body);
    static HttpRequest del(std::string url, HttpBody body = {});

    // Sets (replaces every earlier value of) a header, names compared without case.
    HttpRequest& setHeader(std::string_view name, std::string value);
    // The address with the query appended.
    std::string fullUrl() const;
};

// The standard form encoding (application/x-www-form-urlencoded): letters, digits and
// "*-._" stay, a space becomes "+", every other byte of the UTF-8 text becomes %XX.
std::string formEscape(std::string_view text);
// "a=1&b=2" with both sides escaped.
std::string formEncode(const HttpFields& fields);
// Undoes formEscape ("+" is a space); malformed escapes stay as they are.
std::string formUnescape(std::string_view text);
// Splits "a=1&b=2" into unescaped pairs.
HttpFields formDecode(std::string_view text);

}  // namespace kit
