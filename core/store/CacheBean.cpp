#include "core/store/CacheBean.h"

#include "core/store/DBHelper.h"

std::shared_ptr<DBHelper> CacheBean::getUsingLKDBHelper() {
    static const auto helper = std::make_shared<DBHelper>(DBTableBuilder<CacheBean>(getTableName(), getTableVersion())
                                                              .text("cacheKey", &CacheBean::cacheKey)
                                                              .text("cacheValue", &CacheBean::cacheValue)
                                                              .integer("cacheTime", &CacheBean::cacheTime)
                                                              .rowid(&CacheBean::rowid)
                                                              .index({"cacheKey"})
                                                              .build());
    return helper;
}

namespace {

// The table is the program's from the start: a journal of writes kept from the last run
// may name it before anything of this run uses it.
[[maybe_unused]] const bool kCacheBeanTableRegistered = (CacheBean::getUsingLKDBHelper(), true);

}  // namespace
