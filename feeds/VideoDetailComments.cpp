/*
 * Pages comments in, posts and deletes them, draws them as table rows and resizes the player area
 * as the list scrolls. Taps on a row, its avatar or its button choose currentComment, which the
 * later send, delete or report reads. Requests answer into applyCommentPage and
 * applyCommentAnswer. These change commentsArray before they reload the table, because row counts,
 * heights and cells are read straight from that array.
 */
#include "feeds/VideoDetailViewController.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>

#include "core/models/BeanMapper.h"
#include "core/requests/BlogCommentReq.h"
#include "core/requests/CommentListReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "feeds/FeedSupport.h"
#include "feeds/VideoDetailParts.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Text.h"
#include "shell/base/Openers.h"
#include "shell/base/QvProgressHUD.h"

using namespace kit;
using nlohmann::json;
using namespace video_detail;

// ---- comments ------------------------------------------------------------------------------

void VideoDetailViewController::sendCommentListReq() {
    // One page at a time: a pull while a page is under way waits for its answer.
    if (commentPageLoading) return;
    // applyCommentPage clears this flag before it looks at the outcome, so a failed page can be
    // asked for again.
    commentPageLoading = true;
    videoDetailRequest(commentListReq, me()).getCommentList(videoId, std::string("20"), std::string("after"),
                                                            commentNextCursor);
}

// Takes in one page of comments. An empty commentNextCursor stands for the first page when asking
// and for the end of the list once an answer is in, so a request made after the last page starts
// the list over.
void VideoDetailViewController::applyCommentPage(const json& data) {
    commentPageLoading = false;
    auto footer = videoTableView ? videoTableView->refreshFooter() : nullptr;
    if (footer && footer->isRefreshing()) footer->endRefreshing();
    // A failed page leaves the comments and the cursor alone, so the next pull asks for the same
    // page again.
    if (!commentListReq->isSucess) return;
    const json* list = member(data, "comment_list");
    auto page = BeanMapper::list<VideoComment>(list ? *list : json());
    // The cursor has not moved on yet: empty means this is the first page, which replaces the old
    // comments, and any other value means the page is appended. This test has to stay above the
    // line that stores the new cursor.
    if (commentNextCursor.empty()) commentsArray.clear();
    commentsArray.insert(commentsArray.end(), page.begin(), page.end());
    commentNextCursor = jsonOptText(data, "next_cursor").value_or("");
    // Comes after the plain endRefreshing above, so the footer ends up in its no-more-data state.
    if (commentNextCursor.empty() && footer) footer->endRefreshingWithNoMoreData();
    if (videoTableView) videoTableView->reloadData();
}

// Turns away signed-out users, empty text and a bare reply prefix, in that order, and then sends
// the text as a reply or as a new comment. The row itself is added only when the answer arrives.
void VideoDetailViewController::sendCommentWithContent(const std::string& text) {
    auto& user = QvCurrentUserInfo::sharedInstance();
    if (!user.isLogined()) {
        hideKeyboard();
        toLogin();
        return;
    }
    if (text.empty()) {
        feeds::toast(toastView(), std::string("亲,请输入评论内容"));
        return;
    }
    // Matches text that ends at the colon: "回复@Ann:" is refused, since nothing was typed after the
    // prefix, while "回复@Ann:hi" goes on. Both patterns are static, so they are compiled once.
    static const std::regex onlyPrefix("^回复.*:$");
    // The part after the colon may be empty here, so a bare prefix would match as well; that is
    // why onlyPrefix is tested first.
    static const std::regex withPrefix("^回复.*:.*");
    if (std::regex_match(text, onlyPrefix)) {
        feeds::toast(toastView(), std::string("说点什么吧!"));
        return;
    }
    std::string commentId, replyId;
    if (currentComment) {
        commentId = currentComment->comment_id.value_or("");
        replyId = currentComment->user_id.value_or("");
    }
    hideKeyboard();
    auto hud = QvProgressHUD::showHUDAddedTo(view(), true);
    if (hud) hud->setLabelText("发表中");
    // The text is kept because applyCommentAnswer clears the field before addTempComment builds
    // the new row from this copy.
    tempCommentText = text;
    auto& request = videoDetailRequest(blogCommentReq, me());
    // The text decides the kind, not currentComment. "回复@Ann:hi" goes out as a reply with the
    // chosen comment's ids; if the user removes the prefix, "hi" goes out as a new comment without
    // them.
    if (std::regex_match(text, withPrefix)) {
        request.blogComment(videoId, commentId, text, replyId, std::string("reply"), user.quvelaUserId);
    } else {
        request.blogComment(videoId, std::string(), text, std::string(), std::string("add"), user.quvelaUserId);
    }
}

// Only asks the server. The row leaves the list when applyCommentAnswer sees the success and calls
// deleteComment, which still needs currentComment to find it.
void VideoDetailViewController::sendDeleteComment() {
    if (!currentComment) return;
    videoDetailRequest(blogCommentReq, me())
        .blogComment(videoId, currentComment->comment_id, std::string(), std::string(), std::string("delete"),
                     QvCurrentUserInfo::sharedInstance().quvelaUserId);
}

// Serves new comments, replies and deletes alike, as all of them go through blogCommentReq. The
// "type" among the request's own parameters tells a delete from the rest.
void VideoDetailViewController::applyCommentAnswer(const json& data, const BlogCommentReq& request) {
    if (request.isSucess) {
        if (contentTf) contentTf->setText("");
        const bool wasDelete = request.params && jsonOptText(*request.params, "type").value_or("") == "delete";
        if (wasDelete) {
            deleteComment();
        } else {
            // The server's id goes into the local row, so that the user can delete the new comment
            // without loading the list again.
            tempCommentId = jsonOptText(data, "commentId").value_or("");
            addTempComment();
            videoDetailCount("quvela_add_comment_count", "评论次数");
        }
        if (headView && headView->commentCountLabel)
            headView->commentCountLabel->setText("(" + jsonOptText(data, "comment_count").value_or("") + "条评论)");
        // Cleared only now, because deleteComment reads it above. After a failure it stays, so the
        // same reply can be sent again with its target intact.
        currentComment.reset();
    } else {
        feeds::toast(toastView(), request.failMessage);
    }
    // The keyboard and the progress display go away after a failure too; otherwise the view would
    // stay covered by the display that sendCommentWithContent put up.
    hideKeyboard();
    ProgressHUD::hideHUDForView(view(), true);
}

// Shows the user's own comment at once, built from the kept text, the server's id and the
// signed-in user's data instead of a fresh page.
void VideoDetailViewController::addTempComment() {
    const auto& user = QvCurrentUserInfo::sharedInstance();
    auto comment = std::make_shared<VideoComment>();
    comment->comment_id = tempCommentId;
    comment->comment_content = tempCommentText;
    comment->user_id = user.quvelaUserId;
    comment->user_avatar = user.quvelaAvatar;
    comment->user_nickname = user.quvelaNickname;
    char now[64];
    // The time is held as decimal text: a clock value of 1700000000 becomes "1700000000.000000".
    // CommentTableViewCell::timeText turns it into the label's words.
    std::snprintf(now, sizeof now, "%f", double(Clock::now()));
    comment->comment_time = now;
    // The new comment goes to the front, which is what makes row 0 below the row to measure.
    commentsArray.insert(commentsArray.begin(), comment);
    if (!videoTableView) return;
    videoTableView->reloadData();
    // The list shows from its top: the header with the new count, the new comment (the
    // first row) under it. The player leaves the list room for both, as a scroll of the
    // list up to there would (the list is usually shorter than the header and a row); the
    // next scroll sizes it again. A list scrolled so that the new row came up under the
    // player would leave the header cut at the list's top.
    videoTableView->setContentOffset({0, videoTableView->minimumContentOffset().y}, false);
    if (!videoDetailHeight || !isViewLoaded()) return;
    // The row's bottom is in content coordinates; taking off the topmost offset gives its distance
    // from the list's visible top. With a topmost offset of -20 and a row ending at 180, the list
    // needs 200.
    const double rowsBottom =
        videoTableView->rectForRowAtIndexPath({0, 0}).maxY() - videoTableView->minimumContentOffset().y;
    // The first argument is the player's full height, the same 4/3 of the screen width as in
    // scrollViewDidScroll: 500 for a width of 375.
    videoDetailHeight->setConstant(video_detail::playerAreaShowing(Screen::width() * 4 / 3, view()->height(),
                                                                   kVideoDetailBarHeight, rowsBottom));
    layoutPage();
}

// Looks the comment up by id and not by pointer, since a first page loaded in the meantime
// replaces the objects in commentsArray. If the id is no longer there, the table is just redrawn.
void VideoDetailViewController::deleteComment() {
    if (!currentComment) return;
    const std::string id = currentComment->comment_id.value_or("");
    auto it = std::find_if(commentsArray.begin(), commentsArray.end(),
                           [&id](const auto& c) { return c->comment_id.value_or("") == id; });
    if (it != commentsArray.end()) commentsArray.erase(it);
    if (videoTableView) videoTableView->reloadData();
}

// Offers the actions for one comment. comment_type records which set of buttons was shown, and
// clickedButtonAtIndex needs it to know what the second and third buttons mean.
void VideoDetailViewController::showCommentHandle(int row) {
    const auto& user = QvCurrentUserInfo::sharedInstance();
    if (!user.isLogined()) {
        toLogin();
        return;
    }
    // rowOf gives -1 when its comment has left the list, and that ends here.
    if (row < 0 || size_t(row) >= commentsArray.size()) return;
    currentComment = commentsArray[size_t(row)];
    const std::string me = user.quvelaUserId.value_or("");
    std::vector<std::string> items;
    if (currentComment->user_id.value_or("") == me) {
        items = {"个人空间", "删除"};
        comment_type = 1;
    } else if (isMyVideo()) {
        // On the user's own video, other people's comments can be deleted too. Delete is then at
        // index 2, while on the user's own comment it is at index 1.
        items = {"个人空间", "举报", "删除"};
        comment_type = 3;
    } else {
        items = {"个人空间", "举报"};
        comment_type = 2;
    }
    // Built anew each time because the buttons differ, and held in a member because
    // clickedButtonAtIndex recognises a sheet by its address.
    commentSheet_ = styledSheet(std::nullopt, items);
    commentSheet_->showInView(view());
}

void VideoDetailViewController::commentReadForAvatar(int row) {
    if (row < 0 || size_t(row) >= commentsArray.size()) return;
    currentComment = commentsArray[size_t(row)];
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        toLogin();
        return;
    }
    openUserPage(currentComment->user_id, false);
}

// Does nothing without a user id, a page to open or a navigation controller, so callers can pass
// an optional id unchecked.
void VideoDetailViewController::openUserPage(const std::optional<std::string>& userId, bool isMine) {
    if (isMissing(userId)) return;
    auto page = Openers::userPage(*userId, isMine);
    if (auto nav = navigationController(); nav && page) nav->pushViewController(page, true);
}

void VideoDetailViewController::answeredComment(const json& data) { applyCommentAnswer(data, *blogCommentReq); }

// ---- the table ------------------------------------------------------------------------------

int VideoDetailViewController::numberOfRowsInSection(TableView&, int) { return int(commentsArray.size()); }

TableViewCellPtr VideoDetailViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& ip) {
    auto cell = table.dequeueReusableCellAs<CommentTableViewCell>("CommentTableViewCell");
    if (!cell) return table.dequeueReusableCell("CommentTableViewCell", ip);
    if (ip.row < 0 || size_t(ip.row) >= commentsArray.size()) return cell;
    const VideoComment& comment = *commentsArray[size_t(ip.row)];
    std::weak_ptr<VideoDetailViewController> weak = me();
    // The row's controls report the comment they show, not the row they sit in.
    std::weak_ptr<VideoComment> shown = commentsArray[size_t(ip.row)];
    // Finds the row at the moment of the tap. If a cell was drawn for row 0 and a new comment was
    // then put in front, the same cell's comment is now at row 1, and 1 is returned.
    auto rowOf = [weak, shown]() -> int {
        auto p = weak.lock();
        auto c = shown.lock();
        if (!p || !c) return -1;
        auto it = std::find(p->commentsArray.begin(), p->commentsArray.end(), c);
        return it == p->commentsArray.end() ? -1 : int(it - p->commentsArray.begin());
    };
    if (cell->logoIv) {
        // The placeholder is set first, so a reused cell does not keep the previous user's picture
        // when this comment has no avatar address.
        cell->logoIv->setImage(Image::named("avatar"));
        const std::string avatar = shell_text::webAddress(comment.user_avatar);
        if (!avatar.empty()) setImageWithURL(cell->logoIv, avatar, Image::named("avatar"));
        cell->logoIv->setUserInteractionEnabled(true);
        cell->logoIv->setTag(20000 + ip.row);
        // Cells are reused, so recognisers from earlier rows are taken off; with them left on, one
        // tap would also run the handlers of comments shown before.
        for (const auto& g : cell->logoIv->gestureRecognizers()) cell->logoIv->removeGestureRecognizer(g);
        cell->logoIv->addGestureRecognizer(TapGestureRecognizer::make([weak, rowOf](GestureRecognizer&) {
            if (auto p = weak.lock()) p->commentReadForAvatar(rowOf());
        }));
    }
    if (cell->nameLabel) {
        cell->nameLabel->setText(comment.user_nickname.value_or(""));
        cell->nameLabel->setUserInteractionEnabled(true);
        cell->nameLabel->setTag(1100 + ip.row);
    }
    if (cell->timeLabel) cell->timeLabel->setText(CommentTableViewCell::timeText(comment.comment_time));
    if (cell->messageLabel) cell->messageLabel->setText(shell_text::trimmed(comment.comment_content.value_or("")));
    if (cell->videoCommentBt) {
        cell->videoCommentBt->setTag(100 + ip.row);
        auto page = me();
        // The button needs the same care: without this, each reuse of the cell would add one more
        // handler.
        cell->videoCommentBt->removeTarget(page.get());
        cell->videoCommentBt->addTarget(
            page,
            [weak, rowOf](Control&) {
                if (auto p = weak.lock()) p->showCommentHandle(rowOf());
            },
            ControlEvent::TouchUpInside);
    }
    return cell;
}

std::optional<double> VideoDetailViewController::heightForRowAtIndexPath(TableView&, const IndexPath& ip) {
    if (ip.row < 0 || size_t(ip.row) >= commentsArray.size()) return 58.0;
    return CommentTableViewCell::heightForComment(commentsArray[size_t(ip.row)]->comment_content.value_or(""));
}

// The header is made first, so that its height can come from the description. 105 is used only if
// it cannot be loaded.
std::optional<double> VideoDetailViewController::heightForHeaderInSection(TableView& table, int section) {
    viewForHeaderInSection(table, section);
    return headView ? headView->heightForDescription() : 105.0;
}

// Loads the header once and keeps it, since the comment count and the follow button are written to
// this same object by other methods.
ViewPtr VideoDetailViewController::viewForHeaderInSection(TableView&, int) {
    if (!headView) {
        headView = CommentHeader::loadFromXib();
        if (!headView) return nullptr;
        headView->setFrame({0, 0, Screen::width(), 105});
        headView->setUserInteractionEnabled(true);
        if (headView->focusBt) headView->focusBt->addTarget(me(), &VideoDetailViewController::followerHandle,
                                                            ControlEvent::TouchUpInside);
    }
    headView->delegate = std::static_pointer_cast<CommentHeaderDelegate>(me());
    return headView;
}

// Starts a reply: the tapped comment becomes currentComment and the field gets the prefix that
// sendCommentWithContent later recognises.
void VideoDetailViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
    table.deselectRow(ip, true);
    // The tutorial's selection of the last row starts no reply.
    if (guideBg && !guideBg->isHidden()) return;
    if (ip.row < 0 || size_t(ip.row) >= commentsArray.size()) return;
    currentComment = commentsArray[size_t(ip.row)];
    if (!contentTf) return;
    // The field takes the keyboard with the prefix, the caret after it: what is typed next
    // is the reply.
    contentTf->setText("回复@" + currentComment->user_nickname.value_or("") + ":");
    if (!contentTf->isFirstResponder()) contentTf->becomeFirstResponder();
    // The caret position is counted in UTF-16 units: "回复@Ann:" has 7, so the selection becomes {7,
    // 0}, right after the colon.
    const auto end = text::utf16Length(contentTf->text());
    contentTf->setSelectedRange({end, 0});
}

// Fits the player area to the list's scroll position, using the current height as one of the
// inputs. An empty result means that the height stays and no layout is done.
void VideoDetailViewController::scrollViewDidScroll(ScrollView& scrollView) {
    if (!videoDetailHeight) return;
    const double full = Screen::width() * 4 / 3;
    auto h = video_detail::playerAreaHeight(full, scrollView.contentOffset().y, scrollView.height(),
                                            scrollView.contentInset().bottom, scrollView.contentSize().height,
                                            videoDetailHeight->constant());
    if (!h) return;
    videoDetailHeight->setConstant(*h);
    layoutPage();
}

// ---- the comment field -------------------------------------------------------------------

void VideoDetailViewController::hideKeyboard() {
    if (contentTf && contentTf->isFirstResponder()) contentTf->resignFirstResponder();
}

bool VideoDetailViewController::textFieldShouldReturn(TextField& field) {
    if (field.text().empty()) {
        hideKeyboard();
    } else {
        sendCommentWithContent(field.text());
    }
    return true;
}

// Holds the comment field to 120 UTF-16 units, so a character outside the basic plane, such as
// most emoji, counts as two.
bool VideoDetailViewController::shouldChangeCharactersInRange(TextField& field, TextRange range,
                                                              const std::string& replacement) {
    if (range.length == 1) return true;
    const auto result = text::replace(field.text(), range, replacement);
    if (!result) return true;
    if (text::utf16Length(*result) > 120) {
        // With 118 units in the field, pasting 5 at the end gives 123: the first 120 are set here,
        // and false stops the field from applying the paste a second time.
        field.setText(text::prefixUtf16(*result, 120));
        return false;
    }
    return true;
}
