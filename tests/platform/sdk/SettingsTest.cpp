#include "platform/foundation/Files.h"
#include "platform/sdk/AlipaySDK.h"
#include "platform/sdk/MapLocation.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/sdk/SocialShare.h"
#include "platform/sdk/Store.h"
#include "platform/sdk/WXApi.h"
#include "tests/platform/sdk/SdkTestEnv.h"

namespace kit::sdk::test {
namespace {

// The outcomes sit under sdkStandIns, beside a key of the application itself. The two server
// addresses differ in their port, so reading the wrong key would show. Values are chosen away from
// the defaults, such as payErrCode -2 against 0, so a setting that was ignored fails the test.
const char* kPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>defaultConfigServer</key>
	<string>http://127.0.0.1:18080</string>
	<key>sdkStandIns</key>
	<dict>
		<key>vendorServer</key>
		<string>http://127.0.0.1:18081</string>
		<key>installedApps</key>
		<array><string>qq</string><string>alipay</string></array>
		<key>location</key>
		<dict>
			<key>latitude</key><real>22.54</real>
			<key>longitude</key><real>114.06</real>
			<key>city</key><string>深圳市</string>
		</dict>
		<key>share</key>
		<dict>
			<key>state</key><integer>3</integer>
			<key>callbackThread</key><string>main</string>
			<key>user</key><dict><key>nickname</key><string>设置里的用户</string></dict>
		</dict>
		<key>wechat</key><dict><key>payErrCode</key><integer>-2</integer></dict>
		<key>alipay</key><dict><key>resultStatus</key><string>6001</string></dict>
		<key>store</key>
		<dict>
			<key>purchase</key><string>cancelled</string>
			<key>canMakePayments</key><false/>
		</dict>
		<key>album</key><dict><key>choice</key><string>cancel</string></dict>
	</dict>
</dict>
</plist>
)";

// Adds nothing to the base fixture but gives the suite its name. The second unnamed namespace
// further down is the same one within this source, so its test can use the class too.
class SettingsTest : public SdkTestEnv {};

TEST_F(SettingsTest, ConfigPlistChoosesTheOutcomes) {
    std::string path = kit::files::dataRoot() + "/Config.plist";
    kit::files::writeFileAtomic(path, kPlist);
    ASSERT_TRUE(loadStandInSettings(path));
    // The list of installed apps replaces the default set instead of adding to it: wechat is
    // installed by default but is not named in the list.
    EXPECT_FALSE(isAppInstalled("wechat"));
    EXPECT_TRUE(isAppInstalled("qq"));
    EXPECT_TRUE(isAppInstalled("alipay"));
    EXPECT_DOUBLE_EQ(locationScript().fix->latitude, 22.54);
    EXPECT_EQ(locationScript().city, "深圳市");
    // The file gives the state as the number 3, which is the cancel state, while the callback
    // thread is given as a word.
    EXPECT_EQ(shareScript().state, ShareResponseStateCancel);
    EXPECT_EQ(shareScript().thread, CallbackThread::Main);
    EXPECT_EQ(shareScript().user.nickname, "设置里的用户");
    EXPECT_EQ(vendorServer(), "http://127.0.0.1:18081");
    EXPECT_EQ(weChatPayScript().errCode, -2);
    EXPECT_EQ(alipayScript().resultStatus, "6001");
    // One word in the file, "cancelled", sets two fields, because StoreKit reports a cancelled
    // purchase as a failed transaction with its own error code.
    EXPECT_EQ(storeScript().purchaseState, PaymentTransactionStateFailed);
    EXPECT_EQ(storeScript().errorCode, SKErrorPaymentCancelled);
    EXPECT_FALSE(storeScript().canMakePayments);
    EXPECT_EQ(pickerScript().choice, PickerChoice::Cancel);

    // Without an argument the reset returns to the built-in values and does not read the loaded
    // file again.
    resetStandIns();
    EXPECT_EQ(weChatPayScript().errCode, 0) << "or to the built-in defaults";
    EXPECT_EQ(vendorServer(), "");
    EXPECT_TRUE(isAppInstalled("wechat"));
}

TEST_F(SettingsTest, AMissingOrBrokenFileGivesTheDefaults) {
    EXPECT_FALSE(loadStandInSettings(kit::files::dataRoot() + "/none.plist"));
    std::string broken = kit::files::dataRoot() + "/broken.plist";
    // The text ends after a key that has no value, with dict and plist still open, so it is not
    // well-formed XML.
    kit::files::writeFileAtomic(broken, "<plist><dict><key>x</key>");
    EXPECT_FALSE(loadStandInSettings(broken));
    // A failed load leaves the scripts as the fixture's reset made them.
    EXPECT_EQ(shareScript().state, ShareResponseStateSuccess);
    EXPECT_TRUE(storeScript().canMakePayments);
}

}  // namespace
}  // namespace kit::sdk::test

namespace kit::sdk::test {
namespace {

TEST_F(SettingsTest, TheApplicationsConfigPlistMatchesTheBuiltInDefaults) {
    // With true, the reset goes on to read the application's own plist. The outcomes are thus
    // stated both there and in the code, and a default changed in one place has to be changed in
    // the other. The vendor server is the exception: it is empty when built in and set by the
    // plist.
    resetStandIns(/*useSettings=*/true);
    ASSERT_TRUE(standInSettings().is_object()) << "resources/Config.plist has the stand-ins' dictionary";
    EXPECT_TRUE(standInPagesWanted());
    EXPECT_TRUE(isAppInstalled("wechat"));
    EXPECT_FALSE(isAppInstalled("alipay"));
    EXPECT_EQ(locationScript().city, "上海市");
    EXPECT_EQ(locationScript().fixDelay, 0);
    EXPECT_EQ(shareScript().thread, CallbackThread::Background);
    EXPECT_EQ(storeScript().purchaseState, PaymentTransactionStatePurchased);
    EXPECT_EQ(alipayScript().resultStatus, "9000");
    // The vendors' servers are the stand-in server's.
    EXPECT_EQ(vendorServer(), "http://127.0.0.1:18080");
}

}  // namespace
}  // namespace kit::sdk::test
