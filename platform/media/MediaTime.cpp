/*
 * Does integer arithmetic on times held as a 64-bit value over a timescale, and builds the range
 * tests on it. Products are formed in 128 bits, divided by divideRounded, and then brought back to
 * 64 bits or turned into an infinity. An operand's HasBeenRounded flag passes on to a numeric
 * result. Invalid, indefinite and infinite times are sorted out before the numeric steps, and the
 * ranges rest on the comparison, minimum and maximum defined here.
 */
#include "platform/media/MediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <ostream>
#include <sstream>

namespace kit::media {

namespace {

using i128 = __int128;
constexpr i128 kMaxValue = std::numeric_limits<int64_t>::max();
constexpr i128 kMinValue = std::numeric_limits<int64_t>::min();

// num / den (den > 0) rounded as asked; `exact` tells whether nothing was lost.
i128 divideRounded(i128 num, i128 den, RoundingMethod method, bool& exact) {
    i128 q = num / den;  // toward zero
    i128 r = num % den;
    exact = r == 0;
    if (exact) return q;
    // The sign comes from num because q may be 0: -1/4 has q = 0, yet rounds to -1 toward negative
    // infinity.
    bool negative = num < 0;
    switch (method) {
    case RoundingMethod::TowardZero:
        return q;
    case RoundingMethod::AwayFromZero:
        return negative ? q - 1 : q + 1;
    case RoundingMethod::TowardNegativeInfinity:
        return negative ? q - 1 : q;
    case RoundingMethod::TowardPositiveInfinity:
        return negative ? q : q + 1;
    case RoundingMethod::HalfAwayFromZero:
    default: {
        // Compares twice the remainder with den to stay in integers: 7/4 has q = 1 and r = 3, and
        // 6 >= 4 gives 2. A tie goes away from zero, so -7/2 gives -4.
        i128 twice = (r < 0 ? -r : r) * 2;
        if (twice >= den) return negative ? q - 1 : q + 1;
        return q;
    }
    }
}

// Orders the non-numeric kinds: invalid < -inf < numeric < +inf < indefinite.
int rank(const MediaTime& t) {
    if (!t.isValid()) return 0;
    if (t.isNegativeInfinity()) return 1;
    if (t.isPositiveInfinity()) return 3;
    if (t.isIndefinite()) return 4;
    return 2;
}

// The rounded flag tells an infinity that came from overflow from one that was asked for.
MediaTime infinityFor(bool positive) {
    MediaTime t = positive ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    t.flags |= MediaTime::HasBeenRounded;
    return t;
}

// A numeric result of `value` / `timescale`, falling back to coarser timescales when the
// value does not fit in 64 bits.
MediaTime fit(i128 value, i128 timescale, uint32_t flags, int64_t epoch) {
    while (value > kMaxValue || value < kMinValue || timescale > MediaTime::kMaxTimescale) {
        // At timescale 1 nothing coarser is left, so the value itself is too large and its sign
        // picks the infinity.
        if (timescale <= 1) return infinityFor(value > 0);
        bool exact = true;
        // Value and timescale are halved together: 2^63 over 600 does not fit, but 2^62 over 300
        // does.
        value = divideRounded(value, 2, RoundingMethod::HalfAwayFromZero, exact);
        timescale /= 2;
        if (!exact) flags |= MediaTime::HasBeenRounded;
    }
    MediaTime t{static_cast<int64_t>(value), static_cast<int32_t>(timescale), MediaTime::Valid | flags, epoch};
    return t;
}

uint32_t roundedFlag(const MediaTime& a, const MediaTime& b) {
    return (a.flags | b.flags) & MediaTime::HasBeenRounded;
}

MediaTime addSigned(const MediaTime& a, const MediaTime& b, bool subtract) {
    if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
    if (a.isIndefinite() || b.isIndefinite()) return MediaTime::indefinite();
    bool aInf = a.isPositiveInfinity() || a.isNegativeInfinity();
    bool bInf = b.isPositiveInfinity() || b.isNegativeInfinity();
    if (aInf || bInf) {
        // The sign each infinity contributes.
        int sa = a.isPositiveInfinity() ? 1 : a.isNegativeInfinity() ? -1 : 0;
        int sb = b.isPositiveInfinity() ? 1 : b.isNegativeInfinity() ? -1 : 0;
        // Subtracting turns the second sign round, so +inf - +inf meets as opposite signs and is
        // invalid, while +inf - -inf stays +inf.
        if (subtract) sb = -sb;
        if (sa != 0 && sb != 0 && sa != sb) return MediaTime::invalid();
        return (sa != 0 ? sa : sb) > 0 ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    }
    // Times of different epochs have no common origin here, so neither a sum nor a difference is
    // formed.
    if (a.epoch != b.epoch) return MediaTime::invalid();
    i128 ta = a.timescale, tb = b.timescale;
    // The least common multiple, divided before multiplying. For 1/600 + 1/1000 the gcd is 200 and
    // common is 3000, so the values 5 and 3 add up to 8/3000 with nothing lost.
    i128 common = ta == tb ? ta : ta / std::gcd(a.timescale, b.timescale) * tb;
    uint32_t flags = roundedFlag(a, b);
    if (common > MediaTime::kMaxTimescale) {
        // No common timescale fits: use the finer one and round the other operand.
        common = std::max(ta, tb);
    }
    bool exactA = true, exactB = true;
    i128 va = divideRounded(i128(a.value) * common, ta, RoundingMethod::HalfAwayFromZero, exactA);
    i128 vb = divideRounded(i128(b.value) * common, tb, RoundingMethod::HalfAwayFromZero, exactB);
    if (!exactA || !exactB) flags |= MediaTime::HasBeenRounded;
    return fit(subtract ? va - vb : va + vb, common, flags, a.epoch);
}

}  // namespace

MediaTime MediaTime::withSeconds(double seconds, int32_t preferredTimescale) {
    if (std::isnan(seconds) || preferredTimescale <= 0) return invalid();
    if (std::isinf(seconds)) return seconds > 0 ? positiveInfinity() : negativeInfinity();
    double scaled = seconds * preferredTimescale;
    double rounded = std::round(scaled);
    // The bound lies a little below 2^63 (about 9.22e18), so the cast to int64_t below is defined.
    if (rounded > 9.2e18 || rounded < -9.2e18) return infinityFor(seconds > 0);
    MediaTime t = make(static_cast<int64_t>(rounded), preferredTimescale);
    // 1.001 seconds at 600 scale to 600.6, which is stored as 601 and flagged.
    if (rounded != scaled) t.flags |= HasBeenRounded;
    return t;
}

double MediaTime::seconds() const {
    if (!isValid() || isIndefinite()) return std::numeric_limits<double>::quiet_NaN();
    if (isPositiveInfinity()) return std::numeric_limits<double>::infinity();
    if (isNegativeInfinity()) return -std::numeric_limits<double>::infinity();
    if (timescale <= 0) return std::numeric_limits<double>::quiet_NaN();
    // Whole seconds and the remainder apart, so that large values keep their precision.
    int64_t whole = value / timescale;
    int64_t rest = value % timescale;
    return static_cast<double>(whole) + static_cast<double>(rest) / timescale;
}

// Unlike fit, this never picks a coarser timescale: the caller gets the one asked for, or an
// infinity when the value overflows. 1001/30000 at 600 is 20.02, so rounding to the nearest gives
// 20 with the flag set. A time that is not numeric comes back unchanged, whatever the new
// timescale.
MediaTime MediaTime::convertScale(int32_t newTimescale, RoundingMethod method) const {
    if (!isNumeric()) return *this;
    if (newTimescale <= 0) return invalid();
    if (newTimescale == timescale) return *this;
    bool exact = true;
    i128 v = divideRounded(i128(value) * newTimescale, timescale, method, exact);
    uint32_t f = flags & HasBeenRounded;
    if (!exact) f |= HasBeenRounded;
    if (v > kMaxValue || v < kMinValue) return infinityFor(v > 0);
    return MediaTime{static_cast<int64_t>(v), newTimescale, Valid | f, epoch};
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) { return addSigned(a, b, false); }
MediaTime operator-(const MediaTime& a, const MediaTime& b) { return addSigned(a, b, true); }

MediaTime operator-(const MediaTime& t) {
    if (t.isPositiveInfinity()) return MediaTime::negativeInfinity();
    if (t.isNegativeInfinity()) return MediaTime::positiveInfinity();
    if (!t.isNumeric()) return t;
    // The smallest int64_t has no positive counterpart, and negating it would overflow.
    if (t.value == std::numeric_limits<int64_t>::min()) return infinityFor(true);
    MediaTime r = t;
    r.value = -t.value;
    return r;
}

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    int ra = rank(a), rb = rank(b);
    // Two times of the same non-numeric kind end here as equal, so invalid equals invalid.
    if (ra != rb || ra != 2) return ra <=> rb;
    // The epoch outweighs the value: a time of a later epoch is greater, however small it is.
    if (a.epoch != b.epoch) return a.epoch <=> b.epoch;
    // Cross-multiplying in 128 bits compares without rounding: 1/2 and 300/600 both give 600 and
    // are equal.
    i128 left = i128(a.value) * b.timescale;
    i128 right = i128(b.value) * a.timescale;
    return left <=> right;
}

MediaTime multiply(const MediaTime& t, int32_t multiplier) { return multiplyByRatio(t, multiplier, 1); }

MediaTime multiplyByRatio(const MediaTime& t, int32_t numerator, int32_t denominator) {
    if (!t.isValid() || denominator == 0) return MediaTime::invalid();
    int sign = (numerator < 0) != (denominator < 0) ? -1 : 1;
    if (t.isPositiveInfinity() || t.isNegativeInfinity()) {
        // Infinity times zero has no meaning. Returning here also means that sign is never used
        // with a numerator of 0.
        if (numerator == 0) return MediaTime::invalid();
        bool positive = t.isPositiveInfinity() == (sign > 0);
        return positive ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    }
    if (!t.isNumeric()) return t;
    i128 num = i128(t.value) * numerator;
    i128 den = denominator;
    // divideRounded needs a positive divisor. The change of sign is made in 128 bits, where even
    // the smallest int32_t can be negated.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    bool exact = true;
    i128 v = divideRounded(num, den, RoundingMethod::HalfAwayFromZero, exact);
    uint32_t flags = t.flags & MediaTime::HasBeenRounded;
    if (!exact) flags |= MediaTime::HasBeenRounded;
    // The timescale stays unless the value overflows, so a ratio may round: 5/600 times 1/2 is 2.5
    // and becomes 3/600.
    return fit(v, t.timescale, flags, t.epoch);
}

// An invalid time is passed over rather than winning as the lowest rank; the result is invalid
// only if both are. Equal times give the first.
MediaTime minimum(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid()) return b;
    if (!b.isValid()) return a;
    return b < a ? b : a;
}

MediaTime maximum(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid()) return b;
    if (!b.isValid()) return a;
    return b > a ? b : a;
}

MediaTime absoluteValue(const MediaTime& t) {
    if (t.isNegativeInfinity()) return MediaTime::positiveInfinity();
    // Goes through the unary minus, so the smallest value becomes positive infinity instead of
    // overflowing.
    if (t.isNumeric() && t.value < 0) return -t;
    return t;
}

std::string toString(const MediaTime& t) {
    if (!t.isValid()) return "INVALID";
    if (t.isIndefinite()) return "INDEFINITE";
    if (t.isPositiveInfinity()) return "+INFINITY";
    if (t.isNegativeInfinity()) return "-INFINITY";
    std::ostringstream os;
    // The seconds are printed with the stream's default six digits: {601/600 = 1.00167, rounded}.
    os << "{" << t.value << "/" << t.timescale << " = " << t.seconds();
    if (t.hasBeenRounded()) os << ", rounded";
    if (t.epoch != 0) os << ", epoch " << t.epoch;
    os << "}";
    return os.str();
}

std::ostream& operator<<(std::ostream& os, const MediaTime& t) { return os << toString(t); }

// A positive infinite duration is accepted; a negative infinite one ranks below zero and is
// refused.
bool TimeRange::isValid() const {
    return start.isValid() && duration.isValid() && !(duration < MediaTime::zero()) &&
           !start.isIndefinite() && !duration.isIndefinite();
}

bool TimeRange::isEmpty() const { return isValid() && duration == MediaTime::zero(); }

bool TimeRange::containsTime(const MediaTime& t) const {
    if (!isValid() || !t.isValid()) return false;
    // The end is left out, so adjoining ranges do not share a time and an empty range contains
    // none.
    return !(t < start) && t < end();
}

bool TimeRange::containsRange(const TimeRange& other) const {
    if (!isValid() || !other.isValid()) return false;
    // The ends may coincide. An empty range lying at the end is therefore contained, although
    // containsTime refuses that same time.
    return !(other.start < start) && !(end() < other.end());
}

TimeRange TimeRange::intersection(const TimeRange& other) const {
    if (!isValid() || !other.isValid()) return invalid();
    MediaTime s = maximum(start, other.start);
    MediaTime e = minimum(end(), other.end());
    // Ranges that lie apart give a valid, empty range at the later start: 0 to 5 and 8 to 10 give
    // 8 with no duration.
    if (e < s) return {s, MediaTime::zero()};
    return fromTimeToTime(s, e);
}

TimeRange TimeRange::unionWith(const TimeRange& other) const {
    if (!isValid()) return other;
    if (!other.isValid()) return *this;
    // Covers a gap between the two as well: 0 to 5 and 8 to 10 give 0 to 10.
    return fromTimeToTime(minimum(start, other.start), maximum(end(), other.end()));
}

std::ostream& operator<<(std::ostream& os, const TimeRange& r) {
    return os << "[" << toString(r.start) << " + " << toString(r.duration) << "]";
}

}  // namespace kit::media
