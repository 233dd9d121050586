/*
 * Converts between bytes and Base64 text, encoding by hand and decoding in two ways that differ in
 * what they forgive. The encoder walks the input three bytes at a time and may break lines;
 * base64Encoding is the same walk without breaks. The lenient decoder collects six bits per
 * alphabet character and skips the others, while Base64::decodeString hands the text to mbed TLS
 * and rejects it whole on a wrong character. Both report a refusal as an empty string, the same
 * answer an empty text gets.
 */
#include "UtilHelper/Other/Base64.h"

#include <mbedtls/base64.h>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet: 'a' gives 26 and '0' gives 52. The padding sign gives -1 like any other
// outsider, so the decoder tests for it first.
int alphabetIndex(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string NSData_NSDataBase64Additions::base64EncodingWithLineLength(std::string_view bytes,
                                                                      uint32_t lineLength) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4 + (lineLength ? bytes.size() / lineLength + 1 : 0));
    size_t line = 0;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t left = bytes.size() - i;
        // Absent bytes stay zero in the group. The single byte 0x4D makes 0x4D0000, whose top two
        // sextets are 19 and 16, giving "TQ==".
        uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (left > 1) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(group >> 18) & 0x3F];
        out += kAlphabet[(group >> 12) & 0x3F];
        out += left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        out += left > 2 ? kAlphabet[group & 0x3F] : '=';
        line += 4;
        // The count moves in fours, so a length of 10 breaks after 12 characters.
        if (lineLength > 0 && line >= lineLength) {
            out += '\n';
            line = 0;
        }
    }
    return out;
}

std::string NSData_NSDataBase64Additions::base64Encoding(std::string_view bytes) {
    return base64EncodingWithLineLength(bytes, 0);
}

std::string NSData_NSDataBase64Additions::initWithBase64EncodedString(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) > 127) return {};
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t group = 0;
    int count = 0;
    auto flushPartial = [&] {
        // Two characters carry one byte, three carry two; a single one carries none.
        if (count == 2) {
            // Twelve bits are held and the low four are filler: "TQ" gives 0x4D0, shifted down to
            // 0x4D.
            out += static_cast<char>((group >> 4) & 0xFF);
        } else if (count == 3) {
            out += static_cast<char>((group >> 10) & 0xFF);
            out += static_cast<char>((group >> 2) & 0xFF);
        }
    };
    for (char c : text) {
        if (c == '=') {
            flushPartial();
            return out;
        }
        int value = alphabetIndex(static_cast<unsigned char>(c));
        if (value < 0) continue;
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++count == 4) {
            out += static_cast<char>((group >> 16) & 0xFF);
            out += static_cast<char>((group >> 8) & 0xFF);
            out += static_cast<char>(group & 0xFF);
            group = 0;
            count = 0;
        }
    }
    flushPartial();
    return out;
}

std::string NSData_NSDataBase64Additions::dataWithBase64EncodedString(std::string_view text) {
    return initWithBase64EncodedString(text);
}

std::string Base64::decodeString(std::string_view text) {
    if (text.empty()) return {};
    // mbed TLS lets blanks pass before a line end and at the end of the text; the
    // decoder this class stands for refused every blank.
    if (text.find(' ') != std::string_view::npos) return {};
    const auto* source = reinterpret_cast<const unsigned char*>(text.data());
    size_t needed = 0;
    // Without a buffer this call only measures: for decodable text it reports a too small buffer
    // and sets needed, so that status is no failure here.
    int status = mbedtls_base64_decode(nullptr, 0, &needed, source, text.size());
    if (status == MBEDTLS_ERR_BASE64_INVALID_CHARACTER) return {};
    if (needed == 0) return {};
    std::string out(needed, '\0');
    size_t written = 0;
    status = mbedtls_base64_decode(reinterpret_cast<unsigned char*>(out.data()), out.size(), &written, source,
                                   text.size());
    if (status != 0) return {};
    out.resize(written);
    return out;
}
