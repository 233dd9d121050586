#include "tests/accounts/AccountsFixture.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace accountstest {

std::string StandinRoadTest::codeFromLog(const std::string& account) {
    std::ifstream in(temp_->path() / "standin.log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    std::regex line("verification code for " + std::regex_replace(account, std::regex(R"([.+])"), R"(\$&)") +
                    R"( \([a-z]+\): ([0-9]{6}))");
    std::string code;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) code = (*it)[1];
    return code;
}

}  // namespace accountstest
