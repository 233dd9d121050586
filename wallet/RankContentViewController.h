#pragma once
// The period pages of the four rankings: one period (1 day, 2 week, 3 month, 4 all time)
// of the stars, the rich men, the gift ranking (videos by gifts received) or the video
// ranking, 20 rows a page, with pull-down refresh and automatic load-more at the end.
// A page opens nothing itself: it hands a user id or a video id to its delegate (the
// ranking screen). The star and rich-man pages follow and unfollow their users in place.
//
// Each load is a request object of its own whose answer is applied only while it is the
// page's latest load, so a late answer of an earlier load (a load-more overtaken by a
// pull-down) never mixes into the list. A follow answer flips the row it was sent for.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/RankGitBean.h"
#include "core/models/RankRichManBean.h"
#include "core/models/RankStarBean.h"
#include "core/models/RankVideoBean.h"
#include "core/request/RequestBase.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"

class QvRequestReply;

// What a period page asks of its ranking screen; a screen answers what its family needs.
class RankContentDelegate {
public:
    virtual ~RankContentDelegate() = default;
    virtual void redirectToUserCenter(const std::optional<std::string>& userId) {}
    virtual void redirectToVideoDetail(const std::optional<std::string>& videoId) {}
};
class RankStarContentViewControllerDelegate : public virtual RankContentDelegate {};
class RankRichManContentViewControllerDelegate : public virtual RankContentDelegate {};
class RankGiftContentViewControllerDelegate : public virtual RankContentDelegate {};
class RankVideoContentViewControllerDelegate : public virtual RankContentDelegate {};

// ---- row cells (each from the nib of its class name, 65 points high) ----

class RankStarTableViewCell : public kit::TableViewCell {
public:
    std::string className() const override { return "RankStarTableViewCell"; }
    std::weak_ptr<kit::ImageView> rankIv;
    std::weak_ptr<kit::Label> rankLabel;
    std::weak_ptr<kit::ImageView> logoIv;
    std::weak_ptr<kit::Label> nameLabel;
    std::weak_ptr<kit::Label> coinNumLabel;
    std::weak_ptr<kit::Button> focusBt;
    // The avatar: round (20), a border of 1 in "#dadaed", clipped.
    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class RankRichManTableViewCell : public RankStarTableViewCell {
public:
    std::string className() const override { return "RankRichManTableViewCell"; }
};

class RankGiftTableViewCell : public kit::TableViewCell {
public:
    std::string className() const override { return "RankGiftTableViewCell"; }
    std::weak_ptr<kit::ImageView> rankIv;
    std::weak_ptr<kit::Label> rankLabel;
    std::weak_ptr<kit::ImageView> logoIv;
    std::weak_ptr<kit::Label> nameLabel;
    std::weak_ptr<kit::Label> coinNumLabel;
    std::weak_ptr<kit::Button> detailBt;
    // The cover: corners 6, clipped; the detail button's corners 5.
    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class RankVideoTableViewCell : public RankGiftTableViewCell {
public:
    std::string className() const override { return "RankVideoTableViewCell"; }
    std::weak_ptr<kit::Label> playNumLabel;
    std::weak_ptr<kit::Label> giftNumLabel;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

// ---- the pages ----

class RankContentViewController : public kit::ViewController,
                                  public kit::TableViewDataSource,
                                  public kit::TableViewDelegate {
public:
    static constexpr int kLogoTag = 20000;
    static constexpr int kButtonTag = 2000;
    static constexpr double kRowHeight = 65;
    static constexpr const char* kPageSize = "20";

    // The period; the page is made from its layout nib.
    void initWithType(int64_t type);

    // Registers the row nib, adds the refresh controls and starts the first load.
    void viewDidLoad() override;
    void initRefreshing();
    // The page after nextCursor (a first page when it is missing).
    void loadDataList();
    void endRefresh();

    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return kRowHeight; }
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    // The avatar or cover of row r (its tag r + 20000) and the button of row r (r + 2000).
    virtual void clickLogo(int tag) = 0;
    virtual void clickButton(int tag) = 0;

    int64_t dataType = 1;
    std::weak_ptr<RankContentDelegate> delegate;
    // Absent before the first answer, empty after a pull-down.
    std::optional<std::string> nextCursor;
    std::shared_ptr<kit::TableView> tableView;
    // The latest list request (one per load).
    std::shared_ptr<RequestBase> listReq;

protected:
    virtual std::string rowNib() const = 0;
    virtual const char* listKey() const = 0;
    // A new list request of the page's kind, and the builder that sends it.
    virtual std::shared_ptr<RequestBase> makeListRequest() const = 0;
    virtual void sendListRequest(RequestBase& request, const std::optional<std::string>& cursor) = 0;
    virtual size_t rowCount() const = 0;
    virtual void replaceOrAppend(const nlohmann::json& list, bool replace) = 0;

    // Delegate calls of a row; a missing id opens nothing.
    void openUser(const std::optional<std::string>& userId);
    void openVideo(const std::optional<std::string>& videoId);
    // The rank badge of row r: images for the first three, the number from the fourth.
    static void showRank(const std::weak_ptr<kit::ImageView>& rankIv, const std::weak_ptr<kit::Label>& rankLabel, int row);
    // Gives the row's avatar or cover the tag r + 20000 and its tap; the button r + 2000.
    void wireRow(const std::shared_ptr<kit::ImageView>& logo, const std::shared_ptr<kit::Button>& button, int row);

    std::shared_ptr<RankContentViewController> me();

private:
    void answered(uint64_t serial, RequestBase& request, const nlohmann::json* data, const RequestError* error);
    uint64_t loadSerial_ = 0;
    std::shared_ptr<QvRequestReply> listReply_;
};

// The page of one ranking's kind: its rows, the row acted on last, and (for the star and
// rich-man pages) the follow requests in flight.
template <class Bean>
class RankContentPage : public RankContentViewController {
public:
    std::vector<std::shared_ptr<Bean>> dataArrary;
    std::shared_ptr<Bean> currentBean;

protected:
    size_t rowCount() const override { return dataArrary.size(); }
    void replaceOrAppend(const nlohmann::json& list, bool replace) override;
    std::shared_ptr<Bean> rowAt(int row) const {
        return row >= 0 && size_t(row) < dataArrary.size() ? dataArrary[size_t(row)] : nullptr;
    }
};

// Stars and rich men: avatar, name, coins, follow button.
template <class Bean>
class RankUserContentPage : public RankContentPage<Bean> {
public:
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void clickLogo(int tag) override;
    // Follows or unfollows the row's user; the row flips when the server accepts.
    void clickButton(int tag) override;
    void clickFocusBt(int tag) { clickButton(tag); }
    std::shared_ptr<RequestBase> followUserReq;

private:
    void followAnswered(const std::shared_ptr<Bean>& row, RequestBase& request, const RequestError* error);
    std::vector<std::shared_ptr<QvRequestReply>> follows_;
};

class RankStarContentViewController : public RankUserContentPage<RankStarBean> {
public:
    std::string className() const override { return "RankStarContentViewController"; }

protected:
    std::string rowNib() const override { return "RankStarTableViewCell"; }
    const char* listKey() const override { return "hotList"; }
    std::shared_ptr<RequestBase> makeListRequest() const override;
    void sendListRequest(RequestBase& request, const std::optional<std::string>& cursor) override;
};

class RankRichManContentViewController : public RankUserContentPage<RankRichManBean> {
public:
    std::string className() const override { return "RankRichManContentViewController"; }

protected:
    std::string rowNib() const override { return "RankRichManTableViewCell"; }
    const char* listKey() const override { return "billionaireList"; }
    std::shared_ptr<RequestBase> makeListRequest() const override;
    void sendListRequest(RequestBase& request, const std::optional<std::string>& cursor) override;
};

// Gifts and videos: cover, author's name, the figures, the author button.
template <class Bean>
class RankVideoContentPage : public RankContentPage<Bean> {
public:
    void clickLogo(int tag) override;
    // Opens the row's author.
    void clickButton(int tag) override;
    void clickDetailBt(int tag) { clickButton(tag); }
};

class RankGiftContentViewController : public RankVideoContentPage<RankGitBean> {
public:
    std::string className() const override { return "RankGiftContentViewController"; }
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;

protected:
    std::string rowNib() const override { return "RankGiftTableViewCell"; }
    const char* listKey() const override { return "giftList"; }
    std::shared_ptr<RequestBase> makeListRequest() const override;
    void sendListRequest(RequestBase& request, const std::optional<std::string>& cursor) override;
};

class RankVideoContentViewController : public RankVideoContentPage<RankVideoBean> {
public:
    std::string className() const override { return "RankVideoContentViewController"; }
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    // A row tap opens the row's video.
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;

protected:
    std::string rowNib() const override { return "RankVideoTableViewCell"; }
    const char* listKey() const override { return "videoList"; }
    std::shared_ptr<RequestBase> makeListRequest() const override;
    void sendListRequest(RequestBase& request, const std::optional<std::string>& cursor) override;
};
