// Kernels that read a neighbourhood: the edge-preserving blur, the binomial blur, the
// Sobel gradients, Canny's thinning and hysteresis, and the sketch.

#include <algorithm>
#include <cmath>

#include "platform/filters/kernels/Attributes.h"
#include "platform/filters/kernels/Kernels.h"

namespace kit::filters::kernels {

namespace {
// Gaussian weights of the nine taps (sigma 2.5 taps), centre in the middle.
constexpr float kBilateralWeights[9] = {0.2780f, 0.4868f, 0.7261f, 0.9231f, 1.0f,
                                        0.9231f, 0.7261f, 0.4868f, 0.2780f};
}  // namespace

// Each kernel turns a few input rows into output rows of n floats and keeps no state between
// calls. The two blurs read their taps only at index i, so the caller's pointers set the
// direction: shifted views of one row blur along it, separate rows blur across them. The other
// kernels also read neighbours at i - 1 and i + 1, so those rows need a valid sample before the
// first pixel and after the last. The gradients and magnitude of sobelRow suit nonMaximumRow,
// whose levels hysteresisRow settles into 0 or 1. Outputs must not overlap inputs, as __restrict
// promises.
KIT_KERNEL void bilateralRow(const BilateralTaps& taps, float* __restrict outR, float* __restrict outG,
                             float* __restrict outB, int n, float factor) {
    const float* __restrict cR = taps.r[4];
    const float* __restrict cG = taps.g[4];
    const float* __restrict cB = taps.b[4];
    const float* __restrict tR[9];
    const float* __restrict tG[9];
    const float* __restrict tB[9];
    for (int k = 0; k < 9; ++k) {
        tR[k] = taps.r[k];
        tG[k] = taps.g[k];
        tB[k] = taps.b[k];
    }
    for (int i = 0; i < n; ++i) {
        const float r = cR[i], g = cG[i], b = cB[i];
        // The centre tap is counted here with its full weight of 1 and skipped in the loop, so
        // total is at least 1 and the division below cannot meet zero.
        float total = kBilateralWeights[4];
        float sr = r * total, sg = g * total, sb = b * total;
#pragma GCC unroll 9
        for (int k = 0; k < 9; ++k) {
            if (k == 4) continue;
            const float qr = tR[k][i], qg = tG[k][i], qb = tB[k][i];
            const float dr = qr - r, dg = qg - g, db = qb - b;
            const float d = std::sqrt(dr * dr + dg * dg + db * db);
            // A tap counts less the further its colour lies from the centre's: with factor 4, a
            // distance of 0.1 keeps 0.6 of the tap's weight, and 0.25 or more drops it, which
            // preserves edges.
            const float w = kBilateralWeights[k] * std::max(0.f, 1.f - d * factor);
            total += w;
            sr += w * qr;
            sg += w * qg;
            sb += w * qb;
        }
        const float inv = 1.f / total;
        outR[i] = sr * inv;
        outG[i] = sg * inv;
        outB[i] = sb * inv;
    }
}

KIT_KERNEL void binomial5Row(const float* const* taps, float* __restrict out, int n) {
    const float* __restrict t0 = taps[0];
    const float* __restrict t1 = taps[1];
    const float* __restrict t2 = taps[2];
    const float* __restrict t3 = taps[3];
    const float* __restrict t4 = taps[4];
    // The weights 1, 4, 6, 4, 1 add up to 16, so a flat area keeps its value.
    for (int i = 0; i < n; ++i)
        out[i] = (t0[i] + t4[i] + 4.f * (t1[i] + t3[i]) + 6.f * t2[i]) * (1.f / 16.f);
}

KIT_KERNEL void sobelRow(const float* __restrict above, const float* __restrict row, const float* __restrict below,
                         float* __restrict gx, float* __restrict gy, float* __restrict mag, int n) {
    for (int i = 0; i < n; ++i) {
        // The sum is not normalised: a vertical step from 0 to 1 gives x = 4, so thresholds
        // applied to mag must use that scale.
        float x = (above[i + 1] + 2.f * row[i + 1] + below[i + 1]) - (above[i - 1] + 2.f * row[i - 1] + below[i - 1]);
        float y = (below[i - 1] + 2.f * below[i] + below[i + 1]) - (above[i - 1] + 2.f * above[i] + above[i + 1]);
        gx[i] = x;
        gy[i] = y;
        mag[i] = std::sqrt(x * x + y * y);
    }
}

// The gradient direction picks the two neighbours across the edge: horizontal within
// 22.5 degrees of the x axis, vertical within 22.5 degrees of the y axis, else the
// diagonal that the signs of the gradient give.
KIT_KERNEL void nonMaximumRow(const float* __restrict gx, const float* __restrict gy,
                              const float* __restrict magAbove, const float* __restrict mag,
                              const float* __restrict magBelow, float* __restrict out, int n, float lower,
                              float upper) {
    const float tan22 = 0.41421356f;
    for (int i = 0; i < n; ++i) {
        const float ax = std::fabs(gx[i]), ay = std::fabs(gy[i]);
        const float m = mag[i];
        // Comparing products avoids a division by a zero gradient component. When both are zero,
        // both flags are true and the horizontal choice, applied last, wins.
        const bool horizontal = ay <= tan22 * ax;
        const bool vertical = ax <= tan22 * ay;
        const bool falling = gx[i] * gy[i] > 0.f;  // y grows downwards: the diagonal from top left
        // Every neighbour is loaded, then chosen: selects of loaded values vectorise,
        // conditional loads do not.
        const float upLeft = magAbove[i - 1], up = magAbove[i], upRight = magAbove[i + 1];
        const float left = mag[i - 1], right = mag[i + 1];
        const float downLeft = magBelow[i - 1], down = magBelow[i], downRight = magBelow[i + 1];
        float n1 = falling ? upLeft : upRight;
        float n2 = falling ? downRight : downLeft;
        n1 = vertical ? up : n1;
        n2 = vertical ? down : n2;
        n1 = horizontal ? left : n1;
        n2 = horizontal ? right : n2;
        // Ties pass, so two equal neighbours on a ridge both survive; m > 0 keeps flat areas out
        // even when lower is 0.
        const bool peak = m >= n1 && m >= n2 && m > 0.f;
        const float level = m >= upper ? 1.f : (m >= lower ? 0.5f : 0.f);
        out[i] = peak ? level : 0.f;
    }
}

KIT_KERNEL void hysteresisRow(const float* __restrict above, const float* __restrict row,
                              const float* __restrict below, float* __restrict out, int n) {
    for (int i = 0; i < n; ++i) {
        float around = std::max(std::max(std::max(above[i - 1], above[i]), std::max(above[i + 1], row[i - 1])),
                                std::max(std::max(row[i + 1], below[i - 1]), std::max(below[i], below[i + 1])));
        const float c = row[i];
        // A weak pixel survives only if it touches a strong one in the input row. Promotion does
        // not spread: 1, 0.5, 0.5 in a line gives 1, 1, 0, and a second pass over the result adds
        // nothing because no 0.5 is left.
        out[i] = (c >= 1.f || (c >= 0.5f && around >= 1.f)) ? 1.f : 0.f;
    }
}

KIT_KERNEL void sketchRow(const float* __restrict above, const float* __restrict row,
                          const float* __restrict below, float* __restrict out, int n, float strength) {
    for (int i = 0; i < n; ++i) {
        float x = (above[i + 1] + 2.f * row[i + 1] + below[i + 1]) - (above[i - 1] + 2.f * row[i - 1] + below[i - 1]);
        float y = (below[i - 1] + 2.f * below[i] + below[i + 1]) - (above[i - 1] + 2.f * above[i] + above[i + 1]);
        // Flat areas come out white and edges dark: with strength 1 a magnitude of 0.5 gives 0.5,
        // and 1 or more gives black.
        float v = 1.f - std::sqrt(x * x + y * y) * strength;
        out[i] = v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
    }
}

}  // namespace kit::filters::kernels
