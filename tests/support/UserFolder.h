#pragma once
// A folder of the user's outside the data root, with files nested in it, for the cases in
// which a link in the data root leads there: whatever the application does, contents()
// stays what it was made with (`made`).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/support/TestEnv.h"

namespace kit::test {

class UserFolder {
public:
    UserFolder() {
        put("notes.txt", "keep");
        put("sub/deep.txt", "deep");
        put("sub/more/deeper.txt", "deeper");
        made = contents();
    }

    // Writes `content` to `name` below the folder (and adds it to `made`).
    void put(const std::string& name, const std::string& content) {
        const std::filesystem::path file = path() / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        made = contents();
    }

    const std::filesystem::path& path() const { return dir_.path(); }

    // Every file and folder below the folder (a folder's name ends in '/') with its content.
    std::map<std::string, std::string> contents() const {
        namespace fs = std::filesystem;
        std::map<std::string, std::string> found;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(path(), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().lexically_relative(path()).string();
            if (it->is_directory()) {
                found[name + "/"] = "";
            } else {
                std::ifstream in(it->path(), std::ios::binary);
                found[name] = std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        return found;
    }

    std::map<std::string, std::string> made;

private:
    TempDir dir_;
};

}  // namespace kit::test
