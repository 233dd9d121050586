/*
 * Checks how CityList turns a list of province records into two parallel lists, province names
 * first and the cities of each province second. The cases cover missing or odd data, input that is
 * no list, and repeated calls.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/models/CityList.h"

namespace {

using nlohmann::json;

TEST(CityList, ProvincesAndTheirCities) {
    json reply = json::parse(R"([
        {"province": "广东", "city": ["广州", "深圳"]},
        {"province": "北京", "city": []},
        {"province": "上海"},
        {"province": "浙江", "city": ["杭州"]}
    ])");
    CityList list;
    const json& result = list.makeDataList(reply);
    EXPECT_EQ(result[0], json({"广东", "北京", "上海", "浙江"}));
    // An empty or missing city list is replaced by the province's own name, so 北京 and 上海 each get
    // one entry.
    EXPECT_EQ(result[1], json({{"广州", "深圳"}, {"北京"}, {"上海"}, {"杭州"}}));
    EXPECT_EQ(list.cityList(), result);
}

TEST(CityList, EmptyInputGivesTwoEmptyLists) {
    CityList list;
    EXPECT_EQ(list.makeDataList(json::array()), json::parse("[[],[]]"));
    EXPECT_EQ(list.makeDataList(json()), json::parse("[[],[]]"));
    EXPECT_EQ(list.makeDataList(json::object()), json::parse("[[],[]]"));
}

TEST(CityList, OddElementsKeepBothColumnsAligned) {
    CityList list;
    const json& result = list.makeDataList(json::parse(R"([{"city": ["a"]}, {"province": "p", "city": "x"}, 5])"));
    ASSERT_EQ(result[0].size(), result[1].size());
    EXPECT_EQ(result[0], json({"", "p", ""}));
    EXPECT_EQ(result[1], json({{"a"}, {"p"}, {""}}));
}

TEST(CityList, SecondCallReplacesTheFirst) {
    CityList list;
    list.makeDataList(json::parse(R"([{"province": "A", "city": ["a1"]}])"));
    list.makeDataList(json::parse(R"([{"province": "B", "city": ["b1", "b2"]}])"));
    // The expected value is parsed because the braces {{"b1", "b2"}} would build an object, not a
    // nested list.
    EXPECT_EQ(list.cityList(), json::parse(R"([["B"], [["b1", "b2"]]])"));
    list.setCityList(json::array());
    EXPECT_EQ(list.cityList(), json::array());
}

}  // namespace
