#pragma once
// CityList: turns the server's "cityList" (one object per province with "province"
// and "city") into the two columns of the home-town picker.

#include <nlohmann/json_fwd.hpp>

#include <memory>

class CityList {
public:
    CityList();
    ~CityList();

    // [provinces, cities]: the "province" text of every element in order, and per
    // element its "city" list, or a list of the province's own name when it has no
    // cities. Also kept as cityList (the previous value is replaced).
    const nlohmann::json& makeDataList(const nlohmann::json& list);

    const nlohmann::json& cityList() const;
    void setCityList(const nlohmann::json& cityList);

private:
    std::unique_ptr<nlohmann::json> cityList_;
};
