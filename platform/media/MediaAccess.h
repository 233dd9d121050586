#pragma once
// Which addresses the media layer opens. FFmpeg would otherwise open anything its
// protocols know ("concat:", "subfile:", playlists naming local files, ...), so every
// address goes through here first:
//   - http and https addresses (certificates verified against the HTTP client's CA
//     setting);
//   - files (a plain absolute path or a file:// address) that, with every symbolic link
//     resolved, lie inside the application's data root, inside a folder allowed here
//     (the generated test media), or are a file handed over to be read in place
//     (kit::files::grantRead: the album's newest item, a camera's clip).
// Everything else is refused with MediaErrorNotAllowed. Only container formats the
// application plays are read (MP4/QuickTime, Matroska, MP3, AAC, WAV, FLAC, Ogg, CAF),
// so no playlist or concatenation demuxer ever runs.

#include <optional>
#include <string>

#include "platform/media/MediaError.h"

namespace kit::media {

class MediaAccess {
public:
    enum class Kind { File, Http };

    // What FFmpeg is given for an accepted address.
    struct Resolved {
        Kind kind = Kind::File;
        std::string url;                // "file:<canonical path>" or the http(s) address
        std::string protocolWhitelist;  // "file", or "http,https,tcp,tls"
        std::string caFile;             // https: the CA bundle to verify with ("" = system)
    };

    // Checks `address`; nullopt (and `error` set) when it is refused.
    static std::optional<Resolved> resolve(const std::string& address, MediaError* error = nullptr);

    // Allows every file below `folder` (for the application context).
    static void allowFolder(const std::string& folder);
    // Allows one file, the one the path leads to now (for the context): files::grantRead.
    static void allowFile(const std::string& path);

    // The demuxers that may run (FFmpeg's format_whitelist).
    static const char* formatWhitelist();
};

}  // namespace kit::media
