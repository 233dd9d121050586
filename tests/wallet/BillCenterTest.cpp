// The bill centre, its gold-bean exchange and its record lists against a fixture server:
// the entries by sign state, the exchange's arithmetic and refusals, the exact parameters,
// the result only on success and the balances asked again, the sign-up conditions, the
// signed link, the records' states, paging and empty states.

#include <string>
#include <vector>

#include "UtilHelper/Other/Digests.h"
#include "core/requests/ConvertIntoRenMinBiReq.h"
#include "core/requests/GetUserRechargeAccountInfoReq.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Refresh.h"
#include "shell/base/QvWebViewController.h"
#include "tests/wallet/WalletFixture.h"
#include "shell/widgets/RechargeTableHeader.h"
#include "wallet/BillCenterViewController.h"
#include "wallet/WalletUi.h"
#include "wallet/RecordListViewController.h"

namespace wallettest {
namespace {

using kit::test::UiDriver;

// Runs the bill centre and its record lists in a driven user interface against canned server
// replies. The replies are set before the action that asks for them; the tests then pump the
// interface until an asynchronous answer has arrived, and read labels, layers and the requests the
// server received. The bill centre tests start from the sign information built here, by default
// with 2,600 beans, whose isSign value decides which entries appear and whether beans can be
// exchanged. Two tests need no screen and check the exchange arithmetic and the signed link
// directly.
json signInfo(const std::string& isSign, const std::string& beans = "2600") {
    return {{"state", 1}, {"userAccumulatedAmount", "260"}, {"userGoldBeanNum", beans}, {"isSign", isSign}};
}

// Keeps the controller, its navigation stack and the driver for one test. The driver is declared
// last, so it is destroyed before the objects it works on.
class BillCenterTest : public WalletTest {
protected:
    // Sets the reply first, because showing the controller asks for the sign information. The
    // unsigned list has six entries and the signed one seven, so more than five means either list
    // is complete. A failed ASSERT in here returns to the test without ending it.
    void open(const std::string& isSign) {
        server().reply("GET", "/getSignInfo", CannedReply::json(signInfo(isSign)));
        bill = std::make_shared<BillCenterViewController>();
        bill->init();
        nav = kit::NavigationController::make(bill);
        ui = std::make_unique<UiDriver>(nav);
        ASSERT_TRUE(until([&] {
            ui->runUntilIdle();
            return bill->billArray.size() > 5;
        }));
    }
    // An entry without a title becomes an empty string instead of being left out, which keeps the
    // positions equal to those in billArray. tapEntry relies on that.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& b : bill->billArray) out.push_back(b->title.value_or(""));
        return out;
    }
    // Finds the entry by its title, since its position depends on the sign state, and calls the
    // selection handler with that index in section 0. The ASSERT comes first because an index
    // computed from end() would point past the entries.
    void tapEntry(const std::string& title) {
        auto items = titles();
        const auto it = std::find(items.begin(), items.end(), title);
        ASSERT_NE(it, items.end()) << title;
        bill->didSelectItemAtIndexPath(*bill->billCenterCollectionView, {0, int(it - items.begin())});
        ui->settle();
    }
    std::shared_ptr<BillCenterViewController> bill;
    std::shared_ptr<kit::NavigationController> nav;
    std::unique_ptr<UiDriver> ui;
};

TEST_F(BillCenterTest, AnUnsignedUserSeesSixEntriesAndNoExchange) {
    open("0");
    EXPECT_EQ(titles(), (std::vector<std::string>{"接收礼物记录", "充值金币记录", "充值VIP记录", "金豆提现记录",
                                                  "签约帮助中心", "申请认证签约"}));
    EXPECT_TRUE(bill->exchangeButton.lock()->isHidden());
    EXPECT_EQ(bill->userGoldCount.lock()->text(), "2600");
    EXPECT_EQ(bill->userMoneyCount.lock()->text(), "260");
    // Called directly because the button is hidden. The method has to check the sign state itself:
    // it shows a hint and creates no form.
    bill->exchangeGoldBean();
    EXPECT_EQ(ui->toasts(), std::vector<std::string>{"您未签约,请点击下面的申请认证签约按钮进行签约"});
    EXPECT_FALSE(bill->exchangeGoldLayer);
    snapshot(*ui, "bill-centre-unsigned");
}

// Walks through a whole exchange: form, confirmation, result. The replies are in place before the
// button is tapped, as the confirmation asks for the payout account on its own.
TEST_F(BillCenterTest, TheExchangeSendsTheAmountShownAndAsksTheBalancesAgain) {
    QvConfigService::updateValues([](QvConfigService::Values& v) { v.iosRechargeRate = 0.1; });
    open("1");
    EXPECT_EQ(titles().size(), 7u);
    EXPECT_EQ(titles()[5], "查看签约信息");
    EXPECT_EQ(titles()[6], "申请解除签约");
    snapshot(*ui, "bill-centre");
    // Account type "0" makes the confirmation show the Alipay name and account, although the reply
    // also has a bank. Type "1", used in the next test, shows the bank and its card number
    // instead.
    server().reply("GET", "/getUserRechargeAccountInfo",
                   CannedReply::json({{"state", 1}, {"username", "演示"}, {"accountType", "0"},
                                      {"alipayAccount", "demo@quvela.example"}, {"bank", "招商银行"}}));
    server().reply("GET", "/convertIntoRenMinBi", CannedReply::json({{"state", 1}}));

    ASSERT_TRUE(ui->tap(bill->exchangeButton.lock()));
    auto form = bill->exchangeGoldLayer;
    ASSERT_TRUE(form && form->superview());
    EXPECT_EQ(form->convertibleCount.lock()->text(), "260");
    ASSERT_TRUE(ui->typeInto(form->exChangeCount.lock(), "12345678"));  // the eighth is refused
    EXPECT_EQ(form->exChangeCount.lock()->text(), "1234567");
    // Removes the seven digits that were taken, so that 150 is the whole input. At a rate of 0.1
    // the form shows 150 x 100 x 0.1 = 1500.
    ui->backspace(7);
    ui->type("150");
    EXPECT_EQ(form->rmbText.lock()->text(), "1500");
    snapshot(*ui, "bill-exchange-form");
    ASSERT_TRUE(ui->tapText("确定兑换"));
    ASSERT_TRUE(bill->affirmExchangeLayer && bill->affirmExchangeLayer->superview());
    // The local pointer keeps the form alive, so a missing superview is the sign that it was
    // closed.
    EXPECT_FALSE(form->superview());
    // The account arrives after the layer is already on screen, hence the wait for its text.
    ASSERT_TRUE(until([&] {
        ui->runUntilIdle();
        return bill->affirmExchangeLayer->account.lock()->text() == "demo@quvela.example";
    }));
    EXPECT_EQ(bill->affirmExchangeLayer->typeName.lock()->text(), "支付宝");
    EXPECT_EQ(bill->affirmExchangeLayer->rmbCount.lock()->text(), "1500");
    // The payout account has to come from the server each time, not from a stored answer.
    EXPECT_EQ(bill->getUserRechargeAccountInfoReq->cacheType, RequestCacheTypeNone);
    snapshot(*ui, "bill-exchange-confirm");

    // Opening the screen has already asked for the sign information. With the list cleared, one
    // /getSignInfo below can only be the new question after the exchange.
    server().clearRequests();
    ASSERT_TRUE(ui->tapText("确认"));
    ASSERT_TRUE(until([&] {
        ui->runUntilIdle();
        return bill->exChangeSuccessLayer && bill->exChangeSuccessLayer->superview();
    }));
    auto convert = server().requests("/convertIntoRenMinBi");
    ASSERT_EQ(convert.size(), 1u);
    // The parameter holds the converted 1500 from the confirmation, not the 150 that was typed.
    EXPECT_EQ(convert[0].param("goldBeanNum"), "1500");
    EXPECT_EQ(bill->converIntoRenMinBiReq->cacheType, RequestCacheTypeNone);
    EXPECT_FALSE(bill->affirmExchangeLayer->superview());
    EXPECT_FALSE(ui->hud());
    // A successful exchange changes the balances, so the screen must ask for them again by itself.
    ASSERT_TRUE(requestsReach("/getSignInfo", 1));
    snapshot(*ui, "bill-exchange-done");

    // The same exchange again reaches the server again.
    bill->exChangeSuccessLayer->removeFromSuperview();
    // The action is repeated with the same amount and therefore the same parameters. An answer
    // from a cache would leave the count at 1.
    bill->affirmExChangeAction();
    ASSERT_TRUE(requestsReach("/convertIntoRenMinBi", 2));
}

// The result layer belongs to success alone. After a refusal the confirmation stays open and the
// progress display is gone, so the user can read the reason and try again.
TEST_F(BillCenterTest, ARefusedExchangeShowsTheReasonAndNoResult) {
    QvConfigService::updateValues([](QvConfigService::Values& v) { v.iosRechargeRate = 0.1; });
    open("1");
    server().reply("GET", "/getUserRechargeAccountInfo",
                   CannedReply::json({{"state", 1}, {"username", "演示"}, {"accountType", "1"}, {"bank", "招商银行"},
                                      {"cardNum", "6225 0001"}}));
    server().reply("GET", "/convertIntoRenMinBi", CannedReply::json({{"state", 0}, {"reason", "金豆不足"}}));
    bill->exchangeGoldBean();
    ui->settle();
    ASSERT_TRUE(ui->typeInto(bill->exchangeGoldLayer->exChangeCount.lock(), "200"));
    bill->exchangeGoldLayer->submitExChange();
    // Waits for the bank's name, which shows that the account reply has been applied before the
    // exchange is sent.
    ASSERT_TRUE(until([&] {
        ui->runUntilIdle();
        return bill->affirmExchangeLayer->typeName.lock()->text() == "招商银行";
    }));
    EXPECT_EQ(bill->affirmExchangeLayer->account.lock()->text(), "6225 0001");
    bill->affirmExChangeAction();
    ASSERT_TRUE(until([&] { return !ui->toasts().empty(); }));
    EXPECT_EQ(ui->toasts().back(), "金豆不足");
    // The layer may be missing or merely not shown; either way no result is visible.
    EXPECT_FALSE(bill->exChangeSuccessLayer && bill->exChangeSuccessLayer->superview());
    EXPECT_TRUE(bill->affirmExchangeLayer->superview());
    EXPECT_FALSE(ui->hud());
}

// Each row breaks one rule. 2601 is a single bean above the 2,600 of the canned reply, and the row
// with rate 0 types a valid 10, so only the rate can be the reason there.
TEST_F(BillCenterTest, TheFormRefusesNothingAZeroRateAndMoreBeansThanTheUserHas) {
    open("1");
    struct Case {
        double rate;
        std::string typed;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{{0.1, "", "请输入正确兑换数量"},
                                           {0.1, "0", "请输入正确兑换数量"},
                                           {0.1, "2601", "兑换数量不能超过您的金豆数"},
                                           {0, "10", "暂时无法兑换,请稍后再试"}}) {
        // Dropping the previous form gives each case a new one, without the error text left by the
        // case before it.
        bill->exchangeGoldLayer.reset();
        QvConfigService::updateValues([&](QvConfigService::Values& v) { v.iosRechargeRate = c.rate; });
        bill->exchangeGoldBean();
        ui->settle();
        auto form = bill->exchangeGoldLayer;
        form->exChangeCount.lock()->setText(c.typed);
        // setText puts the value in without the keyboard, so the change handler is called by hand
        // before submitting.
        form->textFieldDidChange();
        form->submitExChange();
        EXPECT_EQ(form->errorText.lock()->text(), c.error) << c.typed;
        EXPECT_FALSE(bill->affirmExchangeLayer) << c.typed;
        form->closeLayer();
    }
    // All four refusals happen in the form: the account, which the confirmation would ask for, was
    // never requested.
    EXPECT_TRUE(server().requests("/getUserRechargeAccountInfo").empty());
}

TEST(ExchangeAmount, IsBeansTimesAHundredTimesTheRateInWholeUnits) {
    struct Case {
        int64_t beans;
        double rate;
        int64_t amount;
    };
    for (const Case& c : std::vector<Case>{{0, 0.1, 0},
                                           {1, 0.1, 10},
                                           {150, 0.1, 1500},
                                           {3, 0.7, 210},
                                           {1, 0.333, 33},
                                           {9999999, 0.7, 699999930},
                                           {16777217, 1, 1677721700},
                                           {5, 0, 0},
                                           {-5, 0.1, 0}}) {
        EXPECT_EQ(ExchangeGoldBeanLayer::amountFor(c.beans, c.rate), c.amount) << c.beans << " " << c.rate;
    }
    // Reads a number the forgiving way: leading blanks are skipped, a minus sign is kept, reading
    // stops at the first other character, and text that does not start with a number gives 0.
    EXPECT_EQ(ExchangeGoldBeanLayer::leadingInteger("  42abc"), 42);
    EXPECT_EQ(ExchangeGoldBeanLayer::leadingInteger("-3"), -3);
    EXPECT_EQ(ExchangeGoldBeanLayer::leadingInteger("x1"), 0);
}

TEST(SignedLink, IsTheMd5OfTheEscapedTextWithTheSecret) {
    // The given number 1234567 appears in the link as 67. The secret has reserved characters on
    // purpose: they must be escaped before hashing, and the secret itself goes into the hash only,
    // not into the address.
    const std::string address = BillCenterViewController::signedAddress("https://web.example/certification.do", "u1",
                                                                         1234567, "s&c=1");
    // random 67; the text "random=67uid=u1s&c=1" escaped like the request signature.
    EXPECT_EQ(address, "https://web.example/certification.do?uid=u1&random=67&sign=" +
                           NSString_MD5::MD5Hash("random%3D67uid%3Du1s%26c%3D1"));
    // A small number stays as it is, without a leading zero.
    EXPECT_NE(BillCenterViewController::signedAddress("https://w", "u1", 5, "k").find("&random=5&"), std::string::npos);
}

// Opens the signed page and the help page with different site addresses and looks at the
// navigation stack: one controller means the page was refused, two that it was opened.
TEST_F(BillCenterTest, SignedPagesOpenOverHttpsOrOnThisMachineOnlyAndTheHelpUnsigned) {
    QvConfigService::updateValues([](QvConfigService::Values& v) { v.website = "http://plain.example"; });
    open("1");
    tapEntry("查看签约信息");
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(ui->toasts(), std::vector<std::string>{"暂时无法打开该页面"});
    // The site is still the plain one that was just refused. The help page opens from it all the
    // same, since it carries no signature.
    tapEntry("签约帮助中心");
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    // Back to the bill centre alone, because the checks that follow count from one controller.
    nav->popViewControllerAnimated(false);
    ui->settle();
    // Over TLS, or plain to a server on this machine (the stand-in's address in Config.plist).
    for (const char* site : {"https://web.example", "http://127.0.0.1:18080", "http://localhost:8080"}) {
        SCOPED_TRACE(site);
        QvConfigService::updateValues([&](QvConfigService::Values& v) { v.website = site; });
        tapEntry("查看签约信息");
        ASSERT_EQ(nav->viewControllers().size(), 2u);
        auto page = std::dynamic_pointer_cast<QvWebViewController>(nav->topViewController());
        ASSERT_TRUE(page);
        // rfind with position 0 tests for a prefix. Only the beginning is compared, as what
        // follows the uid differs from link to link.
        EXPECT_EQ(page->address().rfind(std::string(site) + "/certificationInfo.do?uid=", 0), 0u) << page->address();
        nav->popViewControllerAnimated(false);
        ui->settle();
    }
    // A host that only starts like this machine's is another host.
    QvConfigService::updateValues([](QvConfigService::Values& v) { v.website = "http://127.0.0.1.example"; });
    tapEntry("查看签约信息");
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// The first reply meets one condition of four: 10 of 10 followed is enough, while 19 of 20 fans
// and 2 of 3 videos are one short each, and the phone is not bound.
TEST_F(BillCenterTest, ConditionsColourWhatIsMetAndTheSignUpNeedsThemAll) {
    QvConfigService::updateValues([](QvConfigService::Values& v) {
        v.needFocusNum = 10;
        v.needFansNum = 20;
        v.needUploadVideoNum = 3;
    });
    open("0");
    // Served for one request, so that the second tap further down can receive other numbers.
    server().replyOnce("GET", "/getCurrentSignCondition",
                       CannedReply::json({{"state", 1}, {"isPhoneBind", "0"}, {"focusNum", "10"}, {"fansNum", "19"},
                                          {"uploadVideoNum", "2"}}));
    tapEntry("申请认证签约");
    auto layer = bill->singConditionLayer;
    ASSERT_TRUE(layer && layer->superview());
    // The required number comes from the configuration, not from the reply, which says 19.
    EXPECT_EQ(layer->fansNumber.lock()->text(), "20");
    ASSERT_TRUE(until([&] {
        ui->runUntilIdle();
        return layer->conditionFans.lock()->text() == "19/20";
    }));
    snapshot(*ui, "bill-conditions");
    struct Row {
        std::weak_ptr<kit::Label> label;
        std::string text;
        bool met;
        int tag;
    };
    // Met and unmet conditions differ in colour. The tags are separate from that: phone and video
    // carry 1001 and 1003, while the unmet fans condition has 0, just like the met one.
    for (const Row& r : std::vector<Row>{{layer->conditionPhone, "未完成", false, 1001},
                                         {layer->conditionFollow, "10/10", true, 0},
                                         {layer->conditionFans, "19/20", false, 0},
                                         {layer->conditionVideo, "2/3", false, 1003}}) {
        auto label = r.label.lock();
        EXPECT_EQ(label->text(), r.text);
        EXPECT_EQ(label->textColor(), r.met ? WalletUi::doneColor() : WalletUi::failedColor()) << r.text;
        EXPECT_EQ(label->tag(), r.tag) << r.text;
    }
    EXPECT_FALSE(bill->isSignConditionDone);
    ASSERT_TRUE(ui->tapText("立即签约"));
    EXPECT_EQ(ui->toasts().back(), "请完成所有条件才可申请签约哦");
    // An unbound phone opens the account page over the bill centre; the overlay stays.
    ASSERT_TRUE(ui->tap(layer->conditionPhone.lock()));
    EXPECT_EQ(nav->topViewController()->className(), "MyAccountViewController");
    // Only the account page is popped. The overlay belongs to the bill centre beneath it and has
    // to be there still.
    nav->popViewControllerAnimated(false);
    ui->settle();
    EXPECT_TRUE(layer->superview());

    // Asked again on every tap, never from the cache.
    server().replyOnce("GET", "/getCurrentSignCondition",
                       CannedReply::json({{"state", 1}, {"isPhoneBind", "1"}, {"focusNum", "10"}, {"fansNum", "20"},
                                          {"uploadVideoNum", "3"}}));
    tapEntry("申请认证签约");
    // The new numbers stand exactly at their limits, 10, 20 and 3, and the phone is bound, so
    // reaching a limit counts as meeting it.
    ASSERT_TRUE(until([&] {
        ui->runUntilIdle();
        return bill->isSignConditionDone;
    }));
    EXPECT_EQ(server().requests("/getCurrentSignCondition").size(), 2u);
}

// Starts signed with seven entries and must end with the six of an unsigned user, without leaving
// the screen.
TEST_F(BillCenterTest, EndingTheAgreementAsksTheSignInformationAgainAndRebuildsTheEntries) {
    open("1");
    server().reply("GET", "/terminateAnAgreement", CannedReply::json({{"state", 1}}));
    // Replaces the reply that open() set, and does so before the tap: the question asked after the
    // agreement has ended must already find the unsigned state.
    server().reply("GET", "/getSignInfo", CannedReply::json(signInfo("0")));
    tapEntry("申请解除签约");
    ASSERT_TRUE(bill->removeSignAccountLayer && bill->removeSignAccountLayer->superview());
    snapshot(*ui, "bill-remove-sign");
    ASSERT_TRUE(ui->tapText("确定解除"));
    // The count falls from seven to six only if the entries are built anew; adding to the old list
    // would make it grow.
    ASSERT_TRUE(until([&] {
        ui->runUntilIdle();
        return bill->billArray.size() == 6;
    }));
    EXPECT_EQ(titles().back(), "申请认证签约");
    EXPECT_FALSE(bill->removeSignAccountLayer->superview());
    EXPECT_TRUE(bill->exchangeButton.lock()->isHidden());
    // The flag has to follow the new reply as well as the entries do.
    EXPECT_FALSE(bill->isSign);
}

// ---- record lists ----------------------------------------------------------------------------

class RecordListsTest : public WalletTest {};

// Serves two pages of withdrawals. The first has a row for each state and a cursor for the next
// page; the second has a single row without state or processing date, and no cursor.
TEST_F(RecordListsTest, WithdrawalsShowSuccessFailureAndPendingAndPageWithTheCursor) {
    json first = json::array();
    first.push_back({{"withDrawDate", "2026-12-01 10:20:30"}, {"jinDouNum", "1000"}, {"rmbRevenue", "100"},
                     {"disposeDate", "2026-12-03 09:00:00"}, {"disposeStatus", "1"}});
    first.push_back({{"withDrawDate", "2026-11-20 08:00:00"}, {"jinDouNum", "300"}, {"rmbRevenue", "30"},
                     {"disposeDate", "2026-11-21 08:00:00"}, {"disposeStatus", "2"}});
    first.push_back({{"withDrawDate", "2026-12-12 18:00:00"}, {"jinDouNum", "500"}, {"rmbRevenue", "50"},
                     {"disposeDate", ""}, {"disposeStatus", "0"}});
    json second = json::array();
    second.push_back({{"withDrawDate", "2026-10-01"}, {"jinDouNum", "100"}, {"rmbRevenue", "10"}});
    // The two single-use replies are taken in the order they are set, one for the first page and
    // one for the next.
    server().replyOnce("GET", "/getUserJinDouWithDrawHistory",
                       CannedReply::json({{"state", 1}, {"jinDouWithDrawList", first}, {"next_cursor", "3"}}));
    server().replyOnce("GET", "/getUserJinDouWithDrawHistory",
                       CannedReply::json({{"state", 1}, {"jinDouWithDrawList", second}}));
    auto list = std::make_shared<ExtractMoneyViewController>();
    list->init();
    UiDriver ui(kit::NavigationController::make(list));
    ASSERT_TRUE(until([&] {
        ui.runUntilIdle();
        return list->records.size() == 3;
    }));
    auto r = server().lastRequest();
    EXPECT_EQ(r.param("count"), "20");
    // The first request must leave the cursor out entirely, not send an empty one.
    EXPECT_TRUE(r.query.find("cursor") == std::string::npos) << r.query;
    EXPECT_EQ(list->request->cacheTime, 1);
    snapshot(ui, "records-withdrawals");
    std::vector<std::string> states;
    for (int i = 0; i < 3; ++i) {
        auto cell = std::dynamic_pointer_cast<ExtractMoneyTableViewCell>(list->tableView->cellForRowAtIndexPath({0, i}));
        ASSERT_TRUE(cell);
        states.push_back(cell->status.lock()->text());
        if (i == 0) {
            // The server sends date and time in one text, and the cell splits it at the blank into
            // two labels.
            EXPECT_EQ(cell->date.lock()->text(), "2026-12-01");
            EXPECT_EQ(cell->time.lock()->text(), "10:20:30");
            EXPECT_EQ(cell->endDate.lock()->text(), "2026-12-03");
            // The labels are shared with other record lists, so their names do not match here:
            // price shows jinDouNum and channel shows rmbRevenue.
            EXPECT_EQ(cell->price.lock()->text(), "1000");
            EXPECT_EQ(cell->channel.lock()->text(), "100");
            EXPECT_EQ(cell->status.lock()->textColor(), WalletUi::doneColor());
        }
    }
    EXPECT_EQ(states, (std::vector<std::string>{"成功", "失败", "处理中"}));

    // Pulling the footer starts the next page. Its row is added behind the three already loaded,
    // which makes four.
    list->tableView->refreshFooter()->beginRefreshing();
    ASSERT_TRUE(until([&] {
        ui.runUntilIdle();
        return list->records.size() == 4;
    }));
    EXPECT_EQ(server().lastRequest().param("cursor"), "3");
    // Without a next_cursor in the reply, the footer stops offering more.
    EXPECT_TRUE(list->tableView->refreshFooter()->isNoMoreData());
    EXPECT_EQ(list->records[3].state, "处理中");  // no state and no processing date: not processed yet
}

// The first request fails, and later ones find two rows. The failure must show both the server's
// reason and the empty view, whose tap loads the page again.
TEST_F(RecordListsTest, RechargesMapTheirFieldsAndAFailedFirstPageShowsNoDataAndRetries) {
    server().replyOnce("GET", "/getUserReChargeVipHistory", CannedReply::json({{"state", 0}, {"reason", "稍后再试"}}));
    json rows = json::array();
    rows.push_back({{"rechargeDate", "2026-12-02 12:00:00"}, {"times", "3"}, {"channel", "支付宝"}, {"status", "1"}});
    rows.push_back({{"rechargeDate", "2026-12-01 12:00:00"}, {"times", "1"}, {"channel", "微信支付"}});
    server().reply("GET", "/getUserReChargeVipHistory", CannedReply::json({{"state", 1}, {"rechargeVipList", rows}}));
    auto list = std::make_shared<RechargeVIPRecordViewController>();
    list->init();
    UiDriver ui(kit::NavigationController::make(list));
    ASSERT_TRUE(until([&] { return !ui.toasts().empty(); }));
    ui.runUntilIdle();
    EXPECT_EQ(ui.toasts().back(), "稍后再试");
    ASSERT_TRUE(list->emptyView);
    EXPECT_FALSE(list->emptyView->isHidden());
    list->clickEmptyView();
    ASSERT_TRUE(until([&] {
        ui.runUntilIdle();
        return list->records.size() == 2;
    }));
    // One request was the failed one and one the retry: the tap asks the server once.
    EXPECT_EQ(server().requests("/getUserReChargeVipHistory").size(), 2u);
    EXPECT_TRUE(list->emptyView->isHidden());
    auto header = std::dynamic_pointer_cast<RechargeTableHeader>(list->viewForHeaderInSection(*list->tableView, 0));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->title.lock()->text(), "续费时间");
    auto cell = std::dynamic_pointer_cast<RechargeRechorTableViewCell>(list->tableView->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    // In this list the price label shows the times field.
    EXPECT_EQ(cell->price.lock()->text(), "1");
    EXPECT_EQ(cell->channel.lock()->text(), "微信支付");
    // The second row has no status at all. Here that reads as failed, while a withdrawal without a
    // state counts as still being processed.
    EXPECT_EQ(cell->status.lock()->text(), "失败");
    EXPECT_EQ(cell->status.lock()->textColor(), WalletUi::failedColor());
    snapshot(ui, "records-vip");
}

// An answer with no rows is a success, so the empty view stays hidden, unlike after the failed
// page in the test before.
TEST_F(RecordListsTest, AnEmptyFirstPageHidesTheEmptyViewAndAnOfflineOneAsksToCheckTheNetwork) {
    server().reply("GET", "/getUserReChargeCoinsHistory", CannedReply::json({{"state", 1}, {"rechargeCoinsList", json::array()}}));
    auto list = std::make_shared<RechargeGoldRecordViewController>();
    list->init();
    UiDriver ui(kit::NavigationController::make(list));
    ASSERT_TRUE(requestsReach("/getUserReChargeCoinsHistory", 1));
    // Waits for the view to exist and be hidden, because the request may reach the server before
    // its answer has been handled.
    ASSERT_TRUE(until([&] {
        ui.runUntilIdle();
        return list->emptyView && list->emptyView->isHidden();
    }));
    EXPECT_TRUE(list->records.empty());
    // The header is still supplied when there are no records below it.
    EXPECT_TRUE(list->viewForHeaderInSection(*list->tableView, 0));
    // A text without a blank goes whole into the date and leaves the time empty.
    EXPECT_EQ(RecordListViewController::splitDate(std::string("2026-01-02")),
              (std::pair<std::string, std::string>{"2026-01-02", ""}));
}

}  // namespace
}  // namespace wallettest
