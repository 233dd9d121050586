#pragma once
// The request delegate of a screen that handles a server answer and an answer from the
// response cache alike: both go to dealWithServerData, the screen's one handler.

#include <nlohmann/json_fwd.hpp>

#include <string>

#include "core/request/RequestBase.h"

class ServerDataDelegate : public RequestDelegate {
public:
    void onReceiveResponse(const nlohmann::json& data, const std::string& type) final { dealWithServerData(data, type); }
    void onReceiveCache(const nlohmann::json& data, const std::string& type) final { dealWithServerData(data, type); }
    virtual void dealWithServerData(const nlohmann::json& data, const std::string& type) = 0;
};
