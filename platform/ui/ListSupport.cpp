/*
 * Turns the changes made to a list into one set of updates and works out where old sections and
 * rows stand after them. The outermost end() hands the collected set on; an IndexMap built from
 * such a set and the counts before and after answers lookups. Its constructor does the whole
 * computation and sets valid_ last, so an early return leaves a map that finds nothing.
 */
#include "platform/ui/ListSupport.h"

namespace kit::list {

void UpdateBatch::end() {
    // An end() with no open begin() is ignored. pending_ is emptied before apply_ runs, so changes
    // made from inside apply_ form a new batch.
    if (depth_ == 0 || --depth_ > 0) return;
    Updates u = std::move(pending_);
    pending_ = {};
    if (!u.empty()) apply_(std::move(u));
}

IndexMap::IndexMap(const std::vector<int>& oldCounts, const std::vector<int>& newCounts, const Updates& u)
    : reloaded_(u.reloadItems.begin(), u.reloadItems.end()) {
    int oldS = int(oldCounts.size()), newS = int(newCounts.size());
    std::set<int> delS, insS;
    auto collect = [](std::set<int>& into, const std::vector<int>& sections, int count) {
        for (int s : sections)
            if (s >= 0 && s < count) into.insert(s);
    };
    // A reloaded section goes into both sets, so the section count still balances and its old
    // index maps to none.
    collect(delS, u.deleteSections, oldS);
    collect(delS, u.reloadSections, oldS);
    collect(insS, u.insertSections, newS);
    collect(insS, u.reloadSections, newS);
    if (newS != oldS - int(delS.size()) + int(insS.size())) return;
    sections_.assign(size_t(oldS), -1);
    int ns = 0;
    // Surviving sections keep their order and fill the places not inserted. With three old
    // sections, section 1 deleted and a new section 0, old 0 goes to 1 and old 2 to 2.
    for (int os = 0; os < oldS; ++os) {
        if (delS.count(os)) continue;
        while (insS.count(ns)) ++ns;
        if (ns >= newS) return;
        sections_[size_t(os)] = ns++;
    }
    auto validOld = [&](const IndexPath& ip) {
        return ip.section >= 0 && ip.section < oldS && ip.row >= 0 && ip.row < oldCounts[size_t(ip.section)];
    };
    auto validNew = [&](const IndexPath& ip) {
        return ip.section >= 0 && ip.section < newS && ip.row >= 0 && ip.row < newCounts[size_t(ip.section)];
    };
    std::map<int, std::set<int>> gone, taken;  // old rows leaving their place; new places taken
    for (auto& ip : u.deleteItems)
        if (validOld(ip) && !delS.count(ip.section)) gone[ip.section].insert(ip.row);
    for (auto& ip : u.insertItems)
        if (validNew(ip) && !insS.count(ip.section)) taken[ip.section].insert(ip.row);
    for (auto& [from, to] : u.moves) {
        if (!validOld(from) || !validNew(to) || delS.count(from.section) || insS.count(to.section)) return;
        gone[from.section].insert(from.row);
        taken[to.section].insert(to.row);
        moved_[from] = to;
    }
    rows_.resize(size_t(oldS));
    for (int os = 0; os < oldS; ++os) {
        int count = oldCounts[size_t(os)];
        auto& rows = rows_[size_t(os)];
        rows.assign(size_t(count), -1);
        int target = sections_[size_t(os)];
        if (target < 0) continue;
        auto& g = gone[os];
        auto& t = taken[target];
        if (newCounts[size_t(target)] != count - int(g.size()) + int(t.size())) return;
        // Rows work the same way: of four rows, with row 1 deleted and a new row 0, old rows 0, 2,
        // 3 go to 1, 2, 3.
        int nr = 0;
        for (int r = 0; r < count; ++r) {
            if (g.count(r)) continue;
            while (t.count(nr)) ++nr;
            rows[size_t(r)] = nr++;
        }
    }
    valid_ = true;
}

std::optional<IndexPath> IndexMap::operator()(const IndexPath& ip) const {
    if (!valid_ || reloaded_.count(ip)) return std::nullopt;
    // Moves are looked up first, because rows_ holds -1 for a moved row.
    if (auto it = moved_.find(ip); it != moved_.end()) return it->second;
    if (ip.section < 0 || ip.section >= int(sections_.size())) return std::nullopt;
    int s = sections_[size_t(ip.section)];
    auto& rows = rows_[size_t(ip.section)];
    if (s < 0 || ip.row < 0 || ip.row >= int(rows.size()) || rows[size_t(ip.row)] < 0) return std::nullopt;
    return IndexPath{s, rows[size_t(ip.row)]};
}

std::optional<int> IndexMap::section(int section) const {
    if (!valid_ || section < 0 || section >= int(sections_.size()) || sections_[size_t(section)] < 0)
        return std::nullopt;
    return sections_[size_t(section)];
}

}  // namespace kit::list
