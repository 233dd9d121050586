#include "platform/foundation/Files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/FifoGuard.h"
#include "tests/support/TestEnv.h"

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
            copied = files::copy(source.string(), target.string());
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

// Files put where anyone may have put anything: a FIFO never holds a reader, a link or
// a device is refused, and nothing larger than the budget is read.
TEST_F(FilesTest, ReadersTakeRegularFilesOnlyAndNeverWaitOnAFifo) {
    test::FifoGuard fifo(home_ / "record.json");
    ASSERT_TRUE(fifo.ok());
    std::string why;
    EXPECT_TRUE(fifo.returnsWithoutWaiting([&] {
        EXPECT_FALSE(files::readRegularFile(fifo.path().string(), 1024, &why));
        EXPECT_FALSE(files::readFile(fifo.path().string()));
        EXPECT_FALSE(files::readRange(fifo.path().string(), 0, 10));
    }));
    EXPECT_EQ(why, "not a regular file");

    const fs::path file = home_ / "small.json";
    ASSERT_TRUE(files::writeFileAtomic(file.string(), std::string(100, 'r')));
    fs::create_symlink(file, home_ / "link.json");
    struct Case {
        fs::path path;
        uint64_t budget;
        bool read;
        const char* why;
    } cases[] = {
        {file, 100, true, ""},
        {file, 99, false, "too large"},
        {home_ / "link.json", 1024, false, "a symbolic link"},
        {home_, 1024, false, "not a regular file"},
        {"/dev/zero", 1024, false, "not a regular file"},
        {home_ / "missing.json", 1024, false, "gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        why.clear();
        auto text = files::readRegularFile(c.path.string(), c.budget, &why);
        EXPECT_EQ(text.has_value(), c.read);
        EXPECT_EQ(why, c.why);
        if (text) {
            EXPECT_EQ(*text, std::string(100, 'r'));
        }
    }
}

}  // namespace
}  // namespace kit
