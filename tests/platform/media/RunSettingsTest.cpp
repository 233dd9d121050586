// The settings of a run belong to the application context: a context made while another
// is in force starts from every default, and when it ends the other's settings are in
// force again, unchanged. So a test case changes what it likes and leaves nothing to
// undo for the next one.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Checks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/media/MediaLimits.h"
#include "platform/media/Player.h"
#include "platform/media/capture/CameraSource.h"
#include "platform/net/DecodedImage.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Text.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestImages.h"

namespace kit {
namespace {

class RunSettingsTest : public test::TestEnv {};

TEST_F(RunSettingsTest, ANewContextStartsFromTheDefaultsAndTheOuterOneKeepsItsOwn) {
    const std::string png = test::pngBytes(2, 2, 10, 20, 30);
    struct Setting {
        const char* name;
        std::function<void()> change;       // in the outer context
        std::function<bool()> isDefault;    // as a new context has it
        std::function<bool()> isChanged;    // as the change left it
    };
    const std::vector<Setting> settings = {
        {"clock", [] { Clock::setVirtualNow(1700000900.0); }, [] { return !Clock::isVirtual(); },
         [] { return Clock::isVirtual() && Clock::now() == 1700000900.0; }},
        {"screen",
         [] {
             Screen::setSize({320, 568});
             Screen::setScale(3);
         },
         [] { return Screen::size() == Size{375, 667} && Screen::scale() == 2; },
         [] { return Screen::size() == Size{320, 568} && Screen::scale() == 3; }},
        {"orientation", [] { Device::setOrientation(3); }, [] { return Device::orientation() == 1; },
         [] { return Device::orientation() == 3; }},
        {"processor count", [machine = Device::processorCount()] { Device::setProcessorCount(machine + 1); },
         [machine = Device::processorCount()] { return Device::processorCount() == machine; },
         [machine = Device::processorCount()] { return Device::processorCount() == machine + 1; }},
        {"video size limit", [] { media::setVideoSizeLimit({320 * 240, 320}); },
         [] { return media::videoSizeLimit().maxPixels == media::VideoSizeLimit{}.maxPixels; },
         [] { return media::videoSizeLimit().maxPixels == 320 * 240; }},
        {"picture budget", [] { setImagePixelBudget(16 * 16); },
         [] { return imagePixelBudget() == kDefaultImagePixelBudget; }, [] { return imagePixelBudget() == 16 * 16; }},
        {"playback's strict mode", [] { media::Player::setStrictMode(true, 30); },
         [] { return !media::Player::isStrictMode(); }, [] { return media::Player::isStrictMode(); }},
        {"capture's strict mode", [] { media::capture::setStrictMode(true, 30); },
         [] { return !media::capture::strictMode(); }, [] { return media::capture::strictMode(); }},
        {"text measurer", [] { render::install(); },
         [] { return typeid(textMeasurer()) == typeid(*estimatingTextMeasurer()); },
         [] { return typeid(textMeasurer()) != typeid(*estimatingTextMeasurer()); }},
        {"picture decoder", [] {},  // render::install() above installed the renderer's
         [png] { return !Image::fromData(png).bitmap(); }, [png] { return Image::fromData(png).bitmap() != nullptr; }},
    };
    std::vector<std::string> broken;
    setRuleHandler([&](const std::string& message) { broken.push_back(message); });
    for (const auto& s : settings) s.change();
    {
        AppContext inner;
        for (const auto& s : settings) EXPECT_TRUE(s.isDefault()) << s.name << " in a new context";
        // No handler of broken rules either: it stops the program, as the outer one's does not.
        EXPECT_FALSE(setRuleHandler(nullptr)) << "a new context has no handler";
        inner.end();
    }
    for (const auto& s : settings) EXPECT_TRUE(s.isChanged()) << s.name << " after the new context ended";
    ruleBroken("recorded, not fatal");
    EXPECT_EQ(broken, std::vector<std::string>{"recorded, not fatal"});
}

}  // namespace
}  // namespace kit
