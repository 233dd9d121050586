#include "platform/sdk/DeviceIdentifier.h"

#include "tests/platform/sdk/SdkTestEnv.h"

namespace kit::sdk::test {
namespace {

class DeviceIdentifierTest : public SdkTestEnv {};

TEST_F(DeviceIdentifierTest, OneIdentifierPerDataRootAcrossRestarts) {
    auto first = DeviceIdentifier::value();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 40u);
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
    // The reset plays the restart, so the value must be kept somewhere the reset does not clear.
    resetStandIns();
    EXPECT_EQ(DeviceIdentifier::value(), first);
}

TEST_F(DeviceIdentifierTest, ScriptedAbsenceAndFixedValues) {
    deviceIdentifierScript().available = false;
    EXPECT_FALSE(DeviceIdentifier::value());
    deviceIdentifierScript().available = true;
    for (const char* fixed : {"", "NIL", "abc"}) {
        deviceIdentifierScript().fixedValue = fixed;
        // A fixed value comes back unchanged, without the 40-digit form: "abc" stays "abc".
        EXPECT_EQ(DeviceIdentifier::value(), std::optional<std::string>(fixed));
    }
}

}  // namespace
}  // namespace kit::sdk::test
