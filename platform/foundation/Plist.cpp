/*
 * Converts property lists to JSON values and back through libplist. On the way in, parse() hands
 * the bytes to the library, notes which top-level keys held dates if asked, and lets fromNode()
 * copy the tree into JSON. On the way out, write() builds a tree with toNode(), puts date nodes
 * over the members named by the caller, and serialises it. JSON has no date kind, so a round trip
 * keeps dates only if the set filled by parse() is passed to write().
 */
#include "platform/foundation/Plist.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/foundation/Files.h"

namespace kit::plist {

using Json = nlohmann::json;

namespace {

// Property-list dates count from 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDate = 978307200.0;

// plist_free releases a node with everything below it, so only the root of a tree is held in a
// Node; child nodes are borrowed from it.
struct NodeDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

Json fromNode(plist_t node, int depth);

// Copies a node and its children into JSON by recursion. The result shares nothing with the tree,
// so the caller may free the tree afterwards. A null node, an unlisted node type or nesting beyond
// 256 levels becomes a JSON null.
Json fromNode(plist_t node, int depth) {
    if (!node || depth > 256) return nullptr;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return b != 0;
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            // The cast keeps the bit pattern: -1 is written by toNode() as 18446744073709551615
            // and comes back here as -1.
            return static_cast<int64_t>(v);  // written from signed values
        }
        case PLIST_UID: {
            uint64_t v = 0;
            plist_get_uid_val(node, &v);
            return static_cast<int64_t>(v);
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return d;
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            char* s = nullptr;
            if (plist_get_node_type(node) == PLIST_STRING) {
                plist_get_string_val(node, &s);
            } else {
                plist_get_key_val(node, &s);
            }
            // The library allocates the text, so it is copied and then freed. Building a
            // std::string from a null pointer is undefined, hence the substitute.
            std::string text = s ? s : "";
            std::free(s);
            return text;
        }
        case PLIST_DATA: {
            char* d = nullptr;
            uint64_t n = 0;
            plist_get_data_val(node, &d, &n);
            // With a null pointer the length counts as 0, which gives an empty range and so an
            // empty binary value.
            std::vector<std::uint8_t> bytes(d, d + (d ? n : 0));
            std::free(d);
            return Json::binary(std::move(bytes));
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            return kReferenceDate + sec + usec / 1e6;
        }
        case PLIST_ARRAY: {
            Json out = Json::array();
            uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; ++i) out.push_back(fromNode(plist_array_get_item(node, i), depth + 1));
            return out;
        }
        case PLIST_DICT: {
            Json out = Json::object();
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            if (!it) return out;
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                // A null value marks the end of the iteration. The key is allocated anew for each
                // item and freed on both paths, while the value still belongs to the tree.
                if (!value) {
                    std::free(key);
                    break;
                }
                if (key) out[key] = fromNode(value, depth + 1);
                std::free(key);
            }
            std::free(it);
            return out;
        }
        default: return nullptr;
    }
}

// Turns seconds since 1970 into the whole seconds and microseconds of a date node. For
// 978307201.5, t is 1.5, giving 1 s and 500000 µs.
plist_t dateNode(double since1970) {
    double t = since1970 - kReferenceDate;
    // NaN and infinities become the reference date itself; other values are held to the 32-bit
    // range, because converting a double outside it to int32_t is undefined.
    if (!std::isfinite(t)) t = 0;
    t = std::clamp(t, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
    // Floor rather than truncation keeps the microseconds from going negative before 2001: t =
    // -0.25 gives -1 s and 750000 µs, which fromNode() adds up to -0.25 again.
    double sec = std::floor(t);
    auto usec = static_cast<int32_t>(std::lround((t - sec) * 1e6));
    // Rounding can reach a full second: for t = -0.0000001, sec is -1 and usec rounds to 1000000,
    // so the carry makes it 0 s and 0 µs.
    if (usec >= 1000000) {
        usec -= 1000000;
        sec += 1;
    }
    return plist_new_date(static_cast<int32_t>(sec), usec);
}

// Null for a JSON null (left out by the caller).
plist_t toNode(const Json& v, int depth) {
    // The same depth limit as in fromNode(); a value nested deeper is left out like a null.
    if (depth > 256) return nullptr;
    switch (v.type()) {
        case Json::value_t::boolean: return plist_new_bool(v.get<bool>() ? 1 : 0);
        case Json::value_t::number_integer: return plist_new_uint(static_cast<uint64_t>(v.get<int64_t>()));
        case Json::value_t::number_unsigned: return plist_new_uint(v.get<uint64_t>());
        case Json::value_t::number_float: return plist_new_real(v.get<double>());
        case Json::value_t::string: return plist_new_string(v.get_ref<const std::string&>().c_str());
        case Json::value_t::binary: {
            const auto& b = v.get_binary();
            return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
        }
        case Json::value_t::array: {
            plist_t a = plist_new_array();
            for (const auto& item : v) {
                // The array takes ownership of the appended node. Nulls are skipped, so later
                // items move up: [1, null, 2] is written as two items.
                if (plist_t n = toNode(item, depth + 1)) plist_array_append_item(a, n);
            }
            return a;
        }
        case Json::value_t::object: {
            plist_t d = plist_new_dict();
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (plist_t n = toNode(it.value(), depth + 1)) plist_dict_set_item(d, it.key().c_str(), n);
            }
            return d;
        }
        default: return nullptr;
    }
}

}  // namespace

std::optional<Json> parse(std::string_view bytes, std::set<std::string>* dates) {
    // The library takes a 32-bit length, so longer input is refused instead of being cut by the
    // cast below.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    // Takes ownership at once, so the tree is freed on every return path; raw stays usable as a
    // plain view of it.
    Node root(raw);
    if (!root) return std::nullopt;
    if (dates && plist_get_node_type(raw) == PLIST_DICT) {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(raw, &it);
        while (it) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(raw, it, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            // Keys are added to whatever the set already holds. Dates in nested dictionaries or
            // arrays are not noted and arrive as bare numbers.
            if (key && plist_get_node_type(value) == PLIST_DATE) dates->insert(key);
            std::free(key);
        }
        std::free(it);
    }
    return fromNode(raw, 0);
}

std::optional<Json> readFile(const std::string& path) {
    auto bytes = files::readFile(path);
    if (!bytes) return std::nullopt;
    return parse(*bytes);
}

std::string write(const Json& value, Format format, const std::set<std::string>* dates) {
    Node root(toNode(value, 0));
    // A JSON null has no node, so it is written as an empty dictionary.
    if (!root) root.reset(plist_new_dict());
    if (dates && value.is_object()) {
        for (const auto& key : *dates) {
            auto it = value.find(key);
            // Names that are absent or whose member is not a number are passed over, leaving what
            // toNode() wrote. For the others, setting the key again replaces the number node with
            // a date node.
            if (it != value.end() && it->is_number()) {
                plist_dict_set_item(static_cast<plist_t>(root.get()), key.c_str(), dateNode(it->get<double>()));
            }
        }
    }
    char* out = nullptr;
    uint32_t n = 0;
    if (format == Format::Binary) {
        plist_to_bin(static_cast<plist_t>(root.get()), &out, &n);
    } else {
        plist_to_xml(static_cast<plist_t>(root.get()), &out, &n);
    }
    // Copies the output before the library's buffer goes back through the free function that
    // matches its format. Without a buffer the result is an empty string.
    std::string bytes(out ? out : "", out ? n : 0);
    if (format == Format::Binary) {
        plist_to_bin_free(out);
    } else {
        plist_to_xml_free(out);
    }
    return bytes;
}

}  // namespace kit::plist
