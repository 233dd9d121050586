#pragma once
// The server's side of the request signature, written on its own (it does not call
// the application's code), so that tests and the stand-in server can accept or refuse
// a call the way the real server does.

#include <map>
#include <string>

namespace kit::test {

// The fifteen common header names a signed call carries.
extern const char* const kSignedHeaderNames[15];

// "sign" over `entries` (name -> value text) and the secret: pairs "k=v" in
// numeric-aware, case-sensitive key order, the secret appended, percent-escaped as
// UTF-8 (letters, digits and "-._~*" kept), MD5 in lower-case hex.
std::string computeSign(const std::map<std::string, std::string>& entries, const std::string& secret);

struct SignedCall {
    std::map<std::string, std::string> headers;  // as received; names compare without case
    std::map<std::string, std::string> params;   // query, form or JSON body fields as text
};

// True when the call carries a "time" and a "sign" that match its common headers,
// parameters and time under `secret`.
bool verifySignature(const SignedCall& call, const std::string& secret, std::string* why = nullptr);

}  // namespace kit::test
