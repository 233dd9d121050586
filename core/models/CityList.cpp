/*
 * Builds two parallel columns from the province list and keeps the latest result, which the getter
 * hands out by reference.
 */
#include "core/models/CityList.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/Json.h"

// Starts as an empty array without the two columns, so check its size before indexing it.
CityList::CityList() : cityList_(std::make_unique<nlohmann::json>(nlohmann::json::array())) {}
CityList::~CityList() = default;

const nlohmann::json& CityList::makeDataList(const nlohmann::json& list) {
    nlohmann::json provinces = nlohmann::json::array();
    nlohmann::json cities = nlohmann::json::array();
    if (list.is_array()) {
        for (const auto& element : list) {
            // An element without a province name gives the empty text, so that both
            // columns keep one entry per element.
            std::string province = kit::jsonText(element, "province");
            provinces.push_back(province);
            const nlohmann::json* city = kit::member(element, "city");
            // A missing, empty or non-list "city" takes the fallback: province "A" with an empty
            // list gives ["A"].
            if (city && city->is_array() && !city->empty()) {
                cities.push_back(*city);
            } else {
                cities.push_back(nlohmann::json::array({province}));
            }
        }
    }
    *cityList_ = nlohmann::json::array({std::move(provinces), std::move(cities)});
    // Refers to the stored value, whose content the next makeDataList or setCityList replaces.
    return *cityList_;
}

const nlohmann::json& CityList::cityList() const { return *cityList_; }
void CityList::setCityList(const nlohmann::json& cityList) { *cityList_ = cityList; }
