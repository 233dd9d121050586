#pragma once
// Certificates made at test time: a certificate authority and a server certificate it
// signs, written as PEM files into a folder. Nothing here is trusted outside the tests
// that pass the CA file to the HTTP client.

#include <string>
#include <vector>

namespace kit::test {

struct TestCertificates {
    std::string caCertFile;      // the CA certificate (what a client trusts)
    std::string serverCertFile;  // the server certificate, signed by the CA
    std::string serverKeyFile;   // the server's private key
};

// Makes a fresh CA and a server certificate for `hosts` (names, or IPv4 addresses such
// as "127.0.0.1") in `folder`, file names starting with `prefix`. Empty paths on
// failure.
TestCertificates makeTestCertificates(const std::string& folder, const std::vector<std::string>& hosts,
                                      const std::string& prefix = "test");

}  // namespace kit::test
