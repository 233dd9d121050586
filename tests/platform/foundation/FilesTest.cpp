#include "platform/foundation/Files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace kit
