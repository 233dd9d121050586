/*
 * Checks the general helpers: durations, device names, text checks, URL escaping, request signing,
 * JSON, UUIDs, dates and the handling of files below the data root. The plain cases call functions
 * on values, after setting the time zone where the result depends on it. The QvUtilFiles cases
 * work on real files, links and folders under the home folder that TestEnv supplies. There the
 * folder getters create what they name, storedFilePath turns a path into its kept form,
 * pathInDataRoot reads that form back, and ownFilePath accepts it only inside the folders given.
 */
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "UtilHelper/Other/Digests.h"
#include "UtilHelper/Other/QvSandboxUtil.h"
#include "UtilHelper/Other/QvText.h"
#include "UtilHelper/Other/QvUtil.h"
#include "platform/foundation/Files.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UserFolder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(QvUtilDurations, StringFromTimeIntervalDropsHours) {
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, and only the last two parts are shown. A
    // full hour therefore looks the same as zero; convertTime below keeps the hours.
    EXPECT_EQ(QvUtil::stringFromTimeInterval(3725), "02:05");
    EXPECT_EQ(QvUtil::stringFromTimeInterval(59), "00:59");
    EXPECT_EQ(QvUtil::stringFromTimeInterval(3600), "00:00");
    EXPECT_EQ(QvUtil::stringFromTimeInterval(0), "00:00");
}

TEST(QvUtilDurations, ConvertTimeInEveryZone) {
    // Fractions are cut, so 3599.9 does not become an hour. Hours do not wrap at a day: 90000 /
    // 3600 is 25. A negative time reads as zero.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"},        {90, "01:30"},        {3599.9, "59:59"},      {3600, "01:00:00"},
        {3725, "01:02:05"},  {86399, "23:59:59"},  {90000, "25:00:00"},    {-5, "00:00"},
    };
    // A duration formatted as if it were a clock time would shift with the zone. Kolkata is 5
    // hours 30 minutes from UTC, so there even the minutes would be wrong.
    for (const char* zone : {"UTC", "Asia/Shanghai", "America/New_York", "Asia/Kolkata"}) {
        kit::test::setTimeZone(zone);
        for (const auto& [seconds, text] : cases) EXPECT_EQ(QvUtil::convertTime(seconds), text) << zone << " " << seconds;
    }
}

// Every label of one clip (the camera's counter, the edit screen's length and place)
// shows the same whole seconds for the same time.
TEST(QvUtilDurations, ClipSecondsCountDownWithAMillisecondsSlack) {
    // Time is cut to whole seconds unless less than about a millisecond is lacking: 0.9995 lacks
    // half a millisecond and gives 1, while 19.96 lacks 40 and stays 19. This absorbs the tiny
    // error of 19.9999999. Negative, NaN and infinite times give 0.
    const std::pair<double, long long> cases[] = {
        {0.4, 0},   {0.9995, 1}, {19.4, 19},  {19.5, 19},  {19.96, 19}, {19.9999999, 20},
        {20.0, 20}, {20.4, 20},  {299.6, 299}, {-0.5, 0},   {NAN, 0},    {INFINITY, 0},
    };
    for (const auto& [seconds, whole] : cases) {
        EXPECT_EQ(QvUtil::clipSeconds(seconds), whole) << seconds;
        char text[48];
        // The label must come from the same whole seconds. No case reaches an hour, so minutes and
        // seconds are enough for the expected text.
        std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60, whole % 60);
        EXPECT_EQ(QvUtil::convertTime(seconds), text) << seconds;
    }
}

TEST(QvUtilDevice, DeviceNameFromModel) {
    // Case does not matter, nor does what follows the device word, so "IPAD PRO" is still "ipad".
    // A model without a known word gives "unknown".
    const std::pair<const char*, const char*> cases[] = {
        {"iPhone", "iphone"}, {"iPod touch", "ipod"}, {"iPad", "ipad"}, {"IPAD PRO", "ipad"},
        {"Linux", "unknown"}, {"", "unknown"},
    };
    for (const auto& [model, name] : cases) EXPECT_EQ(QvUtil::getDeviceName(model), name) << model;
    EXPECT_TRUE(QvUtil::isIphone("iPhone Simulator"));
    EXPECT_FALSE(QvUtil::isIphone("iPad"));
    EXPECT_FALSE(QvUtil::machine().empty());
}

TEST(QvUtilChecks, MobileNumbers) {
    // The whole text must be the number: a leading blank or a country code refuses it. The
    // accepted prefixes differ from those of ICAlert::isValidateMobile, which takes 147 and 170,
    // so the two checks cannot replace each other.
    const std::pair<const char*, bool> cases[] = {
        {"13812345678", true},  {"13012345678", true},   {"15912345678", true},  {"18812345678", true},
        {"13412345678", true},  {"18412345678", true},   {"12812345678", false}, {"1381234567", false},
        {"138123456789", false}, {"15412345678", false}, {"14712345678", false}, {"17012345678", false},
        {" 13812345678", false}, {"+8613812345678", false}, {"", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(QvUtil::isMobileNumber(text), ok) << text;
}

TEST(QvUtilChecks, EmailMatchesTheWholeText) {
    // The last part of the domain is limited in length: "cn" and "info" pass, "c" and "comcom" do
    // not. The case with a final newline matters because a "$" in a pattern can match just before
    // it.
    const std::pair<const char*, bool> cases[] = {
        {"a@b.cn", true},          {"user.name+tag@example.com", true}, {"A_B%c@mail-1.example.info", true},
        {"a@b.c", false},          {"a@b.comcom", false},               {"a@b", false},
        {"@b.cn", false},          {" a@b.cn", false},                  {"张@b.cn", false},
        {"a@b.cn\n", false},       {"", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(QvUtil::isEmail(text), ok) << text;
}

TEST(QvUtilEscaping, UrlEncodeEscapesEverythingButLettersDigitsAndMarks) {
    // "*" and "~" are escaped here, whereas paramsSign keeps both, so this function's output
    // cannot stand in for the text that is signed.
    const std::pair<std::string, std::string> cases[] = {
        {"abcXYZ019-._", "abcXYZ019-._"},
        {"a b&c=d/e?f", "a%20b%26c%3Dd%2Fe%3Ff"},
        {":/?#[]@!$&'()*+,;=", "%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D"},
        {"\"<>%{}|\\^~`", "%22%3C%3E%25%7B%7D%7C%5C%5E%7E%60"},
        {"你", "%E4%BD%A0"},
        {"", ""},
        {"bad\xff", ""},  // not UTF-8: escaping fails
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(QvUtil::urlEncode(text), escaped) << text;
        // An empty result comes from empty input or from a failure, and a failure cannot be
        // decoded back to its text.
        if (!escaped.empty()) {
            EXPECT_EQ(QvUtil::urlDecode(escaped), text);
        }
    }
    // "+" stays as it is and does not become a blank, which fits urlEncode writing a blank as %20.
    EXPECT_EQ(QvUtil::urlDecode("a+b%20c"), "a+b c");
    // A digit that is not hex, or an escape cut short, makes the whole text fail instead of
    // passing through unchanged.
    EXPECT_EQ(QvUtil::urlDecode("%G1"), std::nullopt);
    EXPECT_EQ(QvUtil::urlDecode("abc%4"), std::nullopt);
    EXPECT_EQ(QvUtil::urlDecode("%E4%BD"), std::nullopt);  // half a character
}

TEST(QvUtilSign, KeysSortNumericAwareAndCaseSensitive) {
    // Runs of digits compare by value, so 2 comes before 10 and "a9b" before "a10a". Other
    // characters compare by code, which puts "B" before "a". "x01" and "x1" have equal values but
    // still get an order, so their place in a sorted list is fixed.
    const std::tuple<const char*, const char*, int> cases[] = {
        {"item2", "item10", -1}, {"item10", "item2", 1}, {"a9b", "a10a", -1}, {"10", "9", 1},
        {"B", "a", -1},          {"abc", "abcd", -1},    {"x01", "x1", -1},   {"same", "same", 0},
        {"Api-Version", "App-Name", -1},
    };
    for (const auto& [a, b, order] : cases) EXPECT_EQ(QvText::numericCompare(a, b), order) << a << " vs " << b;

    // The common header names, "os" and "time" end up in this order.
    std::vector<std::string> names = {"time", "os", "Quvela-Userid", "Quvela-Token", "Push-Id", "Phone-Type",
                                      "Phone-Number", "Longitude", "Latitude", "Kernel-Version", "Device-Uuid",
                                      "Com-Id", "Client-Version", "Channel", "App-Name", "Api-Version"};
    // The names start in exactly the reverse of the expected order. "os" and "time" end last
    // because capital letters have lower codes than small ones.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return QvText::numericCompare(a, b) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"Api-Version", "App-Name", "Channel", "Client-Version", "Com-Id",
                                               "Device-Uuid", "Kernel-Version", "Latitude", "Longitude",
                                               "Phone-Number", "Phone-Type", "Push-Id", "Quvela-Token",
                                               "Quvela-Userid", "os", "time"}));
}

// The sign is the MD5 of the sorted key=value pairs, joined with nothing between them and escaped,
// followed by the secret. For item2=b and item10=a the escaped part is "item2%3Dbitem10%3Da". Key
// order and escaping both feed the hash, so a change in either changes the sign.
TEST(QvUtilSign, SignsTheEscapedPairsAndSecret) {
    // item2 before item10; "=" itself is escaped with the rest.
    EXPECT_EQ(QvUtil::paramsSign(json{{"item10", "a"}, {"item2", "b"}}, "secret"),
              NSString_Hash::md5String("item2%3Dbitem10%3Dasecret"));
    // A blank and a Chinese character per UTF-8 byte, "*" and "~" kept, "!" escaped.
    EXPECT_EQ(QvUtil::paramsSign(json{{"q", "a b你*~!"}}, ""), NSString_Hash::md5String("q%3Da%20b%E4%BD%A0*~%21"));
    // Values are written as text.
    EXPECT_EQ(QvUtil::paramsSign(json{{"count", 20}}, "s"), QvUtil::paramsSign(json{{"count", "20"}}, "s"));
    // Another "time" gives another sign.
    EXPECT_NE(QvUtil::paramsSign(json{{"time", "1700000000"}}, "s"), QvUtil::paramsSign(json{{"time", "1700000001"}}, "s"));
    // Without parameters just the secret is hashed, and a null value counts as an empty object.
    EXPECT_EQ(QvUtil::paramsSign(json::object(), "s"), NSString_Hash::md5String("s"));
    EXPECT_EQ(QvUtil::paramsSign(json(), "s"), NSString_Hash::md5String("s"));
}

TEST(QvUtilJson, DictionaryWithJsonString) {
    // Absent, broken and empty text all give none, so a caller cannot tell them apart by the
    // result.
    EXPECT_EQ(QvUtil::dictionaryWithJsonString(std::nullopt), std::nullopt);
    EXPECT_EQ(QvUtil::dictionaryWithJsonString(std::string("{bad")), std::nullopt);
    EXPECT_EQ(QvUtil::dictionaryWithJsonString(std::string("")), std::nullopt);
    // nlohmann::json reads a braced list of pairs that start with a string as an object, and the
    // inner {1, "x"} as an array.
    EXPECT_EQ(QvUtil::dictionaryWithJsonString(std::string(R"({"a":[1,"x"]})")), (json{{"a", {1, "x"}}}));
    // An array is accepted as well, so a caller that needs an object has to check the kind of
    // value it got.
    EXPECT_EQ(QvUtil::dictionaryWithJsonString(std::string("[1,2]")), (json{1, 2}));
}

TEST(QvUtilUuid, NewUuidsAreStandardAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string uuid = QvUtil::stringWithNewUUID();
        // The fixed 4 marks a version 4 UUID, and the first digit of the fourth group must be 8,
        // 9, A or B. Letters are in upper case.
        EXPECT_TRUE(QvText::fullMatch("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}", uuid)) << uuid;
        seen.insert(uuid);
    }
    // The set drops duplicates, so its size reaches 100 only if all the values differ.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(QvUtilDates, FormatLongDateUsesTheLocalZone) {
    // The zone is set before each group of checks because the same second gives another text in
    // each zone. Second 0 is 08:00 on 1 January 1970 in Shanghai but still the evening before in
    // New York.
    kit::test::setTimeZone("Asia/Shanghai");
    EXPECT_EQ(QvUtil::formatLongDate(0, "yy-MM-dd"), "70-01-01");
    EXPECT_EQ(QvUtil::formatLongDate(1700000000, "MM-dd HH:mm"), "11-15 06:13");
    EXPECT_EQ(QvUtil::formatLongDate(1700000000, "yyyy-MM-dd HH:mm:ss"), "2023-11-15 06:13:20");
    kit::test::setTimeZone("America/New_York");  // west of Greenwich
    EXPECT_EQ(QvUtil::formatLongDate(0, "yy-MM-dd"), "69-12-31");
    EXPECT_EQ(QvUtil::formatLongDate(1700000000, "MM-dd HH:mm"), "11-14 17:13");
    EXPECT_EQ(QvUtil::formatLongDate(1700000000, "yyyy-MM-dd HH:mm:ss Z"), "2023-11-14 17:13:20 -0500");
    kit::test::setTimeZone("UTC");
    EXPECT_EQ(QvUtil::formatLongDate(1700000000, "yyyy-MM-dd HH:mm:ss"), "2023-11-14 22:13:20");
}

class QvUtilFiles : public kit::test::TestEnv {
protected:
    // The temporary stream closes at the end of its statement, so the size is final on return. It
    // creates no folders and its failure is not reported, so the parent folder must exist
    // beforehand.
    std::string write(const std::string& path, size_t bytes) {
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        return path;
    }
};

TEST_F(QvUtilFiles, FoldersLieInTheLibraryAndExist) {
    std::string library = QvUtil::documentFolderPath();
    EXPECT_EQ(library, kit::files::libraryPath());
    const std::pair<std::string, const char*> folders[] = {
        {QvUtil::videoFolderPath(), "zaradorurud"},
        {QvUtil::imageFolderPath(), "quvelaimage"},
        {QvUtil::musicFolderPath(), "quvelamusic"},
        {QvUtil::dbFolderPath(), "quveladb"},
    };
    for (const auto& [path, name] : folders) {
        EXPECT_EQ(path, library + "/" + name);
        EXPECT_TRUE(fs::is_directory(path)) << path;
    }
}

TEST_F(QvUtilFiles, SizesInBytesAndWholeMebibytes) {
    // A mebibyte is 1048576 bytes. One byte less gives 0 whole units, while the byte count stays
    // exact.
    std::string small = write((home_ / "small").string(), 1048575);
    std::string exact = write((home_ / "exact").string(), 1048576);
    EXPECT_EQ(QvUtil::fileSizeAtPath(small), 0u);
    EXPECT_EQ(QvUtil::fileByteSizeAtPath(small), 1048575u);
    EXPECT_EQ(QvUtil::fileSizeAtPath(exact), 1u);
    EXPECT_EQ(QvUtil::fileSizeAtPath((home_ / "missing").string()), 0u);
    EXPECT_EQ(QvUtil::fileByteSizeAtPath((home_ / "missing").string()), 0u);

    // Files in subfolders count too: 1048576 + 1048586 bytes make two whole mebibytes, and the 10
    // bytes left over are dropped.
    fs::create_directories(home_ / "media" / "sub");
    write((home_ / "media" / "a").string(), 1048576);
    write((home_ / "media" / "sub" / "b").string(), 1048576 + 10);
    EXPECT_EQ(QvUtil::folderSizeAtPath((home_ / "media").string()), 2u);
    EXPECT_EQ(QvUtil::folderSizeAtPath((home_ / "none").string()), 0u);
}

TEST_F(QvUtilFiles, DeleteAndBackupFlag) {
    std::string file = write((home_ / "f").string(), 3);
    // The mark needs an existing file, and the result tells whether it was set.
    EXPECT_TRUE(QvUtil::addSkipBackupAttributeToItemAtURL(file));
    EXPECT_FALSE(QvUtil::addSkipBackupAttributeToItemAtURL((home_ / "missing").string()));
    QvUtil::deleteFile(file);
    EXPECT_FALSE(fs::exists(file));
    QvUtil::deleteFile(file);  // errors are ignored
    QvUtil::deleteFile("");
}

// deleteFile removes the application's files only: nothing outside the data root (an
// absolute path, a relative one that the working directory would resolve, a link leading
// out, a ".." climbing out), and no folder with what it holds.
TEST_F(QvUtilFiles, DeleteFileRemovesOnlyFilesOfTheDataRoot) {
    kit::test::TempDir outside;
    const fs::path tree = outside.path() / "tree";
    fs::create_directories(tree / "a");
    write((tree / "a" / "f").string(), 1);
    write((outside.path() / "x").string(), 1);
    // The working folder is two levels deep, so that "../../x" from there names the file x in the
    // outside folder.
    const fs::path cwd = outside.path() / "w" / "d";
    fs::create_directories(cwd);
    fs::create_directories(home_ / "Library" / "folder" / "sub");
    write((home_ / "Library" / "folder" / "sub" / "f").string(), 1);
    // The link itself lies inside the data root while its target does not, so judging by the
    // written path alone would let it through.
    fs::create_symlink(outside.path() / "x", home_ / "link-out");
    const std::string own = write((home_ / "own").string(), 1);

    // The working folder belongs to the whole process. It is put back before the checks, so that
    // neither they nor later cases depend on it.
    const fs::path before = fs::current_path();
    fs::current_path(cwd);
    // The last path climbs out of the data root with ".." and comes down in the outside folder
    // when both temporary folders share a parent.
    for (const std::string& path : {tree.string(), (outside.path() / "x").string(), std::string("../../x"),
                                    (home_ / "link-out").string(), (home_ / "Library" / "folder").string(),
                                    (home_ / ".." / outside.path().filename() / "x").string()})
        QvUtil::deleteFile(path);
    fs::current_path(before);
    EXPECT_TRUE(fs::exists(tree / "a" / "f"));
    EXPECT_TRUE(fs::exists(outside.path() / "x"));
    // is_symlink looks at the link itself, where exists would follow it to its target. Both the
    // link and the file it points to have to survive.
    EXPECT_TRUE(fs::is_symlink(home_ / "link-out"));
    EXPECT_TRUE(fs::exists(home_ / "Library" / "folder" / "sub" / "f"));

    // An ordinary file in the data root still goes, which shows that the refusals above do not
    // come from a function that deletes nothing.
    QvUtil::deleteFile(own);
    EXPECT_FALSE(fs::exists(own));
}

// A stored path is the application's only inside the folders it may lie in; a relative
// one is taken below the first.
TEST_F(QvUtilFiles, OwnFilePathsLieInTheirFolders) {
    const std::string video = QvUtil::videoFolderPath(), image = QvUtil::imageFolderPath();
    // ownFilePath returns the folder part with links resolved, so the expected values use the
    // canonical folder. fs::canonical throws for a missing path, hence the getters that create the
    // folders must run first.
    const std::string canonicalVideo = fs::canonical(video).string(), canonicalImage = fs::canonical(image).string();
    // The files named here are never created, because a path is judged by where it lies and not by
    // whether something is there.
    EXPECT_EQ(QvUtil::ownFilePath(video + "/a.mov", {video, image}), canonicalVideo + "/a.mov");
    EXPECT_EQ(QvUtil::ownFilePath(image + "/a.mov", {video, image}), canonicalImage + "/a.mov");
    EXPECT_EQ(QvUtil::ownFilePath("a.mov", {video, image}), canonicalVideo + "/a.mov");
    // Being in the data root is not enough: the music folder is not among the folders passed in.
    EXPECT_EQ(QvUtil::ownFilePath(QvUtil::musicFolderPath() + "/a.mov", {video, image}), std::nullopt);
    // The path would end in an allowed folder, but a ".." on the way is refused whatever it leads
    // to.
    EXPECT_EQ(QvUtil::ownFilePath(video + "/../quvelaimage/a.mov", {video, image}), std::nullopt);
    EXPECT_EQ(QvUtil::ownFilePath("", {video}), std::nullopt);
}

// A path of the application's is kept relative to the data root, and read as the same
// place in this data root: also one kept absolute by an earlier version in a data root
// that was moved, copied or restored elsewhere since. A path that truly names a file
// elsewhere stays what it is and is no file of the application's.
TEST_F(QvUtilFiles, PathsAreKeptRelativeToTheDataRootAndReadInThisOne) {
    const std::string video = QvUtil::videoFolderPath(), image = QvUtil::imageFolderPath();
    const std::string root = home_.string();
    EXPECT_EQ(QvUtil::storedFilePath(video + "/a.mov"), "Library/zaradorurud/a.mov");
    // The data root may itself be reached through a link, so a path in its resolved form must give
    // the same relative text.
    EXPECT_EQ(QvUtil::storedFilePath(fs::canonical(image).string() + "/c.jpg"), "Library/quvelaimage/c.jpg");
    // These come back unchanged: files elsewhere, a bare name, empty text, a path with "..", the
    // data root itself, and a file in the root but outside its library folder.
    for (const std::string& elsewhere : {std::string("/home/u/Videos/a.mov"), std::string("a.mov"), std::string(""),
                                         video + "/../quvelaimage/a.mov", root, root + "/tmp/picks/a.jpg"})
        EXPECT_EQ(QvUtil::storedFilePath(elsewhere), elsewhere);

    // An absolute path from another root is recognised by the "Library/" part with a known folder
    // name. When two such parts occur, the last one counts, so c.jpg lands in the image folder. It
    // stays as it is if no file name follows, if a ".." occurs, or if the folder is not a known
    // one, such as Preferences. A relative path that begins with "Library/" is placed below this
    // data root even for an unknown folder.
    const struct {
        std::string stored;
        std::string read;  // "" : as it is
    } cases[] = {
        {"Library/zaradorurud/a.mov", video + "/a.mov"},
        {"Library/quvelaimage/c.jpg", image + "/c.jpg"},
        {video + "/a.mov", ""},
        {"/old/home/.local/share/quvela/Library/zaradorurud/a.mov", video + "/a.mov"},
        {"/old/home/.local/share/quvela/Library/quvelaimage/c.jpg", image + "/c.jpg"},
        {"/old/Library/zaradorurud/root/Library/quvelaimage/c.jpg", image + "/c.jpg"},
        {"/old/quvela/Library/zaradorurud/", ""},
        {"/old/quvela/Library/zaradorurud/../../../etc/passwd", ""},
        {"/old/quvela/Library/Preferences/x.plist", ""},
        {"/home/u/Videos/a.mov", ""},
        {"a.mov", ""},
        {"Library/elsewhere/a.mov", root + "/Library/elsewhere/a.mov"},
        {"Library/../../a.mov", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(QvUtil::pathInDataRoot(c.stored), c.read.empty() ? c.stored : c.read);
    }

    // As the files of a task are read: in their folders, wherever the data root was.
    const std::string canonicalVideo = fs::canonical(video).string();
    // A relative path that begins with "Library/" is read from the data root, unlike the bare
    // "a.mov" above, which is taken below the first folder given.
    EXPECT_EQ(QvUtil::ownFilePath("Library/zaradorurud/a.mov", {video, image}), canonicalVideo + "/a.mov");
    EXPECT_EQ(QvUtil::ownFilePath("/old/quvela/Library/zaradorurud/a.mov", {video, image}), canonicalVideo + "/a.mov");
    // Moving the path to this data root does not widen the choice: it now lies in the video
    // folder, and only the image folder is allowed here.
    EXPECT_EQ(QvUtil::ownFilePath("/old/quvela/Library/zaradorurud/c.jpg", {image}), std::nullopt);
    EXPECT_EQ(QvUtil::ownFilePath("/old/quvela/Library/quvelamusic/a.mov", {video, image}), std::nullopt);
    EXPECT_EQ(QvUtil::ownFilePath("/home/u/Videos/a.mov", {video, image}), std::nullopt);
    EXPECT_EQ(QvUtil::ownFilePath("Library/Preferences/a.plist", {video, image}), std::nullopt);
}

// The backup mark goes on the folders the application made, and only there: not through
// a link standing where a folder should be (it is replaced by the folder), nor onto a
// mount or a file standing there (no folder can be made), nor through a link handed in.
TEST_F(QvUtilFiles, TheBackupMarkGoesOnlyOnAFolderMade) {
    // The path is put together by hand, because calling musicFolderPath would create the folder
    // before the link can be placed there.
    const fs::path music = home_ / "Library" / "quvelamusic";
    const auto marked = [](const fs::path& path) {
        char value = 0;
        // getxattr follows links, so for a link this tells about its target. With room for one
        // byte it returns 1 only when the stored value is exactly one byte long, and -1 when the
        // mark is missing.
        return ::getxattr(path.c_str(), kit::files::kExcludeFromBackupAttribute, &value, 1) == 1;
    };
    {
        SCOPED_TRACE("a link stands there");
        kit::test::UserFolder user;
        // The link needs an existing parent folder. Only the parent is made, so that the name of
        // the music folder stays free.
        fs::create_directories(music.parent_path());
        fs::create_symlink(user.path(), music);
        EXPECT_EQ(QvUtil::musicFolderPath(), music.string());
        EXPECT_FALSE(marked(user.path()));
        EXPECT_EQ(user.contents(), user.made);
        // Since the mark is read through links, the next check alone could not tell a marked
        // folder from a link to one.
        EXPECT_FALSE(fs::is_symlink(music));
        EXPECT_TRUE(marked(music));
    }
    {
        SCOPED_TRACE("a mount stands there");
        kit::test::UserFolder user;
        // The folder left by the block before is removed first, because a rename cannot replace a
        // folder that still holds something.
        fs::remove_all(music);
        fs::rename(user.path(), music);
        // The path is declared a mount for the file helpers, so the case needs no real mount.
        kit::files::takeAsMountForTesting(music.string());
        QvUtil::musicFolderPath();
        EXPECT_FALSE(marked(music));
        // The folder goes back to its own path before its contents are compared with what was made
        // there.
        fs::rename(music, user.path());
        EXPECT_EQ(user.contents(), user.made);
    }
    {
        SCOPED_TRACE("a file stands there");
        fs::remove_all(music);
        // With a plain file under that name no folder can be made, and the file must not receive
        // the mark in its place.
        write(music.string(), 3);
        QvUtil::musicFolderPath();
        EXPECT_FALSE(marked(music));
        fs::remove(music);
    }
    {
        SCOPED_TRACE("a link handed in");
        kit::test::UserFolder user;
        // The link stands in the data root but names a file of the user's. The call has to report
        // failure and leave the target unmarked.
        fs::create_symlink(user.path() / "notes.txt", home_ / "notes-link");
        EXPECT_FALSE(QvUtil::addSkipBackupAttributeToItemAtURL((home_ / "notes-link").string()));
        EXPECT_FALSE(marked(user.path() / "notes.txt"));
    }
}

TEST_F(QvUtilFiles, SandboxPaths) {
    EXPECT_EQ(QvSandboxUtil::homePath(), kit::files::dataRoot());
    EXPECT_EQ(QvSandboxUtil::libCachePath(), kit::files::libraryPath() + "/Caches");
    EXPECT_EQ(QvSandboxUtil::libPrefPath(), kit::files::libraryPath() + "/Preference");
    EXPECT_EQ(QvSandboxUtil::tmpPath(), kit::files::dataRoot() + "/tmp");
    std::string folder = (home_ / "a" / "b").string();
    // The result tells whether this call made the folder, not whether the folder exists, so the
    // second call returns false.
    EXPECT_TRUE(QvSandboxUtil::hasLive(folder));  // created with its intermediates
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(QvSandboxUtil::hasLive(folder));  // already there
}

}  // namespace
