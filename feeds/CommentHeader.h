#pragma once
// The two views of the video page's comment table: CommentHeader, the section header with
// the author, the video's description, the comment count, the follow button and the strip
// of the video's three biggest gift senders (its guards); and CommentTableViewCell, one
// comment row. Both come from nibs of their own names; the page fills their texts.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/models/Guard.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"

class CommentHeaderDelegate {
public:
    virtual ~CommentHeaderDelegate() = default;
    // A tap on the guard strip (the argument is the empty text).
    virtual void redirectToUserCenter(const std::string& userId) = 0;
    // A tap on the author's avatar.
    virtual void redirectAuthorUserCenter() = 0;
    // A tap on the notice shown while no guard is drawn.
    virtual void showVideoGiftView() = 0;
};

class CommentHeader : public kit::View {
public:
    std::string className() const override { return "CommentHeader"; }
    // The view of the nib "CommentHeader".
    static std::shared_ptr<CommentHeader> loadFromXib();

    std::shared_ptr<kit::ImageView> logoIv;
    std::shared_ptr<kit::Button> logoBt;
    std::shared_ptr<kit::Label> nameLabel;
    std::shared_ptr<kit::ImageView> vipIv;
    std::shared_ptr<kit::Label> videoDescLabel;
    std::shared_ptr<kit::Label> commentCountLabel;
    std::shared_ptr<kit::Button> focusBt;
    std::shared_ptr<kit::View> guardView;
    std::shared_ptr<kit::Label> noticeLabel;
    std::weak_ptr<CommentHeaderDelegate> delegate;
    // The titles of the first, second and third guard.
    std::vector<std::string> guardTitleList;

    // The follow button's and the avatar's look, the titles, the taps.
    void awakeFromNib() override;
    // Redraws the strip with up to three guards; an empty list changes nothing.
    void setGuardData(const std::vector<std::shared_ptr<Guard>>& guards);
    // Draws `slots` guards of `guards`, ending at the same place whatever their number.
    void updatePageView(int slots, const std::vector<std::shared_ptr<Guard>>& guards);

    void showGiftView();
    void clickAuthorImage();
    void clickUserImage();

    // The header's height for its description text: 105 points for one line (a text
    // height of 15 or less), taller by what the text needs beyond that.
    double heightForDescription();

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    void layoutSubviews() override;
};

using CommentHeaderPtr = std::shared_ptr<CommentHeader>;

class CommentTableViewCell : public kit::TableViewCell {
public:
    std::string className() const override { return "CommentTableViewCell"; }

    std::shared_ptr<kit::ImageView> logoIv;
    std::shared_ptr<kit::Label> nameLabel;
    std::shared_ptr<kit::Label> timeLabel;
    std::shared_ptr<kit::Label> messageLabel;
    std::shared_ptr<kit::Button> videoCommentBt;

    // The avatar's round look.
    void awakeFromNib() override;
    // The row's height for a comment text: 58 points for one line (a text height of 14
    // or less), taller by what the text needs beyond that, measured in the message
    // label's font at the screen's width less 50 points.
    static double heightForComment(const std::string& text);
    // "comment_time" (seconds since 1970; 0 when missing) as "MM-dd HH:mm" in the
    // device's time zone.
    static std::string timeText(const std::optional<std::string>& commentTime);

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    void layoutSubviews() override;
};

using CommentTableViewCellPtr = std::shared_ptr<CommentTableViewCell>;
