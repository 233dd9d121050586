/*
 * Exercises a keychain kept in a file, through static calls that report a status and take queries
 * to select items. The tests add an item, then find, change or remove it by query, and look at the
 * file itself for its permissions, for unreadable content and for leftovers of interrupted writes.
 * Each test counts on starting with no stored items.
 */
#include "platform/foundation/Keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/foundation/Files.h"
#include "tests/support/TestEnv.h"

namespace kit {
namespace {

class KeychainTest : public test::TestEnv {
protected:
    // Items built here differ only in their value, so adding two of them tests what makes an item
    // a duplicate. The service is left at its default.
    static KeychainItem uuidItem(const std::string& value) {
        KeychainItem i;
        i.description = "UUID";
        i.generic = "UUID";
        i.accessGroup = "TEAM.com.quvela.app";
        i.value = value;
        return i;
    }
    // Uses the same access group as uuidItem, so the generic field decides the match. Case is
    // ignored unless a test switches that off.
    static KeychainQuery byGeneric(const std::string& generic) {
        KeychainQuery q;
        q.generic = generic;
        q.accessGroup = "TEAM.com.quvela.app";
        q.caseInsensitive = true;
        return q;
    }
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600. If stat fails, the
    // zeroed struct makes the result 0, so the caller's comparison fails as well.
    static unsigned modeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 0777;
    }
};

TEST_F(KeychainTest, AddFindUpdateDelete) {
    KeychainItem found;
    EXPECT_EQ(Keychain::find(byGeneric("UUID"), &found), KeychainStatus::ItemNotFound);
    ASSERT_EQ(Keychain::add(uuidItem("A-1")), KeychainStatus::Success);
    // The value isn't part of an item's identity, so a new value under the same attributes is
    // refused and "A-1" must survive, as the next find shows.
    EXPECT_EQ(Keychain::add(uuidItem("A-2")), KeychainStatus::DuplicateItem);

    ASSERT_EQ(Keychain::find(byGeneric("uuid"), &found), KeychainStatus::Success);
    EXPECT_EQ(found.value, "A-1");
    auto exact = byGeneric("uuid");
    exact.caseInsensitive = false;
    // A null result pointer is accepted when only the status matters.
    EXPECT_EQ(Keychain::find(exact, nullptr), KeychainStatus::ItemNotFound);

    // Only the fields set here change; the access group must come through the update untouched.
    KeychainUpdate change;
    change.value = "B-2";
    change.description = "UUID";
    EXPECT_EQ(Keychain::update(byGeneric("UUID"), change), KeychainStatus::Success);
    EXPECT_EQ(Keychain::update(byGeneric("other"), change), KeychainStatus::ItemNotFound);
    ASSERT_EQ(Keychain::find(byGeneric("UUID"), &found), KeychainStatus::Success);
    EXPECT_EQ(found.value, "B-2");
    EXPECT_EQ(found.accessGroup, "TEAM.com.quvela.app");

    // A second item of another service; an update may not merge the two.
    auto other = uuidItem("C-3");
    // A different service is enough to make a separate item, although generic and access group are
    // the same.
    other.service = "other";
    ASSERT_EQ(Keychain::add(other), KeychainStatus::Success);
    KeychainUpdate merge;
    merge.service = "";
    KeychainQuery byService;
    byService.service = "other";
    // The change would give the second item the identity of the first, so update refuses it just
    // as add refuses a duplicate.
    EXPECT_EQ(Keychain::update(byService, merge), KeychainStatus::DuplicateItem);

    // Both items share the generic "UUID", so one remove takes both and the store ends empty.
    EXPECT_EQ(Keychain::remove(byGeneric("UUID")), KeychainStatus::Success);
    EXPECT_EQ(Keychain::findAll({}).size(), 0u);
    EXPECT_EQ(Keychain::remove(byGeneric("UUID")), KeychainStatus::ItemNotFound);
}

TEST_F(KeychainTest, FileIsPrivate) {
    ::umask(022);
    // Under umask 022, ordinary creation modes would leave the file at 0644 and the folder at
    // 0755, so 0600 and 0700 have to come from the keychain itself.
    ASSERT_EQ(Keychain::add(uuidItem("A-1")), KeychainStatus::Success);
    EXPECT_EQ(modeOf(Keychain::filePath()), 0600u);
    EXPECT_EQ(modeOf(std::filesystem::path(Keychain::filePath()).parent_path().string()), 0700u);
    KeychainUpdate change;
    change.value = "A-2";
    ASSERT_EQ(Keychain::update(byGeneric("UUID"), change), KeychainStatus::Success);
    // Checked again after an update, since a rewrite that puts a new file in place could lose the
    // mode.
    EXPECT_EQ(modeOf(Keychain::filePath()), 0600u);
}

TEST_F(KeychainTest, CorruptFileCountsAsEmpty) {
    files::createFolder(std::filesystem::path(Keychain::filePath()).parent_path().string());
    ASSERT_TRUE(files::writeFileAtomic(Keychain::filePath(), "garbage", 0600));
    EXPECT_EQ(Keychain::find(byGeneric("UUID"), nullptr), KeychainStatus::ItemNotFound);
    // Unreadable content must not block writing either: the add succeeds and the item can be read
    // back.
    EXPECT_EQ(Keychain::add(uuidItem("A-1")), KeychainStatus::Success);
    KeychainItem found;
    ASSERT_EQ(Keychain::find(byGeneric("UUID"), &found), KeychainStatus::Success);
    EXPECT_EQ(found.value, "A-1");
}

// A process killed while writing leaves its temporary file; the next process to open
// the keychain removes it (a writer still running keeps its own).
TEST_F(KeychainTest, WhatAKilledWriterLeftGoesAtTheNextOpen) {
    ASSERT_EQ(Keychain::add(uuidItem("A-1")), KeychainStatus::Success);
    const pid_t child = ::fork();
    // The child leaves by _exit, so it neither runs the parent's exit handlers nor flushes its
    // copied output buffers. Once waited for, its pid belongs to a finished process.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    // The number after ".tmp-" is the writer's pid, which tells the two leftovers apart: this
    // one's writer has ended, the next one's is the test process itself.
    const std::string left = Keychain::filePath() + ".tmp-" + std::to_string(child) + "-12345";
    const std::string running = Keychain::filePath() + ".tmp-" + std::to_string(::getpid()) + "-678";
    ASSERT_TRUE(files::writeFileAtomic(left, "half a keychain"));
    ASSERT_TRUE(files::writeFileAtomic(running, "being written"));

    KeychainItem found;
    // This find is the open that cleans up; it must still read the item from the real file.
    ASSERT_EQ(Keychain::find(byGeneric("UUID"), &found), KeychainStatus::Success);
    EXPECT_EQ(found.value, "A-1");
    EXPECT_FALSE(files::exists(left));
    EXPECT_TRUE(files::exists(running));
}

}  // namespace
}  // namespace kit
