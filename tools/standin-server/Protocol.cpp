/*
 * Works out the values that both ends of a call must compute alike, and loads the settings they
 * rest on. requestSign() orders the entries with compareSignatureKeys(), joins them, escapes the
 * text and hashes it, so a change of one byte in either helper changes the signature.
 * readSharedSettings() makes a SharedSettings from the property list; readOwnSettings() then fills
 * the remaining keys of such a struct from the world's folder, creating those that are absent.
 * Failures come back as an empty or false result with a text in `error`, which may be null.
 */
#include "tools/standin-server/Protocol.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "tools/standin-server/Crypto.h"

namespace standin {

const std::array<const char*, 15> kCommonHeaders = {
    "Quvela-Token", "Quvela-Userid", "Phone-Type", "Phone-Number", "Latitude",
    "Longitude",    "Api-Version",   "Kernel-Version", "Client-Version", "App-Name",
    "Com-Id",       "Push-Id",       "Channel",        "os",             "Device-Uuid"};

namespace {

// ASCII digits only, whatever the locale; unlike std::isdigit it also takes negative char values,
// which bytes of UTF-8 text can be.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Walks both keys together, one character or one whole digit run at a time. "p2" against "p10":
// the 'p's match, then the runs "2" and "10" are compared by length, so "p2" comes first, where a
// plain string compare would put "p10" first.
int compareSignatureKeys(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t startA = i, startB = j;
            while (i < a.size() && isDigit(a[i])) ++i;
            while (j < b.size() && isDigit(b[j])) ++j;
            std::string_view runA = a.substr(startA, i - startA), runB = b.substr(startB, j - startB);
            // Leading zeros do not change a number's value.
            while (runA.size() > 1 && runA.front() == '0') runA.remove_prefix(1);
            while (runB.size() > 1 && runB.front() == '0') runB.remove_prefix(1);
            // Without leading zeros the longer run is the larger number, and runs of one length
            // compare as text. Nothing is converted, so a run of any length cannot overflow.
            if (runA.size() != runB.size()) return runA.size() < runB.size() ? -1 : 1;
            if (int c = runA.compare(runB)) return c < 0 ? -1 : 1;
            continue;
        }
        // Compared as unsigned, so that bytes of 0x80 and above sort after ASCII on platforms
        // where char is signed too.
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One key is used up: the one with something left sorts later, so "a" comes before "a1".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    int c = a.compare(b);  // equal by value ("a01" and "a1"): keep a fixed order
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Works on bytes, not characters: a space becomes "%20", "=" becomes "%3D", and a three-byte UTF-8
// character becomes three escapes. The unsigned loop variable keeps the shift below within the 16
// digits.
std::string escapeForSignature(std::string_view text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (unsigned char c : text) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(static_cast<char>(c)) || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '*';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// With entries p10=b and p2=a and the secret "s", the joined text is "p2=ap10=bs", and the hash is
// taken over "p2%3Dap10%3Dbs".
std::string requestSign(const std::map<std::string, std::string>& entries, std::string_view secret) {
    std::vector<const std::pair<const std::string, std::string>*> sorted;
    sorted.reserve(entries.size());
    // The map iterates in plain string order, which differs from signature order once keys hold
    // numbers, hence the second sort. It moves pointers into `entries` rather than copies of the
    // strings.
    for (const auto& entry : entries) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(),
              [](auto* a, auto* b) { return compareSignatureKeys(a->first, b->first) < 0; });
    std::string text;
    for (const auto* entry : sorted) text += entry->first + "=" + entry->second;
    text += secret;
    return md5Hex(escapeForSignature(text));
}

bool readOwnSettings(const std::string& worldFolder, SharedSettings& settings, std::string* error) {
    namespace fs = std::filesystem;
    const fs::path path = fs::path(worldFolder) / "settings.json";
    nlohmann::json own = nlohmann::json::object();
    if (fs::exists(path)) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // Parsing without exceptions gives a discarded value on bad input, which is no object, so
        // an empty or damaged file is refused below instead of being overwritten with new keys.
        own = nlohmann::json::parse(text.str(), nullptr, false);
        if (!in || !own.is_object()) {
            if (error) *error = path.string() + " is not a JSON object (remove it for new keys)";
            return false;
        }
    }
    bool added = false;
    const std::pair<const char*, std::string*> keys[] = {{"outsideAccountTokenKey", &settings.outsideAccountTokenKey},
                                                         {"paymentNotifyKey", &settings.paymentNotifyKey},
                                                         {"storeReceiptKey", &settings.storeReceiptKey}};
    for (const auto& [name, field] : keys) {
        // A value that is not a string, or is empty, counts as missing and is replaced. Other
        // members of the file stay in `own` and are written back with it.
        if (!own.contains(name) || !own[name].is_string() || own[name].get<std::string>().empty()) {
            own[name] = randomHex(32);
            added = true;
        }
        *field = own[name].get<std::string>();
    }
    if (added) {
        // Written whole under another name, then renamed: never half a file, never readable
        // by others.
        const fs::path temporary = fs::path(worldFolder) / "settings.json.tmp";
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string text = own.dump(2) + "\n";
        // The mode given to open() counts only when the file is created, so fchmod() also narrows
        // a temporary file left from an earlier run. The fsync() comes before the rename, so that
        // the final name does not point at data not yet on disk.
        bool written = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
                       ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        std::error_code renamed;
        if (written) fs::rename(temporary, path, renamed);
        if (!written || renamed) {
            // The error code is reused here only to keep remove() from throwing; the failure was
            // already decided above.
            fs::remove(temporary, renamed);
            if (error) *error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

int portOfAddress(std::string_view address) {
    auto scheme = address.find("://");
    if (scheme == std::string_view::npos) return 0;
    std::string_view rest = address.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    auto colon = rest.rfind(':');
    // A "]" after the last colon means that the colon belongs to a bracketed IPv6 address: "[::1]"
    // has no port, "[::1]:80" has 80.
    if (colon == std::string_view::npos || rest.find(']', colon) != std::string_view::npos) return 0;
    int port = 0;
    for (char c : rest.substr(colon + 1)) {
        // Checked before each further digit, so `port` never grows past 655359 and cannot
        // overflow, however many digits follow.
        if (!isDigit(c) || port > 65535) return 0;
        port = port * 10 + (c - '0');
    }
    return port > 0 && port <= 65535 ? port : 0;
}

namespace {

// Gives an empty string when the key is absent or holds another type, so callers cannot tell these
// from an empty value. The library hands out its own copy of the text, which has to be freed here.
std::string textOf(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
    char* value = nullptr;
    plist_get_string_val(node, &value);
    std::string out = value ? value : "";
    free(value);
    return out;
}

// Takes the number as an integer node or as a string of digits; what is absent, of another type or
// not parsable gives 0.
int64_t integerOf(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    if (!node) return 0;
    if (plist_get_node_type(node) == PLIST_UINT) {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return static_cast<int64_t>(value);
    }
    if (plist_get_node_type(node) == PLIST_STRING) {
        try {
            return std::stoll(textOf(dict, key));
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

}  // namespace

std::optional<SharedSettings> readSharedSettings(const std::string& configPlist, std::string* error) {
    std::ifstream in(configPlist, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + configPlist;
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string data = buffer.str();
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        // The root may be a valid node of another type, which still has to be freed.
        if (root) plist_free(root);
        if (error) *error = configPlist + " is not a property list with a dictionary";
        return std::nullopt;
    }
    SharedSettings s;
    s.signSecret = textOf(root, "requestSignSecret");
    s.giftCodeConstant = textOf(root, "giftCodeConstant");
    s.systemAccountUserId = textOf(root, "systemAccountUserId");
    s.relayAppKey = integerOf(root, "pushRelayAppKey");
    s.relayKey = textOf(root, "pushRelayKey");
    s.wechatAppId = textOf(root, "wechatAppId");
    s.port = portOfAddress(textOf(root, "defaultConfigServer"));
    plist_free(root);
    // The application uses this id when its Config.plist names none; so does its server.
    if (s.systemAccountUserId.empty()) s.systemAccountUserId = "55d6c4f0e4b0a1b2c3d4e5f6";
    // The one setting that must be present: no call's signature could be checked without it. The
    // others keep their empty or zero defaults.
    if (s.signSecret.empty()) {
        if (error) *error = configPlist + " has no \"requestSignSecret\"";
        return std::nullopt;
    }
    return s;
}

}  // namespace standin
