#include "wallet/RecordListViewController.h"

#include <nlohmann/json.hpp>

#include "core/models/BeanMapper.h"
#include "core/models/ChargeCoinsHistoryBean.h"
#include "core/models/ChargeVipHistoryBean.h"
#include "core/models/JinDouHistoryBean.h"
#include "core/requests/GetUserJinDouWithDrawHistoryReq.h"
#include "core/requests/GetUserReChargeCoinsHistoryReq.h"
#include "core/requests/GetUserReChargeVipHistoryReq.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "shell/base/HeadView.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvMessageUi.h"
#include "shell/widgets/RechargeTableHeader.h"
#include "wallet/ChatPayment.h"
#include "wallet/WalletUi.h"

using namespace kit;

KIT_REGISTER_CLASS(RechargeGoldRecordViewController);
KIT_REGISTER_CLASS(RechargeVIPRecordViewController);
KIT_REGISTER_CLASS(ExtractMoneyViewController);

namespace {

// Columns of a recharge row: [x, width] of the date, amount, channel and state.
struct RecordColumns {
    double x[5];
    double width[5];
};
// Recharges: date, amount, channel, state. Withdrawals: date, beans, money, processed, state.
RecordColumns recordColumns(bool withdrawal) {
    const double w = Screen::width();
    if (withdrawal) {
        const double unit = (w - 24) / 100;
        return {{12, 12 + 26 * unit, 12 + 42 * unit, 12 + 60 * unit, 12 + 86 * unit},
                {26 * unit, 16 * unit, 18 * unit, 26 * unit, 14 * unit}};
    }
    const double unit = (w - 24) / 100;
    return {{12, 12 + 34 * unit, 12 + 56 * unit, 0, 12 + 82 * unit}, {34 * unit, 22 * unit, 26 * unit, 0, 18 * unit}};
}

LabelPtr recordLabel(const TableViewCellPtr& cell, double x, double y, double width, double height, double size,
                     const Color& colour, TextAlignment alignment = TextAlignment::Left) {
    auto label = Label::make("", shell_style::textFont(size));
    label->setFrame({x, y, width, height});
    label->setTextColor(colour);
    label->setTextAlignment(alignment);
    label->setLineBreakMode(LineBreakMode::TruncateTail);
    cell->contentView()->addSubview(label);
    return label;
}

template <class Cell>
std::shared_ptr<Cell> recordCell(NibContext& nib, bool withdrawal) {
    const double w = Screen::width(), h = RecordListViewController::kRowHeight;
    auto cell = View::create<Cell>({0, 0, w, h});
    cell->setBackgroundColor(Color::white());
    const RecordColumns c = recordColumns(withdrawal);
    const Color ink = shell_style::titleColor(), grey = shell_style::secondaryTextColor();
    nib.connect(cell, "date", recordLabel(cell, c.x[0], 8, c.width[0], 18, 13, ink));
    nib.connect(cell, "time", recordLabel(cell, c.x[0], 26, c.width[0], 16, 11, grey));
    nib.connect(cell, "price", recordLabel(cell, c.x[1], 0, c.width[1], h, 14, ink));
    nib.connect(cell, "channel", recordLabel(cell, c.x[2], 0, c.width[2], h, 13, withdrawal ? ink : grey));
    if (withdrawal) {
        nib.connect(cell, "endDate", recordLabel(cell, c.x[3], 8, c.width[3], 18, 13, ink));
        nib.connect(cell, "endTime", recordLabel(cell, c.x[3], 26, c.width[3], 16, 11, grey));
    }
    nib.connect(cell, "status", recordLabel(cell, c.x[4], 0, c.width[4], h, 13, ink, TextAlignment::Right));
    auto line = View::create({12, h - 0.5, w - 12, 0.5});
    line->setBackgroundColor(shell_style::hairlineColor());
    cell->contentView()->addSubview(line);
    return cell;
}

const bool rechargeRecordCellNib = Nib::registerNib("RechargeRechorTableViewCell", [](NibContext& nib) {
    return std::vector<ObjectPtr>{recordCell<RechargeRechorTableViewCell>(nib, false)};
});
const bool extractMoneyCellNib = Nib::registerNib("ExtractMoneyTableViewCell", [](NibContext& nib) {
    return std::vector<ObjectPtr>{recordCell<ExtractMoneyTableViewCell>(nib, true)};
});

void recordHeaderCaption(const ViewPtr& header, const std::string& text, double x, double width,
                         TextAlignment alignment = TextAlignment::Left) {
    auto label = Label::make(text, shell_style::textFont(13));
    label->setFrame({x, 0, width, RecordListViewController::kHeaderHeight});
    label->setTextColor(shell_style::secondaryTextColor());
    label->setTextAlignment(alignment);
    header->addSubview(label);
}

// The withdrawal list's column titles on the screens' grey.
const bool extractMoneyHeaderNib = Nib::registerNib("ExtractMoneyTableHeader", [](NibContext&) {
    const double w = Screen::width();
    auto header = View::create<ExtractMoneyTableHeader>({0, 0, w, RecordListViewController::kHeaderHeight});
    header->setBackgroundColor(shell_style::screenBackground());
    const RecordColumns c = recordColumns(true);
    const char* titles[] = {"提现时间", "金豆", "金额", "处理时间", "状态"};
    for (int i = 0; i < 5; ++i)
        recordHeaderCaption(header, titles[i], c.x[i], c.width[i], i == 4 ? TextAlignment::Right : TextAlignment::Left);
    return std::vector<ObjectPtr>{header};
});

// The screens: the table under the top bar.
std::vector<ObjectPtr> recordScreenNib(NibContext& nib) {
    std::vector<ObjectPtr> objects;
    auto table = QvMessageUi::listScreen(nib, objects, "tableView", HeadView::kHeight);
    table->setBackgroundColor(Color::white());
    return objects;
}
const bool rechargeGoldRecordNib = Nib::registerNib("RechargeGoldRecordViewController", recordScreenNib);
const bool rechargeVipRecordNib = Nib::registerNib("RechargeVIPRecordViewController", recordScreenNib);
const bool extractMoneyRecordNib = Nib::registerNib("ExtractMoneyViewController", recordScreenNib);

std::string recordState(const std::optional<std::string>& status) { return status == "1" ? "成功" : "失败"; }

}  // namespace

bool RechargeRechorTableViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "date", date) || bindOutlet(name, o, "time", time) ||
           bindOutlet(name, o, "price", price) || bindOutlet(name, o, "channel", channel) ||
           bindOutlet(name, o, "status", status) || TableViewCell::setOutlet(name, o);
}

bool ExtractMoneyTableViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "endDate", endDate) || bindOutlet(name, o, "endTime", endTime) ||
           RechargeRechorTableViewCell::setOutlet(name, o);
}

// ---- the screen ------------------------------------------------------------------------------

std::shared_ptr<RecordListViewController> RecordListViewController::me() {
    return self<RecordListViewController>();
}

bool RecordListViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "tableView", tableView) || BaseViewController::setOutlet(name, o);
}

void RecordListViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    ChatPayment::walletShows();  // a payment that waits for its credit looks again
}

void RecordListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitle(screenTitle(), std::nullopt, nullptr, nullptr);
    auto screen = me();
    request = makeRequest();
    request->initWithDelegate(std::static_pointer_cast<RequestDelegate>(screen));
    request->cacheTime = 1;
    records.clear();
    nextCursor = std::string();
    if (tableView) {
        tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
    }
    loadCoinsList();
    initRefreshing();
    emptyView = QvEmptyView::loadFromXib();
    if (emptyView) {
        emptyView->setDelegate(std::static_pointer_cast<QvEmptyViewDelegate>(screen));
        emptyView->setCurrentStatus(QvEmptyViewStatusLoading);
        showEmptyView(emptyView);
    }
}

void RecordListViewController::initRefreshing() {
    if (!tableView) return;
    std::weak_ptr<RecordListViewController> weak = me();
    auto footer = RefreshAutoFooter::make([weak] {
        auto s = weak.lock();
        if (!s) return;
        s->loadCoinsList();
        if (s->tableView) {
            if (auto f = s->tableView->refreshFooter()) f->endRefreshing();
        }
    });
    footer->setHidden(true);  // until there are records
    tableView->setRefreshFooter(footer);
}

void RecordListViewController::loadCoinsList() {
    if (loading_ || !request) return;  // one page at a time, so that none is added twice
    loading_ = true;
    send(*request, nextCursor);
}

void RecordListViewController::clickEmptyView() {
    if (!tableView) return;
    if (auto footer = tableView->refreshFooter()) {
        footer->setHidden(false);
        footer->beginRefreshing();
    }
}

void RecordListViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    if (!request || type != request->requestType()) return;
    loading_ = false;
    if (!request->isSucess) {
        QvMessageUi::toastFailure(viewIfLoaded(), request->failMessage);
        if (records.empty() && emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusNoData);
        return;
    }
    if (emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusHidden);
    std::weak_ptr<RecordListViewController> weak = me();
    dispatch::main().async([weak, data] {
        auto s = weak.lock();
        if (!s) return;
        const nlohmann::json* list = kit::member(data, s->listKey());
        auto rows = s->rowsOf(list ? *list : nlohmann::json::array());
        if (isMissing(s->nextCursor)) s->records.clear();
        s->records.insert(s->records.end(), rows.begin(), rows.end());
        s->nextCursor = kit::jsonScalarText(data, "next_cursor");
        if (!s->tableView) return;
        if (auto footer = s->tableView->refreshFooter()) {
            footer->setHidden(s->records.empty());
            if (isMissing(s->nextCursor)) footer->endRefreshingWithNoMoreData();
        }
        s->tableView->reloadData();
    });
}

void RecordListViewController::onReceiveException(const RequestError& error, const std::string&) {
    loading_ = false;
    if (auto v = viewIfLoaded()) ProgressHUD::hideHUDForView(v, true);
    QvMessageUi::showListFailure(viewIfLoaded(), error.code, !records.empty(), emptyView);
}

std::pair<std::string, std::string> RecordListViewController::splitDate(const std::optional<std::string>& text) {
    if (!text) return {};
    const size_t space = text->find(' ');
    if (space == std::string::npos) return {*text, ""};
    const size_t next = text->find(' ', space + 1);
    return {text->substr(0, space), text->substr(space + 1, next == std::string::npos ? next : next - space - 1)};
}

int RecordListViewController::numberOfRowsInSection(TableView&, int) { return int(records.size()); }

ViewPtr RecordListViewController::makeHeader() const {
    auto header = RechargeTableHeader::loadFromXib();
    if (!header) return nullptr;
    const RecordColumns c = recordColumns(false);
    recordHeaderCaption(header, amountTitle(), c.x[1], c.width[1]);
    recordHeaderCaption(header, "渠道", c.x[2], c.width[2]);
    recordHeaderCaption(header, "状态", c.x[4], c.width[4], TextAlignment::Right);
    return header;
}

ViewPtr RecordListViewController::viewForHeaderInSection(TableView&, int) {
    if (!tableHeaderView) tableHeaderView = makeHeader();
    return tableHeaderView;
}

TableViewCellPtr RecordListViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellAs<RechargeRechorTableViewCell>(cellId());
    if (!cell) {
        table.registerNib(cellNib(), cellId());
        cell = table.dequeueReusableCellAs<RechargeRechorTableViewCell>(cellId());
    }
    if (!cell || indexPath.row < 0 || size_t(indexPath.row) >= records.size())
        return table.dequeueReusableCell("RecordPlainCell", indexPath);
    const RecordRow& r = records[size_t(indexPath.row)];
    const auto [day, time] = splitDate(r.date);
    if (auto l = cell->date.lock()) l->setText(day);
    if (auto l = cell->time.lock()) l->setText(time);
    if (auto l = cell->price.lock()) l->setText(r.price.value_or(""));
    if (auto l = cell->channel.lock()) l->setText(r.channel.value_or(""));
    if (auto extract = std::dynamic_pointer_cast<ExtractMoneyTableViewCell>(cell)) {
        const auto [endDay, endTime] = splitDate(r.endDate);
        if (auto l = extract->endDate.lock()) l->setText(isMissing(r.endDate) ? std::string("--") : endDay);
        if (auto l = extract->endTime.lock()) l->setText(endTime);
    }
    if (auto l = cell->status.lock()) {
        l->setText(r.state);
        l->setTextColor(r.state == "成功"   ? WalletUi::doneColor()
                        : r.state == "失败" ? WalletUi::failedColor()
                                            : shell_style::secondaryTextColor());
    }
    return cell;
}

void RecordListViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
}

// ---- the members ----------------------------------------------------------------------------

std::shared_ptr<RequestBase> RechargeGoldRecordViewController::makeRequest() const {
    return std::make_shared<GetUserReChargeCoinsHistoryReq>();
}
void RechargeGoldRecordViewController::send(RequestBase& r, const std::optional<std::string>& cursor) {
    static_cast<GetUserReChargeCoinsHistoryReq&>(r).getUserReChargeCoinsHistoryWithCount(std::string("20"), cursor);
}
std::vector<RecordRow> RechargeGoldRecordViewController::rowsOf(const nlohmann::json& list) const {
    std::vector<RecordRow> rows;
    for (const auto& b : BeanMapper::list<ChargeCoinsHistoryBean>(list))
        rows.push_back({b->rechargeDate, b->coinNum, b->channel, std::nullopt, recordState(b->status)});
    return rows;
}

std::shared_ptr<RequestBase> RechargeVIPRecordViewController::makeRequest() const {
    return std::make_shared<GetUserReChargeVipHistoryReq>();
}
void RechargeVIPRecordViewController::send(RequestBase& r, const std::optional<std::string>& cursor) {
    static_cast<GetUserReChargeVipHistoryReq&>(r).getUserReChargeVipHistoryWithCount(std::string("20"), cursor);
}
std::vector<RecordRow> RechargeVIPRecordViewController::rowsOf(const nlohmann::json& list) const {
    std::vector<RecordRow> rows;
    for (const auto& b : BeanMapper::list<ChargeVipHistoryBean>(list))
        rows.push_back({b->rechargeDate, b->times, b->channel, std::nullopt, recordState(b->status)});
    return rows;
}
ViewPtr RechargeVIPRecordViewController::makeHeader() const {
    auto header = std::dynamic_pointer_cast<RechargeTableHeader>(RecordListViewController::makeHeader());
    if (header) {
        if (auto title = header->title.lock()) title->setText("续费时间");
    }
    return header;
}

std::shared_ptr<RequestBase> ExtractMoneyViewController::makeRequest() const {
    return std::make_shared<GetUserJinDouWithDrawHistoryReq>();
}
void ExtractMoneyViewController::send(RequestBase& r, const std::optional<std::string>& cursor) {
    static_cast<GetUserJinDouWithDrawHistoryReq&>(r).getUserJinDouWithDrawHistoryWithCount(std::string("20"), cursor);
}
// A withdrawal that is neither paid ("1") nor processed (no processing date) is waiting.
std::vector<RecordRow> ExtractMoneyViewController::rowsOf(const nlohmann::json& list) const {
    std::vector<RecordRow> rows;
    for (const auto& b : BeanMapper::list<JinDouHistoryBean>(list)) {
        std::string state = b->disposeStatus == "1" ? "成功" : isMissing(b->disposeDate) ? "处理中" : "失败";
        rows.push_back({b->withDrawDate, b->jinDouNum, b->rmbRevenue, b->disposeDate, state});
    }
    return rows;
}
ViewPtr ExtractMoneyViewController::makeHeader() const { return Nib::loadFirst<View>("ExtractMoneyTableHeader"); }
