/*
 * Gathers small helpers for device names, the application's folders and file paths, sizes, time
 * labels, random identifiers, text checks and request signing. The path helpers form a round trip:
 * storedFilePath() shortens a path before it is kept, pathInDataRoot() turns the kept text back
 * into a path of the current data root, and ownFilePath() then confines that path to the folders
 * its caller names. Text work goes to QvText and hashing to the digest helpers. The class keeps no
 * state of its own, but asking for one of the media or database folders also creates it on disk.
 */
#include "UtilHelper/Other/QvUtil.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "UtilHelper/Other/Digests.h"
#include "UtilHelper/Other/QvText.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"

namespace {

// The application's own folders in Library, each named by a path kept in a row, a
// record or a setting.
constexpr const char* kOwnFolders[] = {"zaradorurud", "quvelaimage", "quvelamusic", "quveladb"};

std::string folder(const char* name) {
    std::string path = QvUtil::documentFolderPath() + "/" + name;
    // Only a folder made (not a link, not a mount) is marked.
    if (kit::files::createFolder(path)) kit::files::excludeFromBackup(path);
    return path;
}

bool hasDotParts(const std::filesystem::path& path) {
    // Whole path components are compared, so a file called "a..b" passes while "a/../b" is caught.
    for (const auto& part : path)
        if (part == "." || part == "..") return true;
    return false;
}

std::string upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char comes first because std::toupper is undefined for the negative
    // values a plain char can hold.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

constexpr uint64_t kMebibyte = 1048576;

}  // namespace

std::string QvUtil::machine() { return kit::Device::hardwareModel(); }

bool QvUtil::isIphone() { return isIphone(kit::Device::model()); }
bool QvUtil::isIphone(std::string_view model) { return upper(model).find("IPHONE") != std::string::npos; }

std::string QvUtil::getDeviceName() { return getDeviceName(kit::Device::model()); }

std::string QvUtil::getDeviceName(std::string_view model) {
    std::string name = upper(model);
    if (name.find("IPHONE") != std::string::npos) return "iphone";
    if (name.find("IPOD") != std::string::npos) return "ipod";
    if (name.find("IPAD") != std::string::npos) return "ipad";
    return "unknown";
}

std::string QvUtil::urlEncode(std::string_view text) {
    // percentEscape() works byte by byte and would escape ill-formed text too, so validity is
    // tested first. "a b~" becomes "a%20b%7E": unlike in paramsSignOfTexts(), "~" is not kept
    // here.
    if (!QvText::isValidUTF8(text)) return {};
    return QvText::percentEscape(text, "-._");
}

std::optional<std::string> QvUtil::urlDecode(std::string_view text) { return QvText::percentUnescape(text); }

std::string QvUtil::documentFolderPath() { return kit::files::libraryPath(); }
std::string QvUtil::videoFolderPath() { return folder("zaradorurud"); }
std::string QvUtil::imageFolderPath() { return folder("quvelaimage"); }
std::string QvUtil::musicFolderPath() { return folder("quvelamusic"); }
std::string QvUtil::dbFolderPath() { return folder("quveladb"); }

bool QvUtil::addSkipBackupAttributeToItemAtURL(const std::string& path) {
    return !path.empty() && kit::files::excludeFromBackup(path);
}

void QvUtil::deleteFile(const std::string& path) {
    if (path.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool inRoot = kit::files::isInDataRoot(path);
    // symlink_status() looks at the link itself, so a link to a folder counts as a link and can be
    // removed, while a real folder is refused. The error_code overload keeps a missing file from
    // throwing.
    if (!inRoot || fs::is_directory(fs::symlink_status(path, ec))) {
        kit::log::format("not removing %s: no file of the application's", path.c_str());
        return;
    }
    kit::files::removeFile(path);  // a link itself, not what it leads to; through no link
}

std::string QvUtil::storedFilePath(const std::string& path) {
    // A path in the data root but outside Library stays absolute, because pathInDataRoot() maps
    // back only relative paths that start with the "Library" component.
    auto below = kit::files::pathBelowRoot(path);
    return below && below->starts_with("Library/") ? *below : path;
}

std::string QvUtil::pathInDataRoot(const std::string& stored) {
    namespace fs = std::filesystem;
    // A NUL inside the text would end the path early in system calls that take C strings, so such
    // text is passed back without being mapped.
    if (stored.empty() || stored.find('\0') != std::string::npos) return stored;
    const fs::path given(stored);
    if (hasDotParts(given)) return stored;
    if (stored.front() != '/') {
        // "Library/...": kept relative to the data root (any other relative path is one of
        // an earlier version's, below the folder it belongs to).
        auto part = given.begin();
        // The first component must be exactly "Library" with something after it: "LibraryOld/a"
        // and plain "Library" come back unchanged.
        return part != given.end() && *part == "Library" && std::next(part) != given.end()
                   ? kit::files::pathInRoot(stored)
                   : stored;
    }
    // This test has to come before the marker search, or a file in the current root with another
    // "/Library/<folder>/" deeper in its path would be mapped to a different place.
    if (kit::files::pathBelowRoot(stored)) return stored;  // in this data root already
    // An absolute path of another data root (this one before it was moved, copied or
    // restored): the file its last "/Library/<folder>/" names, in this one.
    size_t best = std::string::npos, tail = 0;
    std::string folderName;
    for (const char* name : kOwnFolders) {
        const std::string marker = std::string("/Library/") + name + "/";
        const size_t at = stored.rfind(marker);
        // The marker furthest to the right wins, whichever folder it names. In
        // "/old/Library/quveladb/x/Library/quvelamusic/a.mp3" the markers start at 4 and 23, so
        // the result is "Library/quvelamusic/a.mp3" below the current root.
        if (at != std::string::npos && (best == std::string::npos || at > best)) {
            best = at;
            tail = at + marker.size();
            folderName = name;
        }
    }
    // With no marker found, or nothing after it, there is no file to name and the text is returned
    // as it came.
    if (best == std::string::npos || tail >= stored.size()) return stored;
    return kit::files::pathInRoot("Library/" + folderName + "/" + stored.substr(tail));
}

std::optional<std::string> QvUtil::ownFilePath(const std::string& stored, std::initializer_list<std::string> folders) {
    if (stored.empty()) return std::nullopt;
    const std::string path = pathInDataRoot(stored);
    // An absolute path is tried against the folders in the order given and the first that accepts
    // it decides. An empty list gives nullopt.
    for (const auto& folder : folders) {
        if (auto resolved = kit::files::resolveInside(folder, path)) return resolved;
        if (path.front() != '/') break;  // a relative path belongs to the first folder
    }
    return std::nullopt;
}

std::string QvUtil::formatLongDate(int64_t seconds, std::string_view format) {
    return QvText::formatDate(static_cast<double>(seconds), format);
}

// Integer division: 1048575 bytes give 0 and 1572864 give 1, so a 0 here does not mean an empty
// file.
uint64_t QvUtil::fileSizeAtPath(const std::string& path) { return fileByteSizeAtPath(path) / kMebibyte; }

uint64_t QvUtil::fileByteSizeAtPath(const std::string& path) {
    if (path.empty() || !kit::files::exists(path) || kit::files::isDirectory(path)) return 0;
    return kit::files::fileSize(path);
}

uint64_t QvUtil::folderSizeAtPath(const std::string& path) {
    if (path.empty() || !kit::files::isDirectory(path)) return 0;
    return kit::files::folderSize(path) / kMebibyte;
}

std::string QvUtil::stringFromTimeInterval(long seconds) {
    char text[48];
    // 3725 seconds give "02:05": 62 minutes leave 2 after the full hour, and 5 seconds remain.
    std::snprintf(text, sizeof text, "%02ld:%02ld", (seconds / 60) % 60, seconds % 60);
    return text;
}

long long QvUtil::clipSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    // Casting a double beyond the range of long long is undefined, so the limit sits a little
    // below INT64_MAX, which is about 9.223e18.
    if (seconds >= 9.2e18) return INT64_MAX;
    // 59.9995 becomes 60.0005 and yields 60, while 59.99 stays at 59.
    return static_cast<long long>(seconds + 1e-3);
}

std::string QvUtil::convertTime(double seconds) {
    const long long total = clipSeconds(seconds);
    char text[64];
    // The form is chosen from the adjusted whole seconds, not from the raw input: 3599.9995 counts
    // as 3600 and shows "01:00:00" rather than "60:00".
    if (total < 3600) {
        std::snprintf(text, sizeof text, "%02lld:%02lld", total / 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
    }
    return text;
}

std::string QvUtil::stringWithNewUUID() {
    unsigned char bytes[16];
    // When the OpenSSL generator reports failure its buffer cannot be relied on, so all 16 bytes
    // are drawn again from std::random_device, keeping the low 8 bits of each draw.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::random_device device;
        for (auto& b : bytes) b = static_cast<unsigned char>(device());
    }
    // The upper half of byte 6 is fixed and the lower half stays random: 0x9C becomes 0x4C. In
    // byte 8 only the top two bits are fixed, so 0xFF becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string hex = QvText::hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes), true);
    // The 32 hex digits are cut at 8, 12, 16 and 20, giving groups of 8, 4, 4, 4 and 12.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

std::string QvUtil::md5(std::string_view data) { return NSString_Hash::md5String(data); }

kit::files::Result<std::string> QvUtil::fileMd5(const std::string& path) { return md5HexForFileAtPath(path, 4096); }

bool QvUtil::isMobileNumber(std::string_view text) {
    // Matching one pattern is enough. Each describes 11 digits starting with 1; "13812345678"
    // already passes the first as "1", "38" and eight more digits.
    static const char* const patterns[] = {
        R"(^1(3[0-9]|5[0-35-9]|8[0235-9])\d{8}$)",
        R"(^1(34[0-8]|(3[5-9]|5[017-9]|8[278])\d)\d{7}$)",
        R"(^1(3[0-2]|5[256]|8[56])\d{8}$)",
        R"(^1((33|53|8[0-9])[0-9]|349)\d{7}$)",
    };
    return std::any_of(std::begin(patterns), std::end(patterns),
                       [&](const char* pattern) { return QvText::fullMatch(pattern, text); });
}

bool QvUtil::isEmail(std::string_view text) {
    // The part after the last dot must be two to four letters, so an address ending in ".museum"
    // is refused.
    return QvText::fullMatch(R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4})", text);
}

std::string QvUtil::paramsSign(const nlohmann::json& params, std::string_view sercret) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Anything but a JSON object contributes no pairs, and the signature then covers the secret
    // alone.
    if (params.is_object()) {
        pairs.reserve(params.size());
        for (auto it = params.begin(); it != params.end(); ++it) pairs.emplace_back(it.key(), kit::textValue(it.value()));
    }
    return paramsSignOfTexts(pairs, sercret);
}

std::string QvUtil::paramsSignOfTexts(const std::vector<std::pair<std::string, std::string>>& pairs,
                                      std::string_view sercret) {
    // Sorted by reference: moving the texts themselves costs more than comparing them.
    std::vector<const std::pair<std::string, std::string>*> order;
    order.reserve(pairs.size());
    size_t size = sercret.size();
    for (const auto& pair : pairs) {
        // The pointers stay valid because the caller's vector is not changed while they are in
        // use.
        order.push_back(&pair);
        size += pair.first.size() + 1 + pair.second.size();
    }
    std::sort(order.begin(), order.end(),
              [](const auto* a, const auto* b) { return QvText::numericCompare(a->first, b->first) < 0; });
    std::string text;
    text.reserve(size);
    // Nothing separates one pair from the next. Keys b10 (value y) and b2 (value x) with the
    // secret "k" give "b2=xb10=yk", since 2 sorts before 10.
    for (const auto* pair : order) text.append(pair->first).append(1, '=').append(pair->second);
    text += sercret;
    // Escaping covers the joined text, so each "=" is hashed as "%3D". Hashing before escaping, or
    // escaping the values alone, would give another signature.
    return NSString_Hash::md5String(QvText::percentEscape(text, "-._~*"));
}

std::optional<nlohmann::json> QvUtil::dictionaryWithJsonString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // The value is not checked to be an object, so a caller that needs one must test its type.
    return kit::parseJson(*text);
}
