/*
 * Checks MediaTime, a count of units over a timescale, and the TimeRange built from two such
 * times. Expected and actual times are compared with MediaTime's own equality, which goes by the
 * rational value, so a matching result need not have the same timescale. Where the stored value,
 * the timescale or the rounded flag matters, a test reads it separately. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/media/MediaTime.h"

namespace kit::media {
namespace {

// The value comes first, then the units per second: T(1, 30) is a thirtieth of a second.
MediaTime T(int64_t v, int32_t ts) { return MediaTime::make(v, ts); }

TEST(MediaTime, SumsAndDifferencesAreExactAtTheCommonTimescale) {
    // In the first row 1/30 and 1/24 become 4/120 and 5/120, giving 9/120 and -1/120. In the
    // second, 30000 is already a multiple of 600, so 1/600 becomes 50/30000.
    struct Case {
        MediaTime a, b, sum, difference;
    } cases[] = {
        {T(1, 30), T(1, 24), T(9, 120), T(-1, 120)},
        {T(1001, 30000), T(1, 600), T(1051, 30000), T(951, 30000)},
        {T(3, 1), T(15360, 15360), T(4, 1), T(2, 1)},
        {T(-1, 2), T(1, 3), T(-1, 6), T(-5, 6)},
    };
    for (const auto& c : cases) {
        MediaTime sum = c.a + c.b, diff = c.a - c.b;
        EXPECT_EQ(sum, c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(diff, c.difference) << c.a << " - " << c.b;
        EXPECT_FALSE(sum.hasBeenRounded());
        EXPECT_FALSE(diff.hasBeenRounded());
    }
    // The sum of 1/30 and 1/24 keeps their least common multiple as timescale.
    EXPECT_EQ((T(1, 30) + T(1, 24)).timescale, 120);
}

TEST(MediaTime, TimescalesWithoutACommonMultipleRoundAndSaySo) {
    // Consecutive integers share no factor, so the least common multiple is their product, far
    // beyond a 32-bit timescale.
    MediaTime a = T(1, 2147483647), b = T(1, 2147483646);
    MediaTime sum = a + b;
    EXPECT_TRUE(sum.isNumeric());
    EXPECT_TRUE(sum.hasBeenRounded());
    EXPECT_NEAR(sum.seconds(), 2.0 / 2147483646.5, 1e-15);
}

TEST(MediaTime, InfinitiesIndefiniteAndInvalid) {
    const MediaTime inf = MediaTime::positiveInfinity(), ninf = MediaTime::negativeInfinity();
    EXPECT_EQ(inf + T(5, 1), inf);
    EXPECT_EQ(T(5, 1) - inf, ninf);
    EXPECT_FALSE((inf + ninf).isValid());
    EXPECT_FALSE((inf - inf).isValid());
    EXPECT_TRUE((MediaTime::indefinite() + T(1, 1)).isIndefinite());
    EXPECT_FALSE((MediaTime::invalid() + T(1, 1)).isValid());
    // NaN never equals itself, so these need isnan rather than EXPECT_EQ.
    EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
    EXPECT_TRUE(std::isnan(MediaTime::indefinite().seconds()));
    EXPECT_EQ(inf.seconds(), INFINITY);
    // Order: invalid < -inf < numbers < +inf < indefinite.
    EXPECT_LT(MediaTime::invalid(), ninf);
    EXPECT_LT(ninf, T(-1000000, 1));
    EXPECT_LT(T(1000000, 1), inf);
    EXPECT_LT(inf, MediaTime::indefinite());
    EXPECT_EQ(MediaTime::invalid(), MediaTime::invalid());
    EXPECT_FALSE(T(1, 0).isValid());
}

TEST(MediaTime, ComparisonIsExactAcrossTimescales) {
    EXPECT_EQ(T(1, 3), T(10, 30));
    EXPECT_LT(T(333333333, 1000000000), T(1, 3));
    // Both values become the same double, so a comparison through seconds would find them equal.
    EXPECT_GT(T(INT64_MAX, 1000000000), T(INT64_MAX - 1, 1000000000));
    // Epochs order before values.
    MediaTime later = T(0, 1);
    later.epoch = 1;
    EXPECT_GT(later, T(100, 1));
    EXPECT_FALSE((later + T(1, 1)).isValid());
}

TEST(MediaTime, SecondsScaleAndRatios) {
    EXPECT_EQ(MediaTime::withSeconds(1.5, 600), T(900, 600));
    EXPECT_FALSE(MediaTime::withSeconds(1.5, 600).hasBeenRounded());
    // 0.1234 * 600 is 74.04, which no whole value at 600 can hold, while 1.5 * 600 is exactly 900.
    EXPECT_TRUE(MediaTime::withSeconds(0.1234, 600).hasBeenRounded());
    EXPECT_FALSE(MediaTime::withSeconds(NAN, 600).isValid());
    EXPECT_TRUE(MediaTime::withSeconds(-INFINITY, 600).isNegativeInfinity());

    // A quarter second at timescale 10 is 2.5, a tie that shows the methods apart: 3 away from
    // zero, 2 toward zero.
    struct Case {
        MediaTime t;
        int32_t timescale;
        RoundingMethod method;
        int64_t value;
    } cases[] = {
        {T(1, 3), 10, RoundingMethod::HalfAwayFromZero, 3},
        {T(1, 4), 10, RoundingMethod::HalfAwayFromZero, 3},
        {T(-1, 4), 10, RoundingMethod::HalfAwayFromZero, -3},
        {T(1, 4), 10, RoundingMethod::TowardZero, 2},
        {T(-1, 4), 10, RoundingMethod::TowardNegativeInfinity, -3},
        {T(1, 4), 10, RoundingMethod::TowardPositiveInfinity, 3},
        {T(7, 30), 600, RoundingMethod::HalfAwayFromZero, 140},
    };
    for (const auto& c : cases) {
        MediaTime r = c.t.convertScale(c.timescale, c.method);
        EXPECT_EQ(r.value, c.value) << c.t << " to " << c.timescale;
        EXPECT_EQ(r.timescale, c.timescale);
    }
    EXPECT_EQ(multiply(T(1, 30), 45), T(3, 2));
    EXPECT_EQ(multiplyByRatio(T(10, 1), 1, 3).value, 3);
    EXPECT_TRUE(multiplyByRatio(T(10, 1), 1, 3).hasBeenRounded());
    EXPECT_EQ(-T(3, 2), T(-3, 2));
    EXPECT_EQ(absoluteValue(T(-3, 2)), T(3, 2));
    EXPECT_EQ(minimum(T(1, 2), T(1, 3)), T(1, 3));
    // Invalid sorts below every number, so the valid time wins.
    EXPECT_EQ(maximum(MediaTime::invalid(), T(1, 3)), T(1, 3));
}

TEST(TimeRange, ContainmentIntersectionAndUnion) {
    TimeRange r = TimeRange::fromTimeToTime(T(1, 1), T(3, 1));
    EXPECT_TRUE(r.isValid());
    EXPECT_TRUE(r.containsTime(T(1, 1)));
    EXPECT_TRUE(r.containsTime(T(2999, 1000)));
    EXPECT_FALSE(r.containsTime(T(3, 1)));  // the end is outside
    // An inner range may share the outer end, although that instant itself is not contained.
    EXPECT_TRUE(r.containsRange(TimeRange::fromTimeToTime(T(2, 1), T(3, 1))));
    EXPECT_EQ(r.intersection(TimeRange::fromTimeToTime(T(2, 1), T(5, 1))), TimeRange::fromTimeToTime(T(2, 1), T(3, 1)));
    EXPECT_TRUE(r.intersection(TimeRange::fromTimeToTime(T(4, 1), T(5, 1))).isEmpty());
    // The union also covers the gap from 3 to 4 that neither range holds.
    EXPECT_EQ(r.unionWith(TimeRange::fromTimeToTime(T(4, 1), T(5, 1))), TimeRange::fromTimeToTime(T(1, 1), T(5, 1)));
    EXPECT_FALSE(TimeRange::make(T(0, 1), T(-1, 1)).isValid());
}

}  // namespace
}  // namespace kit::media
