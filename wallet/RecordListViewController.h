#pragma once
// The bill centre's three record lists, one family over a different request each: the
// coin recharges ("充值金币记录"), the VIP purchases ("充值VIP记录") and the gold-bean
// withdrawals ("金豆提现记录"). 20 records a page through a load-more footer (no pull-
// down), the empty view while the first page loads and when there is nothing or the
// network failed. A record shows its date and time, its amount and channel (for a
// withdrawal the money and the processing date) and its state: "成功" in green, "失败"
// in red, and for a withdrawal not processed yet "处理中".

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/request/RequestBase.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/QvEmptyView.h"
#include "shell/base/ServerDataDelegate.h"

class RechargeRechorTableViewCell : public kit::TableViewCell {
public:
    std::string className() const override { return "RechargeRechorTableViewCell"; }
    std::weak_ptr<kit::Label> date, time, price, channel, status;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class ExtractMoneyTableViewCell : public RechargeRechorTableViewCell {
public:
    std::string className() const override { return "ExtractMoneyTableViewCell"; }
    std::weak_ptr<kit::Label> endDate, endTime;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

// The withdrawal list's column titles (nib "ExtractMoneyTableHeader").
class ExtractMoneyTableHeader : public kit::View {
public:
    std::string className() const override { return "ExtractMoneyTableHeader"; }
};

// One record as a row shows it.
struct RecordRow {
    std::optional<std::string> date, price, channel, endDate;
    // "成功", "失败" or "处理中".
    std::string state;
};

class RecordListViewController : public BaseViewController,
                                 public kit::TableViewDataSource,
                                 public kit::TableViewDelegate,
                                 public QvEmptyViewDelegate,
                                 public AsksAgainWhenSignedIn,
                                 public ServerDataDelegate {
public:
    static constexpr double kHeaderHeight = 38;
    static constexpr double kRowHeight = 50;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void initRefreshing();
    // The page after nextCursor ("" the first); one page at a time.
    void loadCoinsList();
    void clickEmptyView() override;
    // Signed in again after a page was refused: that page again, as the retry asks.
    void askAgainWhenSignedIn() override { clickEmptyView(); }

    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override { return kHeaderHeight; }
    kit::ViewPtr viewForHeaderInSection(kit::TableView& tableView, int section) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return kRowHeight; }
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    std::shared_ptr<kit::TableView> tableView;
    kit::ViewPtr tableHeaderView;
    std::shared_ptr<RequestBase> request;
    std::optional<std::string> nextCursor = std::string();
    QvEmptyViewPtr emptyView;
    std::vector<RecordRow> records;

    // "2026-12-13 10:20:00" as the date and the time (none without a space).
    static std::pair<std::string, std::string> splitDate(const std::optional<std::string>& text);

protected:
    virtual std::string screenTitle() const = 0;
    virtual std::shared_ptr<RequestBase> makeRequest() const = 0;
    virtual void send(RequestBase& request, const std::optional<std::string>& cursor) = 0;
    virtual const char* listKey() const = 0;
    virtual std::vector<RecordRow> rowsOf(const nlohmann::json& list) const = 0;
    virtual kit::ViewPtr makeHeader() const;
    virtual std::string cellNib() const { return "RechargeRechorTableViewCell"; }
    virtual std::string cellId() const { return "rechargeRecordTableViewCell"; }
    // The amount column's title in the header.
    virtual std::string amountTitle() const = 0;

private:
    std::shared_ptr<RecordListViewController> me();
    bool loading_ = false;
};

class RechargeGoldRecordViewController : public RecordListViewController {
public:
    std::string className() const override { return "RechargeGoldRecordViewController"; }
    void init() override { initWithNibName("RechargeGoldRecordViewController"); }

protected:
    std::string screenTitle() const override { return "充值金币记录"; }
    std::shared_ptr<RequestBase> makeRequest() const override;
    void send(RequestBase& request, const std::optional<std::string>& cursor) override;
    const char* listKey() const override { return "rechargeCoinsList"; }
    std::vector<RecordRow> rowsOf(const nlohmann::json& list) const override;
    std::string amountTitle() const override { return "金币"; }
};

class RechargeVIPRecordViewController : public RecordListViewController {
public:
    std::string className() const override { return "RechargeVIPRecordViewController"; }
    void init() override { initWithNibName("RechargeVIPRecordViewController"); }

protected:
    std::string screenTitle() const override { return "充值VIP记录"; }
    std::shared_ptr<RequestBase> makeRequest() const override;
    void send(RequestBase& request, const std::optional<std::string>& cursor) override;
    const char* listKey() const override { return "rechargeVipList"; }
    std::vector<RecordRow> rowsOf(const nlohmann::json& list) const override;
    // The header's title reads "续费时间".
    kit::ViewPtr makeHeader() const override;
    std::string amountTitle() const override { return "月数"; }
};

class ExtractMoneyViewController : public RecordListViewController {
public:
    std::string className() const override { return "ExtractMoneyViewController"; }
    void init() override { initWithNibName("ExtractMoneyViewController"); }

protected:
    std::string screenTitle() const override { return "金豆提现记录"; }
    std::shared_ptr<RequestBase> makeRequest() const override;
    void send(RequestBase& request, const std::optional<std::string>& cursor) override;
    const char* listKey() const override { return "jinDouWithDrawList"; }
    std::vector<RecordRow> rowsOf(const nlohmann::json& list) const override;
    kit::ViewPtr makeHeader() const override;
    std::string cellNib() const override { return "ExtractMoneyTableViewCell"; }
    std::string cellId() const override { return "extractMoneyTableViewCell"; }
    std::string amountTitle() const override { return "金豆"; }
};
