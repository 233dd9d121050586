#pragma once
// Multipart forms that the profile screens post to their own server past the request
// layer (the avatar upload, the liked videos' direct removal): the common header set of
// every call, "unknown" for an empty value and "Debug" "1" before "Device-Uuid" while the
// header record's debug flag is on, but no "time" and no "sign"; no cache and no
// reachability test. The reply is parsed as JSON and held to the request layer's size
// limit; redirects are followed only on the same host (the headers would go along). A
// reply "state" 5005 signs the user out as the request layer's do.

#include <functional>
#include <string>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"

namespace unsigned_form {

// Puts the header set on `request`.
void setHeader(kit::HttpRequest& request);

// POSTs `parts` to "%@<path>" of the configuration server; `done` runs on the main
// thread with the answer or the failure.
void post(const std::string& path, std::vector<kit::MultipartPart> parts,
          std::function<void(const kit::HttpResponse&)> done);

}  // namespace unsigned_form
