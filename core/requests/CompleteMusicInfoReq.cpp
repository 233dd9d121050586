/*
 * Tells the upload server that a music file is complete, passing its uuid, type, checksum and
 * title.
 */
#include "core/requests/CompleteMusicInfoReq.h"

#include "core/config/QvConfigService.h"

std::string CompleteMusicInfoReq::getRelativeURLPath() const {
    return QvConfigService::httpUploadServer() + "/audio_complete";
}

void CompleteMusicInfoReq::completeMusicInfoReq(const Arg& fileUuid, const Arg& audio_type, const Arg& fullfile_md5,
                                                const Arg& song_name) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "file_uuid", fileUuid);
    putParam(p, "audio_type", audio_type);
    putParam(p, "fullfile_md5", fullfile_md5);
    putParam(p, "song_name", song_name);
    // Has to come before send, which passes the request on; a cached reply would leave the server
    // uninformed.
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
