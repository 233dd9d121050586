/*
 * Finds the resources folder and reads Info.plist, string tables and other files from it. A lookup
 * first resolves the folder, then works with the cache kept under that folder's path, so choosing
 * another folder switches caches instead of clearing them. Info.plist, the index of files and the
 * string tables are kept once read; other resources are read anew on each call. One non-recursive
 * mutex guards the chosen folder and the caches, so resourcePath(), which takes it, has to be
 * called before a method locks it. Results leave by value, so no caller holds a reference into a
 * cache.
 */
#include "platform/foundation/Bundle.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Plist.h"

namespace kit {

namespace fs = std::filesystem;

// An unset optional means not read yet; an empty object or map means read and nothing found, so a
// missing file is not looked for again.
struct Bundle::Cache {
    std::optional<Json> info;
    // File name -> path of every file below the root (the shallowest first).
    std::optional<std::map<std::string, std::string>> index;
    // Table name -> its entries. A table that could not be found or parsed is kept as an empty
    // map.
    std::map<std::string, std::map<std::string, std::string>> tables;
};

namespace {

// Gives "" when the link cannot be read, which makes resourcePathFor() skip the installed place.
std::string executableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

// The source tree's resources folder, given by the build.
std::string sourceResources() {
#ifdef KIT_SOURCE_RESOURCES
    return KIT_SOURCE_RESOURCES;
#else
    return "resources";
#endif
}

// A NUL would cut the path short in the system call, and ".." could climb out of the resources
// folder. The test is on the bare text, so "a..b" is refused too, while "/" passes and a name may
// carry a folder.
bool safeName(const std::string& name) {
    return name.find('\0') == std::string::npos && name.find("..") == std::string::npos;
}

// Parses "key" = "value"; lines with /* */ and // comments and the usual escapes.
std::optional<std::map<std::string, std::string>> parseStrings(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t i = 0;
    const size_t n = text.size();
    auto skip = [&] {
        for (;;) {
            while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            // i may equal n here: compare() accepts a position at the very end and finds no match,
            // but throws past it. The jumps below therefore stop at n when a comment is not
            // closed.
            if (text.compare(i, 2, "/*") == 0) {
                size_t e = text.find("*/", i + 2);
                i = e == std::string::npos ? n : e + 2;
            } else if (text.compare(i, 2, "//") == 0) {
                size_t e = text.find('\n', i);
                i = e == std::string::npos ? n : e + 1;
            } else {
                return;
            }
        }
    };
    // On success i stands just past the closing quote; text that does not start with a quote, or
    // ends inside one, gives nullopt.
    auto quoted = [&]() -> std::optional<std::string> {
        if (i >= n || text[i] != '"') return std::nullopt;
        std::string s;
        for (++i; i < n; ++i) {
            char c = text[i];
            if (c == '"') {
                ++i;
                return s;
            }
            if (c == '\\' && i + 1 < n) {
                char e = text[++i];
                s += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
            } else {
                s += c;
            }
        }
        return std::nullopt;
    };
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;  // byte-order mark
    for (;;) {
        skip();
        // The text may end only between entries, so an empty text is an empty table. One malformed
        // entry rejects the whole text, which lets localizedStringForKey() try it as a property
        // list.
        if (i >= n) return out;
        auto key = quoted();
        if (!key) return std::nullopt;
        skip();
        if (i >= n || text[i] != '=') return std::nullopt;
        ++i;
        skip();
        auto value = quoted();
        if (!value) return std::nullopt;
        skip();
        if (i >= n || text[i] != ';') return std::nullopt;
        ++i;
        // A key given twice keeps its last value.
        out[*key] = *value;
    }
}

}  // namespace

// Defined here, where Cache is a complete type, because destroying the unique_ptrs in caches_
// needs it.
Bundle::Bundle() = default;
Bundle::~Bundle() = default;

Bundle& Bundle::main() { return AppContext::current().get<Bundle>(); }

std::string Bundle::resourcePathFor(const std::string& folder) {
    if (!folder.empty()) {
        // For "/opt/app/bin" this becomes "/opt/app/share/quvela" once normalized, which is done
        // on the text alone without following links.
        std::string installed = folder + "/../share/quvela";
        std::error_code ec;
        if (fs::is_regular_file(installed + "/Info.plist", ec)) return fs::path(installed).lexically_normal().string();
    }
    // A variable that is set but empty counts as unset.
    if (const char* r = std::getenv("QUVELA_RESOURCES"); r && *r) return r;
    return sourceResources();
}

std::string Bundle::resourcePath() const {
    {
        std::lock_guard lock(mutex_);
        if (!chosen_.empty()) return chosen_;
    }
    return resourcePathFor(executableFolder());
}

void Bundle::useResourcePath(const std::string& folder) {
    Bundle& b = main();
    std::lock_guard lock(b.mutex_);
    b.chosen_ = folder;
}

Bundle::Cache& Bundle::cacheFor(const std::string& root) const {
    auto& slot = caches_[root];
    if (!slot) slot = std::make_unique<Cache>();
    return *slot;
}

Json Bundle::infoDictionary() const {
    std::string root = resourcePath();
    // Held while the file is read, so that threads asking at once for the same folder read it
    // once.
    std::lock_guard lock(mutex_);
    Cache& c = cacheFor(root);
    if (!c.info) {
        auto info = plist::readFile(root + "/Info.plist");
        c.info = info && info->is_object() ? std::move(*info) : Json::object();
    }
    return *c.info;
}

Json Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    Json info = infoDictionary();
    auto it = info.find(key);
    return it == info.end() ? Json() : *it;
}

std::string Bundle::infoText(const char* key) const { return textValue(objectForInfoDictionaryKey(key)); }

std::string Bundle::bundleIdentifier() const { return infoText("CFBundleIdentifier"); }
std::string Bundle::version() const { return infoText("CFBundleVersion"); }
std::string Bundle::shortVersion() const { return infoText("CFBundleShortVersionString"); }
std::string Bundle::name() const { return infoText("CFBundleName"); }

std::string Bundle::displayName() const {
    std::string d = infoText("CFBundleDisplayName");
    return d.empty() ? name() : d;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type,
                                                   const std::string& subfolder) const {
    if (name.empty() || !safeName(name) || !safeName(type) || !safeName(subfolder)) return std::nullopt;
    // The type is taken with or without its dot: "png" and ".png" both make "logo.png" from
    // "logo".
    std::string file = type.empty() ? name : name + "." + (type[0] == '.' ? type.substr(1) : type);
    std::string root = resourcePath();
    for (const std::string& folder : {root, subfolder.empty() ? std::string() : root + "/" + subfolder}) {
        if (folder.empty()) continue;
        std::string p = folder + "/" + file;
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p;
    }
    std::lock_guard lock(mutex_);
    Cache& c = cacheFor(root);
    // Built once per folder, so a file added later is found by the direct look above but not here.
    // The keys are bare file names, so a name holding "/" has no match in the index.
    if (!c.index) {
        // Every file below the root, by name; the shallowest (then the first by path) wins.
        std::vector<std::pair<int, std::string>> found;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code e2;
            if (it->is_regular_file(e2)) found.emplace_back(it.depth(), it->path().string());
        }
        std::sort(found.begin(), found.end());
        c.index.emplace();
        // emplace() keeps the first path of a name, so the sort decides: x/a.png at depth 1 stays
        // ahead of b/c/a.png at depth 2.
        for (auto& [depth, path] : found) c.index->emplace(fs::path(path).filename().string(), path);
    }
    auto it = c.index->find(file);
    if (it == c.index->end()) return std::nullopt;
    return it->second;
}

std::optional<Json> Bundle::plistResource(const std::string& name) const {
    bool hasExt = name.size() > 6 && name.compare(name.size() - 6, 6, ".plist") == 0;
    auto path = pathForResource(name, hasExt ? "" : "plist");
    if (!path) return std::nullopt;
    return plist::readFile(*path);
}

std::optional<std::string> Bundle::textResource(const std::string& name, const std::string& type) const {
    auto path = pathForResource(name, type);
    if (!path) return std::nullopt;
    auto text = files::readFile(*path);
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::optional<std::string> Bundle::localizedStringForKey(const std::string& key, const std::string& table) const {
    std::string tableName = table.empty() ? "Localizable" : table;
    std::string root = resourcePath();
    {
        std::lock_guard lock(mutex_);
        Cache& c = cacheFor(root);
        auto t = c.tables.find(tableName);
        if (t != c.tables.end()) {
            auto v = t->second.find(key);
            if (v == t->second.end()) return std::nullopt;
            return v->second;
        }
    }
    // The lock is released while the table loads, because pathForResource() takes it itself. Two
    // threads may load the same table; the emplace() below keeps the first one stored.
    std::map<std::string, std::string> entries;
    if (auto path = pathForResource(tableName, "strings")) {
        if (auto bytes = files::readFile(*path)) {
            if (auto parsed = parseStrings(*bytes)) {
                entries = std::move(*parsed);
            } else if (auto pl = plist::parse(*bytes); pl && pl->is_object()) {
                for (auto it = pl->begin(); it != pl->end(); ++it) entries[it.key()] = textValue(it.value());
            }
        }
    }
    // Taken before the entries are moved into the cache.
    std::optional<std::string> result;
    if (auto v = entries.find(key); v != entries.end()) result = v->second;
    std::lock_guard lock(mutex_);
    cacheFor(root).tables.emplace(tableName, std::move(entries));
    return result;
}

std::string Bundle::localizedString(const std::string& key, const std::string& value, const std::string& table) const {
    // An entry whose value is empty counts as found and gives ""; the fallback is for absent keys.
    if (auto v = localizedStringForKey(key, table)) return *v;
    return value.empty() ? key : value;
}

}  // namespace kit
