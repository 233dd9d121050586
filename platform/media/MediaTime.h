#pragma once
// Media time: a rational number of seconds (value / timescale) with flags for the
// invalid, infinite and indefinite times, and an epoch that tells loops of one timeline
// apart. Sums, differences and comparisons are exact while the result fits in 64 bits
// at the common timescale; otherwise the result is rounded and says so
// (hasBeenRounded). TimeRange is a start and a duration.

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace kit::media {

enum class RoundingMethod {
    HalfAwayFromZero,
    TowardZero,
    AwayFromZero,
    TowardNegativeInfinity,
    TowardPositiveInfinity,
};

struct MediaTime {
    enum Flags : uint32_t {
        Valid = 1,
        HasBeenRounded = 2,
        PositiveInfinity = 4,
        NegativeInfinity = 8,
        Indefinite = 16,
    };
    static constexpr int32_t kMaxTimescale = 0x7fffffff;

    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;
    int64_t epoch = 0;

    // value / timescale seconds; invalid when the timescale is not positive.
    static constexpr MediaTime make(int64_t value, int32_t timescale) {
        if (timescale <= 0) return {};
        return {value, timescale, Valid, 0};
    }
    // The seconds at `preferredTimescale`, rounded half away from zero (flagged when
    // that changed the value); NaN gives invalid, infinities give the infinities.
    static MediaTime withSeconds(double seconds, int32_t preferredTimescale);
    static constexpr MediaTime zero() { return {0, 1, Valid, 0}; }
    static constexpr MediaTime invalid() { return {}; }
    static constexpr MediaTime indefinite() { return {0, 0, Valid | Indefinite, 0}; }
    static constexpr MediaTime positiveInfinity() { return {0, 0, Valid | PositiveInfinity, 0}; }
    static constexpr MediaTime negativeInfinity() { return {0, 0, Valid | NegativeInfinity, 0}; }

    constexpr bool isValid() const { return (flags & Valid) != 0; }
    constexpr bool isIndefinite() const { return isValid() && (flags & Indefinite); }
    constexpr bool isPositiveInfinity() const { return isValid() && (flags & PositiveInfinity); }
    constexpr bool isNegativeInfinity() const { return isValid() && (flags & NegativeInfinity); }
    // Valid, finite and definite.
    constexpr bool isNumeric() const {
        return isValid() && !(flags & (Indefinite | PositiveInfinity | NegativeInfinity)) && timescale > 0;
    }
    constexpr bool hasBeenRounded() const { return (flags & HasBeenRounded) != 0; }

    // Seconds; NaN for invalid and indefinite times, ±infinity for the infinities.
    double seconds() const;
    // The same time at another timescale (rounded as asked; flagged when inexact).
    MediaTime convertScale(int32_t newTimescale, RoundingMethod method = RoundingMethod::HalfAwayFromZero) const;

    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& t);
    // Invalid is equal to invalid and below everything else; then −∞, the numeric
    // times (epoch first, then value), +∞ and indefinite.
    friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }
};

// t × multiplier, and t × numerator / denominator (rounded half away from zero).
MediaTime multiply(const MediaTime& t, int32_t multiplier);
MediaTime multiplyByRatio(const MediaTime& t, int32_t numerator, int32_t denominator);
MediaTime minimum(const MediaTime& a, const MediaTime& b);
MediaTime maximum(const MediaTime& a, const MediaTime& b);
MediaTime absoluteValue(const MediaTime& t);
// "{value/timescale = seconds}", "INVALID", "+INFINITY", "-INFINITY", "INDEFINITE".
std::string toString(const MediaTime& t);
std::ostream& operator<<(std::ostream& os, const MediaTime& t);

struct TimeRange {
    MediaTime start;
    MediaTime duration;

    static TimeRange make(const MediaTime& start, const MediaTime& duration) { return {start, duration}; }
    // From `start` up to (not including) `end`.
    static TimeRange fromTimeToTime(const MediaTime& start, const MediaTime& end) { return {start, end - start}; }
    static TimeRange zero() { return {MediaTime::zero(), MediaTime::zero()}; }
    static TimeRange invalid() { return {}; }

    MediaTime end() const { return start + duration; }
    // Valid start and duration, the duration not negative.
    bool isValid() const;
    // Valid with a zero duration.
    bool isEmpty() const;
    // start <= t < end.
    bool containsTime(const MediaTime& t) const;
    bool containsRange(const TimeRange& other) const;
    // The common part (empty at the later start when they do not meet).
    TimeRange intersection(const TimeRange& other) const;
    // From the earlier start to the later end.
    TimeRange unionWith(const TimeRange& other) const;
    friend bool operator==(const TimeRange& a, const TimeRange& b) {
        return a.start == b.start && a.duration == b.duration;
    }
};

std::ostream& operator<<(std::ostream& os, const TimeRange& r);

}  // namespace kit::media
