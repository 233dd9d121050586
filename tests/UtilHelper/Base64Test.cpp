#include <gtest/gtest.h>

#include <string>

#include "UtilHelper/Other/Base64.h"

namespace {

using B64 = NSData_NSDataBase64Additions;

TEST(Base64Encoding, Rfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(B64::base64Encoding(plain), encoded);
        EXPECT_EQ(B64::initWithBase64EncodedString(encoded), plain);
        EXPECT_EQ(B64::dataWithBase64EncodedString(encoded), plain);
        EXPECT_EQ(Base64::decodeString(encoded), plain);
    }
}

TEST(Base64Encoding, LineLengths) {
    std::string bytes(57, 'x');
    std::string oneLine = B64::base64Encoding(bytes);
    ASSERT_EQ(oneLine.size(), 76u);

    // A group that fills the line ends it, also at the very end.
    EXPECT_EQ(B64::base64EncodingWithLineLength(bytes, 76), oneLine + "\n");

    // Line length 10: a break after every 12 characters (three groups).
    std::string expected;
    for (size_t i = 0; i < oneLine.size(); i += 12) {
        expected += oneLine.substr(i, 12);
        if (i + 12 <= oneLine.size()) expected += "\n";
    }
    EXPECT_EQ(B64::base64EncodingWithLineLength(bytes, 10), expected);

    // Shorter than one group: a break after every group.
    EXPECT_EQ(B64::base64EncodingWithLineLength("foobar", 1), "Zm9v\nYmFy\n");
    // 0 means one line.
    EXPECT_EQ(B64::base64EncodingWithLineLength(bytes, 0), oneLine);
    // The line breaks do not change what the decoders read.
    EXPECT_EQ(B64::initWithBase64EncodedString(expected), bytes);
    EXPECT_EQ(Base64::decodeString(expected), bytes);
}

TEST(Base64Encoding, EveryByteValueRoundTrips) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    for (uint32_t lineLength : {0u, 4u, 64u, 76u}) {
        std::string text = B64::base64EncodingWithLineLength(bytes, lineLength);
        EXPECT_EQ(B64::initWithBase64EncodedString(text), bytes) << lineLength;
        EXPECT_EQ(Base64::decodeString(text), bytes) << lineLength;
    }
}

TEST(LenientBase64Decoder, SkipsForeignCharactersAndStopsAtPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9v YmFy", "foobar"},
        {"Zm9v\r\nYmFy\n", "foobar"},
        {" Z m 9 v\t", "foo"},
        {"Zm8=Zm9v", "fo"},       // everything after the first "=" is ignored
        {"Zg==garbage", "f"},
        {"Zm9vYmE", "fooba"},     // an unpadded last group still gives its bytes
        {"Zm9vY", "foo"},         // a single character carries no byte
        {"", ""},
        {"Zm9v\xc3\xa9", ""},     // a character above 127: no bytes at all
    };
    for (const auto& [text, bytes] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(B64::initWithBase64EncodedString(text), bytes);
    }
}

TEST(StrictBase64Decoder, AcceptsOnlyLineBreaksBesideTheAlphabet) {
    const std::pair<std::string, std::string> cases[] = {
        {"aGVsbG8=", "hello"},
        {"aGVs\r\nbG8=", "hello"},
        {"aGVs\nbG8=\n", "hello"},
        {"aGVsbG8==", "hello"},
        {"aGVs bG8=", ""},    // a blank inside
        {"aGVsbG8= ", ""},    // a blank at the end
        {" aGVsbG8=", ""},    // a blank at the start
        {"aGVs\rbG8=", ""},   // a lone carriage return
        {"aGV=sbG8", ""},     // an alphabet character after "="
        {"aGVsbG8=x", ""},
        {"aGVsbA===", ""},    // three "="
        {"aGVs\tbG8=", ""},
        {"aGVs\xc3\xa9", ""}, // a byte above 127
        {"", ""},
    };
    for (const auto& [text, bytes] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Base64::decodeString(text), bytes);
    }
}

}  // namespace
