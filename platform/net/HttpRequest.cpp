/*
 * Builds HTTP calls as plain values and converts between name/value pairs and form-encoded text.
 * The factories move their arguments into a new request, body or part and leave the other fields
 * at their defaults; nothing here opens a file or a connection. One encoder serves both form
 * bodies and the query that fullUrl() joins to the address, so the two escape alike. Decoding goes
 * the other way, splitting the text first and unescaping each side afterwards.
 */
#include "platform/net/HttpRequest.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/Json.h"

namespace kit {

namespace {

// Folds only ASCII A-Z, independent of the locale; other bytes must match exactly.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Returns 0 to 15, or -1 for a character that is no hex digit, which formUnescape() uses to
// recognise a malformed escape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const char* methodName(HttpMethod method) {
    switch (method) {
        case HttpMethod::Get: return "GET";
        case HttpMethod::Post: return "POST";
        case HttpMethod::Delete: return "DELETE";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new method lacks its case.
    return "GET";
}

MultipartPart MultipartPart::text(std::string name, std::string value) {
    MultipartPart p;
    p.source = Source::Text;
    p.name = std::move(name);
    p.data = std::move(value);
    return p;
}

MultipartPart MultipartPart::bytes(std::string name, std::string fileName, std::string contentType,
                                   std::string data) {
    MultipartPart p;
    p.source = Source::Bytes;
    p.name = std::move(name);
    p.fileName = std::move(fileName);
    p.contentType = std::move(contentType);
    p.data = std::move(data);
    return p;
}

// Only records the path and range, so a missing or short file goes unnoticed here.
MultipartPart MultipartPart::fileRegion(std::string name, std::string fileName, std::string contentType,
                                        std::string path, uint64_t offset, uint64_t length) {
    MultipartPart p;
    p.source = Source::FileRegion;
    p.name = std::move(name);
    p.fileName = std::move(fileName);
    p.contentType = std::move(contentType);
    p.path = std::move(path);
    p.offset = offset;
    p.length = length;
    return p;
}

HttpBody HttpBody::form(const HttpFields& fields) {
    HttpBody b;
    b.kind = Kind::Form;
    b.contentType = "application/x-www-form-urlencoded";
    // Encoded at once: later changes to the caller's fields don't reach the body.
    b.data = formEncode(fields);
    return b;
}

HttpBody HttpBody::json(const Json& value) {
    HttpBody b;
    b.kind = Kind::Json;
    b.contentType = "application/json";
    b.data = toJsonText(value);
    return b;
}

HttpBody HttpBody::raw(std::string data, std::string contentType) {
    HttpBody b;
    b.kind = Kind::Raw;
    b.contentType = std::move(contentType);
    b.data = std::move(data);
    return b;
}

HttpBody HttpBody::multipart(std::vector<MultipartPart> parts) {
    HttpBody b;
    b.kind = Kind::Multipart;
    b.contentType = "multipart/form-data";
    b.parts = std::move(parts);
    return b;
}

HttpRequest HttpRequest::get(std::string url, HttpFields query) {
    HttpRequest r;
    r.method = HttpMethod::Get;
    r.url = std::move(url);
    r.query = std::move(query);
    return r;
}

HttpRequest HttpRequest::post(std::string url, HttpBody body) {
    HttpRequest r;
    r.method = HttpMethod::Post;
    r.url = std::move(url);
    r.body = std::move(body);
    return r;
}

HttpRequest HttpRequest::del(std::string url, HttpBody body) {
    HttpRequest r;
    r.method = HttpMethod::Delete;
    r.url = std::move(url);
    r.body = std::move(body);
    return r;
}

HttpRequest& HttpRequest::setHeader(std::string_view name, std::string value) {
    // Erasing first and appending after means a replaced header moves to the end of the sending
    // order.
    std::erase_if(headers, [&](const auto& h) { return sameName(h.first, name); });
    headers.emplace_back(std::string(name), std::move(value));
    return *this;
}

std::string HttpRequest::fullUrl() const {
    if (query.empty()) return url;
    std::string out = url;
    auto hash = out.find('#');
    std::string fragment;
    if (hash != std::string::npos) {
        fragment = out.substr(hash);
        out.erase(hash);
    }
    char sep = out.find('?') == std::string::npos ? '?' : '&';
    // An address ending in "?" already has its separator; a second one would add an empty pair or
    // a stray character.
    if (!out.empty() && (out.back() == '?' || out.back() == '&')) sep = 0;
    if (sep) out += sep;
    out += formEncode(query);
    return out + fragment;
}

std::string formEscape(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Worst case: every byte becomes three characters.
    out.reserve(text.size() * 3);
    // Unsigned, because a signed byte above 127 would give a negative index into hex. Byte 0xC3
    // splits into 12 and 3 and becomes "%C3".
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
            c == '-' || c == '.' || c == '_') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string formEncode(const HttpFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // Even a pair with an empty name and value writes "=", so out is empty only before the
        // first pair.
        if (!out.empty()) out += '&';
        out += formEscape(name);
        out += '=';
        out += formEscape(value);
    }
    return out;
}

std::string formUnescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            // A literal plus arrives as "%2B" and takes the branch below.
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            // Skips the two digits just used. Decoded characters are not scanned again, so "%2541"
            // becomes "%41", not "A".
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

HttpFields formDecode(std::string_view text) {
    HttpFields out;
    size_t pos = 0;
    // The last piece sets pos to size + 1, which ends the loop; empty text makes one pass and adds
    // nothing.
    while (pos <= text.size()) {
        size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) amp = text.size();
        std::string_view pair = text.substr(pos, amp - pos);
        // Skips the gaps that doubled, leading or trailing "&" leave.
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            if (eq == std::string_view::npos) {
                out.emplace_back(formUnescape(pair), "");
            } else {
                // Splits at the first "=" only, so "a=b=c" gives "a" and "b=c". Unescaping after
                // the split keeps an escaped "%26" or "%3D" inside its name or value.
                out.emplace_back(formUnescape(pair.substr(0, eq)), formUnescape(pair.substr(eq + 1)));
            }
        }
        pos = amp + 1;
    }
    return out;
}

}  // namespace kit
