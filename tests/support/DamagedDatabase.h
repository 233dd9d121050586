#pragma once
// A database file damaged the way a failing disk or a stray write damages it: its header
// (page 1) sound, the pages from `firstPage` on overwritten with garbage.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kit::test {

inline void damageDatabasePagesFrom(const std::filesystem::path& file, size_t firstPage) {
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 100u) << file;
    size_t pageSize = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
    if (pageSize == 1) pageSize = 65536;
    ASSERT_GT(bytes.size(), (firstPage - 1) * pageSize) << "the file has fewer pages";
    for (size_t i = (firstPage - 1) * pageSize; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x5a ^ (i * 31));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace kit::test
