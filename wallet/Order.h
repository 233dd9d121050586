#pragma once
// The payment vendor's order: the fifteen parameters of one "mobile.securitypay.pay"
// payment and the order text the vendor's SDK takes, key="value" pairs joined by "&".
// Values go into the text unchanged, so a value holding a double quotation mark or an
// ampersand would break the pairs: isWellFormed() tells, and the pay screen sends
// nothing for such an order.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"

class Order : public kit::Object {
public:
    std::optional<std::string> partner;             // "partner"
    std::optional<std::string> seller;              // "seller_id"
    std::optional<std::string> tradeNO;             // "out_trade_no"
    std::optional<std::string> productName;         // "subject"
    std::optional<std::string> productDescription;  // "body"
    std::optional<std::string> amount;              // "total_fee"
    std::optional<std::string> notifyURL;           // "notify_url"
    std::optional<std::string> service;             // "service"
    std::optional<std::string> paymentType;         // "payment_type"
    std::optional<std::string> inputCharset;        // "_input_charset"
    std::optional<std::string> itBPay;              // "it_b_pay"
    std::optional<std::string> showUrl;             // "show_url"
    std::optional<std::string> returnUrl;           // "return_url"
    std::optional<std::string> rsaDate;             // "sign_date"
    std::optional<std::string> appID;               // "app_id"

    // The order text: each set property as key="value" in the order above; every pair
    // but "partner" is preceded by "&", so an order without a partner begins with "&".
    // Nothing set gives "".
    std::string description() const;
    // No set value contains a double quotation mark or an ampersand.
    bool isWellFormed() const;

    // The vendor order of a product as the application writes it: the maker's partner id
    // as partner and seller, trade number, subject, body, the exact amount text, the
    // notify, show and return addresses of the settings, "mobile.securitypay.pay",
    // payment type "1", the given it_b_pay and "utf-8".
    static std::shared_ptr<Order> forProduct(const std::string& tradeNo, const std::string& subject, const std::string& body,
                            const std::string& amount, const std::string& itBPay);

    // One more pair, written like the order's own: &key="value".
    static std::string pair(const std::string& key, const std::string& value);
    // "%.2f" yuan of an exact decimal price text ("6" gives "6.00", "12.5" gives
    // "12.50"); none when the text is no price.
    static std::optional<std::string> yuanText(const std::string& price);

    std::string className() const override { return "Order"; }
};
