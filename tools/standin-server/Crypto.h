#pragma once
// Digests, random texts, password hashes and signatures of the stand-in server, on
// OpenSSL's libcrypto.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

// Lower-case hex digests of the bytes.
std::string md5Hex(std::string_view bytes);
std::string sha1Hex(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);
std::string hmacSha256Hex(std::string_view key, std::string_view bytes);

// `bytes` random bytes from the system's generator, as lower-case hex.
std::string randomHex(size_t bytes);

// Compares two texts in a time that does not depend on where they differ.
bool equalsConstantTime(std::string_view a, std::string_view b);

// Password hashes with scrypt. The stored text carries its parameters and salt:
// "scrypt$<N>$<r>$<p>$<salt hex>$<hash hex>", so that a hash keeps verifying when
// the cost of new hashes changes.
struct ScryptCost {
    uint64_t n = 16384;
    uint64_t r = 8;
    uint64_t p = 1;
};
std::string hashPassword(std::string_view password, const ScryptCost& cost = {});
bool verifyPassword(std::string_view password, std::string_view stored);

// RSA with SHA-1 (PKCS #1 v1.5) over `text` with a PEM private key, Base64 encoded; the
// payment vendor's order signature. Empty when the key cannot be used.
std::string rsaSha1SignBase64(std::string_view text, const std::string& privateKeyPem);
// Standard Base64 decoded, line breaks ("\r", "\n") skipped; none when it is not Base64.
std::optional<std::string> base64Decode(std::string_view text);
// A new 2048-bit RSA private key in PEM form (PKCS #8).
std::string newRsaPrivateKeyPem();

}  // namespace standin
