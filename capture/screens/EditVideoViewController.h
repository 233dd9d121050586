#pragma once
// The edit screen: the step after recording or importing. The camera screens push it with
// the clip as a record session; it previews the clip, lets the user choose a colour filter
// and a background song, exports the clip and pushes the cover page.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "capture/kit/KtRecordSession.h"
#include "shell/base/BaseViewController.h"

class EditVideoViewController : public BaseViewController {
public:
    std::string className() const override { return "EditVideoViewController"; }
    void viewDidLoad() override;

    // Loads the screen; the flag (album or recording) does not change what it does.
    void initWithDataWithIsAlbum(bool isAlbum);
    // The clip; set before the screen is shown.
    void setRecordSession(const std::shared_ptr<KtRecordSession>& session) { recordSession_ = session; }
    const std::shared_ptr<KtRecordSession>& recordSession() const { return recordSession_; }
    // The upload task the clip belongs to (its "videoUUID"), made by the camera screen when
    // recording started; handed on to the cover page and the publish screen.
    void setVideoUUID(const std::string& uuid) { videoUUID_ = uuid; }
    const std::string& videoUUID() const { return videoUUID_; }

private:
    std::shared_ptr<KtRecordSession> recordSession_;
    std::string videoUUID_;
};
