#pragma once
// A stand-in for the platform keychain: generic-password items kept in one file of
// mode 0600 in a private folder (mode 0700) under the data root. Every call reads
// the file afresh and writes it atomically; calls are serialised across threads.
//
// An item is identified by service, account and access group (adding a second item
// with the same three fails with DuplicateItem). Queries match on every attribute
// they name; unnamed attributes match anything.

#include <optional>
#include <string>
#include <vector>

namespace kit {

// The platform's status codes for these calls.
enum class KeychainStatus : int {
    Success = 0,
    Param = -50,
    IO = -36,
    DuplicateItem = -25299,
    ItemNotFound = -25300,
};

struct KeychainItem {
    std::string service;
    std::string account;
    std::string description;
    std::string generic;  // the generic attribute (bytes)
    std::string label;
    std::string accessGroup;
    std::string value;  // the password data (bytes)
};

struct KeychainQuery {
    std::optional<std::string> service;
    std::optional<std::string> account;
    std::optional<std::string> description;
    std::optional<std::string> generic;
    std::optional<std::string> label;
    std::optional<std::string> accessGroup;
    // Attribute texts compare without regard to (ASCII) letter case.
    bool caseInsensitive = false;
};

// Attributes to change; those left empty keep their values.
struct KeychainUpdate {
    std::optional<std::string> service;
    std::optional<std::string> account;
    std::optional<std::string> description;
    std::optional<std::string> generic;
    std::optional<std::string> label;
    std::optional<std::string> value;
};

class Keychain {
public:
    // The first matching item.
    static KeychainStatus find(const KeychainQuery& query, KeychainItem* item);
    static std::vector<KeychainItem> findAll(const KeychainQuery& query);
    static KeychainStatus add(const KeychainItem& item);
    // Changes every matching item.
    static KeychainStatus update(const KeychainQuery& query, const KeychainUpdate& changes);
    // Deletes every matching item.
    static KeychainStatus remove(const KeychainQuery& query);

    // <data root>/Keychains/keychain.plist
    static std::string filePath();
};

}  // namespace kit
