#pragma once
// What the application and its servers agree on: the fifteen common headers, the
// request signature, the reply envelope's states, and the shared settings of the
// application's Config.plist (signing secret, gift-code constant, system account,
// push-relay keys); besides them the server's own keys, which no application holds.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

// The common headers every call of the application carries, in the order it applies them.
extern const std::array<const char*, 15> kCommonHeaders;

// Reply states. 1 is success and 5005 an expired or missing session (the application
// signs its user out); every other value is a refusal whose "reason" it shows.
enum State : int {
    kStateFailed = 0,
    kStateOk = 1,
    kStateBadSignature = 4001,
    kStateForbidden = 4003,
    kStateNotFound = 4004,
    kStateLoginExpired = 5005,
};

// Keys compared as the application sorts them for the signature: runs of decimal
// digits by their numeric value, every other character by its code (capitals first).
// Negative, zero or positive.
int compareSignatureKeys(std::string_view a, std::string_view b);

// Percent-escapes UTF-8 text for the signature: letters, digits and "-._~*" stay, every
// other byte becomes "%XX" with capital hex digits.
std::string escapeForSignature(std::string_view text);

// The "sign" of a call: every entry as "key=value" in signature key order with no
// separator, the secret appended, escaped, MD5 in lower-case hex. `entries` holds the
// common headers, the parameters and "time", a later source replacing an earlier one.
std::string requestSign(const std::map<std::string, std::string>& entries, std::string_view secret);

// The settings the application's Config.plist shares with its servers.
struct SharedSettings {
    std::string signSecret;         // "requestSignSecret"
    std::string giftCodeConstant;   // "giftCodeConstant"
    std::string systemAccountUserId;// "systemAccountUserId", else the service's own id
    int64_t relayAppKey = 0;        // "pushRelayAppKey"
    std::string relayKey;           // "pushRelayKey"
    std::string wechatAppId;        // "wechatAppId"
    int port = 0;                   // the port of "defaultConfigServer"

    // The server's own keys (readOwnSettings), as the outside vendors' servers that the
    // stand-in plays hold theirs:
    // "outsideAccountTokenKey": signs the tokens of the outside accounts it authorises.
    std::string outsideAccountTokenKey;
    // "paymentNotifyKey": signs the payment vendors' notifications to the payment server.
    std::string paymentNotifyKey;
    // "storeReceiptKey": signs the store's purchase receipts.
    std::string storeReceiptKey;
};

// Reads `configPlist` (an XML or binary property list). Empty with `error` set when it
// cannot be read or lacks the signing secret.
std::optional<SharedSettings> readSharedSettings(const std::string& configPlist, std::string* error);

// The server's own settings, kept in "settings.json" of the world's folder (0600) and
// made there on first start (random keys; a key the file lacks is added): fills the own
// keys of `settings`. False with `error` set when the file cannot be read or written.
bool readOwnSettings(const std::string& worldFolder, SharedSettings& settings, std::string* error);

// The port of an address "scheme://host:port/...": 0 when it names none.
int portOfAddress(std::string_view address);

}  // namespace standin
