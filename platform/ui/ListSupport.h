#pragma once
// What table views and collection views share: pools of reusable views, the updates made
// between begin and end, where each item stands after an update, the maps of views in
// view, and the selection and touch highlight of the cells. For those two classes; other
// code uses their own interfaces.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/Responder.h"

namespace kit::list {

// ---- reuse -------------------------------------------------------------------------------------

// Factories and pools of reusable views, by key (the reuse identifier).
template <class Ptr>
class ReusePool {
public:
    using Factory = std::function<Ptr()>;

    // An empty factory forgets the key.
    void registerFactory(const std::string& key, Factory factory) {
        if (factory) factories_[key] = std::move(factory);
        else factories_.erase(key);
    }
    bool isRegistered(const std::string& key) const { return factories_.count(key) > 0; }
    // The view pooled last under `key`, else null.
    Ptr takePooled(const std::string& key) {
        auto& pool = pools_[key];
        if (pool.empty()) return nullptr;
        Ptr view = std::move(pool.back());
        pool.pop_back();
        return view;
    }
    // A new view from the key's factory, else null.
    Ptr build(const std::string& key) const {
        auto it = factories_.find(key);
        return it == factories_.end() ? nullptr : it->second();
    }
    void put(const std::string& key, Ptr view) { pools_[key].push_back(std::move(view)); }
    size_t pooledCount() const {
        size_t n = 0;
        for (auto& [key, pool] : pools_) n += pool.size();
        return n;
    }

private:
    std::map<std::string, Factory> factories_;
    std::map<std::string, std::vector<Ptr>> pools_;
};

// A cell leaving the view: out of the view tree, neither highlighted nor selected, and
// the list's delegate told. The list then pools it by its own rule.
template <class List, class Cell>
void endDisplaying(List& list, Cell& cell, const IndexPath& ip) {
    cell.removeFromSuperview();
    cell.setHighlighted(false);
    cell.setSelected(false);
    if (auto d = list.delegate()) d->didEndDisplayingCell(list, cell, ip);
}

// ---- maps of views in view -----------------------------------------------------------------------

// The view at `key`, else null.
template <class Map>
typename Map::mapped_type viewAt(const Map& views, const typename Map::key_type& key) {
    auto it = views.find(key);
    return it == views.end() ? nullptr : it->second;
}

template <class Map>
std::vector<typename Map::key_type> keysOf(const Map& views) {
    std::vector<typename Map::key_type> out;
    for (auto& [key, view] : views) out.push_back(key);
    return out;
}

template <class Map>
std::vector<typename Map::mapped_type> viewsOf(const Map& views) {
    std::vector<typename Map::mapped_type> out;
    for (auto& [key, view] : views) out.push_back(view);
    return out;
}

// The key of `view`, else none.
template <class Map, class V>
std::optional<typename Map::key_type> keyOf(const Map& views, const V& view) {
    for (auto& [key, v] : views)
        if (v.get() == &view) return key;
    return std::nullopt;
}

// Takes the entries whose key `keep` refuses out of `views`, handing each to drop(key, view)
// after it is out.
template <class Map, class Keep, class Drop>
void dropUnless(Map& views, Keep keep, Drop drop) {
    for (auto it = views.begin(); it != views.end();) {
        if (keep(it->first)) {
            ++it;
            continue;
        }
        auto key = it->first;
        auto view = it->second;
        it = views.erase(it);
        drop(key, view);
    }
}

// Empties `views`, then hands each entry to drop(key, view).
template <class Map, class Drop>
void dropAll(Map& views, Drop drop) {
    Map old = std::move(views);
    views.clear();
    for (auto& [key, view] : old) drop(key, view);
}

// ---- updates -------------------------------------------------------------------------------------

// Changes the data source has made already: deletions in the positions before the change,
// insertions in those after it, moves from the one to the other. A reloaded section is
// deleted and inserted again; a reloaded item keeps its place but not its cell.
struct Updates {
    std::vector<IndexPath> insertItems, deleteItems, reloadItems;
    std::vector<int> insertSections, deleteSections, reloadSections;
    std::vector<std::pair<IndexPath, IndexPath>> moves;
    bool animated = false;
    bool empty() const {
        return insertItems.empty() && deleteItems.empty() && reloadItems.empty() && insertSections.empty() &&
               deleteSections.empty() && reloadSections.empty() && moves.empty();
    }
};

// The updates made between nested begin() and end() calls; the outermost end() hands
// them to `apply` (when there are any).
class UpdateBatch {
public:
    explicit UpdateBatch(std::function<void(Updates)> apply) : apply_(std::move(apply)) {}
    void begin() { ++depth_; }
    void end();
    // One change: applied at once, or with the batch that is open.
    template <class T>
    void add(std::vector<T> Updates::*list, const std::vector<T>& values, bool animated = false) {
        begin();
        auto& to = pending_.*list;
        to.insert(to.end(), values.begin(), values.end());
        pending_.animated |= animated;
        end();
    }
    // Forgets the changes collected so far (the list reloads everything).
    void discard() { pending_ = {}; }

private:
    std::function<void(Updates)> apply_;
    int depth_ = 0;
    Updates pending_;
};

// Where each item stands after updates, from the counts per section before and after.
// Invalid when the counts do not add up or a move leaves a deleted section or enters an
// inserted one: the list then reloads everything.
class IndexMap {
public:
    IndexMap(const std::vector<int>& oldCounts, const std::vector<int>& newCounts, const Updates& updates);
    bool valid() const { return valid_; }
    // The place after the update of the item at `ip` before it; none when it was deleted
    // or reloaded (or the map is invalid).
    std::optional<IndexPath> operator()(const IndexPath& ip) const;
    // The place of old section `section` after the update; none when it was deleted or
    // reloaded.
    std::optional<int> section(int section) const;

private:
    bool valid_ = false;
    std::vector<int> sections_;           // old section -> new, -1: deleted
    std::vector<std::vector<int>> rows_;  // old row -> new, -1: deleted or moved
    std::map<IndexPath, IndexPath> moved_;
    std::set<IndexPath> reloaded_;
};

// Moves each entry of `views` to its item's place after an update; entries whose item
// went (or was reloaded) go to drop(key, view).
template <class Ptr, class Drop>
void remap(std::map<IndexPath, Ptr>& views, const IndexMap& map, Drop drop) {
    auto old = std::move(views);
    views.clear();
    for (auto& [ip, view] : old) {
        if (auto moved = map(ip)) views[*moved] = view;
        else drop(ip, view);
    }
}

// ---- selection -------------------------------------------------------------------------------------

// The selected items of a list and the item a touch highlights. The cells in view (the
// list's map `visible`) show each change; collection cells do not animate it.
template <class Cell>
class Selection {
public:
    using Visible = std::map<IndexPath, std::shared_ptr<Cell>>;
    explicit Selection(const Visible& visible) : visible_(visible) {}

    const std::set<IndexPath>& items() const { return selected_; }
    bool contains(const IndexPath& ip) const { return selected_.count(ip) > 0; }

    // Selects `ip`, first deselecting the others unless `multiple`.
    void select(const IndexPath& ip, bool multiple, bool animated) {
        if (!multiple) {
            for (auto& s : selected_)
                if (s != ip) show(s, false, animated);
            selected_.clear();
        }
        selected_.insert(ip);
        show(ip, true, animated);
    }
    void deselect(const IndexPath& ip, bool animated) {
        selected_.erase(ip);
        show(ip, false, animated);
    }
    void deselectAll(bool animated) {
        for (auto& s : selected_) show(s, false, animated);
        selected_.clear();
    }
    // Selects `ip` as a tap does: unless `multiple`, the others first go through
    // userDeselect(ip), which asks the delegate.
    template <class UserDeselect>
    void selectByUser(const IndexPath& ip, bool multiple, UserDeselect userDeselect) {
        if (!multiple) {
            auto others = selected_;
            for (auto& s : others)
                if (s != ip) userDeselect(s);
        }
        selected_.insert(ip);
        show(ip, true, false);
    }
    // Forgets the selected items without telling the cells.
    void forget() { selected_.clear(); }
    // Forgets the selected items and the highlight (the cells are gone).
    void reset() {
        selected_.clear();
        highlighted_.reset();
    }
    // After an update: the selected items move to their new places; the highlight ends.
    void remap(const IndexMap& map) {
        std::set<IndexPath> moved;
        for (auto& ip : selected_)
            if (auto n = map(ip)) moved.insert(*n);
        selected_ = std::move(moved);
        highlighted_.reset();
    }
    // Shows on each cell in view whether its item is selected.
    void showOnVisibleCells() const {
        for (auto& [ip, cell] : visible_) cell->setSelected(selected_.count(ip) > 0);
    }

    // ---- the touch that highlights a cell ----
    // The first touch highlights the item under it (hit(point in `view`)) when
    // mayHighlight(item) agrees; moving off the item ends the highlight; lifting the touch
    // on it hands it to select(item).
    template <class Hit, class MayHighlight>
    void touchesBegan(const Touches& touches, const View* view, Hit hit, MayHighlight mayHighlight) {
        if (touches.empty() || touch_ >= 0) return;
        auto& t = touches.front();
        touch_ = t->id;
        auto ip = hit(t->locationIn(view));
        if (ip && mayHighlight(*ip)) setHighlighted(ip);
    }
    template <class Hit>
    void touchesMoved(const Touches& touches, const View* view, Hit hit) {
        for (auto& t : touches) {
            if (t->id != touch_ || !highlighted_) continue;
            if (hit(t->locationIn(view)) != highlighted_) setHighlighted(std::nullopt);
        }
    }
    template <class Select>
    void touchesEnded(const Touches& touches, Select select) {
        for (auto& t : touches) {
            if (t->id != touch_) continue;
            touch_ = -1;
            auto ip = highlighted_;
            setHighlighted(std::nullopt);
            if (ip) select(*ip);
        }
    }
    void touchesCancelled() {
        touch_ = -1;
        setHighlighted(std::nullopt);
    }

private:
    void show(const IndexPath& ip, bool selected, bool animated) const {
        auto it = visible_.find(ip);
        if (it == visible_.end()) return;
        if constexpr (requires(Cell& c, bool b) { c.setSelected(b, b); }) it->second->setSelected(selected, animated);
        else it->second->setSelected(selected);
    }
    void setHighlighted(const std::optional<IndexPath>& ip) {
        if (highlighted_ == ip) return;
        if (highlighted_)
            if (auto it = visible_.find(*highlighted_); it != visible_.end()) it->second->setHighlighted(false);
        highlighted_ = ip;
        if (ip)
            if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setHighlighted(true);
    }

    const Visible& visible_;
    std::set<IndexPath> selected_;
    std::optional<IndexPath> highlighted_;
    int touch_ = -1;
};

}  // namespace kit::list
