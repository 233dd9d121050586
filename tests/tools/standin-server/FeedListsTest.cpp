// The feeds the square and the grids page through: the hot list by its type and in random
// order, the latest list, the videos near the caller with their distance, and the adverts
// with pages the server serves.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "UtilHelper/Other/QvUtil.h"
#include "tests/tools/standin-server/StandinFixture.h"

namespace standin::test {
namespace {

// Checks the order, coverage and paging of the feed endpoints by comparing lists of video ids with
// one another and with row counts from SQL. idsOf reduces a reply to its ids in reply order, and
// walk follows next_cursor until it comes back empty, so a whole list can be compared as a
// sequence (order) or as a set (coverage). prepareWith serves the nearby test, which sends from
// chosen places and so needs its headers signed anew. The random-order test takes a full walk of
// the hot list as the reference for its shuffled pages.
std::vector<std::string> idsOf(const Json& list) {
    std::vector<std::string> ids;
    // An entry without a video_id still adds an empty string, so the result keeps the length of
    // the list.
    for (const auto& v : list) ids.push_back(v.value("video_id", ""));
    return ids;
}

class FeedLists : public StandinTest {
protected:
    // Every video of a list, paged by "cursor" from `first` on.
    std::vector<std::string> walk(const std::string& path, Params params, const char* cursorKey = "cursor") {
        std::vector<std::string> ids;
        // The bound turns a cursor that never empties into a failure instead of a hang; at 20
        // videos a page it leaves room for 1000.
        for (int pages = 0; pages < 50; ++pages) {
            Json reply = call(path, params);
            // An ASSERT cannot stand here, because it returns without a value and walk returns a
            // vector. A refused reply without a next_cursor simply ends the walk with what was
            // gathered so far.
            EXPECT_EQ(reply.value("state", 0), 1) << reply.dump();
            for (auto& id : idsOf(reply["video_list"])) ids.push_back(id);
            std::string next = reply.value("next_cursor", "");
            if (next.empty()) return ids;
            params[cursorKey] = next;
        }
        ADD_FAILURE() << path << " never ends";
        return ids;
    }
    // A call's headers and signature as sent from a place ("Latitude", "Longitude").
    Prepared prepareWith(const Params& params, const std::string& latitude, const std::string& longitude) {
        Prepared p = prepare(params);
        // The signature covers headers and parameters together, so both are gathered here before
        // it is computed.
        nlohmann::json input = nlohmann::json::object();
        httplib::Headers headers;
        for (const auto& [name, value] : p.headers) {
            // The old signature belongs to the former place; it must neither be sent again nor
            // become part of the signed input.
            if (name == "sign") continue;
            // A place replaces a header that prepare already set; it is not added when prepare set
            // none.
            std::string v = name == "Latitude" ? latitude : name == "Longitude" ? longitude : value;
            headers.emplace(name, v);
            input[name] = v;
        }
        for (const auto& [k, v] : params) input[k] = v;
        headers.emplace("sign", QvUtil::paramsSign(input, server_->settings().signSecret));
        p.headers = headers;
        return p;
    }
};

TEST_F(FeedLists, TheHotListsTypeChoosesItsOrderAndAnUnknownTypeIsRefused) {
    Params day = {{"type", "top_day"}, {"count", "20"}};
    Params all = {{"type", "top_all"}, {"count", "20"}};
    EXPECT_NE(idsOf(call("/top_video", day)["video_list"]), idsOf(call("/top_video", all)["video_list"]));
    // The same videos, all of the square, whatever the order.
    std::vector<std::string> a = walk("/top_video", day), b = walk("/top_video", all);
    EXPECT_EQ(std::set<std::string>(a.begin(), a.end()), std::set<std::string>(b.begin(), b.end()));
    // The sets above would hide a video handed out twice; the length of the walk counts it, so a
    // repeat or a gap breaks this equality.
    EXPECT_EQ(int64_t(a.size()), scalar("SELECT COUNT(*) FROM videos WHERE plaza = 1 AND in_review = 0 AND deleted = 0"));

    Json refused = call("/top_video", {{"type", "top_year"}});
    // With 1 as the default, a reply that lacks a state counts as a success and fails the check.
    EXPECT_NE(refused.value("state", 1), 1);
    EXPECT_EQ(refused.value("reason", ""), "列表类型不正确");
    EXPECT_NE(call("/rank", {{"type", "hot"}}).value("state", 1), 1);
}

TEST_F(FeedLists, RandomPagesKeepTheShownHeadAndShuffleTheRestWithoutRepeats) {
    const std::vector<std::string> hot = walk("/top_video", {{"type", "top_day"}, {"count", "20"}});
    // The later checks take positions 20 to 40 of the hot list, so it must be long enough. More
    // than 40 videos after the head also make a shuffle that happens to give the hot order
    // practically impossible.
    ASSERT_GT(hot.size(), 60u);

    // The square after a pull-down: the first page in the hot order, then "rand_cursor"
    // with the answers' cursors.
    Json first = call("/top_video", {{"type", "top_day"}, {"count", "20"}});
    std::vector<std::string> shown = idsOf(first["video_list"]);
    std::string cursor = first.value("next_cursor", "");
    ASSERT_EQ(cursor, "20");
    for (int pages = 0; !cursor.empty() && pages < 50; ++pages) {
        // The first round sends "20", the plain offset after the head, and so leaves those 20
        // videos in place; later rounds send back the server's own random cursors, which begin
        // with 'r'.
        Json page = call("/top_video", {{"type", "top_day"}, {"count", "20"}, {"rand_cursor", cursor}});
        ASSERT_EQ(page.value("state", 0), 1);
        for (auto& id : idsOf(page["video_list"])) shown.push_back(id);
        cursor = page.value("next_cursor", "");
        if (!cursor.empty()) {
            EXPECT_EQ(cursor[0], 'r');
        }
    }
    EXPECT_TRUE(cursor.empty());
    // This has to stop the test on a mismatch: the std::equal calls below read as many elements
    // from shown as hot has, and would run past the end of a shorter list.
    ASSERT_EQ(shown.size(), hot.size());
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), hot.size());  // no repeats
    EXPECT_TRUE(std::equal(hot.begin(), hot.begin() + 20, shown.begin()));             // the head kept
    EXPECT_FALSE(std::equal(hot.begin() + 20, hot.end(), shown.begin() + 20));         // the rest shuffled

    // "0" (the hot grid's refresh) shuffles from the start; each session has its own order.
    std::vector<std::string> one = walk("/top_video", {{"type", "top_day"}, {"count", "20"}, {"rand_cursor", "0"}},
                                        "rand_cursor");
    // Naming "rand_cursor" as the key lets walk overwrite the starting "0" with each answer's
    // cursor. Under the default key the second request would carry "cursor" too, and that pages
    // the hot order, as the last check shows.
    std::vector<std::string> two = walk("/top_video", {{"type", "top_day"}, {"count", "20"}, {"rand_cursor", "0"}},
                                        "rand_cursor");
    EXPECT_EQ(std::set<std::string>(one.begin(), one.end()), std::set<std::string>(hot.begin(), hot.end()));
    EXPECT_EQ(one.size(), hot.size());
    EXPECT_NE(one, hot);
    EXPECT_NE(one, two);

    // A page asked with a cursor pages the hot order, random cursor or not.
    EXPECT_EQ(idsOf(call("/top_video", {{"type", "top_day"}, {"count", "20"}, {"cursor", "20"}, {"rand_cursor", "r5-0-0"}})
                        ["video_list"]),
              std::vector<std::string>(hot.begin() + 20, hot.begin() + 40));
}

TEST_F(FeedLists, TheLatestListIsNewestFirstAndPagesByItsCursorOnly) {
    Json first = call("/rank", {{"type", "latest"}, {"count", "20"}});
    // The "rand_cursor" sent along must have no effect here; a shuffled second page would break
    // the descending times checked below.
    Json second = call("/rank", {{"type", "latest"}, {"count", "20"}, {"cursor", "20"}, {"rand_cursor", "20"}});
    std::vector<int64_t> times;
    for (const auto* page : {&first, &second})
        for (const auto& v : (*page)["video_list"]) times.push_back(std::stoll(v.value("created_at", "0")));
    ASSERT_EQ(times.size(), 40u);
    // Ascending order read from the back means newest first, with equal times allowed. Both pages
    // are in one vector, so the step from the first page to the second is checked too.
    EXPECT_TRUE(std::is_sorted(times.rbegin(), times.rend()));
}

TEST_F(FeedLists, NearbyVideosAreThoseOfTheCallersCityNearestFirstWithMetres) {
    struct Case {
        const char* latitude;
        const char* longitude;
        const char* city;
    };
    const Case cases[] = {{"+31.2300", "+121.4700", "上海市"}, {"+39.9000", "+116.4000", "北京市"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.city);
        std::vector<double> metres;
        Params params = {{"relative", "after"}, {"count", "20"}};
        for (int pages = 0; pages < 20; ++pages) {
            // Each page is prepared again, since the cursor is one of the signed parameters and a
            // signature made for the previous page would not match.
            Json reply = send("/same_city_videos", prepareWith(params, c.latitude, c.longitude));
            ASSERT_EQ(reply.value("state", 0), 1) << reply.dump();
            for (const auto& v : reply["nearByVideoList"]) {
                EXPECT_EQ(v.value("video_capture_location", ""), c.city);
                EXPECT_FALSE(v.value("videoImage", "").empty());
                std::string distance = v.value("distance", "");
                // An empty distance would pass the digits check below, as nothing in it is a
                // non-digit, and then make std::stod throw.
                ASSERT_FALSE(distance.empty());
                // Whole metres without sign, point or unit: "1250" passes, "1.2km" does not.
                EXPECT_EQ(distance.find_first_not_of("0123456789"), std::string::npos) << distance;
                metres.push_back(std::stod(distance));
            }
            std::string next = reply.value("next_cursor", "");
            if (next.empty()) break;
            params["cursor"] = next;
        }
        ASSERT_FALSE(metres.empty());
        EXPECT_TRUE(std::is_sorted(metres.begin(), metres.end()));
        // The distances are sorted, so the last one is the farthest: nothing beyond 60 km counts
        // as near.
        EXPECT_LE(metres.back(), 60000);
        // Unlike the count for the hot list, this one does not ask for plaza = 1: videos of the
        // city that are not on the square are expected as well.
        const int64_t inCity = scalar("SELECT COUNT(*) FROM videos WHERE city = ? AND in_review = 0 AND deleted = 0",
                                      c.city);
        EXPECT_EQ(int64_t(metres.size()), inCity);
    }

    // Nowhere known: nothing is near.
    Json nowhere = send("/same_city_videos", prepareWith({{"count", "20"}}, "+0.0000", "+0.0000"));
    // An unknown place is answered as a success with an empty list, not as an error.
    EXPECT_EQ(nowhere.value("state", 0), 1);
    EXPECT_TRUE(nowhere["nearByVideoList"].empty());
}

TEST_F(FeedLists, AdvertsLeadToPagesThisServerServes) {
    Json reply = call("/get_advertisement", {{"type", "1"}});
    ASSERT_EQ(reply["adlist"].size(), 3u);
    httplib::Client web("127.0.0.1", server_->port());
    for (const auto& advert : reply["adlist"]) {
        std::string url = advert.value("url", "");
        // This must hold before the address is cut off below: what remains is the path to fetch,
        // and substr would throw on a url shorter than the address.
        ASSERT_EQ(url.rfind(server_->address() + "/activity/", 0), 0u) << url;
        auto page = web.Get(url.substr(server_->address().size()).c_str());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_NE(page->body.find(advert.value("title", "")), std::string::npos);
        auto picture = web.Get(advert.value("img", "").substr(server_->address().size()).c_str());
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->status, 200);
    }
    auto missing = web.Get("/activity/none");
    // The result is empty when no response came at all; a 404 is still a response, so its status
    // can be read.
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

}  // namespace
}  // namespace standin::test
