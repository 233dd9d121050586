#pragma once
// JSON values and the readers the application uses on server replies. The readers
// accept numbers or numeric text and never throw on a wrong type.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

using Json = nlohmann::json;

namespace kit {

using Json = nlohmann::json;

// "A value that is absent, null or the empty text counts as missing."
bool isMissing(const Json* value);
bool isMissing(const Json& value);
bool isMissing(const Json& object, std::string_view key);
bool isMissing(const std::optional<std::string>& text);
bool isMissing(const std::string& text);
bool isMissing(const char* text);

// The member `key` of an object, or null when `object` is no object or lacks it.
const Json* member(const Json& object, std::string_view key);

// Text of a value: text as it stands, integers in decimal, other numbers in their
// shortest form, booleans as "1"/"0", null/absent as `fallback`; arrays and objects
// as compact JSON.
std::string textValue(const Json& value, const std::string& fallback = "");
std::string jsonText(const Json& object, std::string_view key, const std::string& fallback = "");
std::optional<std::string> jsonOptText(const Json& object, std::string_view key);
// Text of a member that is a text, a number or a flag; an array or an object counts
// as absent (a message for the user is never a dump of a structure).
std::optional<std::string> jsonScalarText(const Json& object, std::string_view key);

// Numbers of a value: numbers as they stand, text by the "integerValue" rules
// (leading white space, optional sign, leading digits; else 0), bool as 0/1.
int64_t intValue(const Json& value, int64_t fallback = 0);
double doubleValue(const Json& value, double fallback = 0);
bool boolValue(const Json& value, bool fallback = false);
int64_t jsonInt(const Json& object, std::string_view key, int64_t fallback = 0);
double jsonDouble(const Json& object, std::string_view key, double fallback = 0);
bool jsonBool(const Json& object, std::string_view key, bool fallback = false);

// Text to numbers by the platform's "integerValue"/"doubleValue" rules.
int64_t integerValue(std::string_view text);
double doubleValue(std::string_view text);
bool boolValue(std::string_view text);  // "YES"/"true"/"y"/"t" or a non-zero leading number

// Arrays and objects nested deeper than this are refused by parseJson. Reading,
// copying and writing a JSON value recurse once per level, so a document from outside
// (a server reply, a stored reply, a notification) nested a few thousand levels deep
// would overflow the stack; real documents stay within a handful of levels.
inline constexpr int kJsonMaxDepth = 128;

// Whether no array or object of `text` lies deeper than `maxDepth` levels (a scan of
// the text, without parsing it).
bool jsonDepthWithin(std::string_view text, int maxDepth = kJsonMaxDepth);
// Parse any JSON text; nullopt on a syntax error or when it nests deeper than
// `maxDepth` (never throws).
std::optional<Json> parseJson(std::string_view text, int maxDepth = kJsonMaxDepth);
// Compact (or pretty, indent 4) UTF-8 JSON text; invalid UTF-8 is replaced.
std::string toJsonText(const Json& value, bool pretty = false);

}  // namespace kit
