/*
 * Flattens a received gift, its sender and its video into one record of optional texts, filled and
 * written by BeanMapper through the table below.
 */
#pragma once
// GiftSendListBean: a received gift of the bill centre ("receivedGiftList").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"
#include "core/models/BeanMapper.h"

struct GiftSendListBean : public BaseObject {
    std::optional<std::string> receivedDate;
    std::optional<std::string> giftDesc;
    std::optional<std::string> sendUserName;
    std::optional<std::string> sendUserId;
    std::optional<std::string> sendUserImg;
    // Text, so an absent amount can be told from "0"; convert it before calculating.
    std::optional<std::string> receivedGoldBeanNum;
    std::optional<std::string> videoId;
    std::optional<std::string> videoImg;

    static const BeanFields<GiftSendListBean>& fields();
};

inline const BeanFields<GiftSendListBean>& GiftSendListBean::fields() {
    // Members are named by pointer, not by position, so reordering the struct does not disturb the
    // mapping. Initialisation of this local static is thread-safe.
    static const BeanFields<GiftSendListBean> table{
        BEAN_FIELD(GiftSendListBean, receivedDate),
        BEAN_FIELD(GiftSendListBean, giftDesc),
        BEAN_FIELD(GiftSendListBean, sendUserName),
        BEAN_FIELD(GiftSendListBean, sendUserId),
        BEAN_FIELD(GiftSendListBean, sendUserImg),
        BEAN_FIELD(GiftSendListBean, receivedGoldBeanNum),
        BEAN_FIELD(GiftSendListBean, videoId),
        BEAN_FIELD(GiftSendListBean, videoImg),
    };
    return table;
}
