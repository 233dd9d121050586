#pragma once
// QvUtil: the application's utility class (class methods only). The helpers that
// show something (alerts, the in-app web page, the idle lock, layer styling) live
// with the screens.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Failure.h"

namespace kit {
struct Color;
}

class QvUtil {
public:
    // The hardware model ("hw.machine", e.g. "x86_64").
    static std::string machine();
    // YES when the upper-cased device model contains "IPHONE".
    static bool isIphone();
    static bool isIphone(std::string_view model);
    // "iphone", "ipod" or "ipad" when the upper-cased device model contains "IPHONE",
    // "IPOD" or "IPAD" (tested in that order), else "unknown".
    static std::string getDeviceName();
    static std::string getDeviceName(std::string_view model);

    // Percent-escapes the UTF-8 text, keeping only ASCII letters, digits, "-", "." and
    // "_"; the empty text when the text is not valid UTF-8.
    static std::string urlEncode(std::string_view text);
    // Replaces every percent escape; none when an escape is malformed or the result
    // is not valid UTF-8.
    static std::optional<std::string> urlDecode(std::string_view text);

    // The documents folder (<data root>/Library) and its four media and database
    // folders. Each call creates the folder with intermediates and marks it excluded
    // from backup; the path is returned even when creation failed.
    static std::string documentFolderPath();
    static std::string videoFolderPath();  // "zaradorurud"
    static std::string imageFolderPath();  // "quvelaimage"
    static std::string musicFolderPath();  // "quvelamusic"
    static std::string dbFolderPath();     // "quveladb"

    // Marks an existing file or folder excluded from backup (by its descriptor, never
    // through a link: kit::files::excludeFromBackup); whether that worked.
    static bool addSkipBackupAttributeToItemAtURL(const std::string& path);
    // Removes the file (or link) at the absolute path when it lies in the data root; a
    // relative path, a ".." part, a link leading out of the root and a folder remove
    // nothing (refusals are logged). Errors are ignored.
    static void deleteFile(const std::string& path);
    // A file path read from a record, a database row or a reply (as pathInDataRoot()
    // reads it), resolved inside one of the application's `folders`
    // (kit::files::resolveInside; any other relative path is taken below the first): none
    // when it is empty or leaves them.
    static std::optional<std::string> ownFilePath(const std::string& stored,
                                                  std::initializer_list<std::string> folders);
    // The form in which a path of the application's is kept (a row, a record, a setting):
    // relative to the data root ("Library/zaradorurud/<name>") when it lies in the data
    // root's Library, so that a data root moved, copied or restored from a backup keeps
    // naming its files; any other path as it is.
    static std::string storedFilePath(const std::string& path);
    // A kept path read as a path of this data root: one relative to the data root
    // ("Library/...") in it; an absolute one of another data root (kept by an earlier
    // version, before the data root was moved, copied or restored) whose tail after its
    // last "/Library/<folder>/" (one of the four folders above) names a file, that file in
    // this data root's folder; any other path (one with a "." or ".." part too) as it is,
    // for ownFilePath() to judge.
    static std::string pathInDataRoot(const std::string& stored);

    // The moment (seconds since 1970) written with the date pattern in the device's
    // time zone ("yy-MM-dd", "MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss").
    static std::string formatLongDate(int64_t seconds, std::string_view format);

    // File size in whole mebibytes (rounded down) and in bytes; 0 when unreadable.
    static uint64_t fileSizeAtPath(const std::string& path);
    static uint64_t fileByteSizeAtPath(const std::string& path);
    // The sizes of all files below the folder in whole mebibytes; 0 without a folder.
    static uint64_t folderSizeAtPath(const std::string& path);

    // "%02ld:%02ld" of the minutes within the hour and the seconds within the minute
    // (hours are dropped).
    static std::string stringFromTimeInterval(long seconds);
    // A duration: "mm:ss" below 3600 seconds, "HH:mm:ss" from 3600 on, of clipSeconds().
    static std::string convertTime(double seconds);
    // The whole seconds shown for a time of a clip (its length, a place in it, the counter
    // while it records): counted down, so that no label shows a second the clip has not
    // reached and every label of one clip agrees; a time less than a millisecond short of
    // a second (left by a frame count or a conversion to floating point) counts as that
    // second. Negative and non-finite times are 0. Every label of a clip's time uses this.
    static long long clipSeconds(double seconds);

    // A new random UUID in its standard text form (upper-case, 36 characters).
    static std::string stringWithNewUUID();

    // MD5 of the bytes, 32 lower-case hex digits.
    static std::string md5(std::string_view data);
    // MD5 of the file read in chunks of 4096 bytes; or why it cannot be read.
    static kit::files::Result<std::string> fileMd5(const std::string& path);

    // Mobile-number and e-mail checks on the whole text.
    static bool isMobileNumber(std::string_view text);
    static bool isEmail(std::string_view text);

    // The request signature: the parameters as "key=value" pairs in numeric-aware key
    // order, then the secret, percent-escaped as UTF-8 (only letters, digits and
    // "-._~*" kept), MD5 as 32 lower-case hex digits. Values are written as text.
    static std::string paramsSign(const nlohmann::json& params, std::string_view sercret);
    // The same over pairs already written as text (names unique), for a caller that
    // builds them without a JSON object.
    static std::string paramsSignOfTexts(const std::vector<std::pair<std::string, std::string>>& pairs,
                                         std::string_view sercret);

    // The colour of "RRGGBB" hex text (every "#" removed) with the given alpha
    // (include platform/ui/Color.h to use it).
    static kit::Color colorFromHexString(std::string_view text, double alpha);

    // The parsed JSON value of the UTF-8 text; none when absent or unparsable.
    static std::optional<nlohmann::json> dictionaryWithJsonString(const std::optional<std::string>& text);
};
