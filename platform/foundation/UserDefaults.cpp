/*
 * Keeps named key-value domains in memory and mirrors each to a property list. A lookup goes
 * through the registry, which hands out one shared object per domain name; the file is read when a
 * value is first read or set. Setters change only memory and mark the domain dirty, and
 * synchronize() turns a snapshot into bytes and replaces the file. Dates are stored as plain
 * numbers, with a separate set of keys telling them apart from other numbers. Each domain has one
 * mutex for its state and another that puts its writes in sequence.
 */
#include "platform/foundation/UserDefaults.h"

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/Plist.h"

namespace kit {

struct UserDefaults::State {
    // Taken once at load, so writes go back to the file that was read even if the data root
    // changes later.
    std::string path;
    Json values = Json::object();
    std::set<std::string> dates;  // keys whose numbers are dates
    uint64_t generation = 0;      // bumped by every change
    bool dirty = false;
};

namespace {

constexpr char kStandardDomain[] = "standard";

// Maps a name to ASCII letters, digits, ".", "_" and "-", so no path separator survives: "a/b"
// becomes "a_b", and thus names the same domain as "a_b". An empty name or one with a leading dot
// gets "_" in front, so ".x" becomes "_.x".
std::string safeDomainName(const std::string& name) {
    std::string out;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        out += ok ? c : '_';
    }
    if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
    return out;
}

// The domains of the application context, each loaded at its first use. Changes not
// written by the end of the context are dropped, as a process that ends drops them.
struct Registry {
    Registry() {
        // Unsaved changes are written when the application leaves the foreground.
        auto flush = [](const Notification&) { UserDefaults::synchronizeAll(); };
        auto& center = NotificationCenter::defaultCenter();
        center.addObserver(static_cast<const void*>(this), UIApplicationDidEnterBackgroundNotification, flush);
        center.addObserver(static_cast<const void*>(this), UIApplicationWillTerminateNotification, flush);
    }
    // The address of this object is the observer token; removing it here keeps the centre from
    // calling the flush after the registry is gone.
    ~Registry() { NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this)); }
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<UserDefaults>> domains;
};

Registry& registry() { return AppContext::current().get<Registry>(); }

}  // namespace

UserDefaults::UserDefaults(std::string domain) : domain_(std::move(domain)) {}
// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::named(const std::string& domain) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto& slot = r.domains[domain];
    // The constructor is private, so make_unique cannot call it. No file is touched yet.
    if (!slot) slot.reset(new UserDefaults(domain));
    return *slot;  // domains live as long as the context
}

UserDefaults& UserDefaults::standard() { return named(kStandardDomain); }

UserDefaults& UserDefaults::suite(const std::string& name) {
    return named(name.empty() ? std::string(kStandardDomain) : safeDomainName(name));
}

// Pointers are collected under the registry lock and written after it is released, so slow disk
// writes do not block lookups of other domains. The pointers stay valid because no entry is erased
// while the registry lives.
void UserDefaults::synchronizeAll() {
    std::vector<UserDefaults*> all;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        for (auto& [name, d] : r.domains) all.push_back(d.get());
    }
    for (auto* d : all) d->synchronize();
}

std::string UserDefaults::path() const {
    return files::libraryPath() + "/Preferences/" + domain_ + ".plist";
}

UserDefaults::State& UserDefaults::loaded() const {
    if (state_) return *state_;
    state_ = std::make_unique<State>();
    state_->path = path();
    files::removeStaleTemporaries(state_->path);  // what a killed process left half written
    // A missing file is the normal first start: the domain is empty and nothing is set aside.
    if (!files::exists(state_->path)) return *state_;
    auto bytes = files::readFile(state_->path);
    std::optional<Json> root;
    if (bytes) root = plist::parse(*bytes, &state_->dates);
    if (root && root->is_object()) {
        state_->values = std::move(*root);
    } else {
        // Unreadable or corrupt: keep it for inspection and start empty.
        state_->dates.clear();
        files::setAside(state_->path, files::AsideKind::Damaged);
    }
    return *state_;
}

std::optional<Json> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const Json& values = loaded().values;
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return *it;
}

std::optional<Json> UserDefaults::scalarForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const State& s = loaded();
    auto it = s.values.find(key);
    // Dates count as absent here, so integerForKey() on a date gives nullopt rather than its
    // seconds.
    if (it == s.values.end() || s.dates.count(key)) return std::nullopt;
    if (!(it->is_string() || it->is_number() || it->is_boolean())) return std::nullopt;
    return *it;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto v = scalarForKey(key);
    if (!v) return std::nullopt;
    return textValue(*v);
}

std::optional<int64_t> UserDefaults::integerForKey(const std::string& key) const {
    auto v = scalarForKey(key);
    if (!v) return std::nullopt;
    return intValue(*v);
}

std::optional<double> UserDefaults::doubleForKey(const std::string& key) const {
    auto v = scalarForKey(key);
    if (!v) return std::nullopt;
    return doubleValue(*v);
}

std::optional<float> UserDefaults::floatForKey(const std::string& key) const {
    auto d = doubleForKey(key);
    if (!d) return std::nullopt;
    return static_cast<float>(*d);
}

std::optional<bool> UserDefaults::boolForKey(const std::string& key) const {
    auto v = scalarForKey(key);
    if (!v) return std::nullopt;
    return boolValue(*v);
}

std::optional<std::string> UserDefaults::dataForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->is_binary()) return std::nullopt;
    const auto& b = v->get_binary();
    return std::string(b.begin(), b.end());
}

std::optional<double> UserDefaults::dateForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    State& s = loaded();
    auto it = s.values.find(key);
    // A plain number is not taken for a date: the key must also be in the date set. Both are
    // checked under one lock, so they belong to the same change.
    if (it == s.values.end() || !s.dates.count(key) || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<Json> UserDefaults::arrayForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->is_array()) return std::nullopt;
    return v;
}

std::optional<Json> UserDefaults::dictionaryForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->is_object()) return std::nullopt;
    return v;
}

Json UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return loaded().values;
}

// All setters end here, so the value, its date mark, the generation and the dirty flag change
// together under one lock.
void UserDefaults::set(const std::string& key, std::optional<Json> value, bool isDate) {
    std::lock_guard lock(mutex_);
    State& s = loaded();
    if (!value || value->is_null()) {
        // Removing an absent key changes nothing, so it causes no write.
        if (s.values.erase(key) == 0) return;
        s.dates.erase(key);
    } else {
        s.values[key] = std::move(*value);
        if (isDate) {
            s.dates.insert(key);
        } else {
            // Overwriting a date with an ordinary value must drop the old mark, or the number
            // would still read as a date.
            s.dates.erase(key);
        }
    }
    ++s.generation;
    s.dirty = true;
}

void UserDefaults::setObject(const Json& value, const std::string& key) { set(key, value, false); }
void UserDefaults::setString(const std::string& value, const std::string& key) { set(key, Json(value), false); }
void UserDefaults::setInteger(int64_t value, const std::string& key) { set(key, Json(value), false); }
// Widened to double, so 0.1f is stored as about 0.10000000149; floatForKey() narrows it back to
// the same float.
void UserDefaults::setFloat(float value, const std::string& key) { setDouble(static_cast<double>(value), key); }

void UserDefaults::setDouble(double value, const std::string& key) {
    // A property list has no place for NaN or infinities; keep them out of the file.
    set(key, Json(std::isfinite(value) ? value : 0.0), false);
}

void UserDefaults::setBool(bool value, const std::string& key) { set(key, Json(value), false); }

void UserDefaults::setData(std::string_view bytes, const std::string& key) {
    set(key, Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), false);
}

void UserDefaults::setDate(double secondsSince1970, const std::string& key) {
    set(key, Json(std::isfinite(secondsSince1970) ? secondsSince1970 : 0.0), true);
}

void UserDefaults::removeObjectForKey(const std::string& key) { set(key, std::nullopt, false); }

bool UserDefaults::hasUnsavedChanges() const {
    std::lock_guard lock(mutex_);
    // A domain not yet loaded has no changes, and asking does not load it.
    return state_ && state_->dirty;
}

bool UserDefaults::synchronize() {
    // Taken before mutex_ and held through the write, so an older snapshot cannot replace a newer
    // one. Readers and setters need only mutex_ and go on during the disk write.
    std::lock_guard w(writeMutex_);
    Json snapshot;
    std::set<std::string> dates;
    std::string target;
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // Nothing to write counts as success, also for a domain never loaded.
        if (!state_ || !state_->dirty) return true;
        snapshot = state_->values;
        dates = state_->dates;
        target = state_->path;
        generation = state_->generation;
    }
    std::string bytes = plist::write(snapshot, plist::Format::Binary, &dates);
    // Mode 0600 lets only the owning user read or write the file.
    const bool ok = files::writeFileAtomic(target, bytes, 0600).has_value();
    std::lock_guard lock(mutex_);
    // A change made during the write is not in the file, so the flag must stay. With a snapshot at
    // generation 5 and a set() meanwhile making it 6, the domain stays dirty and the next call
    // writes it.
    if (ok && state_ && state_->path == target && state_->generation == generation) state_->dirty = false;
    return ok;
}

}  // namespace kit
