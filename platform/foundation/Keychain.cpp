/*
 * Treats the stored list as one unit: the find, add, update and remove calls take the mutex, load
 * every record into a vector and work on that copy, and a change writes the whole list back.
 * load() and store() take no lock themselves and rely on the caller holding it across both, or two
 * changes could overwrite each other. fromRecord() and toRecord() translate between items and the
 * file's keys, matches() selects items for a query, and sameIdentity() keeps items unique.
 */
#include "platform/foundation/Keychain.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/foundation/Files.h"
#include "platform/foundation/Plist.h"

namespace kit {

namespace {

using Json = nlohmann::json;

std::mutex& fileMutex() {
    static std::mutex m;
    return m;
}

std::string folderPath() { return files::dataRoot() + "/Keychains"; }

// Stored as binary because these bytes need not form valid UTF-8 text.
Json bytes(const std::string& s) { return Json::binary(std::vector<std::uint8_t>(s.begin(), s.end())); }

// Accepts a text or a binary entry alike; a lacking key or another type reads as "".
std::string text(const Json& item, const char* key) {
    auto it = item.find(key);
    if (it == item.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_binary()) return std::string(it->get_binary().begin(), it->get_binary().end());
    return "";
}

KeychainItem fromRecord(const Json& r) {
    // The values fill KeychainItem by position, so their order must follow the order of its
    // fields.
    return {text(r, "svce"), text(r, "acct"), text(r, "desc"), text(r, "gena"),
            text(r, "labl"), text(r, "agrp"), text(r, "v_Data")};
}

Json toRecord(const KeychainItem& i) {
    return Json{{"class", "genp"}, {"svce", i.service}, {"acct", i.account},  {"desc", i.description},
                {"gena", bytes(i.generic)}, {"labl", i.label}, {"agrp", i.accessGroup}, {"v_Data", bytes(i.value)}};
}

// Every item of the file; a corrupt file is moved aside and counts as empty.
std::vector<KeychainItem> load() {
    std::vector<KeychainItem> items;
    std::string path = Keychain::filePath();
    files::removeStaleTemporaries(path);  // what a killed process left half written
    if (!files::exists(path)) return items;
    auto root = plist::readFile(path);
    if (!root || !root->is_array()) {
        files::setAside(path, files::AsideKind::Damaged);  // kept for inspection, the newest few
        return items;
    }
    for (const auto& r : *root) {
        // Entries that are no dictionary are skipped, so the next store() writes the list without
        // them.
        if (r.is_object()) items.push_back(fromRecord(r));
    }
    return items;
}

bool store(const std::vector<KeychainItem>& items) {
    std::string folder = folderPath();
    const auto held = files::HeldFolder::open(folder);  // the application's own, never through a link
    if (!held) return false;
    ::chmod(held->pathOf(".").c_str(), 0700);
    Json root = Json::array();
    // List order is kept and add() appends, so find() meets the item added earliest first.
    for (const auto& i : items) root.push_back(toRecord(i));
    return files::writeFileAtomic(Keychain::filePath(), plist::write(root), 0600).has_value();
}

bool same(const std::string& a, const std::string& b, bool caseInsensitive) {
    if (!caseInsensitive) return a == b;
    // The sizes are compared first because std::equal() takes the length from `a` alone and would
    // read past a shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A query that names nothing matches every item, so remove() with an empty query clears the list.
bool matches(const KeychainItem& i, const KeychainQuery& q) {
    auto ok = [&](const std::optional<std::string>& want, const std::string& have) {
        // An attribute set to "" is still a condition: it matches only items where that attribute
        // is empty.
        return !want || same(*want, have, q.caseInsensitive);
    };
    return ok(q.service, i.service) && ok(q.account, i.account) && ok(q.description, i.description) &&
           ok(q.generic, i.generic) && ok(q.label, i.label) && ok(q.accessGroup, i.accessGroup);
}

// Compares exactly, whatever a query says about letter case, so accounts "mail" and "Mail" can
// exist side by side.
bool sameIdentity(const KeychainItem& a, const KeychainItem& b) {
    return a.service == b.service && a.account == b.account && a.accessGroup == b.accessGroup;
}

}  // namespace

std::string Keychain::filePath() { return folderPath() + "/keychain.plist"; }

KeychainStatus Keychain::find(const KeychainQuery& query, KeychainItem* item) {
    std::lock_guard lock(fileMutex());
    for (auto& i : load()) {
        if (!matches(i, query)) continue;
        // `item` may be null when only the presence matters. Moving is fine because the loaded
        // vector is a temporary.
        if (item) *item = std::move(i);
        return KeychainStatus::Success;
    }
    return KeychainStatus::ItemNotFound;
}

std::vector<KeychainItem> Keychain::findAll(const KeychainQuery& query) {
    std::lock_guard lock(fileMutex());
    std::vector<KeychainItem> out;
    for (auto& i : load()) {
        if (matches(i, query)) out.push_back(std::move(i));
    }
    return out;
}

KeychainStatus Keychain::add(const KeychainItem& item) {
    std::lock_guard lock(fileMutex());
    auto items = load();
    for (const auto& i : items) {
        if (sameIdentity(i, item)) return KeychainStatus::DuplicateItem;
    }
    items.push_back(item);
    return store(items) ? KeychainStatus::Success : KeychainStatus::IO;
}

KeychainStatus Keychain::update(const KeychainQuery& query, const KeychainUpdate& changes) {
    std::lock_guard lock(fileMutex());
    auto items = load();
    bool any = false;
    for (auto& i : items) {
        if (!matches(i, query)) continue;
        any = true;
        if (changes.service) i.service = *changes.service;
        if (changes.account) i.account = *changes.account;
        if (changes.description) i.description = *changes.description;
        if (changes.generic) i.generic = *changes.generic;
        if (changes.label) i.label = *changes.label;
        if (changes.value) i.value = *changes.value;
    }
    if (!any) return KeychainStatus::ItemNotFound;
    // Changing service or account can give two items the same identity, for example when one new
    // account is set on two items of the same service and access group. The check runs on the copy
    // in memory, so returning here leaves the file unwritten.
    for (size_t a = 0; a < items.size(); ++a) {
        for (size_t b = a + 1; b < items.size(); ++b) {
            if (sameIdentity(items[a], items[b])) return KeychainStatus::DuplicateItem;
        }
    }
    return store(items) ? KeychainStatus::Success : KeychainStatus::IO;
}

KeychainStatus Keychain::remove(const KeychainQuery& query) {
    std::lock_guard lock(fileMutex());
    auto items = load();
    auto it = std::remove_if(items.begin(), items.end(), [&](const KeychainItem& i) { return matches(i, query); });
    // Without a match the file is not rewritten.
    if (it == items.end()) return KeychainStatus::ItemNotFound;
    items.erase(it, items.end());
    return store(items) ? KeychainStatus::Success : KeychainStatus::IO;
}

}  // namespace kit
