/*
 * Decides whether an address may be opened and turns an accepted one into what FFmpeg is given. An
 * http or https address goes through unchanged, while a file address is decoded, resolved to its
 * canonical path and then checked against the data root, the granted files and the allowed
 * folders. The folders and the cached CA bundle belong to the current application context and
 * share one mutex. A folder has to be allowed before an address inside it is resolved.
 */
#include "platform/media/MediaAccess.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Files.h"
#include "platform/net/HttpClient.h"

namespace kit::media {

namespace fs = std::filesystem;

namespace {

struct Allowed {
    std::mutex mutex;
    std::vector<std::string> folders;
    std::string caSource;  // the extra CA file the bundle was made from
    std::string caBundle;  // the bundle written for it
};

// What the application context allows (read by decoders on worker threads).
Allowed& allowed() { return AppContext::current().get<Allowed>(); }

std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool startsWith(const std::string& s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin());
}

std::optional<std::string> percentDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits are checked first, because std::stoi would accept a sign or a space and
        // throw on other text. "%41" gives 'A'; in "%4" the index i + 2 reaches the size and the
        // text is refused.
        if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
            return std::nullopt;
        out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    // A decoded "%00" would end the path early in C file calls, so another name would be opened
    // than the one checked.
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

std::optional<fs::path> canonical(const std::string& path) {
    std::error_code ec;
    // Fails for a path that does not exist; the error code keeps it from throwing.
    fs::path p = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return p;
}

MediaError refused(const std::string& why) { return MediaError::make(MediaErrorNotAllowed, why); }

// The https trust: the system's CAs plus the HTTP client's extra CA file, as one bundle
// (FFmpeg's TLS takes a single CA file, which then replaces the system's).
std::string caBundle() {
    std::string extra = HttpClient::shared().extraCaFile();
    if (extra.empty()) return {};
    Allowed& a = allowed();
    // Held through the file work, so that a second thread waits and then reuses the finished
    // bundle.
    std::lock_guard lock(a.mutex);
    if (a.caSource == extra && files::exists(a.caBundle)) return a.caBundle;
    std::string bundle;
    // The newline keeps the extra file's first line apart from a system file that ends without
    // one.
    if (auto system = files::readFile("/etc/ssl/certs/ca-certificates.crt")) bundle = *system + "\n";
    auto own = files::readFile(extra);
    if (!own) return {};
    bundle += *own;
    std::string path = files::cachesPath() + "/media-ca-bundle.pem";
    files::createFolder(files::cachesPath());
    if (!files::writeFileAtomic(path, bundle, 0600)) return {};
    // Recorded only after the write succeeded, so a failed attempt is made again at the next https
    // address.
    a.caSource = extra;
    a.caBundle = path;
    return path;
}

}  // namespace

std::optional<MediaAccess::Resolved> MediaAccess::resolve(const std::string& address, MediaError* error) {
    auto fail = [&](const std::string& why) -> std::optional<Resolved> {
        if (error) *error = refused(why + ": " + address);
        return std::nullopt;
    };
    std::string low = lower(address.substr(0, 8));
    if (startsWith(low, "http://") || startsWith(low, "https://")) {
        Resolved r;
        r.kind = Kind::Http;
        r.url = address;
        r.protocolWhitelist = "http,https,tcp,tls";
        if (startsWith(low, "https://")) r.caFile = caBundle();
        return r;
    }
    std::string path;
    if (startsWith(low, "file://")) {
        std::string rest = address.substr(7);
        size_t slash = rest.find('/');
        if (slash == std::string::npos) return fail("no path in the file address");
        std::string host = lower(rest.substr(0, slash));
        if (!host.empty() && host != "localhost") return fail("a file address on another host");
        size_t end = rest.find_first_of("?#", slash);
        auto decoded = percentDecode(std::string_view(rest).substr(slash, end == std::string::npos ? end : end - slash));
        if (!decoded) return fail("a malformed file address");
        path = *decoded;
    } else if (!address.empty() && address.front() == '/') {
        path = address;
    } else {
        return fail("only http, https and files of the application are opened");
    }
    auto file = canonical(path);
    if (!file || !fs::is_regular_file(*file)) return fail("no such file");

    // The file's own path, every link resolved, lies inside a folder (itself resolved),
    // or was handed over to be read where it lies.
    auto inside = [&](const std::string& folder) { return files::resolveInside(folder, file->string()).has_value(); };
    bool ok = inside(files::dataRoot()) || files::isReadGranted(file->string());
    if (!ok) {
        Allowed& a = allowed();
        std::lock_guard lock(a.mutex);
        for (const auto& folder : a.folders) {
            if (inside(folder)) {
                ok = true;
                break;
            }
        }
    }
    if (!ok) return fail("the file lies outside the application's folders");
    Resolved r;
    r.kind = Kind::File;
    // Built from the resolved path that was checked, not from the address, which may lead through
    // links.
    r.url = "file:" + file->string();
    r.protocolWhitelist = "file";
    return r;
}

void MediaAccess::allowFolder(const std::string& folder) {
    std::lock_guard lock(allowed().mutex);
    allowed().folders.push_back(folder);
}

void MediaAccess::allowFile(const std::string& path) { files::grantRead(path); }

const char* MediaAccess::formatWhitelist() {
    return "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mp3,aac,wav,flac,ogg,caf";
}

}  // namespace kit::media
