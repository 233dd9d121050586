/*
 * Checks how Bundle finds its resources folder and reads property lists, text and string tables
 * from it. One test reads the application's own Info.plist; the others build a small tree under
 * the test's home folder and point an environment variable at it before asking Bundle::main().
 * That bundle is held by reference while the folder changes, so it has to follow the change by
 * itself. A folder chosen with useResourcePath outranks the variable and must be forgotten before
 * a test ends.
 */
#include "platform/foundation/Bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/foundation/Files.h"
#include "platform/foundation/Plist.h"
#include "tests/support/TestEnv.h"

namespace kit {
namespace {

using Json = nlohmann::json;

TEST(BundleInfoTest, ReadsTheApplicationsInfoPlist) {
    auto& b = Bundle::main();
    EXPECT_EQ(b.version(), "100");
    EXPECT_EQ(b.shortVersion(), "1.0.0");
    EXPECT_EQ(b.bundleIdentifier(), "com.quvela.app");
    EXPECT_FALSE(b.displayName().empty());
    EXPECT_EQ(b.name(), "Quvela");
    auto config = b.plistResource("Config");
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->is_object());
    // The extension may be part of the name or left out.
    EXPECT_EQ(b.plistResource("Config.plist"), config);
}

class BundleResourcesTest : public test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        // home_ is inherited from the base fixture, so its SetUp has to run first.
        root_ = (home_ / "res").string();
        ::setenv("QUVELA_RESOURCES", root_.c_str(), 1);
        // Holds only a name and a version, so the tests can see what comes back for the missing
        // keys.
        write("Info.plist", plist::write(Json{{"CFBundleName", "N"}, {"CFBundleVersion", "7"}}, plist::Format::Xml));
        write("userAgreement.html", "<p>协议</p>");
        write("images/avatar.png", "png");
        write("images/deep/avatar.png", "deeper png");
        write("filters/deep/one.cisf", "filter");
        write("Localizable-Publish.strings",
              "/* the publish screen */\n\"Choose song to add\" = \"选择歌曲\";\n// done\n\"q\" = \"say \\\"hi\\\"\";\n");
        // A property list, while the table above is text with comments and escaped quotes; lookups
        // must read both forms.
        write("Plain.strings", plist::write(Json{{"k", "v"}}));
    }
    void TearDown() override {
        ::unsetenv("QUVELA_RESOURCES");
        TestEnv::TearDown();
    }
    void write(const std::string& rel, const std::string& content) {
        // No folder is made beforehand, so the nested files rely on the missing parents being
        // created. A failed write in SetUp is fatal, and gtest then skips the test body.
        ASSERT_TRUE(files::writeFileAtomic(root_ + "/" + rel, content));
    }
    std::string root_;
};

TEST_F(BundleResourcesTest, InfoAndPathsFollowTheResourcesFolder) {
    auto& b = Bundle::main();
    EXPECT_EQ(b.resourcePath(), root_);
    EXPECT_EQ(b.version(), "7");
    EXPECT_EQ(b.displayName(), "N");  // falls back to the name
    EXPECT_EQ(b.shortVersion(), "");

    EXPECT_EQ(b.pathForResource("userAgreement", "html"), root_ + "/userAgreement.html");
    EXPECT_EQ(b.pathForResource("userAgreement.html", ""), root_ + "/userAgreement.html");
    EXPECT_EQ(b.textResource("userAgreement", "html"), "<p>协议</p>");
    EXPECT_EQ(b.pathForResource("avatar", "png"), root_ + "/images/avatar.png");  // the shallowest
    EXPECT_EQ(b.pathForResource("avatar", "png", "images/deep"), root_ + "/images/deep/avatar.png");
    EXPECT_EQ(b.pathForResource("one", "cisf"), root_ + "/filters/deep/one.cisf");
    EXPECT_EQ(b.pathForResource("missing", "png"), std::nullopt);
    // The path leads out of the folder and back to a file that exists, yet it is refused.
    EXPECT_EQ(b.pathForResource("../res/userAgreement", "html"), std::nullopt);
    EXPECT_EQ(b.plistResource("Missing"), std::nullopt);
}

TEST_F(BundleResourcesTest, LocalizedStrings) {
    auto& b = Bundle::main();
    EXPECT_EQ(b.localizedStringForKey("Choose song to add", "Localizable-Publish"), "选择歌曲");
    EXPECT_EQ(b.localizedStringForKey("q", "Localizable-Publish"), "say \"hi\"");
    EXPECT_EQ(b.localizedStringForKey("absent", "Localizable-Publish"), std::nullopt);
    EXPECT_EQ(b.localizedStringForKey("k", "Plain"), "v");
    EXPECT_EQ(b.localizedStringForKey("Choose song to add"), std::nullopt);  // no Localizable table
    // Unlike localizedStringForKey, this one always has an answer here: the key itself, or the
    // fallback when one is given.
    EXPECT_EQ(b.localizedString("Choose song to add"), "Choose song to add");
    EXPECT_EQ(b.localizedString("absent", "fallback", "Plain"), "fallback");
}

// Where a program finds its resources: the launch's choice, then an installed tree beside
// the program (whatever the environment says), then $QUVELA_RESOURCES.
TEST_F(BundleResourcesTest, AnInstalledProgramUsesItsOwnResources) {
    std::string prefix = (home_ / "prefix").string();
    std::string bin = prefix + "/bin";
    ASSERT_TRUE(files::createFolder(bin));
    // Beside a program without an installed tree (a build folder): the environment's.
    EXPECT_EQ(Bundle::resourcePathFor(bin), root_);
    // A share/quvela without Info.plist is no installed tree.
    ASSERT_TRUE(files::writeFileAtomic(prefix + "/share/quvela/Config.plist", "x"));
    EXPECT_EQ(Bundle::resourcePathFor(bin), root_);
    ASSERT_TRUE(files::writeFileAtomic(prefix + "/share/quvela/Info.plist", "x"));
    EXPECT_EQ(Bundle::resourcePathFor(bin), prefix + "/share/quvela");
    // Without a program folder there is nothing to look beside, so the environment decides.
    EXPECT_EQ(Bundle::resourcePathFor(""), root_);

    auto& b = Bundle::main();
    // Reads the version before the switch, so the 9 below shows that the earlier Info.plist is not
    // kept.
    EXPECT_EQ(b.version(), "7");
    std::string chosen = (home_ / "chosen").string();
    ASSERT_TRUE(files::writeFileAtomic(chosen + "/Info.plist",
                                       plist::write(Json{{"CFBundleVersion", "9"}}, plist::Format::Xml)));
    Bundle::useResourcePath(chosen);
    EXPECT_EQ(b.resourcePath(), chosen);
    EXPECT_EQ(b.version(), "9");
    Bundle::useResourcePath("");  // forgets the choice
    EXPECT_EQ(b.resourcePath(), root_);
}

}  // namespace
}  // namespace kit
