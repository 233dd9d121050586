// What the stand-ins keep in the data root (the device identifier, the push token) is
// the user's alone, like every other file there, also when an older version wrote it
// readable by others.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/foundation/Files.h"
#include "platform/sdk/DeviceIdentifier.h"
#include "platform/sdk/Push.h"
#include "tests/platform/sdk/SdkTestEnv.h"

namespace kit::sdk::test {
namespace {

class StateFilesTest : public SdkTestEnv {
protected:
    static unsigned modeOf(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
};

TEST_F(StateFilesTest, TheStandInsFilesAreTheUsersAlone) {
    ::umask(022);
    struct Case {
        const char* file;
        std::function<std::string()> value;
    } cases[] = {
        {"sdk/DeviceIdentifier/value", [] { return DeviceIdentifier::value().value_or(""); }},
        {"sdk/push/deviceToken", [] { return Push::deviceToken(); }},
    };
    for (const auto& c : cases) {
        const std::string path = files::dataRoot() + "/" + c.file;
        const std::string made = c.value();
        ASSERT_FALSE(made.empty()) << c.file;
        EXPECT_EQ(modeOf(path), 0600u) << c.file;
        ::chmod(path.c_str(), 0644);  // as older versions wrote it
        EXPECT_EQ(c.value(), made) << c.file;
        EXPECT_EQ(modeOf(path), 0600u) << c.file;
    }
}

}  // namespace
}  // namespace kit::sdk::test
