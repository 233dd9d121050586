/*
 * Checks the conversion between nlohmann::json and the bean structs in both directions. object and
 * list create beans from a reply, fill and setValue write into a bean the caller already holds,
 * and keyValues writes the present fields back out as JSON. The single tests pin the conversion
 * rules with hand-picked values, and the typed suite at the end runs one round trip over the beans
 * listed in AllBeans. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "core/models/AdvBean.h"
#include "core/models/BadgeBean.h"
#include "core/models/BillListBean.h"
#include "core/models/ChargeCoinsHistoryBean.h"
#include "core/models/ChargeVipHistoryBean.h"
#include "core/models/ContactUserBean.h"
#include "core/models/Gift.h"
#include "core/models/GiftSendListBean.h"
#include "core/models/Guard.h"
#include "core/models/HotUserBean.h"
#include "core/models/JinDouHistoryBean.h"
#include "core/models/Message.h"
#include "core/models/MsgVideo.h"
#include "core/models/MyFollowBean.h"
#include "core/models/PayProduct.h"
#include "core/models/RankGitBean.h"
#include "core/models/RankRichManBean.h"
#include "core/models/RankStarBean.h"
#include "core/models/RankVideoBean.h"
#include "core/models/RecommendGirl.h"
#include "core/models/RequestErrorBean.h"
#include "core/models/ReviewVideo.h"
#include "core/models/SameCityVideoBean.h"
#include "core/models/SendGiftUser.h"
#include "core/models/SocialBean.h"
#include "core/models/UserProfile.h"
#include "core/models/UserVideoBean.h"
#include "core/models/VideoBean.h"
#include "core/models/VideoComment.h"
#include "core/models/WaterMask.h"

namespace {

using nlohmann::json;
using Text = std::optional<std::string>;

// The field's declared type decides the result, not the JSON type: 12 stays a number in
// share_count, while 1500 becomes text in video_play_num. The key tags belongs to no VideoBean
// field, so an unknown key must be passed over.
TEST(BeanMapper, VideoBeanFromAReplyElement) {
    json element = {
        {"video_id", "v1"},       {"user_id", "u1"},         {"nickname", "张三"},
        {"share_count", 12},      {"video_play_num", 1500},  {"distance", 3.5},
        {"is_vip", true},         {"tags", {"a", "b"}},      {"video_desc", nullptr},
        {"color", "2b2138"},
    };
    auto bean = BeanMapper::object<VideoBean>(element);
    ASSERT_TRUE(bean);
    EXPECT_EQ(bean->video_id, "v1");
    EXPECT_EQ(bean->nickname, "张三");
    EXPECT_EQ(bean->share_count, 12);
    EXPECT_EQ(bean->video_play_num, "1500");  // numbers become text
    EXPECT_EQ(bean->distance, "3.5");
    EXPECT_EQ(bean->is_vip, "1");
    EXPECT_EQ(bean->video_desc, std::nullopt);  // null counts as missing
    EXPECT_EQ(bean->blog_id, std::nullopt);     // absent key
    EXPECT_EQ(bean->color, "2b2138");
}

TEST(BeanMapper, EmptyObjectGivesEveryFieldAbsent) {
    auto bean = BeanMapper::object<VideoBean>(json::object());
    ASSERT_TRUE(bean);
    // This starts as JSON null, which does not equal {}, so keyValues has to make it an object
    // even when the bean has nothing to write.
    json values;
    BeanMapper::keyValues(*bean, values);
    EXPECT_EQ(values, json::object());
}

TEST(BeanMapper, WrongTypesNeverThrowAndLeaveTheFieldAlone) {
    struct Case {
        const char* key;
        json value;
        Text text;
    };
    // Objects and arrays have no text form here and give nullopt, while an empty text stays a
    // present value. 18446744073709551615 is the largest unsigned 64-bit integer, which a detour
    // through a signed integer or a double would change.
    const Case textCases[] = {
        {"nickname", json{{"a", 1}}, std::nullopt}, {"nickname", json::array({1}), std::nullopt},
        {"nickname", false, "0"},                   {"nickname", -7, "-7"},
        {"nickname", 18446744073709551615ull, "18446744073709551615"},
        {"nickname", 0.1, "0.1"},                   {"nickname", "", ""},
    };
    for (const auto& c : textCases) {
        // A fresh bean for each case keeps the previous case's value from being read as this one's
        // result.
        HotUserBean bean;
        BeanMapper::fill(bean, json{{c.key, c.value}});
        EXPECT_EQ(bean.nickname, c.text) << c.value.dump();
    }

    struct NumberCase {
        json value;
        std::optional<int64_t> number;
    };
    // Text must be a plain decimal number as a whole: spaces around it are accepted, but "12abc",
    // "nan" and "0x10" are refused. Fractions are cut towards zero, so -2.5 gives -2 and not -3.
    // Values outside the range stop at the int64_t limits, because casting such a double directly
    // is undefined behaviour.
    const NumberCase numberCases[] = {
        {"12", 12},
        {" 7 ", 7},
        {"3.9", 3},
        {3.9, 3},
        {-2.5, -2},
        {true, 1},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {1e300, std::numeric_limits<int64_t>::max()},
        {"-1e300", std::numeric_limits<int64_t>::min()},
        {json::array(), std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : numberCases) {
        VideoBean bean;
        BeanMapper::fill(bean, json{{"share_count", c.value}});
        EXPECT_EQ(bean.share_count, c.number) << c.value.dump();
    }
}

TEST(BeanMapper, ScalarFieldsSaturateAndIgnoreWhatIsNotANumber) {
    // One bean is reused on purpose: after 1e12 stops at the int32_t maximum, "x" and null must
    // leave that value standing, and only the readable "-42" replaces it.
    RequestErrorBean error;
    BeanMapper::fill(error, json{{"errorCode", 1e12}, {"errorMessage", "m"}});
    EXPECT_EQ(error.errorCode, std::numeric_limits<int32_t>::max());
    BeanMapper::fill(error, json{{"errorCode", "x"}});
    EXPECT_EQ(error.errorCode, std::numeric_limits<int32_t>::max());
    BeanMapper::fill(error, json{{"errorCode", nullptr}});
    EXPECT_EQ(error.errorCode, std::numeric_limits<int32_t>::max());
    BeanMapper::fill(error, json{{"errorCode", "-42"}});
    EXPECT_EQ(error.errorCode, -42);

    Message message;
    // 1 << 40 does not fit in 32 bits, so pm_type must be read at full width. 9007199254740993 is
    // 2^53 + 1, the first whole number a double cannot hold; read through a double it would end in
    // 992.
    BeanMapper::fill(message, json{{"pm_type", int64_t(1) << 40}, {"pm_id", 9007199254740993}});
    EXPECT_EQ(message.pm_type, int64_t(1) << 40);
    EXPECT_EQ(message.pm_id, "9007199254740993");  // large ids stay exact

    PayProduct product;
    BeanMapper::fill(product, json{{"price", "9.9"}, {"productId", 3}});
    EXPECT_FLOAT_EQ(product.price, 9.9f);
    EXPECT_EQ(product.productId, "3");
    BeanMapper::fill(product, json{{"price", 1e300}});
    EXPECT_FLOAT_EQ(product.price, std::numeric_limits<float>::max());

    WaterMask mask;
    BeanMapper::fill(mask, json{{"waterType", "3"}});
    EXPECT_EQ(mask.waterType, 3);
}

TEST(BeanMapper, ListsSkipElementsThatAreNotObjects) {
    // Of the seven elements only the three objects become beans, so positions shift: the object at
    // index 5 ends up as beans[1]. The empty object counts too and gives a bean without a user_id.
    json list = json::array({json{{"user_id", "1"}}, "text", 5, nullptr, json::array(), json{{"user_id", "2"}},
                             json::object()});
    auto beans = BeanMapper::list<HotUserBean>(list);
    ASSERT_EQ(beans.size(), 3u);
    EXPECT_EQ(beans[0]->user_id, "1");
    EXPECT_EQ(beans[1]->user_id, "2");
    EXPECT_EQ(beans[2]->user_id, std::nullopt);

    // A single object is not treated as a list of one. For object, a value of the wrong kind gives
    // a null pointer, so callers must test the result before using it.
    EXPECT_TRUE(BeanMapper::list<HotUserBean>(json{{"user_id", "1"}}).empty());
    EXPECT_TRUE(BeanMapper::list<HotUserBean>(json()).empty());
    EXPECT_EQ(BeanMapper::object<HotUserBean>(json::array()), nullptr);
    EXPECT_EQ(BeanMapper::object<HotUserBean>(json("x")), nullptr);
}

// is_selected is "1" from construction, and a missing key keeps that default. Only a value in the
// reply, as text or as a number, replaces it.
TEST(BeanMapper, RecommendGirlStartsSelected) {
    EXPECT_EQ(RecommendGirl().is_selected, "1");
    auto beans = BeanMapper::list<RecommendGirl>(
        json::array({json{{"user_id", "1"}}, json{{"user_id", "2"}, {"is_selected", "0"}}, json{{"is_selected", 0}}}));
    ASSERT_EQ(beans.size(), 3u);
    EXPECT_EQ(beans[0]->is_selected, "1");
    EXPECT_EQ(beans[1]->is_selected, "0");
    EXPECT_EQ(beans[2]->is_selected, "0");
}

// The same key has a different type in the two beans: is_foucs is text in Guard and a number in
// SendGiftUser, so one element must convert both ways.
TEST(BeanMapper, DefenderElementMapsToGuardAndSendGiftUser) {
    json element = {{"uid", "9"}, {"nickname", "n"}, {"s_spend", 100}, {"is_foucs", "1"}, {"record", "3"}};
    auto guard = BeanMapper::object<Guard>(element);
    auto sender = BeanMapper::object<SendGiftUser>(element);
    EXPECT_EQ(guard->is_foucs, "1");
    EXPECT_EQ(sender->is_foucs, 1);
    EXPECT_EQ(guard->s_spend, "100");
    EXPECT_EQ(sender->s_spend, "100");

    auto numeric = BeanMapper::object<Guard>(json{{"is_foucs", 0}});
    EXPECT_EQ(numeric->is_foucs, "0");
}

TEST(BeanMapper, ContactGpsStaysAnObject) {
    json element = {{"user_id", "1"}, {"index", "7"}, {"gps", {{"lat", 31.23}, {"lng", 121.47}}}};
    auto contact = BeanMapper::object<ContactUserBean>(element);
    ASSERT_TRUE(contact->gps);
    EXPECT_EQ(*contact->gps, element["gps"]);
    EXPECT_EQ(contact->index, 7);

    // Only a JSON object is kept in gps. A text such as "31,121" leaves the pointer null, so it
    // has to be checked before it is dereferenced.
    auto other = BeanMapper::object<ContactUserBean>(json{{"gps", "31,121"}});
    EXPECT_EQ(other->gps, nullptr);
}

TEST(BeanMapper, FieldsAreReachableByKeyName) {
    HotUserBean user;
    EXPECT_TRUE(BeanMapper::setValue(user, "follow_state", json("1")));
    EXPECT_EQ(user.follow_state, "1");
    // A null clears the optional field and still returns true, since the result only tells whether
    // the bean has the key.
    EXPECT_TRUE(BeanMapper::setValue(user, "follow_state", json(nullptr)));
    EXPECT_EQ(user.follow_state, std::nullopt);
    EXPECT_FALSE(BeanMapper::setValue(user, "no_such_key", json("1")));
}

TEST(BeanMapper, VideoBeanKeysInDeclaredOrder) {
    std::vector<std::string_view> expected = {
        "blog_id", "video_id", "user_id", "follow_status", "nickname", "user_avatar", "is_vip", "like_state",
        "created_at", "share_count", "video_release_time", "video_screenshots", "video_screenshots_v",
        "img_last_modified", "video_like_num", "video_capture_location", "video_capture_time",
        "video_capture_device", "my_send_total", "video_play_num", "video_reply_num", "video_duration",
        "into_plaza_time", "video_screenshots_width", "video_screenshots_height", "s_receive", "s_receive_value",
        "video_url", "video_play_url", "video_desc", "current_rank", "distance", "color"};
    EXPECT_EQ(BeanMapper::keys<VideoBean>(), expected);
}

// Every bean: keys are unique, each names its own field, and a full object maps in
// and back out unchanged.
template <class Bean>
class EveryBean : public ::testing::Test {};

using AllBeans = ::testing::Types<VideoBean, HotUserBean, RecommendGirl, MyFollowBean, ContactUserBean, SocialBean,
                                  UserProfile, SameCityVideoBean, ReviewVideo, UserVideoBean, VideoComment, WaterMask,
                                  MsgVideo, Message, RankStarBean, RankRichManBean, RankGitBean, RankVideoBean, Gift,
                                  Guard, SendGiftUser, GiftSendListBean, ChargeCoinsHistoryBean, ChargeVipHistoryBean,
                                  JinDouHistoryBean, PayProduct, BillListBean, AdvBean, RequestErrorBean, BadgeBean>;
// Only types in AllBeans are checked, so a new bean has to be added to that list.
TYPED_TEST_SUITE(EveryBean, AllBeans);

TYPED_TEST(EveryBean, FieldTableIsSound) {
    TypeParam bean;
    auto slots = BeanMapper::slots(bean);
    std::set<std::string_view> keys;
    // Field addresses are held as untyped pointers so that fields of different types fit in one
    // set; a repeated address means two keys write to the same field.
    std::set<const void*> fields;
    json full = json::object();
    int n = 0;
    for (const auto& [key, slot] : slots) {
        EXPECT_TRUE(keys.insert(key).second) << "duplicate key " << key;
        EXPECT_TRUE(fields.insert(std::visit([](auto* p) { return static_cast<const void*>(p); }, slot)).second)
            << "two keys share the field of " << key;
        ++n;
        std::visit(
            [&](auto* p) {
                using Field = std::remove_pointer_t<decltype(p)>;
                if constexpr (std::is_same_v<Field, std::optional<std::string>>) {
                    full[std::string(key)] = "value " + std::to_string(n);
                } else if constexpr (std::is_same_v<Field, std::shared_ptr<const json>>) {
                    full[std::string(key)] = json{{"n", n}};
                } else {
                    // Each field gets a value of its own kind, because a number put into a text
                    // field would come back as text and differ from full. The counter makes the
                    // values distinct, and nlohmann compares numbers by value, so a float 3.0
                    // still equals 3.
                    full[std::string(key)] = n;
                }
            },
            slot);
    }
    // Without this an empty table would pass, as {} maps to {}.
    EXPECT_FALSE(slots.empty());
    auto mapped = BeanMapper::object<TypeParam>(full);
    json back;
    BeanMapper::keyValues(*mapped, back);
    EXPECT_EQ(back, full);
}

}  // namespace
