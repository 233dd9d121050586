/*
 * Builds a self-signed certificate authority and a server certificate signed by it, then writes
 * both certificates and the server's key as PEM. makeTestCertificates drives the helpers in a
 * fixed order: fill in the fields, add the extensions, sign, and write only once both certificates
 * are complete. The CA's private key is never written and goes when the call returns, so no
 * further certificate can be signed by that CA.
 */
#include "tests/support/TestCa.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace kit::test {

namespace {

// One overload per handle type lets a single deleter serve all three aliases. unique_ptr does not
// call it for null, so a failed fopen never reaches fclose.
struct Deleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(FILE* p) const { std::fclose(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter>;
using Cert = std::unique_ptr<X509, Deleter>;
using File = std::unique_ptr<FILE, Deleter>;

// The context names issuer and subject because values such as "hash" and "keyid:always" are
// computed from their certificates. The subject's public key must therefore be set first.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
    return ok;
}

Cert makeCert(EVP_PKEY* key, const std::string& commonName, X509* issuer, long serial) {
    Cert cert(X509_new());
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago, which tolerates a clock slightly behind, until seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quvela tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    // Without an issuer the certificate names itself, as a root does.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

// Writes the certificate when there is one, otherwise the key, unencrypted since no cipher is
// given.
bool writePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    File f(std::fopen(path.c_str(), "w"));
    if (!f) return false;
    return cert ? PEM_write_X509(f.get(), cert) == 1
                : PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

bool isAddress(const std::string& host) {
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

TestCertificates makeTestCertificates(const std::string& folder, const std::vector<std::string>& hosts,
                                      const std::string& prefix) {
    Key caKey(EVP_EC_gen("P-256"));
    Key serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey) return {};
    // Shared by all calls in the process and atomic, so each certificate gets its own serial: the
    // first call uses 1001 and 1002.
    static std::atomic<long> serial{1000};

    Cert ca = makeCert(caKey.get(), prefix + " test CA", nullptr, ++serial);
    bool ok = addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") &&
              addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
              addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") &&
              X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0;

    Cert server = makeCert(serverKey.get(), hosts.empty() ? "localhost" : hosts.front(), ca.get(), ++serial);
    std::string san;
    for (const auto& h : hosts) {
        if (!san.empty()) san += ",";
        san += (isAddress(h) ? "IP:" : "DNS:") + h;
    }
    // The authority key identifier is copied from the CA's subject key identifier, so the CA's
    // extensions must already be in place.
    ok = ok && addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") &&
         addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") &&
         addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash") &&
         addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") &&
         (san.empty() || addExtension(server.get(), ca.get(), NID_subject_alt_name, san)) &&
         X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0;
    if (!ok) return {};

    TestCertificates out{folder + "/" + prefix + "-ca.pem", folder + "/" + prefix + "-server.pem",
                         folder + "/" + prefix + "-server-key.pem"};
    if (!writePem(out.caCertFile, ca.get(), nullptr) || !writePem(out.serverCertFile, server.get(), nullptr) ||
        !writePem(out.serverKeyFile, nullptr, serverKey.get())) {
        // Files written before the failure stay in the folder.
        return {};
    }
    return out;
}

}  // namespace kit::test
