#pragma once
// The rank centre "排行榜单": an entry for each of the four rankings (rich men, gifts,
// stars, videos) and beside each a round preview of its first place. An entry presents
// its ranking screen in a new navigation controller; a preview opens the first place
// (the user page of the first rich man or star, the video page of the first gift or
// video). The first places come from one request sent when the screen loads.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>

#include "core/request/RequestBase.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "shell/base/BaseViewController.h"

class GetRankFirstDetail;

class RankViewController : public BaseViewController, public RequestDelegate {
public:
    std::string className() const override { return "RankViewController"; }

    // Top bar, the previews' taps and looks, the preview request.
    void viewDidLoad() override;
    // Tags 1000 rich men, 1001 gifts, 1002 stars, 1003 videos.
    void clickPageButton(kit::Button* sender);
    // A preview's tag: 2001 rich man, 2002 gift video, 2003 star, 2004 video.
    void redirectToOtherPage(int tag);

    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type);

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;

    std::weak_ptr<kit::Button> richManButton, giftButton, starButton, videoButton;
    std::weak_ptr<kit::ImageView> richIv, giftIv, starIv, videoIv;
    std::shared_ptr<GetRankFirstDetail> getRankFirstDetailReq;
    std::optional<std::string> billionaireFirstUserId, giftFirstVideoId, hotFirstUserId, videoFirstId;
};
