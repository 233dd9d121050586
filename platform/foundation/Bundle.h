#pragma once
// The application bundle: its identity (resources/Info.plist) and its resources.
//
// The resources folder is the one the launch chose (--resources), else the installed
// one beside the executable (<executable>/../share/quvela, when it holds Info.plist),
// else $QUVELA_RESOURCES, else the source tree's resources folder (builds run from the
// build tree). An installed program thus uses its own resources whatever the environment
// says. It is resolved on every call, so tests may point it elsewhere; what is read from
// it is cached per folder.

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace kit {

struct ContextAccess;

class Bundle {
public:
    using Json = nlohmann::json;

    // The application context's bundle (kit::AppContext): what it read is cached for
    // the context.
    static Bundle& main();

    std::string resourcePath() const;
    // The resources folder of a program in `executableFolder` when no launch chose one
    // (resourcePath() passes the running program's folder).
    static std::string resourcePathFor(const std::string& executableFolder);
    // The launch's choice, ahead of every other place; "" forgets it.
    static void useResourcePath(const std::string& folder);

    // Info.plist as a JSON object (empty when missing).
    Json infoDictionary() const;
    // A value of Info.plist; null when absent.
    Json objectForInfoDictionaryKey(const std::string& key) const;
    // Text values of Info.plist ("" when absent).
    std::string bundleIdentifier() const;                // "CFBundleIdentifier"
    std::string version() const;                         // "CFBundleVersion"
    std::string shortVersion() const;                    // "CFBundleShortVersionString"
    std::string name() const;                            // "CFBundleName"
    std::string displayName() const;                     // "CFBundleDisplayName", else the name

    // The path of resource `name` with extension `type` ("" when `name` carries it),
    // found in the resources folder itself, else in `subfolder`, else anywhere below
    // it (the shallowest, then the first by path, wins); nullopt when there is none.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type,
                                               const std::string& subfolder = "") const;
    // A property-list resource ("Config" or "Config.plist") as JSON; nullopt when it is
    // missing or unreadable.
    std::optional<Json> plistResource(const std::string& name) const;
    // A text resource (UTF-8) by name and extension.
    std::optional<std::string> textResource(const std::string& name, const std::string& type) const;

    // The value of `key` in the string table `table` ("Localizable" when empty):
    // <table>.strings, either "key" = "value"; lines or a property list.
    std::optional<std::string> localizedStringForKey(const std::string& key, const std::string& table = "") const;
    // The same with the platform's fallback: `value` when given, else the key.
    std::string localizedString(const std::string& key, const std::string& value = "",
                                const std::string& table = "") const;

    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

private:
    friend struct ContextAccess;
    Bundle();
    ~Bundle();
    struct Cache;
    Cache& cacheFor(const std::string& root) const;  // the caller holds mutex_
    std::string infoText(const char* key) const;

    mutable std::mutex mutex_;
    mutable std::map<std::string, std::unique_ptr<Cache>> caches_;  // by resources folder
    std::string chosen_;                                            // --resources, under mutex_
};

}  // namespace kit
