/*
 * Exercises the defaults store against real files. Setters change values in memory, synchronize()
 * or the background notification writes them to the domain's file, and reopen() drops the memory
 * so that the next read has to come from that file. Most cases follow this path and then look at
 * the values, at hasUnsavedChanges(), or at the files left in the preferences folder. Others
 * damage the file or block its folder to see that the store recovers and loses no pending change.
 */
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/Plist.h"
#include "tests/support/TestEnv.h"

namespace kit {
namespace {

namespace fs = std::filesystem;

// Cases call defaults() afresh instead of holding its reference, because reopen() restarts the
// context the store belongs to.
class UserDefaultsTest : public test::TestEnv {
protected:
    // The case's (its application context's).
    static UserDefaults& defaults() { return UserDefaults::standard(); }

    // Drops what is in memory, as a new process would start.
    void reopen() { restartContext(); }

    // Lists the files beside the domain's own whose names are its file name followed by
    // ".corrupt-". The error code passed to the iterator makes a folder that does not exist yet
    // give an empty list instead of an exception.
    std::vector<std::string> corruptCopies(const UserDefaults& d) const {
        std::vector<std::string> out;
        fs::path file(d.path());
        std::error_code ec;
        for (auto& e : fs::directory_iterator(file.parent_path(), ec)) {
            std::string name = e.path().filename().string();
            // rfind with position 0 can match only at the start, so this is a prefix test.
            if (name.rfind(file.filename().string() + ".corrupt-", 0) == 0) out.push_back(name);
        }
        return out;
    }
};

// The values sit at edges: -9000000000 does not fit in 32 bits, and zero and false must come back
// as stored values, not as absent ones.
TEST_F(UserDefaultsTest, TypedValuesSurviveAReopen) {
    defaults().setString("小明", "current_user_quvelanickname");
    defaults().setInteger(-9000000000LL, "big");
    defaults().setInteger(0, "zero");
    defaults().setFloat(39.9042f, "quvelapro_latitude");
    defaults().setDouble(0.1, "iosRechargeRate");
    defaults().setBool(false, "qv_setting_autoplay");
    // The length is given because the text begins with a zero byte, which would otherwise end it
    // at once. The byte 0xff is not valid UTF-8, so the data cannot pass as text.
    defaults().setData(std::string("\0\x01\xff", 3), "blob");
    defaults().setDate(1700000000.25, "when");
    defaults().setObject(Json::array({"a", 1, true}), "list");
    defaults().setObject(Json{{"nested", {{"k", "v"}}}, {"n", 2.5}}, "dict");
    ASSERT_TRUE(defaults().synchronize());
    EXPECT_FALSE(defaults().hasUnsavedChanges());

    reopen();
    EXPECT_EQ(defaults().stringForKey("current_user_quvelanickname"), "小明");
    EXPECT_EQ(defaults().integerForKey("big"), -9000000000LL);
    EXPECT_EQ(defaults().integerForKey("zero"), 0);
    EXPECT_EQ(defaults().integerForKey("absent"), std::nullopt);
    // Exact equality is meant here and for the double below: the file must keep enough digits to
    // give back the same bits.
    EXPECT_EQ(defaults().floatForKey("quvelapro_latitude"), 39.9042f);
    EXPECT_EQ(defaults().doubleForKey("iosRechargeRate"), 0.1);
    EXPECT_EQ(defaults().boolForKey("qv_setting_autoplay"), false);
    EXPECT_EQ(defaults().boolForKey("qv_setting_highvideo"), std::nullopt);
    EXPECT_EQ(defaults().dataForKey("blob"), std::string("\0\x01\xff", 3));
    EXPECT_EQ(defaults().dateForKey("when"), 1700000000.25);
    EXPECT_EQ(defaults().arrayForKey("list"), Json::array({"a", 1, true}));
    EXPECT_EQ(defaults().dictionaryForKey("dict"), (Json{{"nested", {{"k", "v"}}}, {"n", 2.5}}));
    // A value of another kind is not read as the asked one.
    EXPECT_EQ(defaults().dateForKey("big"), std::nullopt);
    // Unlike numbers, a date is not turned into text.
    EXPECT_EQ(defaults().stringForKey("when"), std::nullopt);
    EXPECT_EQ(defaults().arrayForKey("dict"), std::nullopt);
    EXPECT_EQ(defaults().dataForKey("current_user_quvelanickname"), std::nullopt);
}

// A stored value and what each getter should make of it. nullopt means the getter refuses the
// kind, which differs from reading it as 0 or false.
struct Conversion {
    Json stored;
    std::optional<std::string> text;
    std::optional<int64_t> integer;
    std::optional<bool> flag;
};

// Text gives its leading number after any blanks, so "12abc" reads as 12 and "  -3" as -3; with no
// number it gives 0. The flag does not simply follow the integer: "YES" is 0 as a number but true
// as a flag. 2.5 loses its fraction and reads as 2, and arrays and dictionaries convert to
// nothing.
TEST_F(UserDefaultsTest, ReadsTextAsNumbersAndNumbersAsText) {
    const Conversion cases[] = {
        {"12abc", "12abc", 12, true},
        {"  -3", "  -3", -3, true},
        {"YES", "YES", 0, true},
        {"", "", 0, false},
        {42, "42", 42, true},
        {2.5, "2.5", 2, true},
        {true, "1", 1, true},
        {Json::array({1}), std::nullopt, std::nullopt, std::nullopt},
        {Json::object(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        // Each row overwrites the same key, so a value of one kind is also replaced by one of
        // another kind.
        defaults().setObject(c.stored, "k");
        EXPECT_EQ(defaults().stringForKey("k"), c.text);
        EXPECT_EQ(defaults().integerForKey("k"), c.integer);
        EXPECT_EQ(defaults().boolForKey("k"), c.flag);
    }
}

TEST_F(UserDefaultsTest, RemoveAndUnsavedChanges) {
    defaults().setString("1", "UserDefault_VideoBadgeNum");
    defaults().setString("kept", "other");
    // Both values must be in the file before the removals, or the reopen below would have nothing
    // to bring back.
    ASSERT_TRUE(defaults().synchronize());
    defaults().removeObjectForKey("UserDefault_VideoBadgeNum");
    defaults().setObject(nullptr, "other");  // null removes too
    EXPECT_EQ(defaults().objectForKey("UserDefault_VideoBadgeNum"), std::nullopt);
    EXPECT_EQ(defaults().objectForKey("other"), std::nullopt);
    EXPECT_TRUE(defaults().hasUnsavedChanges());

    reopen();  // the removals were never written
    EXPECT_EQ(defaults().stringForKey("UserDefault_VideoBadgeNum"), "1");

    // Entering the background writes what is unsaved.
    defaults().removeObjectForKey("UserDefault_VideoBadgeNum");
    // The write has to be finished when post() returns, since the next line looks straight away.
    NotificationCenter::defaultCenter().post(UIApplicationDidEnterBackgroundNotification);
    EXPECT_FALSE(defaults().hasUnsavedChanges());
    reopen();
    EXPECT_EQ(defaults().stringForKey("UserDefault_VideoBadgeNum"), std::nullopt);
    // Its removal was only in memory when the first reopen dropped it, and the later save removed
    // just the other key.
    EXPECT_EQ(defaults().stringForKey("other"), "kept");
}

TEST_F(UserDefaultsTest, SuitesAreSeparateFiles) {
    auto& firstrun = UserDefaults::suite("firstrun");
    firstrun.setString("100", "uxy_ver_quvela_100_firstLaunch");
    ASSERT_TRUE(firstrun.synchronize());
    EXPECT_EQ(defaults().objectForKey("uxy_ver_quvela_100_firstLaunch"), std::nullopt);
    // Addresses are compared: asking twice for one name must give the same object, and so one set
    // of values in memory.
    EXPECT_EQ(&UserDefaults::suite("firstrun"), &firstrun);
    EXPECT_NE(firstrun.path(), defaults().path());
    EXPECT_TRUE(files::exists(firstrun.path()));
    // A name cannot lead out of the preferences folder.
    EXPECT_EQ(fs::path(UserDefaults::suite("../x").path()).parent_path(), fs::path(defaults().path()).parent_path());
}

TEST_F(UserDefaultsTest, CorruptFileIsMovedAsideAndTheDomainStartsEmpty) {
    // A valid file to cut in half below: its beginning is right, so the damage shows only when the
    // rest is read.
    std::string binary = plist::write(Json{{"k", "v"}});
    const std::pair<const char*, std::string> cases[] = {
        {"garbage", "not a property list at all"},
        {"empty", ""},
        {"truncated binary", binary.substr(0, binary.size() / 2)},
        {"array at the top", plist::write(Json::array({"k", "v"}))},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        // Clears the copy left by the previous round, so that the count of one below belongs to
        // this content.
        for (auto& name : corruptCopies(defaults())) fs::remove(fs::path(defaults().path()).parent_path() / name);
        ASSERT_TRUE(files::writeFileAtomic(defaults().path(), content));
        reopen();
        EXPECT_EQ(defaults().dictionaryRepresentation(), Json::object());
        EXPECT_EQ(corruptCopies(defaults()).size(), 1u);
        // The bad file is moved, not copied, which leaves the path free for the save that follows.
        EXPECT_FALSE(files::exists(defaults().path()));
        defaults().setString("v", "k");
        ASSERT_TRUE(defaults().synchronize());
        reopen();
        EXPECT_EQ(defaults().stringForKey("k"), "v");
    }
}

// A process killed while saving leaves its temporary file beside the domain's; the next
// process to read the domain removes it.
TEST_F(UserDefaultsTest, WhatAKilledWriterLeftGoesAtTheNextOpen) {
    defaults().setString("kept", "key");
    ASSERT_TRUE(defaults().synchronize());
    // INT32_MAX is 2147483647, above the highest process id Linux hands out (4194304), so the file
    // cannot seem to belong to a running writer.
    const std::string left = defaults().path() + ".tmp-" + std::to_string(INT32_MAX) + "-1";  // no such process
    ASSERT_TRUE(files::writeFileAtomic(left, "half a plist"));
    reopen();
    // This read opens the domain, and opening is what removes the leftover, so it has to come
    // before the check for the file.
    EXPECT_EQ(UserDefaults::standard().stringForKey("key"), "kept");
    EXPECT_FALSE(files::exists(left));
}

// A plain file in the folder's place makes the write fail even for root, whom permission bits
// would not stop.
TEST_F(UserDefaultsTest, FailedWriteKeepsTheChangesUnsaved) {
    fs::path prefs = fs::path(defaults().path()).parent_path();
    // Creates only the level above, because the folder's own name must stay free for the file.
    fs::create_directories(prefs.parent_path());
    ASSERT_TRUE(files::writeFileAtomic(prefs.string(), "a file where the folder should be"));
    defaults().setBool(true, "k");
    EXPECT_FALSE(defaults().synchronize());
    EXPECT_TRUE(defaults().hasUnsavedChanges());
    fs::remove(prefs);
    // With the obstacle gone, the same pending change is written without being set again, and the
    // missing folder is created on the way.
    EXPECT_TRUE(defaults().synchronize());
    EXPECT_FALSE(defaults().hasUnsavedChanges());
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndSynchronize) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                defaults().setInteger(i, "t" + std::to_string(t));
                // Saves fall at i = 0, 10, 20, 30 and 40, in the midst of the other threads'
                // writes. Values 41 to 49 may still be only in memory when the threads end, which
                // is why a last synchronize() follows the joins.
                if (i % 10 == 0) defaults().synchronize();
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_TRUE(defaults().synchronize());
    reopen();
    // Each thread wrote only its own key, so its last value, 49, must survive whatever the
    // interleaving was.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(defaults().integerForKey("t" + std::to_string(t)), 49);
}

}  // namespace
}  // namespace kit
