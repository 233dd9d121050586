#pragma once
// The gift panel of the video page: an overlay over the whole screen through which a
// signed-in viewer sends virtual gifts to the video's author. It asks for the gift
// catalogue once, shows it in pages of six cells on a horizontally paged scroll view,
// shows the viewer's coins, avatar and a recharge button (the host adds their actions),
// and sends one request per chosen gift. The payment server checks and spends the coins;
// the panel shows the balance the server answers and tells its host to play the gift.
// The coins are the server's: the panel asks for them whenever it is shown, and once more
// when the last of the sends in flight has been answered (the server may settle sends
// made close together in another order than they were made, so the balance a single
// answer carries need not be the last word).
// The catalogue's gift "0" is the free heart: choosing it sends nothing and asks the host
// to like the video. Loaded from the nib "GiftListView".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/Gift.h"
#include "core/request/RequestBase.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "shell/base/Openers.h"

class GetGiftListReq;
class QvRequestReply;
class SendGiftReq;

class GiftGridItemViewDelegate {
public:
    virtual ~GiftGridItemViewDelegate() = default;
    virtual void didSelectCellWithIndexPath(int64_t index) = 0;
};

// One gift cell (nib "GiftGridItemView"): icon, name, price.
class GiftGridItemView : public kit::View {
public:
    std::string className() const override { return "GiftGridItemView"; }
    // A new cell from the nib for gift `index`, at `frame`, filled.
    static std::shared_ptr<GiftGridItemView> initWithFrameGiftReuseIdentifier(const kit::Rect& frame, const std::shared_ptr<Gift>& gift,
                                                           int64_t reuseIdentifier);

    std::shared_ptr<kit::ImageView> giftIconIv;
    std::shared_ptr<kit::Label> giftNameLabel;
    std::shared_ptr<kit::Button> giftPriceBt;
    int64_t reuseIdentifier = 0;  // the gift's index in the catalogue
    std::shared_ptr<Gift> gift;
    std::weak_ptr<GiftGridItemViewDelegate> delegate;

    void awakeFromNib() override;
    // Name, price and icon of `gift`.
    void initView();

    // A single touch that began and ended inside the cell chooses it; a cancelled touch
    // (the scroll view took a swipe) chooses nothing.
    void touchesBegan(const kit::Touches& touches, const kit::Event& event) override;
    void touchesMoved(const kit::Touches& touches, const kit::Event& event) override {}
    void touchesEnded(const kit::Touches& touches, const kit::Event& event) override;
    void touchesCancelled(const kit::Touches& touches, const kit::Event& event) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    void layoutSubviews() override;

private:
    bool touching_ = false;
};

class GiftListView : public kit::View,
                     public RequestDelegate,
                     public GiftGridItemViewDelegate,
                     public kit::ScrollViewDelegate {
public:
    enum : int { kCloseTag = 5001 };
    // The cell geometry: three columns of 65 points, rows at 15 and 140, cells 110 high.
    static constexpr double kCellWidth = 65, kCellHeight = 110, kUpperRowY = 15, kLowerRowY = 140;
    static constexpr double kFirstCellX = 27, kGridHeight = 275;

    std::string className() const override { return "GiftListView"; }
    // The view of the nib "GiftListView" (it asks for the catalogue at once).
    static std::shared_ptr<GiftListView> loadFromXib();

    std::shared_ptr<kit::ScrollView> giftSc;
    std::shared_ptr<kit::PageControl> pageControl;
    std::shared_ptr<kit::Label> coinsCountLabel;
    std::shared_ptr<kit::ImageView> logoIv;
    std::shared_ptr<kit::Button> logoBt;
    std::shared_ptr<kit::Button> rechargeBt;
    std::shared_ptr<kit::View> information;
    std::shared_ptr<kit::Button> closeBt;

    std::string videoId;  // the video that receives the gifts
    std::string girlId;   // its author
    std::weak_ptr<GiftListViewDelegate> delegate;
    std::vector<std::shared_ptr<Gift>> giftArray;
    std::shared_ptr<GetGiftListReq> getGiftListReq;
    std::shared_ptr<Gift> currentGiftbean;

    // Sets the panel up and asks for the catalogue.
    void awakeFromNib() override;
    // One cell per gift, six to a page.
    void createPage();
    // The frame of gift `index` for a screen `screenWidth` points wide.
    static kit::Rect cellFrame(int64_t index, double screenWidth);
    void didSelectCellWithIndexPath(int64_t index) override;
    void clickPageBt(kit::Button* sender);
    void closeFilterView();
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;
    // The signed-in user's coins as stored on the label (nothing while none are known).
    void showUserCoins();
    // Asks the server for the signed-in user's coins; the answer is stored and shown
    // unless a send was made since (its own answer asks again).
    void askServerCoins();
    // Shown: the stored coins at once, then the server's.
    void didMoveToWindow() override;

    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;
    void onReceiveCache(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;

    // Sends in flight (each bound to its gift).
    size_t pendingSends() const { return sends_.size(); }

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    void layoutSubviews() override;

private:
    class Send;
    void sendAnswered(Send& send, const nlohmann::json* data, const RequestError* error);
    void applySendAnswer(Send& send, const nlohmann::json* data, const RequestError* error);
    void applyCatalogue(const nlohmann::json& data);
    void toast(const std::string& text);
    std::vector<std::shared_ptr<Send>> sends_;
    uint64_t sendsMade_ = 0;
    uint64_t balanceFrom_ = 0;  // the send whose answered balance is on the label
    std::shared_ptr<QvRequestReply> coinsReply_;  // the latest question for the coins
};

using GiftListViewPtr = std::shared_ptr<GiftListView>;
