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
