// The pieces tables and collection views share (where items go in an update, batches of
// updates) and the editing state text fields and text views share.

#include <gtest/gtest.h>

#include "platform/ui/ListSupport.h"

namespace kit {
namespace {

using list::IndexMap;
using list::Updates;
using Places = std::vector<std::optional<IndexPath>>;

// Where the items before the update stand after it, section by section.
Places placesAfter(const std::vector<int>& oldCounts, const std::vector<int>& newCounts, const Updates& u) {
    // The result is one flat list: counts {2, 1} give the places of (0,0), (0,1) and (1,0) in that
    // order. An invalid map gives an empty list, which would look the same as an update that
    // starts with no items, so each case below has at least one.
    IndexMap map(oldCounts, newCounts, u);
    if (!map.valid()) return {};
    Places out;
    for (int s = 0; s < int(oldCounts.size()); ++s)
        for (int r = 0; r < oldCounts[size_t(s)]; ++r) out.push_back(map({s, r}));
    return out;
}

TEST(IndexMap, PlacesEachItemAfterAnUpdate) {
    const auto none = std::nullopt;
    struct Case {
        const char* name;
        std::vector<int> before, after;
        void (*update)(Updates&);
        Places want;  // empty: the counts do not add up
    } cases[] = {
        {"delete and insert in one section", {4}, {4},
         [](Updates& u) {
             // Deletions name rows as they were before the update, insertions as they are after
             // it. Rows 1 to 3 close up to 0 to 2, the new row takes 3, and 4 - 1 + 1 gives the 4
             // expected.
             u.deleteItems = {{0, 0}};
             u.insertItems = {{0, 3}};
         },
         {none, IndexPath{0, 0}, IndexPath{0, 1}, IndexPath{0, 2}}},
        {"reloaded items keep no place", {3}, {3}, [](Updates& u) { u.reloadItems = {{0, 1}}; },
         {IndexPath{0, 0}, none, IndexPath{0, 2}}},
        {"a reloaded section goes and comes again", {1, 2}, {1, 3}, [](Updates& u) { u.reloadSections = {1}; },
         {IndexPath{0, 0}, none, none}},
        {"an inserted section moves the later ones", {1, 1}, {1, 5, 1}, [](Updates& u) { u.insertSections = {1}; },
         {IndexPath{0, 0}, IndexPath{2, 0}}},
        {"a move takes its item along", {3}, {3}, [](Updates& u) { u.moves = {{{0, 2}, {0, 0}}}; },
         {IndexPath{0, 1}, IndexPath{0, 2}, IndexPath{0, 0}}},
        {"a move across sections", {2, 1}, {1, 2}, [](Updates& u) { u.moves = {{{0, 0}, {1, 1}}}; },
         {IndexPath{1, 1}, IndexPath{0, 0}, IndexPath{1, 0}}},
        {"out-of-range deletions are ignored", {2}, {2}, [](Updates& u) { u.deleteItems = {{0, 7}, {3, 0}}; },
         {IndexPath{0, 0}, IndexPath{0, 1}}},
        {"counts that do not add up", {3}, {4}, [](Updates& u) { u.deleteItems = {{0, 0}}; }, {}},
        {"section counts that do not add up", {1}, {1, 1}, [](Updates&) {}, {}},
        {"a move into an inserted section", {2}, {1, 1},
         [](Updates& u) {
             // The counts alone would fit, with one item left in section 0 and the moved one in
             // section 1. The map is still invalid, since an inserted section cannot be the target
             // of a move.
             u.insertSections = {1};
             u.moves = {{{0, 0}, {1, 0}}};
         },
         {}},
    };
    for (auto& c : cases) {
        Updates u;
        c.update(u);
        EXPECT_EQ(placesAfter(c.before, c.after, u), c.want) << c.name;
    }
}

TEST(UpdateBatch, NestedBatchesApplyOnceAtTheOutermostEnd) {
    std::vector<Updates> applied;
    list::UpdateBatch batch([&](Updates u) { applied.push_back(std::move(u)); });
    batch.begin();
    batch.add(&Updates::deleteItems, {{0, 1}});
    batch.begin();
    // One animated change is enough: the deletion above was added without the flag, yet the merged
    // update comes out animated.
    batch.add(&Updates::insertSections, {2}, true);
    batch.end();
    EXPECT_TRUE(applied.empty());
    batch.end();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].deleteItems, (std::vector<IndexPath>{{0, 1}}));
    EXPECT_EQ(applied[0].insertSections, (std::vector<int>{2}));
    EXPECT_TRUE(applied[0].animated);

    batch.end();  // unbalanced: nothing happens
    batch.begin();
    batch.end();  // empty: nothing to apply
    batch.begin();
    batch.add(&Updates::reloadItems, {{0, 0}});
    // Drops the reload gathered so far, so the end() that still follows finds nothing to hand
    // over.
    batch.discard();  // a reload meanwhile
    batch.end();
    // Still the single update from the nested batches above.
    EXPECT_EQ(applied.size(), 1u);
}

}  // namespace
}  // namespace kit
