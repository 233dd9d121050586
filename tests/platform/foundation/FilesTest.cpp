#include "platform/foundation/Files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <thread>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "tests/support/FewDescriptors.h"
#include "tests/support/FifoGuard.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UserFolder.h"

namespace kit {
namespace {

namespace fs = std::filesystem;

// While it lives, no file of this process may grow past `bytes` (RLIMIT_FSIZE): a write
// beyond it fails with EFBIG, as on a disk that has run out of room.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldSignal_)(int) = nullptr;
};

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

using FilesTest = test::TestEnv;

// A copy that runs out of room half-way (a 3 MB clip into 1 MB of room) fails and leaves
// the destination folder as it was: no partial clip, no temporary file, and a file that
// was there before keeps its content.
TEST_F(FilesTest, CopyThatRunsOutOfRoomLeavesNoPartialFile) {
    const fs::path source = home_ / "clip.mp4";
    ASSERT_TRUE(files::writeFileAtomic(source.string(), std::string(3 << 20, 'v')));
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "over an existing file" : "into a new file");
        const fs::path folder = home_ / (replacing ? "replacing" : "new");
        ASSERT_TRUE(files::createFolder(folder.string()));
        const fs::path target = folder / "copy.mp4";
        if (replacing) {
            ASSERT_TRUE(files::writeFileAtomic(target.string(), "old clip"));
        }

        bool copied = true;
        {
            FileSizeLimit room(1 << 20);
            copied = files::copy(source.string(), target.string()).has_value();
        }
        EXPECT_FALSE(copied);
        if (replacing) {
            EXPECT_EQ(files::fileSize(target.string()), 8u);  // "old clip"
            EXPECT_EQ(namesIn(folder), std::vector<std::string>{"copy.mp4"});
        } else {
            EXPECT_FALSE(files::exists(target.string()));
            EXPECT_EQ(namesIn(folder), std::vector<std::string>{});
        }

        // With room the same copy succeeds.
        EXPECT_TRUE(files::copy(source.string(), target.string()));
        EXPECT_EQ(files::fileSize(target.string()), 3u << 20);
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"copy.mp4"});
    }
}

// A write that fails says why as one value: the system's error and the step that met it;
// it leaves no temporary file, and what stood there stays. A read that fails for a cause
// of the system says it in the system's words.
TEST_F(FilesTest, AFailureSaysItsCauseAsOneValue) {
    const fs::path folder = home_ / "Library" / "wallet";
    const fs::path file = folder / "kept.json";
    using Kind = files::Failure::Kind;
    const struct {
        const char* name;
        std::function<void()> put;
        int error;
        Kind kind;
        const char* step;
    } cases[] = {
        {"a file where its folder should be", [&] { std::ofstream(folder) << "mine"; }, ENOTDIR, Kind::Other,
         "could not be made or opened"},
        {"a mount where its folder should be",
         [&] {
             fs::create_directories(folder);
             files::takeAsMountForTesting(folder.string());
         },
         EXDEV, Kind::Other, "another file system"},
        {"no room asked by a test", [&] { files::failWritesForTesting(folder.string(), ENOSPC); }, ENOSPC,
         Kind::NoRoom, "could not be written"},
        {"no room for a user of a quota", [&] { files::failWritesForTesting(folder.string(), EDQUOT); }, EDQUOT,
         Kind::NoRoom, "could not be written"},
        {"a folder the user cannot write", [&] { files::failWritesForTesting(folder.string(), EACCES); }, EACCES,
         Kind::NoPermission, "could not be written"},
        {"a read-only file system", [&] { files::failWritesForTesting(folder.string(), EROFS); }, EROFS,
         Kind::NoPermission, "could not be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartContext();
        fs::remove_all(home_ / "Library");
        fs::create_directories(home_ / "Library");
        c.put();
        const auto written = files::writeFileAtomic(file.string(), "{}");
        ASSERT_FALSE(written.has_value());
        const files::Failure& failure = written.failure();
        EXPECT_EQ(failure.error, c.error);
        EXPECT_EQ(failure.kind, c.kind) << "the cause a caller tells apart";
        EXPECT_NE(failure.step.find(c.step), std::string::npos) << failure.step;
        EXPECT_EQ(failure.describe(), failure.step + ": " + std::strerror(c.error));
        const auto again = files::writeFileAtomic(file.string(), "{}");
        EXPECT_FALSE(again);
        EXPECT_EQ(again.failure(), failure) << "the same, a second time";
        if (fs::is_directory(fs::symlink_status(folder))) {
            EXPECT_EQ(namesIn(folder), std::vector<std::string>{}) << "no temporary file left";
        }
    }
    // Past the file size the system allows, as on a full disk: nothing is left of it.
    restartContext();
    fs::remove_all(home_ / "Library");
    const fs::path source = home_ / "source.json";  // written before the limit
    {
        std::ofstream(source) << std::string(1024, 'c');
    }
    {
        FileSizeLimit room(16);
        const auto written = files::writeFileAtomic(file.string(), std::string(1024, 'k'));
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.failure().error, EFBIG);
        EXPECT_EQ(written.failure().kind, files::Failure::Kind::TooLarge);
        // A copy that fails so says it the same way.
        const auto copied = files::copy(source.string(), file.string());
        ASSERT_FALSE(copied.has_value());
        EXPECT_EQ(copied.failure().kind, files::Failure::Kind::TooLarge);
    }
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{});
    // A failure a test asked for ends with it, and never reaches a folder beside.
    files::failWritesForTesting(folder.string(), ENOSPC);
    EXPECT_TRUE(files::writeFileAtomic((home_ / "Library" / "walletz.json").string(), "{}"));
    files::failWritesForTesting(folder.string(), 0);
    EXPECT_TRUE(files::writeFileAtomic(file.string(), "{}"));
    // No descriptor left to read with, to copy from, to make or hold a folder with.
    std::optional<files::Failure> unread, uncopied, unmade, unheld;
    {
        test::FewDescriptors none(0);
        ASSERT_TRUE(none.ok());
        const auto read = files::readRegularFile(file.string(), 1024);
        EXPECT_FALSE(read);
        if (!read) unread = read.failure();
        if (auto copied = files::copy(file.string(), (folder / "copy.json").string()); !copied)
            uncopied = copied.failure();
        if (auto made = files::createFolder((folder / "new").string()); !made) unmade = made.failure();
        if (auto held = files::HeldFolder::open(folder.string()); !held) unheld = held.failure();
    }
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->describe(), std::string("unreadable: ") + std::strerror(EMFILE));
    for (const auto& failure : {unread, uncopied, unmade, unheld}) {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, files::Failure::Kind::NoDescriptor) << failure->describe();
        EXPECT_EQ(failure->error, EMFILE);
    }
}

// A file copied into a folder goes there under its own name.
TEST_F(FilesTest, CopyIntoAFolderKeepsTheName) {
    const fs::path source = home_ / "cover.jpg";
    ASSERT_TRUE(files::writeFileAtomic(source.string(), "jpeg"));
    const fs::path folder = home_ / "into";
    ASSERT_TRUE(files::createFolder(folder.string()));
    EXPECT_TRUE(files::copy(source.string(), folder.string()));
    EXPECT_EQ(files::readFile((folder / "cover.jpg").string()).value_or(""), "jpeg");
    EXPECT_FALSE(files::copy((home_ / "missing").string(), (home_ / "to").string()));
    EXPECT_FALSE(files::exists((home_ / "to").string()));
}

// A path read from a record or a row is taken only inside the folder it belongs to: no
// "..", no link leading out, a relative path below the folder and never below the
// working directory.
TEST_F(FilesTest, AStoredPathResolvesOnlyInsideItsFolder) {
    const fs::path folder = home_ / "Library" / "media";
    ASSERT_TRUE(files::createFolder((folder / "sub").string()));
    ASSERT_TRUE(files::writeFileAtomic((folder / "a.mov").string(), "a"));
    test::TempDir outside;
    ASSERT_TRUE(files::writeFileAtomic((outside.path() / "passwd").string(), "root:x:0:0"));
    fs::create_symlink(outside.path(), folder / "out");               // a folder link leading out
    fs::create_symlink(outside.path() / "passwd", folder / "p.mov");  // a file link leading out
    fs::create_symlink(folder / "a.mov", folder / "sub" / "b.mov");   // a link that stays inside
    // The working directory holds what a relative path would reach there.
    const fs::path cwd = outside.path() / "w" / "d";
    ASSERT_TRUE(files::createFolder(cwd.string()));
    ASSERT_TRUE(files::writeFileAtomic((outside.path() / "x").string(), "x"));
    const fs::path before = fs::current_path();
    fs::current_path(cwd);

    const std::string f = folder.string();
    const std::string canonicalFolder = fs::canonical(folder).string();
    struct Case {
        std::string stored;
        std::optional<std::string> resolved;
    } cases[] = {
        {f + "/a.mov", canonicalFolder + "/a.mov"},
        {f + "/new.mov", canonicalFolder + "/new.mov"},  // need not exist
        {"a.mov", canonicalFolder + "/a.mov"},           // relative: below the folder
        {"sub/b.mov", canonicalFolder + "/a.mov"},
        {f + "/sub/../a.mov", std::nullopt},
        {"../../x", std::nullopt},
        {f + "/../media/a.mov", std::nullopt},
        {f + "/out/passwd", std::nullopt},
        {f + "/p.mov", std::nullopt},
        {(outside.path() / "passwd").string(), std::nullopt},
        {f, std::nullopt},  // the folder itself
        {f + "/", std::nullopt},
        {f + "x/a.mov", std::nullopt},  // a sibling whose name begins alike
        {"", std::nullopt},
        {std::string("a.mov\0/etc/passwd", 17), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(files::resolveInside(f, c.stored), c.resolved);
    }
    EXPECT_EQ(files::resolveInside((home_ / "missing").string(), "a.mov"), std::nullopt);
    fs::current_path(before);
}

// A file of the folder removed and made again by another thread while it is resolved
// (a clip removed once published while its record is looked at): always the file inside.
TEST_F(FilesTest, AFileRemovedWhileItIsResolvedIsStillInside) {
    const fs::path folder = home_ / "media";
    ASSERT_TRUE(files::createFolder(folder.string()));
    const std::string clip = (folder / "a.mov").string();
    const std::string expected = (fs::canonical(folder) / "a.mov").string();
    std::atomic<bool> stop{false};
    std::thread flapping([&] {
        while (!stop) {
            files::writeFileAtomic(clip, "x");
            files::removeFile(clip);
        }
    });
    int outside = 0;
    for (int i = 0; i < 20000; ++i) {
        if (files::resolveInside(folder.string(), clip) != expected) ++outside;
    }
    stop = true;
    flapping.join();
    EXPECT_EQ(outside, 0) << "resolved as outside its folder while it went and came";
}

// Files put where anyone may have put anything: a FIFO never holds a reader, a link or
// a device is refused, and nothing larger than the budget is read.
TEST_F(FilesTest, ReadersTakeRegularFilesOnlyAndNeverWaitOnAFifo) {
    test::FifoGuard fifo(home_ / "record.json");
    ASSERT_TRUE(fifo.ok());
    std::optional<files::Failure> why;
    EXPECT_TRUE(fifo.returnsWithoutWaiting([&] {
        const auto read = files::readRegularFile(fifo.path().string(), 1024);
        EXPECT_FALSE(read);
        if (!read) why = read.failure();
        EXPECT_FALSE(files::readFile(fifo.path().string()));
        EXPECT_FALSE(files::readRange(fifo.path().string(), 0, 10));
    }));
    ASSERT_TRUE(why);
    EXPECT_EQ(why->step, "not a regular file");
    EXPECT_EQ(why->kind, files::Failure::Kind::NotAFile);

    const fs::path file = home_ / "small.json";
    ASSERT_TRUE(files::writeFileAtomic(file.string(), std::string(100, 'r')));
    fs::create_symlink(file, home_ / "link.json");
    using Kind = files::Failure::Kind;
    struct Case {
        fs::path path;
        uint64_t budget;
        bool read;
        const char* why;
        Kind kind;
    } cases[] = {
        {file, 100, true, "", Kind::Other},
        {file, 99, false, "too large", Kind::TooLarge},
        {home_ / "link.json", 1024, false, "a symbolic link", Kind::Link},
        {home_, 1024, false, "not a regular file", Kind::NotAFile},
        {"/dev/zero", 1024, false, "not a regular file", Kind::NotAFile},
        {home_ / "missing.json", 1024, false, "gone", Kind::Gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto text = files::readRegularFile(c.path.string(), c.budget);
        EXPECT_EQ(text.has_value(), c.read);
        EXPECT_EQ(text ? std::string() : text.failure().describe(), c.why);
        EXPECT_EQ(text ? Kind::Other : text.failure().kind, c.kind);
        if (text) {
            EXPECT_EQ(*text, std::string(100, 'r'));
        }
    }
}

// A link in the data root where a folder of the application's should be (tmp/picks
// leading to a folder of the user's, say) is never gone through: what the user's folder
// holds, nested too, stays whatever the application sweeps, removes or makes, and a link
// itself goes as a link.
TEST_F(FilesTest, NothingBehindALinkIsRemovedOrMade) {
    const fs::path tmp = home_ / "tmp";
    const fs::path picks = tmp / "picks";
    struct Case {
        const char* what;
        std::function<void(const fs::path& user)> lay;  // the links and files of the data root
        std::function<void()> act;
        std::vector<fs::path> after;     // what then stands in the data root
        std::vector<fs::path> gone = {}; // what no longer does
    } cases[] = {
        {"a sweep of a folder that is a link",
         [&](const fs::path& user) { fs::create_directories(tmp), fs::create_symlink(user, picks); },
         [&] {
             bool complete = true;
             EXPECT_EQ(files::sweep(picks.string(), {}, &complete), 0u);
             EXPECT_FALSE(complete);
         },
         {picks}},
        {"a sweep of a folder below a link",
         [&](const fs::path& user) { fs::create_symlink(user, tmp); },
         [&] { EXPECT_EQ(files::sweep((tmp / "sub").string(), {}), 0u); },
         {tmp}},
        {"a sweep of links to a file and to a folder of the user's",
         [&](const fs::path& user) {
             ASSERT_TRUE(files::writeFileAtomic((picks / "own" / "copy.jpg").string(), "ours"));
             fs::create_symlink(user / "notes.txt", picks / "a.jpg");
             fs::create_symlink(user / "sub", picks / "sub");
             fs::create_symlink(user / "sub", picks / "own" / "sub");
         },
         [&] { EXPECT_EQ(files::sweep(picks.string(), {}), 3u); },
         {picks},
         {picks / "a.jpg", picks / "sub", picks / "own"}},
        {"a removal through a linked folder",
         [&](const fs::path& user) { fs::create_directories(tmp), fs::create_symlink(user, picks); },
         [&] {
             EXPECT_FALSE(files::remove((picks / "notes.txt").string()));
             EXPECT_FALSE(files::remove((picks / "sub").string()));
             EXPECT_FALSE(files::removeFile((picks / "sub" / "deep.txt").string()));
         },
         {picks}},
        {"a removal of the link itself",
         [&](const fs::path& user) { fs::create_directories(tmp), fs::create_symlink(user, picks); },
         [&] { EXPECT_TRUE(files::remove(picks.string())); },
         {tmp},
         {picks}},
        {"a removal of a folder that holds a link",
         [&](const fs::path& user) { fs::create_directories(tmp), fs::create_symlink(user, picks); },
         [&] { EXPECT_TRUE(files::remove(tmp.string())); },
         {home_},
         {tmp}},
        {"a folder made where a link stands",
         [&](const fs::path& user) { fs::create_symlink(user, tmp); },
         [&] {
             EXPECT_TRUE(files::createFolder((tmp / "sub" / "new").string()));
             EXPECT_FALSE(fs::is_symlink(tmp));
         },
         {tmp / "sub" / "new"}},
        {"a scratch folder made where a link stands",
         [&](const fs::path& user) { fs::create_symlink(user, tmp); },
         [&] {
             EXPECT_TRUE(files::createFolder(picks.string()));
             EXPECT_FALSE(fs::is_symlink(tmp));
         },
         {picks}},
        {"the temporaries of a write in a linked folder",
         [&](const fs::path& user) {
             fs::create_directories(home_ / "Library");
             fs::create_symlink(user, home_ / "Library" / "Preferences");
         },
         [&] { EXPECT_EQ(files::removeStaleTemporaries((home_ / "Library" / "Preferences" / "p.plist").string()), 0u); },
         {home_ / "Library" / "Preferences"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::UserFolder user;
        user.put("p.plist.tmp-999999999-1", "a file of the user's named like a write's");
        fs::remove_all(tmp);
        fs::remove_all(home_ / "Library");
        c.lay(user.path());
        c.act();
        EXPECT_EQ(user.contents(), user.made);
        for (const auto& path : c.after) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
        for (const auto& path : c.gone) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
    }
}

// A sweep removes by the handle of the folder it opened: a folder swapped for a link
// between its listing and the removal of what it lists (the swept folder itself, or a
// folder in it) is not gone through, and the link goes as a link. Ordinary entries go as
// they always did, and what the sweep keeps stays.
TEST_F(FilesTest, ASweepRemovesByHandleNotByPath) {
    test::UserFolder user;
    for (const char* name : {"a.jpg", "b.jpg", "kept.jpg"}) user.put(name, "the user's");
    const fs::path picks = home_ / "tmp" / "picks";
    const fs::path moved = home_ / "tmp" / "moved";
    for (const char* name : {"a.jpg", "b.jpg", "kept.jpg", "sub/deep.txt", "sub/more/deeper.txt"})
        ASSERT_TRUE(files::writeFileAtomic((picks / name).string(), "ours"));
    bool swapped = false;
    std::vector<std::string> listed;
    bool complete = false;
    const size_t removed = files::sweep(picks.string(), [&](const files::FolderEntry& entry) {
        listed.push_back(entry.name);
        if (!swapped) {  // the folder swept is moved away and a link to the user's put in its place
            swapped = true;
            fs::rename(picks, moved);
            fs::create_symlink(user.path(), picks);
        }
        if (entry.name == "sub") {  // and so is a folder in it
            EXPECT_EQ(entry.kind, files::FolderEntry::Kind::Folder);
            fs::rename(moved / "sub", home_ / "sub-away");
            fs::create_symlink(user.path() / "sub", moved / "sub");
        }
        return entry.name == "kept.jpg";
    }, &complete);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"a.jpg", "b.jpg", "kept.jpg", "sub"}));
    EXPECT_EQ(removed, 3u);
    EXPECT_TRUE(complete);
    EXPECT_EQ(user.contents(), user.made);
    EXPECT_EQ(namesIn(moved), std::vector<std::string>{"kept.jpg"});
    EXPECT_TRUE(fs::exists(home_ / "sub-away" / "more" / "deeper.txt")) << "moved out of the sweep's reach";
}

// Every writer of the data root writes into the application's own folder: where a link
// stands in place of a folder of the application's (at the folder itself or on the way
// to it), the link is removed as a link and the folder made, and the file lands there;
// the user's folder the link led to keeps what it held and gets nothing.
TEST_F(FilesTest, AWriteWhereALinkStandsLandsInTheApplicationsOwnFolder) {
    const fs::path library = home_ / "Library";
    const fs::path source = home_ / "source.mp4";
    struct Writer {
        const char* what;
        std::function<bool(const fs::path& file)> write;
    } writers[] = {
        {"an atomic write",
         [](const fs::path& file) { return files::writeFileAtomic(file.string(), "ours").has_value(); }},
        {"a copy", [&](const fs::path& file) { return files::copy(source.string(), file.string()).has_value(); }},
        {"a move",
         [&](const fs::path& file) {
             return files::writeFileAtomic((home_ / "moving").string(), "ours") &&
                    files::move((home_ / "moving").string(), file.string());
         }},
        {"a held folder",
         [](const fs::path& file) {
             const auto folder = files::HeldFolder::open(file.parent_path().string());
             if (!folder) return false;
             const int fd = ::open(folder->pathOf(file.filename().string()).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             return fd >= 0 && ::write(fd, "ours", 4) == 4 && ::close(fd) == 0;
         }},
    };
    // Where the link stands; the file written.
    const std::pair<fs::path, fs::path> places[] = {
        {library / "Caches", library / "Caches" / "images" / "cover.jpg"},
        {library / "Caches" / "images", library / "Caches" / "images" / "cover.jpg"},
        {library / "zaradorurud", library / "zaradorurud" / "clip.mp4"},
        {library / "quveladb", library / "quveladb" / "uploadtasks" / "record.json"},
        {library / "Preferences", library / "Preferences" / "app.plist"},
        {home_ / "tmp", home_ / "tmp" / "picks" / "photo.jpg"},
    };
    ASSERT_TRUE(files::writeFileAtomic(source.string(), "ours"));
    for (const auto& writer : writers) {
        for (const auto& [link, file] : places) {
            SCOPED_TRACE(std::string(writer.what) + " with a link at " + link.string());
            test::UserFolder user;
            fs::remove_all(library);
            fs::remove_all(home_ / "tmp");
            fs::create_directories(link.parent_path());
            fs::create_symlink(user.path(), link);
            EXPECT_TRUE(writer.write(file));
            EXPECT_EQ(user.contents(), user.made);
            EXPECT_FALSE(fs::is_symlink(link));
            EXPECT_EQ(files::readFile(file.string()).value_or(""), "ours");
        }
    }
}

// A folder held open stays the one written in: swapped for a link to the user's folder
// after it was opened, the file still lands in the application's folder (moved away).
TEST_F(FilesTest, AHeldFolderIsWrittenInWhateverIsSwappedIn) {
    test::UserFolder user;
    const fs::path images = home_ / "Library" / "Caches" / "images";
    const auto held = files::HeldFolder::open(images.string());
    ASSERT_TRUE(held);
    const files::HeldFolder& folder = *held;
    ASSERT_TRUE(folder.valid());
    EXPECT_TRUE(folder.isAt(images.string()));
    fs::rename(images, home_ / "moved");
    fs::create_symlink(user.path(), images);
    EXPECT_FALSE(folder.isAt(images.string()));
    const int fd = ::open(folder.pathOf("cover.jpg").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(user.contents(), user.made);
    EXPECT_TRUE(fs::exists(home_ / "moved" / "cover.jpg"));
}

// A held folder's own files are read, written and removed relative to the descriptor it
// holds, with no walk from the root: swapped for a link to the user's folder after it was
// opened, the record goes on landing in the application's folder (moved away), is read
// back and removed there; a link standing at a file's name is read as no file, and
// written over as a link (the user's file it led to is left as it was); a test's full
// disk below the folder fails its writes, leaving no temporary file; a name with a '/' is
// refused.
TEST_F(FilesTest, AHeldFolderReadsWritesAndRemovesItsOwnFilesWithoutWalkingAgain) {
    using Kind = files::Failure::Kind;
    test::UserFolder user;
    const fs::path records = home_ / "Library" / "quveladb" / "uploadtasks";
    auto held = files::HeldFolder::open(records.string());
    ASSERT_TRUE(held);
    const files::HeldFolder& folder = *held;
    ASSERT_TRUE(folder.valid());
    fs::rename(records, home_ / "moved");
    fs::create_symlink(user.path(), records);
    const auto walks = files::walksFromRootOfThisThreadForTesting();

    EXPECT_TRUE(folder.writeAtomic("task.json", "ours"));
    EXPECT_EQ(folder.readRegularFile("task.json", 64).value_or(""), "ours");
    EXPECT_EQ(files::readFile((home_ / "moved" / "task.json").string()).value_or(""), "ours");
    const auto tooLarge = folder.readRegularFile("task.json", 3);
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.failure().kind, Kind::TooLarge);
    EXPECT_TRUE(folder.removeFile("task.json"));
    EXPECT_FALSE(fs::exists(home_ / "moved" / "task.json"));
    const auto gone = folder.readRegularFile("task.json", 64);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.failure().kind, Kind::Gone);

    fs::create_symlink(user.path() / "notes.txt", home_ / "moved" / "linked.json");
    const auto linked = folder.readRegularFile("linked.json", 64);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.failure().kind, Kind::Link);
    EXPECT_TRUE(folder.writeAtomic("linked.json", "ours"));
    EXPECT_FALSE(fs::is_symlink(home_ / "moved" / "linked.json"));
    EXPECT_EQ(folder.readRegularFile("linked.json", 64).value_or(""), "ours");

    files::failWritesForTesting(records.string(), ENOSPC);
    const auto full = folder.writeAtomic("full.json", "ours");
    files::failWritesForTesting(records.string(), 0);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.failure().error, ENOSPC);
    EXPECT_EQ(full.failure().kind, Kind::NoRoom);
    EXPECT_EQ(namesIn(home_ / "moved"), std::vector<std::string>{"linked.json"});

    EXPECT_FALSE(folder.writeAtomic("../escape.json", "ours"));
    EXPECT_FALSE(folder.readRegularFile("../moved/linked.json", 64));
    EXPECT_FALSE(folder.removeFile("../moved/linked.json"));
    EXPECT_FALSE(fs::exists(home_ / "escape.json"));

    EXPECT_EQ(user.contents(), user.made);
    EXPECT_EQ(files::walksFromRootOfThisThreadForTesting(), walks);
}

// Another file system mounted in the data root (as a test stands it in: the folder's
// mount taken to differ from its holder's) is not the application's: a sweep or a removal
// leaves it and all it shows, and nothing is written into it.
TEST_F(FilesTest, AMountInTheDataRootIsNeitherSweptNorWrittenIn) {
    const fs::path tmp = home_ / "tmp";
    const fs::path picks = tmp / "picks";
    struct Case {
        const char* what;
        fs::path mount;
        std::function<void()> act;
    } cases[] = {
        {"the start's sweep of the picks, a mount in them", picks / "mnt",
         [&] {
             bool complete = true;
             EXPECT_EQ(files::sweep(picks.string(), {}, &complete), 1u) << "the pick of the application's goes";
             EXPECT_FALSE(complete);
         }},
        {"the start's sweep of the picks, mounted themselves", picks,
         [&] {
             bool complete = true;
             EXPECT_EQ(files::sweep(picks.string(), {}, &complete), 0u);
             EXPECT_FALSE(complete);
         }},
        {"a mount deeper in the picks", picks / "sub" / "mnt",
         [&] { EXPECT_FALSE(files::remove(tmp.string())); }},
        {"a removal inside a mount", picks / "mnt",
         [&] {
             EXPECT_FALSE(files::removeFile((picks / "mnt" / "notes.txt").string()));
             EXPECT_FALSE(files::remove((picks / "mnt" / "sub").string()));
         }},
        {"writes into a mount", picks / "mnt",
         [&] {
             EXPECT_FALSE(files::writeFileAtomic((picks / "mnt" / "new.jpg").string(), "x"));
             EXPECT_FALSE(files::createFolder((picks / "mnt" / "new").string()));
             EXPECT_FALSE(files::HeldFolder::open((picks / "mnt").string()));
         }},
    };
    // A mount is known by its folder's device and inode: the user's folders are kept to the
    // end, so that no folder of a later case gets the inode of an earlier case's mount.
    std::vector<std::unique_ptr<test::UserFolder>> users;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp);
        ASSERT_TRUE(files::writeFileAtomic(((c.mount == picks ? tmp : picks) / "ours.jpg").string(), "ours"));
        auto& user = *users.emplace_back(std::make_unique<test::UserFolder>());  // what the mount shows
        fs::create_directories(c.mount.parent_path());
        fs::rename(user.path(), c.mount);
        files::takeAsMountForTesting(c.mount.string());
        c.act();
        EXPECT_TRUE(fs::is_directory(c.mount));
        fs::rename(c.mount, user.path());
        EXPECT_EQ(user.contents(), user.made);
    }
}

// The same with a real bind mount, where the test may mount (as root).
TEST_F(FilesTest, ABindMountInThePicksKeepsEveryFile) {
    test::UserFolder user;
    const fs::path mount = home_ / "tmp" / "picks" / "mnt";
    ASSERT_TRUE(files::writeFileAtomic((mount.parent_path() / "ours.jpg").string(), "ours"));
    fs::create_directories(mount);
    if (::mount(user.path().c_str(), mount.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here (" << std::strerror(errno) << "): the rule is tested on a stand-in mount";
    bool complete = true;
    EXPECT_EQ(files::sweep(mount.parent_path().string(), {}, &complete), 1u);
    EXPECT_FALSE(complete);
    EXPECT_FALSE(files::remove((home_ / "tmp").string()));
    EXPECT_EQ(user.contents(), user.made);
    ::umount2(mount.c_str(), MNT_DETACH);
}

// Folders nested past the sweep's depth are left, and said: no descriptor per level
// without end.
TEST_F(FilesTest, ARemovalGoesSixtyFourFoldersDeep) {
    for (const int depth : {63, 70}) {
        SCOPED_TRACE(depth);
        fs::path deepest = home_ / "tmp" / "nested";
        for (int i = 0; i < depth; ++i) deepest /= "d";
        ASSERT_TRUE(files::writeFileAtomic((deepest / "f").string(), "x"));
        EXPECT_EQ(files::remove((home_ / "tmp" / "nested").string()), depth < 64);
        EXPECT_EQ(fs::exists(home_ / "tmp" / "nested"), depth >= 64);
    }
}

// The two writers that change a file in place (the mode narrowed, the backup mark set)
// change it by a descriptor opened without following a link, from the folder walked from
// the data root: a link where the file or a folder on the way stands changes nothing of
// the user's it leads to; the application's own file and folder are changed.
TEST_F(FilesTest, TheModeAndTheBackupMarkAreChangedThroughNoLink) {
    const fs::path library = home_ / "Library";
    const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; };
    const auto marked = [](const fs::path& path) {
        char value = 0;
        return ::getxattr(path.c_str(), files::kExcludeFromBackupAttribute, &value, 1) == 1;
    };
    struct Case {
        const char* what;
        fs::path link;    // where the link to the user's folder (or its notes.txt) stands
        bool toFile;      // the link leads to notes.txt rather than to the folder
        fs::path target;  // what is changed
        std::function<void(const fs::path&)> change;
    } cases[] = {
        {"the mode, a link where the file stands", library / "state" / "value", true, library / "state" / "value",
         [](const fs::path& p) { files::makePrivate(p.string()); }},
        {"the mode, a link where its folder stands", library / "state", false, library / "state" / "notes.txt",
         [](const fs::path& p) { files::makePrivate(p.string()); }},
        {"the mark, a link where the folder stands", library / "quvelamusic", false, library / "quvelamusic",
         [](const fs::path& p) { EXPECT_FALSE(files::excludeFromBackup(p.string())); }},
        {"the mark, a link where a file stands", library / "quvelamusic" / "song.mov", true,
         library / "quvelamusic" / "song.mov", [](const fs::path& p) { EXPECT_FALSE(files::excludeFromBackup(p.string())); }},
        {"the mark, a link on the way to a file", library / "quvelamusic", false, library / "quvelamusic" / "notes.txt",
         [](const fs::path& p) { EXPECT_FALSE(files::excludeFromBackup(p.string())); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::UserFolder user;
        fs::permissions(user.path() / "notes.txt", fs::perms(0644));
        fs::remove_all(library);
        fs::create_directories(c.link.parent_path());
        fs::create_symlink(c.toFile ? user.path() / "notes.txt" : user.path(), c.link);
        c.change(c.target);
        EXPECT_EQ(mode(user.path() / "notes.txt"), fs::perms(0644));
        EXPECT_FALSE(marked(user.path()));
        EXPECT_FALSE(marked(user.path() / "notes.txt"));
        EXPECT_EQ(user.contents(), user.made);
        EXPECT_TRUE(fs::is_symlink(c.link)) << "nothing is made or removed";
    }

    // The application's own: the file narrowed, the folder and the file marked.
    fs::remove_all(library);
    ASSERT_TRUE(files::writeFileAtomic((library / "state" / "value").string(), "ours", 0644));
    files::makePrivate((library / "state" / "value").string());
    EXPECT_EQ(mode(library / "state" / "value"), fs::perms(0600));
    EXPECT_TRUE(files::excludeFromBackup((library / "state").string()));
    EXPECT_TRUE(files::excludeFromBackup((library / "state" / "value").string()));
    EXPECT_TRUE(marked(library / "state"));
    EXPECT_TRUE(marked(library / "state" / "value"));
}

// A link or a mount is said once a run, whatever met it: the same mount met by every file
// written into it, the same link by every removal through it. The first 256 met are
// remembered to the end of the run, also once more have been met; a new run says them
// again.
TEST_F(FilesTest, ALinkOrAMountIsSaidOnceARunWhateverMeetsIt) {
    std::vector<std::string> lines;
    auto before = log::setSink([&](std::string_view line) { lines.emplace_back(line); });
    const auto saidOf = [&](const fs::path& met) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(met.string() + " is") != std::string::npos;
        });
    };
    test::UserFolder shown, user;
    const fs::path mount = home_ / "tmp" / "picks";
    fs::create_directories(mount.parent_path());
    fs::rename(shown.path(), mount);
    files::takeAsMountForTesting(mount.string());
    const fs::path link = home_ / "Library" / "Caches";
    fs::create_directories(link.parent_path());
    fs::create_symlink(user.path(), link);

    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(files::writeFileAtomic((mount / ("photo" + std::to_string(i) + ".jpg")).string(), "x"));
        EXPECT_FALSE(files::removeFile((link / ("cover" + std::to_string(i) + ".jpg")).string()));
    }
    EXPECT_EQ(saidOf(mount), 1);
    EXPECT_EQ(saidOf(link), 1);

    // Past the bound: 260 more mounts met (empty ones); the first two are still held back.
    for (int i = 0; i < 260; ++i) {
        const fs::path other = home_ / "tmp" / ("m" + std::to_string(i));
        fs::create_directories(other);
        files::takeAsMountForTesting(other.string());
        EXPECT_FALSE(files::writeFileAtomic((other / "photo.jpg").string(), "x"));
        EXPECT_EQ(saidOf(other), 1);
    }
    EXPECT_FALSE(files::writeFileAtomic((mount / "later.jpg").string(), "x"));
    EXPECT_FALSE(files::removeFile((link / "later.jpg").string()));
    EXPECT_EQ(saidOf(mount), 1);
    EXPECT_EQ(saidOf(link), 1);

    // The next run says them again.
    restartContext();
    files::takeAsMountForTesting(mount.string());
    EXPECT_FALSE(files::writeFileAtomic((mount / "again.jpg").string(), "x"));
    EXPECT_FALSE(files::removeFile((link / "again.jpg").string()));
    EXPECT_EQ(saidOf(mount), 2);
    EXPECT_EQ(saidOf(link), 2);

    log::setSink(std::move(before));
    fs::rename(mount, shown.path());
    EXPECT_EQ(shown.contents(), shown.made);
    EXPECT_EQ(user.contents(), user.made);
}


// What the application sets aside is ranked by the order in which it set it aside, not by
// the clock: names an earlier build gave by the time ("<file>.corrupt-<time>[-n]", here a
// day ahead of the clock, as a clock that ran ahead and was set right leaves them) rank
// older than every numbered one. Of each file and word the newest three are kept; older
// ones of such names go with their companions (a folder with what it holds), while a link,
// names of no set-aside and what the run set aside itself stay. A set-aside refused (a
// folder the user cannot write) moves and removes nothing.
TEST_F(FilesTest, WhatIsSetAsideIsRankedByTheOrderItWasSetAsideAndBounded) {
    const fs::path folder = home_ / "Library" / "state";
    const fs::path file = folder / "f.db";
    const int64_t ahead = static_cast<int64_t>(Clock::nowSeconds()) + 24 * 3600;
    const std::string later = std::to_string(ahead), later2 = std::to_string(ahead + 1),
                      later3 = std::to_string(ahead + 2), earlier = std::to_string(ahead - 48 * 3600);
    enum class Put { File, Folder, Fifo, Link };
    struct Case {
        const char* name;
        files::AsideKind kind;
        std::vector<std::pair<std::string, Put>> present;  // names after "f.db."
        std::vector<std::string> left;                     // names after "f.db." once set aside
        std::string aside;                                 // the name it gets, after "f.db."
        int refused = 0;                                    // failSetAsideForTesting
    };
    const std::vector<Case> cases = {
        {"three named by a time a day ahead",
         files::AsideKind::Damaged,
         {{"corrupt-" + later, Put::File}, {"corrupt-" + later + "-wal", Put::File}, {"corrupt-" + later + "-shm", Put::File},
          {"corrupt-" + later2, Put::File}, {"corrupt-" + later3, Put::File}},
         {"corrupt-" + later2, "corrupt-" + later3, "corrupt-n1", "corrupt-n1-wal"},
         "corrupt-n1"},
        {"numbered ones above one named by a time",
         files::AsideKind::Damaged,
         {{"corrupt-" + earlier, Put::File}, {"corrupt-n4", Put::File}, {"corrupt-n7", Put::File},
          {"corrupt-n7-2", Put::File}},
         {"corrupt-n4", "corrupt-n7", "corrupt-n7-2", "corrupt-n8", "corrupt-n8-wal"},
         "corrupt-n8"},
        {"an earlier build's -n ranks above its time",
         files::AsideKind::Damaged,
         {{"corrupt-" + later, Put::File}, {"corrupt-" + later + "-2", Put::File},
          {"corrupt-" + later + "-3", Put::File}},
         {"corrupt-" + later + "-2", "corrupt-" + later + "-3", "corrupt-n1", "corrupt-n1-wal"},
         "corrupt-n1"},
        {"links count and go as links; other names and other words stay",
         files::AsideKind::Damaged,
         {{"corrupt-n1", Put::Link}, {"corrupt-n2", Put::File}, {"corrupt-n3", Put::Link},
          {"corrupt-n5", Put::Link}, {"corrupt-old", Put::File}, {"corrupt-n", Put::File},
          {"corrupt-n1234567890123456789", Put::File}, {"unread-n1", Put::File}, {"corruptn1", Put::File}},
         {"corrupt-n3", "corrupt-n5", "corrupt-n6", "corrupt-n6-wal", "corrupt-old", "corrupt-n",
          "corrupt-n1234567890123456789", "unread-n1", "corruptn1"},
         "corrupt-n6"},
        {"what stood in the way goes with what it holds",
         files::AsideKind::InTheWay,
         {{"set-aside-" + later, Put::Folder}, {"set-aside-n1", Put::Fifo}, {"set-aside-n2", Put::Folder},
          {"set-aside-n3", Put::Folder}},
         {"set-aside-n2", "set-aside-n3", "set-aside-n4", "set-aside-n4-wal"},
         "set-aside-n4"},
        {"refused",
         files::AsideKind::Damaged,
         {{"corrupt-n1", Put::File}, {"corrupt-n2", Put::File}, {"corrupt-n3", Put::File}},
         {"corrupt-n1", "corrupt-n2", "corrupt-n3"},
         "",
         EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartContext();  // a run of its own
        fs::remove_all(folder);
        fs::create_directories(folder);
        test::UserFolder user;
        for (const auto& [name, put] : c.present) {
            const fs::path at = folder / ("f.db." + name);
            switch (put) {
                case Put::File: std::ofstream(at) << name; break;
                case Put::Folder:
                    fs::create_directories(at / "inside");
                    std::ofstream(at / "inside" / "kept.txt") << name;
                    break;
                case Put::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
                case Put::Link: fs::create_symlink(user.path(), at); break;
            }
        }
        std::ofstream(file) << "damaged";
        std::ofstream(file.string() + "-wal") << "its log";
        files::failSetAsideForTesting(folder.string(), c.refused);
        const auto aside = files::setAside(file.string(), c.kind);
        files::failSetAsideForTesting(folder.string(), 0);
        EXPECT_EQ(aside ? aside->name : "", c.aside.empty() ? "" : "f.db." + c.aside);
        EXPECT_EQ(aside ? 0 : aside.failure().error, c.refused);
        std::vector<std::string> left;
        for (const auto& name : namesIn(folder))
            if (name.starts_with("f.db.")) left.push_back(name.substr(5));
        std::vector<std::string> expected = c.left;
        std::sort(left.begin(), left.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
        if (aside) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
            std::ifstream in(folder / aside->name);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "damaged") << "its bytes kept";
        }
        EXPECT_EQ(user.contents(), user.made) << "what a link leads to is not touched";
    }

    // What a run set aside itself stays, however many it set aside; the next run keeps the
    // newest three, and finds them newest first.
    restartContext();
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (int i = 0; i < 5; ++i) {
        std::ofstream(file) << "damaged " << i;
        const auto aside = files::setAside(file.string(), files::AsideKind::Damaged);
        EXPECT_EQ(aside ? aside->name : "", "f.db.corrupt-n" + std::to_string(i + 1));
    }
    EXPECT_EQ(namesIn(folder).size(), 5u) << "none that this run set aside goes";
    restartContext();
    std::ofstream(file) << "damaged 5";
    const auto sixth = files::setAside(file.string(), files::AsideKind::Damaged);
    ASSERT_TRUE(sixth);
    EXPECT_EQ(sixth->removed, 3u);
    std::vector<std::string> found;
    for (const auto& entry : files::setAsideOf(file.string(), files::AsideKind::Damaged, 10)) found.push_back(entry.name);
    EXPECT_EQ(found, (std::vector<std::string>{"f.db.corrupt-n6", "f.db.corrupt-n5", "f.db.corrupt-n4"}));
    EXPECT_EQ(files::setAsideOf(file.string(), files::AsideKind::Damaged, 1).size(), 1u);
}

}  // namespace
}  // namespace kit
