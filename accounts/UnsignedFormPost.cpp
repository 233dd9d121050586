/*
 * Builds a multipart POST with the shared header set, sends it and checks the JSON reply for a
 * refused session before handing it on. post() calls setHeader() before sending, and neither keeps
 * state between calls.
 */
#include "accounts/UnsignedFormPost.h"

#include <algorithm>

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/user/QvHttpHeader.h"
#include "platform/foundation/Json.h"

namespace unsigned_form {

void setHeader(kit::HttpRequest& request) {
    // Headers already on the request lie before this index, so the search below skips them; with
    // no Device-Uuid after it, Debug goes last.
    const size_t start = request.headers.size();
    RequestService::instance().initHeader(request);
    if (!QvHttpHeader::sharedInstance().fields().debug) return;
    auto uuid = std::find_if(request.headers.begin() + std::ptrdiff_t(start), request.headers.end(),
                             [](const auto& h) { return h.first == "Device-Uuid"; });
    request.headers.insert(uuid, {"Debug", "1"});
}

void post(const std::string& path, std::vector<kit::MultipartPart> parts,
          std::function<void(const kit::HttpResponse&)> done) {
    auto request = kit::HttpRequest::post(QvConfigService::configServer() + path, kit::HttpBody::multipart(std::move(parts)));
    setHeader(request);
    request.parsing = kit::ReplyParsing::Json;
    // The session is noted at sending, so a late 5005 is reported against the session that made
    // the call.
    kit::HttpClient::shared().send(std::move(request), [session = RequestService::currentSession(),
                                                        done = std::move(done)](const kit::HttpResponse& response) {
        if (response.ok() && response.json && kit::jsonInt(*response.json, "state", 0) == 5005)
            RequestService::sessionRefused(session);
        if (done) done(response);
    });
}

}  // namespace unsigned_form
