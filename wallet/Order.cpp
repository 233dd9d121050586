/*
 * Holds the payment vendor's order and turns it into the text the vendor's SDK takes. forProduct
 * fills the order from the product and the settings, description writes it out, and pair makes a
 * further pair that can be appended as it is. The text is built without any escaping, so
 * isWellFormed has to be asked before an order is sent. yuanText gives the amount in the exact
 * form the order carries.
 */
#include "wallet/Order.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "core/requests/QvRequestHelper.h"
#include "core/user/QvConfigPlist.h"

namespace {

// The one list of keys, in the order they appear in the text. description and isWellFormed both
// walk it, so a field added here is written and checked alike.
template <class F>
void eachOrderField(const Order& o, F&& f) {
    f("partner", o.partner);
    f("seller_id", o.seller);
    f("out_trade_no", o.tradeNO);
    f("subject", o.productName);
    f("body", o.productDescription);
    f("total_fee", o.amount);
    f("notify_url", o.notifyURL);
    f("service", o.service);
    f("payment_type", o.paymentType);
    f("_input_charset", o.inputCharset);
    f("it_b_pay", o.itBPay);
    f("show_url", o.showUrl);
    f("return_url", o.returnUrl);
    f("sign_date", o.rsaDate);
    f("app_id", o.appID);
}

}  // namespace

std::string Order::description() const {
    std::string text;
    eachOrderField(*this, [&text](const char* key, const std::optional<std::string>& value) {
        // Only an unset value is left out; one set to "" is still written, as in body="".
        if (!value) return;
        if (std::string_view(key) != "partner") text += '&';
        text += key;
        text += "=\"";
        text += *value;
        text += '"';
    });
    return text;
}

bool Order::isWellFormed() const {
    bool ok = true;
    eachOrderField(*this, [&ok](const char*, const std::optional<std::string>& value) {
        if (value && value->find_first_of("\"&") != std::string::npos) ok = false;
    });
    return ok;
}

std::string Order::pair(const std::string& key, const std::string& value) { return "&" + key + "=\"" + value + "\""; }

std::optional<std::string> Order::yuanText(const std::string& price) {
    // Digits, with at most one point followed by digits.
    const size_t point = price.find('.');
    // Without a point, find gives npos, so substr takes the whole text and "0" stands in as the
    // fraction. ".5", "5." and "1.2.3" are all refused below.
    const std::string whole = price.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string("0") : price.substr(point + 1);
    if (whole.empty() || fraction.empty() || whole.find_first_not_of("0123456789") != std::string::npos ||
        fraction.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    auto cents = QvRequestHelper::priceInCents(price);
    if (!cents || *cents < 0) return std::nullopt;
    char text[48];
    // Whole cents avoid float rounding: 605 gives 605 / 100 = 6 and 605 % 100 = 5, padded to
    // "6.05".
    std::snprintf(text, sizeof text, "%" PRId64 ".%02" PRId64, *cents / 100, *cents % 100);
    return std::string(text);
}


std::shared_ptr<Order> Order::forProduct(const std::string& tradeNo, const std::string& subject,
                                         const std::string& body, const std::string& amount,
                                         const std::string& itBPay) {
    auto made = std::make_shared<Order>();
    Order& order = *made;
    const std::string partner = QvConfigPlist::text("alipayPartnerId");
    order.partner = partner;
    order.seller = partner;
    order.tradeNO = tradeNo;
    order.productName = subject;
    order.productDescription = body;
    order.amount = amount;
    order.notifyURL = QvConfigPlist::text("alipayNotifyUrl");
    order.showUrl = QvConfigPlist::text("alipaySiteHost");
    order.returnUrl = QvConfigPlist::text("alipaySiteHost");
    order.service = "mobile.securitypay.pay";
    order.paymentType = "1";
    order.itBPay = itBPay;
    order.inputCharset = "utf-8";
    return made;
}
