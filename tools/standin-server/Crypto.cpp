/*
 * Wraps OpenSSL for digests, keyed hashes, random tokens, password storage, RSA signing and base64
 * decoding. Binary values leave as lower-case hex, except for signatures, which leave as base64,
 * and decoded base64, which leaves as raw bytes. Password checking reads its salt and cost from
 * the text that hashing wrote, so the two must agree on that layout. Most failures come back as an
 * empty string, an empty optional or false, but a failing random source aborts the process.
 */
#include "tools/standin-server/Crypto.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

namespace standin {

namespace {

// Takes unsigned bytes so that the shift yields an index from 0 to 15; a negative signed char
// would index outside the digits. The byte 0x3f becomes "3f".
std::string hex(const unsigned char* data, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Accepts either letter case, and rejects an odd length or any non-hex character. Empty text is
// valid and gives an empty string, so callers needing bytes must check for that.
std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For "7f" this is 7 * 16 + 15 = 127.
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string digestHex(const EVP_MD* md, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &size, md, nullptr);
    return hex(out, size);
}

bool scrypt(std::string_view password, std::string_view salt, const ScryptCost& cost, unsigned char* out,
            size_t outSize) {
    // Memory needed is 128 * r * N bytes; give OpenSSL room for it.
    uint64_t maxMem = 128 * cost.r * cost.n + (1u << 20);
    return EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                          salt.size(), cost.n, cost.r, cost.p, maxMem, out, outSize) == 1;
}

// Keeps empty fields: "a$$b" gives three parts, and empty text gives one empty part, so the result
// is never empty.
std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(sep, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::string md5Hex(std::string_view bytes) { return digestHex(EVP_md5(), bytes); }
std::string sha1Hex(std::string_view bytes) { return digestHex(EVP_sha1(), bytes); }
std::string sha256Hex(std::string_view bytes) { return digestHex(EVP_sha256(), bytes); }

std::string hmacSha256Hex(std::string_view key, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(bytes.data()),
         bytes.size(), out, &size);
    return hex(out, size);
}

std::string randomHex(size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) std::abort();  // no randomness: stop
    return hex(buffer.data(), buffer.size());
}

// CRYPTO_memcmp needs equal lengths, so a length mismatch returns early; the time taken hides only
// where the contents differ.
bool equalsConstantTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hashPassword(std::string_view password, const ScryptCost& cost) {
    // The dereference holds because randomHex returns 32 valid hex digits here, which unhex turns
    // back into 16 raw bytes.
    std::string salt = *unhex(randomHex(16));
    unsigned char out[32];
    if (!scrypt(password, salt, cost, out, sizeof out)) return {};
    // The cost and salt are stored beside the hash, so older rows still verify after the default
    // cost changes. Neither decimal numbers nor hex can contain '$', which keeps the split
    // unambiguous.
    return "scrypt$" + std::to_string(cost.n) + "$" + std::to_string(cost.r) + "$" + std::to_string(cost.p) + "$" +
           hex(reinterpret_cast<const unsigned char*>(salt.data()), salt.size()) + "$" + hex(out, sizeof out);
}

// An empty string, which hashPassword returns on failure, splits into one part and so matches no
// password.
bool verifyPassword(std::string_view password, std::string_view stored) {
    auto parts = split(stored, '$');
    if (parts.size() != 6 || parts[0] != "scrypt") return false;
    ScryptCost cost;
    // stoull throws when a field has no leading number or is out of range; damaged text then
    // counts as a mismatch.
    try {
        cost.n = std::stoull(parts[1]);
        cost.r = std::stoull(parts[2]);
        cost.p = std::stoull(parts[3]);
    } catch (...) {
        return false;
    }
    // Refuse parameters no hash of ours has: a damaged row must not cost minutes.
    if (cost.n < 2 || cost.n > (1u << 20) || cost.r == 0 || cost.r > 32 || cost.p == 0 || cost.p > 16) return false;
    auto salt = unhex(parts[4]);
    auto expected = unhex(parts[5]);
    if (!salt || !expected || expected->empty() || expected->size() > 64) return false;
    // The stored hash sets how many bytes to derive, so both buffers have equal length for the
    // comparison.
    std::vector<unsigned char> out(expected->size());
    if (!scrypt(password, *salt, cost, out.data(), out.size())) return false;
    return CRYPTO_memcmp(out.data(), expected->data(), out.size()) == 0;
}

std::string rsaSha1SignBase64(std::string_view text, const std::string& privateKeyPem) {
    // The BIO reads the caller's PEM text in place without copying it, so that string must outlive
    // it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(privateKeyPem.data(), int(privateKeyPem.size())),
                                                  BIO_free);
    if (!bio) return {};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                                            EVP_PKEY_free);
    if (!key) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t size = 0;
    // The first EVP_DigestSign call, with a null buffer, only reports the largest signature size;
    // the second signs and sets size to the real length.
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1)
        return {};
    std::vector<unsigned char> signature(size);
    if (EVP_DigestSign(ctx.get(), signature.data(), &size, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size()) != 1)
        return {};
    // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte. A 256-byte signature
    // needs 4 * 86 + 1 = 345 bytes, and the resize then trims the text to 344.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), signature.data(), int(size));
    out.resize(written > 0 ? size_t(written) : 0);
    return out;
}

std::string newRsaPrivateKeyPem() {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    if (!key) return {};
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // No cipher is given, so the key is written unencrypted and rsaSha1SignBase64 can load it
    // without a passphrase.
    if (!PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) return {};
    char* data = nullptr;
    // The pointer refers to memory owned by the BIO, so the bytes are copied into the string
    // before the BIO is freed.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size > 0 ? size_t(size) : 0);
}

std::optional<std::string> base64Decode(std::string_view text) {
    std::string clean;
    // Line breaks are dropped first so that wrapped base64 passes the multiple-of-four check.
    for (char c : text)
        if (c != '\r' && c != '\n') clean += c;
    if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
    std::string out(clean.size() / 4 * 3, '\0');
    int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(clean.data()), int(clean.size()));
    if (written < 0) return std::nullopt;
    size_t size = size_t(written);
    // EVP_DecodeBlock counts three bytes for every four characters, padding included. "TQ=="
    // reports 3, and the two '=' bring it down to the single byte "M".
    if (clean.size() >= 1 && clean.back() == '=') --size;
    if (clean.size() >= 2 && clean[clean.size() - 2] == '=') --size;
    out.resize(size);
    return out;
}

}  // namespace standin
