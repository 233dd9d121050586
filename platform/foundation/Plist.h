#pragma once
// Property lists (binary or XML) as JSON values, on libplist.
//
// Reading: dictionaries, arrays, text, booleans and reals map to their JSON kinds;
// integers to JSON integers (signed 64-bit); data to JSON binary values; dates to
// seconds since 1970 (a JSON number). Writing is the reverse; null values are left
// out (property lists have no null), JSON binary values become data.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kit::plist {

enum class Format { Binary, Xml };

// Parses a binary or XML property list; nullopt when it is neither. When `dates` is
// given, the keys of a top-level dictionary that held dates are put there.
std::optional<nlohmann::json> parse(std::string_view bytes, std::set<std::string>* dates = nullptr);
// Reads and parses a file; nullopt when it is missing, unreadable or no plist.
std::optional<nlohmann::json> readFile(const std::string& path);

// Serialises `value`; the members of a top-level dictionary named in `dates` are
// written as dates (their numbers being seconds since 1970).
std::string write(const nlohmann::json& value, Format format = Format::Binary,
                  const std::set<std::string>* dates = nullptr);

}  // namespace kit::plist
