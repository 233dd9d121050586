/*
 * Reads, writes and empties the stored replies through the one table mapper that CacheBean
 * provides.
 */
#include "core/store/CacheService.h"

#include "core/store/DBHelper.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Json.h"

std::shared_ptr<CacheService> CacheService::sharedInstance() { return kit::AppContext::current().getShared<CacheService>(); }

// The age of the row is not checked here, so a caller that cares must look at cacheTime.
std::shared_ptr<CacheBean> CacheService::getCacheBeanByKey(const std::string& key) {
    return CacheBean::getUsingLKDBHelper()->findFirst<CacheBean>({"cacheKey = ?", {key}});
}

void CacheService::saveCacheBean(const std::shared_ptr<CacheBean>& bean) {
    // A bean without a key could not be found again, so it is dropped silently.
    if (!bean || kit::isMissing(bean->cacheKey)) return;
    // Made now, or queued when the main thread finds the file locked.
    CacheBean::getUsingLKDBHelper()->insertOrUpdate(
        *bean, {"cacheKey = ?", {*bean->cacheKey}},
        DBClause{"cacheValue = ?, cacheTime = ?", {bean->cacheValue.value_or(""), bean->cacheTime}});
}

// The condition holds for every row.
void CacheService::clearCache() { CacheBean::getUsingLKDBHelper()->remove({"1=1", {}}); }
