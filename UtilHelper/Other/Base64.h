#pragma once
// Base64 (RFC 4648, standard alphabet, "=" padding). Byte buffers are std::string.

#include <cstdint>
#include <string>
#include <string_view>

// NSData(NSDataBase64Additions): the encoder with optional line breaks and a lenient
// decoder.
class NSData_NSDataBase64Additions {
public:
    // The bytes in groups of three as four characters, the last group padded with "="
    // or "==". With a line length above 0 a "\n" follows each group that brings the
    // current line to at least that length (so a text whose last group ends a line
    // ends with "\n"); 0 means one line.
    static std::string base64EncodingWithLineLength(std::string_view bytes, uint32_t lineLength);
    static std::string base64Encoding(std::string_view bytes);

    // Lenient decoding: characters outside the alphabet are skipped, every four
    // alphabet characters give three bytes, and the first "=" (or the end of the text)
    // ends the decoding after the one or two bytes of a group of two or three
    // characters. A text with a character above 127 gives no bytes.
    static std::string initWithBase64EncodedString(std::string_view text);
    static std::string dataWithBase64EncodedString(std::string_view text);
};

// The strict decoder (mbed TLS): "\n" and "\r\n" anywhere are skipped; at most two "="
// may end the text; any other character (a blank, a lone "\r", a byte above 127)
// makes the whole text invalid. Invalid or empty text gives no bytes.
class Base64 {
public:
    static std::string decodeString(std::string_view text);
};
