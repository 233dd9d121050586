#pragma once
// One stored reply of the response cache (table "CacheBeanTab"): the request's cache
// key, the reply as JSON text and when it was stored. At most one row per key.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"

class DBHelper;

class CacheBean : public BaseObject {
public:
    std::optional<std::string> cacheKey;    // MD5 of the request's address and query
    std::optional<std::string> cacheValue;  // the reply written as JSON
    int64_t cacheTime = 0;                  // seconds since 1970 when stored

    int64_t rowid = 0;

    // The mapper of this class on "quvela.db", created once.
    static std::shared_ptr<DBHelper> getUsingLKDBHelper();
    static std::string getTableName() { return "CacheBeanTab"; }
    static bool isContainParent() { return true; }
    static int getTableVersion() { return 1; }
};
