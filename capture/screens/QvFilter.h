#pragma once
// One row of the edit screen's filter strip: the name shown under the row's button (and
// recorded as the clip's effect), the button's picture, and the kit filter that the
// preview applies and the export copies. The fourteen rows are built once, in a fixed
// order (QvFilter::builtInRows).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/kit/KtFilter.h"
#include "core/models/BaseObject.h"

enum QvFilterType : int32_t {
    QvFilterTypeNone = 1001,        // the empty filter ("#nofilter")
    QvFilterTypeCoreImage = 1002,   // an engine filter by name
    QvFilterTypeBundleFile = 1003,  // a filter file "<identity>.cisf" among the resources
};

class QvFilter : public BaseObject {
public:
    std::string filterName;
    std::string filterPic;
    // An engine filter name, the base name of a filter file, or "empty".
    std::string filterIdentity;
    QvFilterType filterType = QvFilterTypeNone;
    // Null when making the filter failed (unknown name, missing or unreadable file).
    KtFilterPtr mFilter;

    // The filter of a row's type and identity; null for another type or a failure.
    static KtFilterPtr createFilter(int32_t type, const std::string& identity);
    // The fourteen rows in strip order, each with its filter made.
    static std::vector<std::shared_ptr<QvFilter>> builtInRows();
};

using QvFilterPtr = std::shared_ptr<QvFilter>;
