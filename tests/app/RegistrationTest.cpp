// What the application registers at start, as this program (which links the application
// library and through it every screen library) has it: every class the code makes by its
// name is registered and makes that class, and every opener of shell/base/Openers.h has
// a provider. A wrong name or a missing provider would otherwise only show as a tap that
// does nothing.

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Object.h"
#include "platform/host/ApplicationDelegate.h"
#include "platform/ui/ViewController.h"
#include "app/New_HomeViewController.h"
#include "shell/base/ClassNames.h"
#include "shell/base/Openers.h"
#include "shell/base/RootSwitch.h"
#include "tests/support/TestEnv.h"

namespace {

using Registration = kit::test::TestEnv;

TEST_F(Registration, EveryClassMadeByNameIsRegisteredAndMakesItsClass) {
    for (const char* name : class_name::all) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(kit::ClassRegistry::has(name)) << name << " is made by name but no library registers it";
        auto made = kit::ClassRegistry::make(name);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->className(), name);
        if (std::string(name) == class_name::AppDelegate)
            EXPECT_TRUE(std::dynamic_pointer_cast<kit::ApplicationDelegate>(made));
        else
            EXPECT_TRUE(std::dynamic_pointer_cast<kit::ViewController>(made)) << "not a screen";
    }
    // The tables that hold such names take them from the list.
    for (const char* name : New_HomeViewController::kTabClassNames) EXPECT_TRUE(kit::ClassRegistry::has(name)) << name;
    EXPECT_TRUE(kit::ClassRegistry::has(RootSwitch::kHomeClassName));
    EXPECT_TRUE(kit::ClassRegistry::has(RootSwitch::kLoginWayClassName));
}

TEST_F(Registration, EveryOpenerHasAProvider) {
    EXPECT_EQ(Openers::missingProviders(), std::vector<std::string>{});
}

}  // namespace
