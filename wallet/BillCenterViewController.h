#pragma once
// The bill centre "帐单中心", the signed-in user's wallet: a header with the avatar, the
// VIP badge, the gold beans and what they are worth, a grid of entries (received gifts,
// the three record lists, the sign-up help, and for signed authors the signing
// information and the end of the agreement, for others the sign-up), and for signed
// authors the button that exchanges gold beans for money: the form, the confirmation
// with the payout account, the result.
//
// The exchange computes the money in whole units of the server's amount (beans × 100 ×
// the rate, in integers), refuses a count of 0, a rate of 0 and more beans than the user
// has, never answers from the response cache, shows the result only on success and asks
// the balances again afterwards. The sign information is asked again after the
// agreement ended, and the entries are rebuilt from each answer.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/BillListBean.h"
#include "core/request/RequestBase.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/ServerDataDelegate.h"
#include "shell/widgets/ExChangeSuccessLayer.h"

class GetSignInfoReq;
class GetCurrentSignConditionReq;
class TerminateAnAgreementReq;
class GetUserRechargeAccountInfoReq;
class ConvertIntoRenMinBiReq;

class ExchangeGoldLayerDelegate {
public:
    virtual ~ExchangeGoldLayerDelegate() = default;
    virtual void affirmExChangeButton() = 0;
};
class AffirmExChangeLayerDelegate {
public:
    virtual ~AffirmExChangeLayerDelegate() = default;
    virtual void affirmExChangeAction() = 0;
};
class RemoveSignAccountDelegate {
public:
    virtual ~RemoveSignAccountDelegate() = default;
    virtual void removeSignAccount() = 0;
};
class SingConditionDelegate {
public:
    virtual ~SingConditionDelegate() = default;
    virtual void nowSing() = 0;
};

// The exchange form: the convertible amount, the number of beans (7 characters at most,
// number pad) and the money it gives.
class ExchangeGoldBeanLayer : public kit::View, public kit::TextFieldDelegate {
public:
    std::string className() const override { return "ExchangeGoldBeanLayer"; }
    static std::shared_ptr<ExchangeGoldBeanLayer> loadFromXib();

    std::weak_ptr<ExchangeGoldLayerDelegate> delegate;
    std::weak_ptr<kit::Label> convertibleCount;
    std::weak_ptr<kit::View> viewWrap;
    std::weak_ptr<kit::TextField> exChangeCount;
    std::weak_ptr<kit::TextField> rmbText;
    std::weak_ptr<kit::Button> submitButton;
    std::weak_ptr<kit::Label> errorText;
    std::weak_ptr<kit::View> exChangeWrap;
    std::weak_ptr<kit::View> rmnTextWrap;
    // The rate (money per bean) read when the form loads.
    double proportion = 0;
    // The beans the user has ("userGoldBeanNum"; none before the sign information came).
    std::optional<int64_t> goldBeanNum;

    void awakeFromNib() override;
    bool shouldChangeCharactersInRange(kit::TextField& field, kit::TextRange range,
                                       const std::string& replacement) override;
    void textFieldDidChange();
    // Checks the count; on success empties the error and tells the delegate.
    void submitExChange();
    void closeLayer();

    // The money for `beans` at `rate`: beans × 100 × rate rounded down, in integers (the
    // rate taken to millionths).
    static int64_t amountFor(int64_t beans, double rate);
    // The leading integer of a text (spaces and a sign allowed; 0 without digits).
    static int64_t leadingInteger(const std::string& text);

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

// The confirmation: the payout account and the amount.
class AffirmExChangeLayer : public kit::View {
public:
    std::string className() const override { return "AffirmExChangeLayer"; }
    static std::shared_ptr<AffirmExChangeLayer> loadFromXib();
    std::weak_ptr<AffirmExChangeLayerDelegate> delegate;
    std::weak_ptr<kit::Label> account, typeName, userName, rmbCount;
    std::weak_ptr<kit::View> viewWrap;
    void awakeFromNib() override;
    void affirmExChangeButton();
    void closeLayer();
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

// The sign-up conditions: phone bound, follows, fans and videos against the numbers the
// configuration asks for.
class SingConditionLayer : public kit::View {
public:
    std::string className() const override { return "SingConditionLayer"; }
    static std::shared_ptr<SingConditionLayer> loadFromXib();
    std::weak_ptr<SingConditionDelegate> delegate;
    std::weak_ptr<kit::View> viewWrap;
    std::weak_ptr<kit::Label> conditionPhone, conditionVideo, conditionFollow, conditionFans;
    std::weak_ptr<kit::Label> videoNumber, followNumber, fansNumber;
    void awakeFromNib() override;
    void nowSign();
    void closeLayer();
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

// Asks before the agreement ends.
class RemoveSignAccountLayer : public kit::View {
public:
    std::string className() const override { return "RemoveSignAccountLayer"; }
    static std::shared_ptr<RemoveSignAccountLayer> loadFromXib();
    std::weak_ptr<RemoveSignAccountDelegate> delegate;
    std::weak_ptr<kit::View> viewWrap;
    void awakeFromNib() override;
    void removeSingAction();
    void closeLayer();
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class BillCenterListCollectionViewCell : public kit::CollectionViewCell {
public:
    std::string className() const override { return "BillCenterListCollectionViewCell"; }
    std::weak_ptr<kit::Label> title;
    std::weak_ptr<kit::ImageView> iconName;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class BillCenterViewController : public BaseViewController,
                                 public kit::CollectionViewDataSource,
                                 public kit::CollectionViewDelegate,
                                 public ServerDataDelegate,
                                 public ExchangeGoldLayerDelegate,
                                 public AffirmExChangeLayerDelegate,
                                 public RemoveSignAccountDelegate,
                                 public SingConditionDelegate,
                                 public AsksAgainWhenSignedIn {
public:
    // Tags of the unmet conditions that open a screen.
    static constexpr int kPhoneTag = 1001;
    static constexpr int kFollowTag = 1002;
    static constexpr int kVideoTag = 1003;

    std::string className() const override { return "BillCenterViewController"; }
    void init() override { initWithNibName("BillCenterViewController"); }
    void loadView() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // The five entries everyone has.
    void initBillListBean();
    // With "1" the signed author's two entries, else the sign-up entry, after the five.
    void setBillListBean(const std::optional<std::string>& isSignText);
    void sendSignInfoReq();
    // Signed in again after a request was refused: the balances and the entries again.
    void askAgainWhenSignedIn() override { sendSignInfoReq(); }

    int numberOfItemsInSection(kit::CollectionView& cv, int section) override;
    kit::CollectionViewCellPtr cellForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

    // ---- exchange ----
    void exchangeGoldBean();
    void affirmExChangeButton() override;
    void affirmExChangeAction() override;
    void showExchangeSuccessLayer();
    // ---- signing ----
    void nowSing() override;
    void removeSignAccount() override;
    void getsignConditionSuccess(const nlohmann::json& data);
    void redirectToOtherPageByType(int tag);
    // Opens `base` signed for the signed-in user in the in-app web page; https only.
    void openWebViewWithURL(const std::string& base, const std::string& title);
    // "<base>?uid=<uid>&random=<r>&sign=<md5 of the escaped 'random=<r>uid=<uid><secret>'>".
    static std::string signedAddress(const std::string& base, const std::string& uid, uint32_t random,
                                     const std::string& secret);

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    std::vector<std::shared_ptr<BillListBean>> billArray;
    bool isSign = false;
    bool isSignConditionDone = false;
    std::string exChangeCount;
    std::optional<int64_t> goldBeanNum;

    std::shared_ptr<kit::CollectionView> billCenterCollectionView;
    std::weak_ptr<kit::ImageView> userAvatar;
    std::weak_ptr<kit::View> userAvatarWrap;
    std::weak_ptr<kit::ImageView> userVipIcon;
    std::weak_ptr<kit::Label> userGoldCount;
    std::weak_ptr<kit::Label> userMoneyCount;
    std::weak_ptr<kit::View> billHeaderBg;
    std::weak_ptr<kit::Button> exchangeButton;

    std::shared_ptr<GetSignInfoReq> getSignInfoReq;
    std::shared_ptr<GetCurrentSignConditionReq> getCurrentSignConditionReq;
    std::shared_ptr<TerminateAnAgreementReq> terminateAnAgreementReq;
    std::shared_ptr<GetUserRechargeAccountInfoReq> getUserRechargeAccountInfoReq;
    std::shared_ptr<ConvertIntoRenMinBiReq> converIntoRenMinBiReq;
    std::shared_ptr<SingConditionLayer> singConditionLayer;
    std::shared_ptr<RemoveSignAccountLayer> removeSignAccountLayer;
    std::shared_ptr<ExchangeGoldBeanLayer> exchangeGoldLayer;
    std::shared_ptr<AffirmExChangeLayer> affirmExchangeLayer;
    std::shared_ptr<ExChangeSuccessLayer> exChangeSuccessLayer;

private:
    std::shared_ptr<BillCenterViewController> me();
    void pushByClass(const std::string& className);
    void applySignInfo(const nlohmann::json& data);
};
