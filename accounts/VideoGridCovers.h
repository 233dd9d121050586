#pragma once
// What the grids of a user's videos share (the own grid by time, the hot grid, the edit
// mode and the liked videos): the end-of-list rule of their cursors and the covers.

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "core/models/UserVideoBean.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Refresh.h"
#include "shell/base/QvRequestReply.h"

namespace video_grid {

// A cursor that ends a list (and starts it again when sent): absent, null, empty or "0".
bool isEndCursor(const std::optional<std::string>& cursor);

// After a page arrived: the footer shows no-more-data when `next` ends the list, and
// pages on again otherwise.
void showPagingEnd(const std::shared_ptr<kit::RefreshFooter>& footer, const std::optional<std::string>& next);

// A white grid of `itemSize` items with `spacing` between them and around them, below
// the top bar of a screen (New_BaseNavigationView) to the foot of the screen.
kit::CollectionViewPtr makeScreenGrid(kit::Size itemSize, double spacing);

// Applies a page of videos: a page asked with an ending cursor replaces the list, any
// other is appended; `nextCursor` takes the reply's; the footer shows the end of the
// list or pages on; the grid reloads.
void applyPage(std::vector<std::shared_ptr<UserVideoBean>>& videoList, std::optional<std::string>& nextCursor,
               const std::vector<std::shared_ptr<UserVideoBean>>& page, const std::optional<std::string>& next,
               const kit::CollectionViewPtr& grid);

// The reply object of a page request of `owner` (held weakly): its outcome goes to the
// owner's dealWithServerData or onReceiveException while `request` is still the owner's
// latest page request (owner->*latest), so that a page asked before a newer one never
// lands.
template <class Owner, class Request>
std::shared_ptr<QvRequestReply> latestPageReply(const std::shared_ptr<Request>& request, std::weak_ptr<Owner> owner,
                                                std::shared_ptr<Request> Owner::*latest) {
    return QvRequestReply::make(request, [owner, latest](QvRequestReply& reply, const nlohmann::json* data,
                                                         const RequestError* error) {
        auto me = owner.lock();
        if (!me || reply.request != (*me).*latest) return;
        const std::string type = Request::getRequestType();
        if (data) {
            me->dealWithServerData(*data, type);
        } else if (error) {
            me->onReceiveException(*error, type);
        }
    });
}

// The reply's cursor under `key`: absent or null give nothing, a number its decimal text.
std::optional<std::string> cursorIn(const nlohmann::json& reply, const char* key);

// The address without blanks and line ends.
std::string trimmedAddress(const std::optional<std::string>& text);

// The path of a cover file (a regular file) when it lies inside the application's image
// folder (QvUtil::ownFilePath: no ".." part, no link leading out; a relative path is
// taken below the folder); nothing for any other path.
std::optional<std::string> ownImageFile(const std::optional<std::string>& path);

// Shows a cover: an http or https address through the image loader; with `localFile`
// (a pending upload's own cover) a file of the application's image folder; nothing for
// any other value, which is never read as a path.
void showCover(const kit::ImageViewPtr& view, const std::optional<std::string>& value, bool localFile = false);

}  // namespace video_grid
