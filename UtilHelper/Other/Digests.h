#pragma once
// MD5 and SHA-1 digests of texts and files (OpenSSL libcrypto), and the string
// categories the application computes them with. Byte buffers are std::string.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Failure.h"

// Raw digests.
class QvDigest {
public:
    static std::string md5(std::string_view bytes);   // 16 bytes
    static std::string sha1(std::string_view bytes);  // 20 bytes
    static std::string hmacSha1(std::string_view key, std::string_view bytes);  // 20 bytes
};

// NSString(Hash)
class NSString_Hash {
public:
    // MD5 of the text's UTF-8 bytes, 32 lower-case hex digits.
    static std::string md5String(std::string_view text);
    // The bytes as lower-case hex, two digits each; nothing for a count of 0 or less.
    static std::optional<std::string> stringFromBytes(const unsigned char* bytes, long length);
};

// NSString(MD5sAddition)
class NSString_MD5sAddition {
public:
    // MD5 of the text as 32 lower-case hex digits; none for an absent or empty text.
    static std::optional<std::string> stringFromMD5s(const std::optional<std::string>& text);
    // MD5 of the text as 32 upper-case hex digits.
    static std::string md5(std::string_view text);
};

// NSString(MD5)
class NSString_MD5 {
public:
    // MD5 of the text, 32 lower-case hex digits.
    static std::string MD5Hash(std::string_view text);
};

// The MD5 of a file read as a stream in chunks of `chunkSize` bytes (4096 when 0), as
// 32 lower-case hex digits; or why not: the file cannot be opened or a read fails (the
// failure of kit::files::readChunks).
kit::files::Result<std::string> md5HexForFileAtPath(const std::string& path, size_t chunkSize);
