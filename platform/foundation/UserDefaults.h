#pragma once
// User defaults: persistent key-value domains. standard() is the application's own
// domain, suite(name) a separate named one (e.g. "firstrun"). Each domain lives in
// <data root>/Library/Preferences/<domain>.plist, read at its first use and written
// by synchronize() atomically (temporary file, fsync, rename). A corrupt or
// unreadable file is set aside as "<file>.corrupt-n<number>" (kit::files::setAside: the
// newest few kept) and the domain starts empty. Every member may be called from any
// thread.
//
// Typed readers return nullopt when the key is absent (or holds a value that cannot
// be read as that type), so that absence is told apart from 0, NO and "". Text is
// read from numbers too and numbers from text, by the platform's rules (leading
// white space, an optional sign and digits; "YES"/"true" for booleans).
//
// Unsaved changes are also written when the application enters the background or
// terminates (UIApplicationDidEnterBackgroundNotification,
// UIApplicationWillTerminateNotification), or by synchronizeAll(). The domains belong to
// the application context (kit::AppContext): a new context reads them afresh from the
// data root.

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kit {

class UserDefaults {
public:
    using Json = nlohmann::json;

    static UserDefaults& standard();
    // The named domain; the name is made safe for a file name.
    static UserDefaults& suite(const std::string& name);
    // Writes every domain with unsaved changes.
    static void synchronizeAll();

    const std::string& domain() const { return domain_; }
    // The domain's file under the current data root.
    std::string path() const;

    // Any value; dates come back as seconds since 1970, data as a JSON binary value.
    std::optional<Json> objectForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<int64_t> integerForKey(const std::string& key) const;
    std::optional<float> floatForKey(const std::string& key) const;
    std::optional<double> doubleForKey(const std::string& key) const;
    std::optional<bool> boolForKey(const std::string& key) const;
    // Bytes of a data value.
    std::optional<std::string> dataForKey(const std::string& key) const;
    // Seconds since 1970 of a date value.
    std::optional<double> dateForKey(const std::string& key) const;
    std::optional<Json> arrayForKey(const std::string& key) const;
    std::optional<Json> dictionaryForKey(const std::string& key) const;
    // Every key and value of the domain (dates as numbers).
    Json dictionaryRepresentation() const;

    // A JSON value (a binary value becomes data); null removes the key.
    void setObject(const Json& value, const std::string& key);
    void setString(const std::string& value, const std::string& key);
    void setInteger(int64_t value, const std::string& key);
    void setFloat(float value, const std::string& key);
    void setDouble(double value, const std::string& key);
    void setBool(bool value, const std::string& key);
    void setData(std::string_view bytes, const std::string& key);
    void setDate(double secondsSince1970, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // Writes the domain when it has unsaved changes; false when the write failed (the
    // changes stay unsaved, the file keeps its old content).
    bool synchronize();
    bool hasUnsavedChanges() const;

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;
    ~UserDefaults();

private:
    struct State;
    explicit UserDefaults(std::string domain);
    static UserDefaults& named(const std::string& domain);
    State& loaded() const;  // loads the file at first use; the caller holds mutex_
    std::optional<Json> scalarForKey(const std::string& key) const;  // text, number or bool
    void set(const std::string& key, std::optional<Json> value, bool isDate);

    const std::string domain_;
    mutable std::mutex mutex_;
    mutable std::mutex writeMutex_;  // one write at a time, in the order of snapshots
    mutable std::unique_ptr<State> state_;
};

}  // namespace kit
