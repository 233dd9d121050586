/*
 * Checks the MD5, SHA-1 and HMAC-SHA1 helpers against fixed vectors. The text helpers run over one
 * table, so they must agree with one another, apart from the one that writes upper case. The file
 * cases write real files below the test's home folder and compare their digests with those of the
 * same bytes in memory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "UtilHelper/Other/Base64.h"
#include "UtilHelper/Other/Digests.h"
#include "UtilHelper/Other/ICAlert.h"
#include "UtilHelper/Other/QvText.h"
#include "UtilHelper/Other/QvUtil.h"
#include "tests/support/TestEnv.h"

namespace {

struct Md5Case {
    std::string text;
    std::string md5;
};

TEST(Digests, Md5OfTextMatchesKnownVectors) {
    // The last text is built with an explicit length, because a plain literal would end at its
    // zero byte. Its expected value comes from the raw digest written as hex.
    const Md5Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {"你好", "7eca689f0d3389d9dea66ae112e5cfd7"},
        {std::string("a\0b", 3), QvText::hex(QvDigest::md5(std::string("a\0b", 3)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NSString_Hash::md5String(c.text), c.md5);
        EXPECT_EQ(NSString_MD5::MD5Hash(c.text), c.md5);
        EXPECT_EQ(QvUtil::md5(c.text), c.md5);
        std::string upper = c.md5;
        // std::toupper is undefined for negative values, so the character goes through unsigned
        // char first.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(NSString_MD5sAddition::md5(c.text), upper);
    }
    // Binary data keeps its zero bytes.
    EXPECT_NE(QvUtil::md5(std::string("a\0b", 3)), QvUtil::md5("a"));
}

TEST(Digests, StringFromMD5sIsNoneForAbsentOrEmptyText) {
    // Empty text gives none here, although the other helpers return the digest of no bytes for it.
    EXPECT_EQ(NSString_MD5sAddition::stringFromMD5s(std::nullopt), std::nullopt);
    EXPECT_EQ(NSString_MD5sAddition::stringFromMD5s(std::string()), std::nullopt);
    EXPECT_EQ(NSString_MD5sAddition::stringFromMD5s(std::string("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Digests, StringFromBytes) {
    const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    // Each byte takes two digits, so 0x0f keeps its leading zero. A count of zero or less gives
    // none and not an empty text.
    EXPECT_EQ(NSString_Hash::stringFromBytes(bytes, 4), "000fa0ff");
    EXPECT_EQ(NSString_Hash::stringFromBytes(bytes, 0), std::nullopt);
    EXPECT_EQ(NSString_Hash::stringFromBytes(bytes, -1), std::nullopt);
}

TEST(Digests, Sha1AndHmacSha1) {
    EXPECT_EQ(QvText::hex(QvDigest::sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // RFC 2202-style vectors, Base64 without line breaks.
    EXPECT_EQ(ICAlert::hmac_sha1("key", "The quick brown fox jumps over the lazy dog"), "3nybhbi3iqa8ino29wqQcBydtNk=");
    EXPECT_EQ(ICAlert::hmac_sha1("", ""), "+9sdGxiqbAgyS31ktx+3Y3BpDh0=");
    // A key longer than the block is hashed first, not truncated.
    std::string longKey(200, 'k');
    // SHA-1 works on blocks of 64 bytes. If the 200-byte key were cut to its first block, both
    // calls would give the same result.
    EXPECT_NE(ICAlert::hmac_sha1(longKey, "x"), ICAlert::hmac_sha1(longKey.substr(0, 64), "x"));
}

class FileDigest : public kit::test::TestEnv {
protected:
    // The stream is a temporary that closes at the end of its statement, so the content is on disk
    // before the path is returned.
    std::string write(const std::string& name, const std::string& content) {
        std::string path = (home_ / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

TEST_F(FileDigest, EmptyFileGivesTheDigestOfNoBytes) {
    std::string path = write("empty", "");
    EXPECT_EQ(md5HexForFileAtPath(path, 4096), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(QvUtil::fileMd5(path), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(FileDigest, ChunkSizeDoesNotChangeTheDigest) {
    std::string content;
    for (int i = 0; i < 10000; ++i) content += static_cast<char>(i * 7);
    std::string path = write("data", content);
    std::string expected = QvUtil::md5(content);
    // The 10000 bytes do not divide evenly by 4095, 4096 or 4097, so the last read is a short one.
    // 100000 exceeds the file, and 0 must still give the full digest.
    for (size_t chunk : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(100000)}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(md5HexForFileAtPath(path, chunk), expected);
    }
    EXPECT_EQ(QvUtil::fileMd5(path), expected);
}

// A file that cannot be read must stay distinct from an empty one, which has a digest.
TEST_F(FileDigest, UnreadablePathsGiveNone) {
    EXPECT_FALSE(md5HexForFileAtPath((home_ / "missing").string(), 0));
    EXPECT_FALSE(md5HexForFileAtPath("", 0));
    EXPECT_FALSE(md5HexForFileAtPath(home_.string(), 0));  // a folder
    EXPECT_FALSE(QvUtil::fileMd5((home_ / "missing").string()));
}

}  // namespace
