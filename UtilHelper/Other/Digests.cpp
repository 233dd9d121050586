/*
 * Hashes memory and files through OpenSSL and, for the string helpers, writes the result as hex.
 * MD5 and SHA-1 of memory go through digest(), where a failure becomes an empty string that the
 * hex helpers pass on as empty text. The file routine feeds one context chunk by chunk, so the
 * file need not be held whole, and it reports failures through a Result instead.
 */
#include "UtilHelper/Other/Digests.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <memory>

#include "UtilHelper/Other/QvText.h"
#include "platform/foundation/Files.h"

namespace {

std::string digest(const EVP_MD* type, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The buffer fits the largest digest OpenSSL offers; size tells how much of it was filled, 16
    // bytes for MD5 and 20 for SHA-1.
    if (EVP_Digest(bytes.data(), bytes.size(), out, &size, type, nullptr) != 1) return {};
    return std::string(reinterpret_cast<const char*>(out), size);
}

// The digests are fetched once: handing EVP_md5() and the like to EVP_Digest makes
// OpenSSL look the implementation up again on every call, which costs more than hashing
// a request's signature text. Kept for the life of the process.
const EVP_MD* fetched(const char* name, const EVP_MD* fallback) {
    // A null result means the algorithm could not be fetched by that name; the caller's built-in
    // object then takes its place.
    const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    return md ? md : fallback;
}

}  // namespace

std::string QvDigest::md5(std::string_view bytes) {
    // Initialised on the first call only; the language makes concurrent first calls wait for it.
    static const EVP_MD* const md = fetched("MD5", EVP_md5());
    return digest(md, bytes);
}

std::string QvDigest::sha1(std::string_view bytes) {
    static const EVP_MD* const md = fetched("SHA1", EVP_sha1());
    return digest(md, bytes);
}

std::string QvDigest::hmacSha1(std::string_view key, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // An empty key still needs a valid pointer.
    static const unsigned char none = 0;
    const void* keyData = key.empty() ? static_cast<const void*>(&none) : static_cast<const void*>(key.data());
    if (!HMAC(EVP_sha1(), keyData, static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out, &size))
        return {};
    return std::string(reinterpret_cast<const char*>(out), size);
}

std::string NSString_Hash::md5String(std::string_view text) { return QvText::hex(QvDigest::md5(text)); }

std::optional<std::string> NSString_Hash::stringFromBytes(const unsigned char* bytes, long length) {
    // Checked before the cast, since a negative length would turn into a huge size_t.
    if (length <= 0 || bytes == nullptr) return std::nullopt;
    return QvText::hex(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
}

std::optional<std::string> NSString_MD5sAddition::stringFromMD5s(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return QvText::hex(QvDigest::md5(*text));
}

std::string NSString_MD5sAddition::md5(std::string_view text) { return QvText::hex(QvDigest::md5(text), true); }

std::string NSString_MD5::MD5Hash(std::string_view text) { return QvText::hex(QvDigest::md5(text)); }

kit::files::Result<std::string> md5HexForFileAtPath(const std::string& path, size_t chunkSize) {
    using kit::files::Failure;
    if (path.empty()) return Failure::of(EINVAL, "no file named");
    if (chunkSize == 0) chunkSize = 4096;
    const Failure noDigest{Failure::Kind::Other, 0, "the MD5 of " + path + " could not be made"};
    // The context is freed on every way out, early returns included.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return noDigest;
    bool ok = true;
    // ok carries an update failure out of the callback, so that it can be told from a failed read
    // below.
    const auto read = kit::files::readChunks(path, chunkSize, [&](const char* data, size_t size) {
        ok = EVP_DigestUpdate(context.get(), data, size) == 1;
        return ok;
    });
    if (!read) return read.failure();
    if (!ok) return noDigest;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), out, &size) != 1) return noDigest;
    return QvText::hex(std::string_view(reinterpret_cast<const char*>(out), size));
}
