/*
 * Runs the moderation stack from page answer to verdict, and builds the nibs of the screen and of
 * its cards. A page answer fills reviewVideoArray; the stack then pulls cards through
 * nextViewForCardStack, which advances currentIndex and asks for a further page at the end of the
 * list. A thrown card arrives in didSwipeView, which stops the player and starts a Judgement. A
 * verdict that fails for good goes through returned_ back into the same dealing. The array,
 * currentIndex, isLoading and pageInFlight_ are shared by these steps and must be settled before
 * the stack loads cards or the no-data state is updated.
 */
#include "feeds/ReviewVideoViewController.h"

#include <algorithm>

#include "core/requests/GetReviewVideoListReq.h"
#include "core/requests/ReviewProcessReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "feeds/FeedSupport.h"
#include "feeds/ReviewPlayVideoView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/util/QvMessageUi.h"

using namespace kit;

KIT_REGISTER_CLASS(ReviewVideoViewController);

namespace {

constexpr double kReviewPlaySize = 52, kReviewPlayMargin = 12;

// The stack's frame on a screen of the given size.
Rect reviewStackFrame(double w, double h) {
    // The height is the smaller of what fits and an upright 3:4 card: on 375 x 667 the width is
    // 315 and the height min(457, 420) = 420, on 320 x 480 it is min(270, 346.7) = 270. With the
    // top at 90, taking 210 off leaves at least 120 points under the stack, which the 64-point
    // marks need.
    const double width = w - 60, height = std::min(h - 210, width * 4 / 3);
    return {30, 90, width, height};
}

}  // namespace

// ---- the card --------------------------------------------------------------------------

static const bool reviewVideoViewNib = Nib::registerNib("ReviewVideoView", [](NibContext& nib) {
    // A design size: nextViewForCardStack later gives the card the stack's bounds. The
    // autoresizing masks then stretch the cover and hold the play mark in its corner; without them
    // both would keep the frames computed here.
    const double w = 300, h = 400;
    auto card = View::create<ReviewVideoView>({0, 0, w, h});
    card->setBackgroundColor(Color::rgb(0x2b, 0x21, 0x38));
    auto cover = ImageView::make();
    cover->setFrame({0, 0, w, h});
    cover->setContentMode(ContentMode::ScaleAspectFill);
    cover->setClipsToBounds(true);
    cover->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    // The play mark in the lower right corner: the middle of a cover is where its picture
    // and its title are.
    auto play = Button::make();
    play->setImage(Image::named("video_play"));
    // The left edge is 300 - 12 - 52 = 236 and the top 400 - 12 - 52 = 336, which leaves a margin
    // of 12 to the right and below.
    play->setFrame({w - kReviewPlayMargin - kReviewPlaySize, h - kReviewPlayMargin - kReviewPlaySize, kReviewPlaySize,
                    kReviewPlaySize});
    play->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleTopMargin);
    card->addSubview(cover);
    card->addSubview(play);
    nib.connect(card, "logoIv", cover);
    nib.connect(card, "playBt", play);
    return std::vector<ObjectPtr>{card};
});

std::shared_ptr<ReviewVideoView> ReviewVideoView::loadFromXib() { return Nib::loadFirst<ReviewVideoView>("ReviewVideoView"); }

bool ReviewVideoView::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "logoIv", logoIv) || bindOutlet(name, object, "playBt", playBt) ||
           View::setOutlet(name, object);
}

void ReviewVideoView::awakeFromNib() {
    View::awakeFromNib();
    layer().borderColor = Color::white();
    layer().borderWidth = 1;
    layer().cornerRadius = 8;
    // The corner radius alone does not cut subviews; clipping is what rounds the corners of the
    // cover.
    setClipsToBounds(true);
}

// ---- the screen's nib ------------------------------------------------------------------

// A dimmed cover of the page behind everything, the back button at the top left, the
// stack in the middle and the two marks under it (reject left, like right).
static const bool reviewVideoScreenNib = Nib::registerNib("ReviewVideoViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(Color::rgb(0x2b, 0x21, 0x38));
    auto bg = ImageView::make();
    bg->setFrame({0, 0, w, h});
    bg->setContentMode(ContentMode::ScaleAspectFill);
    bg->setClipsToBounds(true);
    bg->setAlpha(0.35);
    auto wrap = View::create({0, 0, w, h});
    wrap->setBackgroundColor(Color::clear());
    const Rect stackFrame = reviewStackFrame(w, h);
    auto stack = CardStackView::make(stackFrame);
    auto back = Button::make();
    back->setImage(Image::named("video_back"));
    back->setFrame({8, 24, 44, 44});
    auto title = Label::make("审核视频", Font::boldSystem(17));
    title->setTextColor(Color::white());
    title->setTextAlignment(TextAlignment::Center);
    title->setFrame({60, 24, w - 120, 44});
    // Centres the marks in the strip under the stack. On 375 x 667 the stack ends at 510, so the
    // marks start at 510 + (667 - 510 - 64) / 2 = 556.5.
    const double markSize = 64, markY = stackFrame.maxY() + (h - stackFrame.maxY() - markSize) / 2;
    auto unlike = ImageView::make(Image::named("review_unlike"));
    unlike->setFrame({w / 2 - 40 - markSize, markY, markSize, markSize});
    auto like = ImageView::make(Image::named("review_like"));
    like->setFrame({w / 2 + 40, markY, markSize, markSize});
    // The order of adding is the order of depth. The loading HUD is shown inside wrap, so the
    // title, the stack and the back button stay above it.
    root->addSubview(bg);
    root->addSubview(wrap);
    root->addSubview(title);
    root->addSubview(stack);
    root->addSubview(back);
    root->addSubview(unlike);
    root->addSubview(like);
    nib.outlet("bgIv", bg);
    nib.outlet("reviewWrap", wrap);
    nib.outlet("swipeView", stack);
    nib.outlet("backBt", back);
    nib.outlet("likeIv", like);
    nib.outlet("unlikeIv", unlike);
    nib.action(back, ControlEvent::TouchUpInside, "clickBackBt:");
    return std::vector<ObjectPtr>{root};
});

// ---- one judgement ---------------------------------------------------------------------

// A judgement of one video with a request of its own, so that its answer is known: a
// failed send or a reply whose "state" is not 1 is sent once more; a second failure
// hands the video back to the screen.
class ReviewVideoViewController::Judgement : public Object, public RequestDelegate {
public:
    std::string className() const override { return "ReviewVideoJudgement"; }

    // Each attempt gets a fresh request object, and attempts counts it before sending, so ended
    // sees 1 after the first answer and 2 after the second. The judgement must already be held by
    // a shared_ptr, because shared_from_this supplies the delegate.
    void send() {
        ++attempts;
        request = std::make_shared<ReviewProcessReq>();
        request->initWithDelegate(std::static_pointer_cast<Judgement>(shared_from_this()));
        request->cacheType = RequestCacheTypeNone;
        request->reviewProcessWithVid(video->id.value_or(""), std::string("click"), op,
                                      QvCurrentUserInfo::getQvUserId());
    }
    void onReceiveResponse(const nlohmann::json&, const std::string&) override { ended(request->isSucess); }
    void onReceiveException(const RequestError& error, const std::string&) override {
        // Nobody to judge as: said once, not sent again.
        if (auto owner = screen.lock(); owner && ExpiredSignIn::tellOn(error.code, owner->viewIfLoaded())) attempts = 2;
        // When tellOn has reported the sign-in, attempts is already 2: ended skips the resend and
        // the video goes straight back to the screen. Other errors still have their second attempt
        // if this was the first.
        ended(false);
    }

    std::weak_ptr<ReviewVideoViewController> screen;
    std::shared_ptr<ReviewVideo> video;
    std::string op;
    int attempts = 0;
    std::shared_ptr<ReviewProcessReq> request;

private:
    // Closes one attempt. Failure with attempts at 1 leads to a resend; success, or failure at 2,
    // reports to the screen and drops the judgement. The resend is decided before the screen is
    // looked at, so it does not depend on the screen still being there.
    void ended(bool ok) {
        auto owner = screen.lock();
        if (!ok && attempts < 2) {
            // Sent again on the next turn, outside the answer of this send.
            auto me = std::static_pointer_cast<Judgement>(shared_from_this());
            dispatch::main().async([me] { me->send(); });
            return;
        }
        if (!owner) return;
        // judgementEnded erases the screen's reference to this object, which may be the last one;
        // the local reference keeps it alive until the method returns.
        auto keep = std::static_pointer_cast<Judgement>(shared_from_this());
        if (!ok) owner->judgementFailed(video);
        owner->judgementEnded(this);
    }
};

// ---- the screen ------------------------------------------------------------------------

ReviewVideoViewController::~ReviewVideoViewController() {
    if (reviewPlayVideoView) reviewPlayVideoView->destroy();
    // The stack may outlive the screen for a moment, since it belongs to the view tree, so its
    // cards are dropped here while the data source they came from still exists.
    if (auto stack = swipeView.lock()) stack->discardAllViews();
}

// The outlets are weak because the view tree owns these views. Code that uses one has to lock it
// and cope with null.
bool ReviewVideoViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "reviewWrap", reviewWrap) || bindOutlet(name, object, "swipeView", swipeView) ||
           bindOutlet(name, object, "backBt", backBt) || bindOutlet(name, object, "likeIv", likeIv) ||
           bindOutlet(name, object, "unlikeIv", unlikeIv) || bindOutlet(name, object, "bgIv", bgIv) ||
           BaseViewController::setOutlet(name, object);
}

std::function<void(Object&)> ReviewVideoViewController::actionNamed(std::string_view name) {
    if (name != "clickBackBt:") return BaseViewController::actionNamed(name);
    // The nib's button keeps this closure, and the screen keeps the button through its view; a
    // strong capture would close a cycle and the screen would not be freed.
    std::weak_ptr<ReviewVideoViewController> weak = self<ReviewVideoViewController>();
    return [weak](Object& sender) {
        if (auto screen = weak.lock()) screen->clickBackBt(dynamic_cast<Button*>(&sender));
    };
}

void ReviewVideoViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    auto me = self<ReviewVideoViewController>();
    currentIndex = 0;
    getReviewVideoListReq = std::make_shared<GetReviewVideoListReq>();
    getReviewVideoListReq->initWithDelegate(me);
    getReviewVideoListReq->cacheType = RequestCacheTypeNone;
    currentPage = 0;
    // Asked before the stack gets its data source: pageInFlight_ is then set, so a stack that
    // finds no card yet does not bring up the no-data state. With currentIndex at 0 it does not
    // ask for a further page either.
    askPage(0, true);
    if (auto stack = swipeView.lock()) {
        stack->delegate = std::static_pointer_cast<CardStackViewDelegate>(me);
        stack->setDataSource(std::static_pointer_cast<CardStackViewDataSource>(me));
    }
    std::weak_ptr<ReviewVideoViewController> weak = me;
    dispatch::main().after(kInitViewDelay, [weak] {
        if (auto screen = weak.lock()) screen->initView();
    });
}

void ReviewVideoViewController::initView() {
    std::weak_ptr<ReviewVideoViewController> weak = self<ReviewVideoViewController>();
    for (auto [mark, tag] : {std::pair{likeIv.lock(), kLikeTag}, std::pair{unlikeIv.lock(), kUnlikeTag}}) {
        if (!mark) continue;
        mark->setTag(tag);
        mark->setUserInteractionEnabled(true);
        // The tag is copied by an init-capture since it comes from a structured binding, which
        // C++17 does not let a lambda capture by name.
        mark->addGestureRecognizer(TapGestureRecognizer::make([weak, tag = tag](GestureRecognizer&) {
            if (auto screen = weak.lock()) screen->clickPageBt(tag);
        }));
    }
    auto onSwipe = [weak](GestureRecognizer& recognizer) {
        if (auto screen = weak.lock()) screen->handleSwipeFrom(recognizer);
    };
    // Until this runs, half a second after loading, reviewPlayVideoView is null; clickPlayBt and
    // stopPlayer do nothing in that time.
    reviewPlayVideoView = ReviewPlayVideoView::loadFromXib();
    if (reviewPlayVideoView) {
        reviewPlayVideoView->setHidden(true);
        // The player covers the stack exactly, so the video appears in the place of the card. It
        // needs its own swipe recognizer below to pass a swipe on to the stack.
        if (auto stack = swipeView.lock()) reviewPlayVideoView->setFrame(stack->frame());
        view()->addSubview(reviewPlayVideoView);
        reviewPlayVideoView->addGestureRecognizer(SwipeGestureRecognizer::make(onSwipe));
    }
    for (unsigned direction : {SwipeDirection::Right, SwipeDirection::Left, SwipeDirection::Up, SwipeDirection::Down})
        view()->addGestureRecognizer(SwipeGestureRecognizer::make(onSwipe, direction));
}

void ReviewVideoViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // The back button, the marks and the background come from the screen's own nib.
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
}

void ReviewVideoViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    if (auto nav = navigationController(); nav && nav->interactivePopGestureRecognizer())
        nav->interactivePopGestureRecognizer()->setEnabled(false);
}

void ReviewVideoViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    // The recognizer belongs to the navigation controller and is shared with its other screens, so
    // what viewDidAppear switched off must be switched on again here.
    if (auto nav = navigationController(); nav && nav->interactivePopGestureRecognizer())
        nav->interactivePopGestureRecognizer()->setEnabled(true);
    if (auto bg = bgIv.lock()) bg->setHidden(true);
    if (reviewPlayVideoView) reviewPlayVideoView->setHidden(true);
}

// ---- history ----

std::string ReviewVideoViewController::reviewedData() {
    return UserDefaults::standard().stringForKey(kReviewedDataKey).value_or("");
}

bool ReviewVideoViewController::isReviewed(const std::string& history, int64_t page) {
    // The commas on both sides make the match exact: in ",12,11," a search for ",1," finds
    // nothing, where a bare "1" would match inside 12 and 11.
    return history.find("," + std::to_string(page) + ",") != std::string::npos;
}

void ReviewVideoViewController::recordPage(int64_t page) {
    const std::string history = reviewedData();
    // The first page starts the list with a comma and later ones add only a trailing one: page 12
    // gives ",12,", then page 11 gives ",12,11,". A page recorded twice is appended twice, which
    // does not change what isReviewed answers.
    UserDefaults::standard().setString(
        history.empty() ? "," + std::to_string(page) + "," : history + std::to_string(page) + ",", kReviewedDataKey);
}

// ---- pages ----

void ReviewVideoViewController::askPage(int64_t page, bool withHud) {
    if (withHud) {
        if (auto hud = QvProgressHUD::showHUDAddedTo(reviewWrap.lock(), true)) hud->setLabelText(kLoadingText);
    }
    if (emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusHidden);
    // Set for re-asks without a HUD as well; updateEmptyState reads it and holds back the no-data
    // state until an answer or an error clears it.
    pageInFlight_ = true;
    getReviewVideoListReq->getReviewList(page);
}

void ReviewVideoViewController::onReceiveResponse(const nlohmann::json& data, const std::string& type) {
    dealWithServerData(data, type);
}

void ReviewVideoViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    if (type != GetReviewVideoListReq::getRequestType()) return;
    pageInFlight_ = false;
    ProgressHUD::hideHUDForView(reviewWrap.lock(), true);
    // A refused page leaves the array, currentIndex and the held cards as they are. Clearing
    // isLoading lets nextViewForCardStack ask for a page again.
    if (!getReviewVideoListReq->isSucess) {
        Toast::makeToast(view(), getReviewVideoListReq->failMessage.value_or(kRequestDefaultFailMessage));
        isLoading = false;
        updateEmptyState();
        return;
    }
    reviewVideoArray.clear();
    const nlohmann::json* videos = kit::member(data, "videos");
    auto list = videos ? BeanMapper::list<ReviewVideo>(*videos) : std::vector<std::shared_ptr<ReviewVideo>>{};
    // The page number is taken from the reply, not from the number asked for, and the history and
    // the countdown go on from it.
    currentPage = kit::jsonInt(data, "page");

    const std::string history = reviewedData();
    // With a history, the first answer serves to learn the current page number; its videos are not
    // dealt if an undealt page is found. With ",12,11," and a reply for page 12, the loop skips 12
    // and 11 and asks for 10. The flag then lets that answer through, so the search is not
    // repeated. If every page down to 0 is in the history, the loop ends and the reply in hand is
    // dealt.
    if (!isFristLoad && !history.empty()) {
        for (int64_t n = currentPage; n >= 0; --n) {
            if (isReviewed(history, n)) continue;
            isFristLoad = true;
            askPage(n, false);
            return;
        }
    }
    // An empty page is recorded as dealt too. The array then stays empty with currentIndex at 0,
    // so without returned videos no further page is asked for and the no-data state follows.
    recordPage(currentPage);
    if (!list.empty()) {
        reviewVideoArray = std::move(list);
        if (auto bg = bgIv.lock()) loadCover(bg, reviewVideoArray.front());
    }
    // Both are reset before loadViewsIfNeeded, because dealing reads them: an old index would skip
    // videos of the new page, and a set isLoading would block the request for the following one.
    currentIndex = 0;
    isLoading = false;
    if (auto stack = swipeView.lock()) {
        // A card that came back after a failed verdict stays to be judged on the new page.
        for (const auto& held : stack->activeViews()) {
            auto card = std::dynamic_pointer_cast<ReviewVideoView>(held);
            if (card && card->video && std::count(redealt_.begin(), redealt_.end(), card->video))
                returned_.push_back(card->video);
        }
        redealt_.clear();
        stack->discardAllViews();
        stack->loadViewsIfNeeded();
    }
    updateEmptyState();
}

void ReviewVideoViewController::onReceiveException(const RequestError& error, const std::string& type) {
    if (type == GetReviewVideoListReq::getRequestType()) {
        // Cleared before updateEmptyState below, which would otherwise take the page as still
        // coming and keep the no-data state hidden.
        pageInFlight_ = false;
        ProgressHUD::hideHUDForView(reviewWrap.lock(), true);
    }
    isLoading = false;
    QvMessageUi::toastRequestError(view(), error.code);
    updateEmptyState();
}

void ReviewVideoViewController::clickEmptyView() {
    currentPage = 0;
    isLoading = false;
    askPage(0, true);
}

// Asks for the nearest undealt page at or below currentPage: with ",12,11," and currentPage 11
// that is page 10. isLoading stays set until the answer, so further calls for cards do not send a
// second request.
void ReviewVideoViewController::chooseNextPage() {
    isLoading = true;
    const std::string history = reviewedData();
    if (!history.empty()) {
        for (int64_t n = currentPage; n >= 0; --n) {
            // Reaching 0 wipes the stored history, but the local copy still decides. If that copy
            // holds 0 as well, nothing is asked and isLoading stays set; the stack runs dry, and a
            // tap on the no-data state clears the flag and starts again from page 0.
            if (n == 0) UserDefaults::standard().removeObjectForKey(kReviewedDataKey);
            if (isReviewed(history, n)) continue;
            askPage(n, true);
            return;
        }
    } else if (currentPage >= 1) {
        --currentPage;
        askPage(currentPage, true);
    }
}

void ReviewVideoViewController::updateEmptyState() {
    auto stack = swipeView.lock();
    // A held card, a page on its way, an undealt video or a returned one is each enough to keep
    // the state hidden. The first term also guarantees that the stack exists for the frame used
    // below.
    const bool nothingLeft = stack && stack->activeViews().empty() && !pageInFlight_ &&
                             currentIndex >= reviewVideoArray.size() && returned_.empty();
    if (!nothingLeft) {
        if (emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusHidden);
        return;
    }
    if (!emptyView) {
        emptyView = QvEmptyView::loadFromXib();
        if (!emptyView) return;
        emptyView->setFrame(stack->frame());
        emptyView->setDelegate(std::static_pointer_cast<QvEmptyViewDelegate>(self<ReviewVideoViewController>()));
        view()->insertSubviewAbove(emptyView, stack);
    }
    emptyView->setCurrentStatus(QvEmptyViewStatusNoData);
}

// ---- cards ----

void ReviewVideoViewController::loadCover(const std::shared_ptr<ImageView>& view,
                                          const std::shared_ptr<ReviewVideo>& video) {
    setImageWithURL(view, shell_text::trimmed(video->poster.value_or("")), Image::named("default_reviewvideo"));
}

ViewPtr ReviewVideoViewController::nextViewForCardStack(CardStackView& stack) {
    if (!returned_.empty()) {
        // A video whose judgement failed comes back first. It goes in at the next index:
        // the cards held stand at lower ones, so their tags stay right.
        reviewVideoArray.insert(reviewVideoArray.begin() + std::ptrdiff_t(std::min(currentIndex, reviewVideoArray.size())),
                                returned_.front());
        redealt_.push_back(returned_.front());
        returned_.erase(returned_.begin());
    }
    if (currentIndex < reviewVideoArray.size()) {
        auto card = ReviewVideoView::loadFromXib();
        if (!card) return nullptr;
        card->setFrame({0, 0, stack.bounds().width(), stack.bounds().height()});
        if (card->playBt) {
            // The tag carries the array index: clickPlayBt subtracts 4000 to find the video, and
            // didEndSwipingView uses it to find the following one.
            card->playBt->setTag(kPlayTagBase + int(currentIndex));
            card->playBt->addTarget(self<ReviewVideoViewController>(), &ReviewVideoViewController::clickPlayBt,
                                    ControlEvent::TouchUpInside);
        }
        if (card->logoIv) loadCover(card->logoIv, reviewVideoArray[currentIndex]);
        card->video = reviewVideoArray[currentIndex];
        ++currentIndex;
        return card;
    }
    // An index of 0 means nothing has been dealt from this list, so the first page is still due or
    // was empty; isLoading means a further page was already asked for.
    if (currentIndex != 0 && !isLoading) chooseNextPage();
    if (emptyView || stack.activeViews().empty()) {
        std::weak_ptr<ReviewVideoViewController> weak = self<ReviewVideoViewController>();
        // Put off to the next turn because the stack is still in the middle of asking for a card,
        // and its activeViews may change before it is done.
        dispatch::main().async([weak] {
            if (auto screen = weak.lock()) screen->updateEmptyState();
        });
    }
    return nullptr;
}

void ReviewVideoViewController::stopPlayer() {
    if (!reviewPlayVideoView) return;
    reviewPlayVideoView->stopVideo();
    reviewPlayVideoView->setHidden(true);
}

void ReviewVideoViewController::didSwipeView(CardStackView&, const ViewPtr& card, CardDirection direction) {
    stopPlayer();
    auto reviewCard = std::dynamic_pointer_cast<ReviewVideoView>(card);
    // The card's own video: while a page answer is re-asked the list is empty, and the
    // cards still held must be judged all the same.
    if (!reviewCard || !reviewCard->video) return;
    const bool like = direction == CardDirection::Right || direction == CardDirection::Up;
    startFinishAnim(like ? likeIv.lock() : unlikeIv.lock());
    const auto video = reviewCard->video;
    // The video is judged now, so a page change must not bring it back as well. If this judgement
    // fails too, judgementFailed returns it to the dealing.
    std::erase(redealt_, video);
    judge(video, like ? "1" : "0");
}

void ReviewVideoViewController::judge(const std::shared_ptr<ReviewVideo>& video, const std::string& op) {
    auto judgement = std::make_shared<Judgement>();
    judgement->screen = self<ReviewVideoViewController>();
    judgement->video = video;
    judgement->op = op;
    // The list owns the judgement until its answer. It is added before sending, so that
    // judgementEnded finds it even if the answer comes within send.
    judgements_.push_back(judgement);
    judgement->send();
}

void ReviewVideoViewController::judgementEnded(const Judgement* judgement) {
    std::erase_if(judgements_, [judgement](const auto& j) { return j.get() == judgement; });
}

void ReviewVideoViewController::judgementFailed(const std::shared_ptr<ReviewVideo>& video) {
    Toast::makeToast(view(), kJudgementFailedText);
    // The video must be in returned_ before the stack is told to load, since that call is what
    // leads nextViewForCardStack to it.
    returned_.push_back(video);
    if (emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusHidden);
    if (auto stack = swipeView.lock()) stack->loadViewsIfNeeded();
}

void ReviewVideoViewController::didStartSwipingView(CardStackView&, const ViewPtr&, Point) { isCancel = false; }

void ReviewVideoViewController::didCancelSwipe(CardStackView&, const ViewPtr&) { isCancel = true; }

void ReviewVideoViewController::didEndSwipingView(CardStackView&, const ViewPtr& card, Point) {
    // A cancelled drag leaves the same card on top, so the background stays. This relies on the
    // cancel being reported before the end of the drag.
    if (isCancel) return;
    auto reviewCard = std::dynamic_pointer_cast<ReviewVideoView>(card);
    if (!reviewCard || !reviewCard->playBt) return;
    // Subtracting 3999 gives the index after the thrown card's: tag 4002 is video 2, so the
    // background changes to video 3. The bounds check leaves it alone after the last video or
    // while the list is empty.
    const int next = reviewCard->playBt->tag() - (kPlayTagBase - 1);
    if (next >= 0 && size_t(next) < reviewVideoArray.size()) {
        if (auto bg = bgIv.lock()) loadCover(bg, reviewVideoArray[size_t(next)]);
    }
}

void ReviewVideoViewController::startFinishAnim(const std::shared_ptr<ImageView>& mark) {
    if (!mark) return;
    if (!animation) {
        animation = KeyframeAnimation::make("transform.scale");
        animation->values = {0.2, 1.6, 0.3, 1.0};
        animation->repeatCount = 1;
        animation->repeatDuration = 1.5;
    }
    // One animation object is reused, and the mark may still be running it from the previous card;
    // removing it first makes a quick second verdict start from the beginning.
    removeAllAnimations(*mark);
    addAnimation(*mark, animation);
}

// ---- actions ----

void ReviewVideoViewController::clickBackBt(Button*) {
    if (reviewPlayVideoView) {
        reviewPlayVideoView->destroy();
        reviewPlayVideoView->setHidden(true);
    }
    if (auto presenter = presentingViewController()) {
        // A presented screen is dismissed. A pushed one is popped only while it is on top, so the
        // call cannot take another page off the navigation stack.
        presenter->dismissViewControllerAnimated(true);
    } else if (auto nav = navigationController(); nav && nav->topViewController().get() == this) {
        // Pushed (the older home's menu): back is a pop.
        nav->popViewControllerAnimated(true);
    }
}

void ReviewVideoViewController::clickPageBt(int tag) {
    auto stack = swipeView.lock();
    if (!stack || (tag != kLikeTag && tag != kUnlikeTag)) return;
    stopPlayer();
    // Nothing is judged here; the verdict follows when the stack reports the throw to
    // didSwipeView, the same way as for a dragged card.
    stack->swipeTopView(tag == kLikeTag ? CardDirection::Right : CardDirection::Left);
}

void ReviewVideoViewController::handleSwipeFrom(GestureRecognizer& recognizer) {
    auto swipe = dynamic_cast<SwipeGestureRecognizer*>(&recognizer);
    auto stack = swipeView.lock();
    if (!swipe || !stack) return;
    stopPlayer();
    stack->swipeTopView(cardDirectionFromSwipe(swipe->direction));
}

void ReviewVideoViewController::clickPlayBt(Button* sender) {
    if (!sender || !reviewPlayVideoView) return;
    const int index = sender->tag() - kPlayTagBase;
    // The array may have been cleared or replaced since the card was dealt, so an index outside it
    // is ignored.
    if (index < 0 || size_t(index) >= reviewVideoArray.size()) return;
    const auto& video = reviewVideoArray[size_t(index)];
    // The address comes first because setVideoURL stops the previous video and resets the
    // controls; the poster and the start then apply to the new one.
    reviewPlayVideoView->setVideoURL(video->url.value_or(""));
    reviewPlayVideoView->setVideoImageUrl(video->poster.value_or(""));
    reviewPlayVideoView->startPlay();
    reviewPlayVideoView->setHidden(false);
    view()->bringSubviewToFront(reviewPlayVideoView);
    sdk::Analytics::event("quvela_play_sign_count", "Quvela_翻牌子视频播放数");
}
