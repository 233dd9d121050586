#include "tests/accounts/AccountsFixture.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/render/Renderer.h"
#include "platform/ui/ImageView.h"
#include "tests/support/LayoutShot.h"

namespace accountstest {

std::string StandinRoadTest::codeFromLog(const std::string& account) {
    std::ifstream in(temp_->path() / "standin.log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    // Dots and plus signs in the account are escaped so they match literally: "a.b+c" becomes
    // "a\.b\+c". Other regex characters pass through unescaped.
    std::regex line("verification code for " + std::regex_replace(account, std::regex(R"([.+])"), R"(\$&)") +
                    R"( \([a-z]+\): ([0-9]{6}))");
    std::string code;
    // Each match overwrites the last, so the newest code wins when an account asked more than
    // once. With no match, or no readable log, the result is "".
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) code = (*it)[1];
    return code;
}

void StandinRoadTest::writeSnapshot(UiDriver& ui, const std::string& file) {
    const kit::Image placeholders[] = {kit::Image::named("avatar"), kit::Image::named("QVP_weidenglu"),
                                       kit::Image::named("default_usercenter")};
    waitFor([&] {
        ui.runUntilIdle();
        auto pending = ui.all([&](const kit::View& v) {
            auto* iv = dynamic_cast<const kit::ImageView*>(&v);
            // Views without an address never count as pending, since no download will replace
            // their picture.
            if (!iv || iv->imageAddress.empty()) return false;
            for (const auto& p : placeholders)
                if (iv->image() == p) return true;
            return iv->image().isEmpty();
        });
        return pending.empty();
    }, 5);
    ui.advance(0.6);  // animations end
    settle(ui);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    kit::test::snapshotAndCheckLayout(file);
}

}  // namespace accountstest
