/*
 * Holds the fixed table behind the filter strip and turns its entries into kit filters.
 * builtInRows walks the table in order and passes each row's type and identity to createFilter,
 * which chooses how the filter is made.
 */
#include "capture/screens/QvFilter.h"

#include "platform/foundation/Bundle.h"

KtFilterPtr QvFilter::createFilter(int32_t type, const std::string& identity) {
    switch (type) {
    case QvFilterTypeNone: {
        // The identity is not read for this type; "empty" in the table is just a label.
        auto f = KtFilter::emptyFilter();
        f->name = "#nofilter";
        return f;
    }
    case QvFilterTypeCoreImage:
        return KtFilter::filterWithCIFilterName(identity);
    case QvFilterTypeBundleFile: {
        // The lookup may give no path, so it is tested before being dereferenced.
        auto path = kit::Bundle::main().pathForResource(identity, "cisf", "filters");
        return path ? KtFilter::filterWithContentsOfURL(*path) : nullptr;
    }
    default:
        return nullptr;
    }
}

std::vector<QvFilterPtr> QvFilter::builtInRows() {
    struct Row {
        const char* name;
        const char* pic;
        QvFilterType type;
        const char* identity;
    };
    // "filter_amaro" serves two rows, so a picture name does not identify a row; names and
    // identities are distinct.
    static const Row kRows[] = {
        {"无", "filter_empty", QvFilterTypeNone, "empty"},
        {"萌嫩粉", "filter_xpro2", QvFilterTypeBundleFile, "filter-033"},
        {"奶茶白", "filter_crema", QvFilterTypeCoreImage, "CILinearToSRGBToneCurve"},
        {"嫩亮黄", "filter_nashville", QvFilterTypeCoreImage, "CIPhotoEffectChrome"},
        {"瓷娃娃", "filter_mayfair", QvFilterTypeBundleFile, "filter-032"},
        {"嫩粉红", "filter_amaro", QvFilterTypeBundleFile, "filter-036"},
        {"星闪粉", "filter_juno", QvFilterTypeBundleFile, "filter-034"},
        {"暗调蓝", "filter_beauty", QvFilterTypeCoreImage, "CIPhotoEffectInstant"},
        {"亮粉嫩", "filter_chome", QvFilterTypeBundleFile, "filter-038"},
        {"LOMO", "filter_lofi", QvFilterTypeCoreImage, "CIPhotoEffectProcess"},
        {"小亮黄", "filter_brannan", QvFilterTypeCoreImage, "CIPhotoEffectTransfer"},
        {"暗调粉", "filter_fade", QvFilterTypeCoreImage, "CIPhotoEffectFade"},
        {"黑白", "filter_noir", QvFilterTypeCoreImage, "CIPhotoEffectNoir"},
        {"山水黄", "filter_amaro", QvFilterTypeCoreImage, "CISRGBToneCurveToLinear"},
    };
    std::vector<QvFilterPtr> rows;
    for (const Row& r : kRows) {
        auto f = std::make_shared<QvFilter>();
        f->filterName = r.name;
        f->filterPic = r.pic;
        f->filterType = r.type;
        f->filterIdentity = r.identity;
        // A null filter is stored without dropping the row, so position k in the result is still
        // kRows[k].
        f->mFilter = createFilter(r.type, r.identity);
        rows.push_back(std::move(f));
    }
    return rows;
}
