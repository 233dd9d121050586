// Kernels that read one pixel to make one pixel: conversions, colour matrices, the
// skin mix, the vignette, table lookups, the colour cube, compositing and resampling.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/filters/kernels/Attributes.h"
#include "platform/filters/kernels/Kernels.h"

namespace kit::filters {

// Manages padded float planes and converts, recolours, composites and resamples pixels, mostly a
// row at a time. A Plane surrounds its samples with a border that padRowEnds and then padTopBottom
// fill, so neighbourhood reads can run past the image; allocate resizes storage only when the
// total size changes and does not clear old samples. Unpacking splits RGBA bytes into float
// channel rows for the matrix, luminance, skin and vignette steps, and packing rounds them back.
// The lookup, cube, compositing and affine kernels work on interleaved bytes directly, with alpha
// not premultiplied.
void Plane::allocate(int w, int h) {
    width = std::max(0, w);
    height = std::max(0, h);
    stride = width + 2 * pad;
    size_t need = size_t(stride) * size_t(height + 2 * pad);
    if (storage.size() != need) storage.resize(need);
}

// Repeats the edge pixels outwards: with a pad of 2, the row 5 7 9 becomes 5 5 5 7 9 9 9. The row
// must hold at least one pixel.
void Plane::padRowEnds(int y) {
    float* p = row(y);
    float first = p[0], last = p[width - 1];
    for (int i = 1; i <= pad; ++i) {
        p[-i] = first;
        p[width - 1 + i] = last;
    }
}

// Copies whole strides, side padding included, so the first and last rows must have been through
// padRowEnds before this call; otherwise the corners receive stale samples.
void Plane::padTopBottom() {
    const size_t bytes = size_t(stride) * sizeof(float);
    for (int i = 1; i <= pad; ++i) {
        std::memcpy(row(-i) - pad, row(0) - pad, bytes);
        std::memcpy(row(height - 1 + i) - pad, row(height - 1) - pad, bytes);
    }
}

namespace kernels {

namespace {

inline float clamp01(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }
inline uint8_t toByte(float v) { return uint8_t(clamp01(v) * 255.f + 0.5f); }

}  // namespace

KIT_KERNEL void unpackRgbaRow(const uint8_t* __restrict in, float* __restrict r, float* __restrict g,
                              float* __restrict b, float* __restrict a, int n) {
    const float k = 1.f / 255.f;
    for (int i = 0; i < n; ++i) {
        r[i] = float(in[4 * i]) * k;
        g[i] = float(in[4 * i + 1]) * k;
        b[i] = float(in[4 * i + 2]) * k;
        a[i] = float(in[4 * i + 3]) * k;
    }
}

KIT_KERNEL void packRgbaRow(const float* __restrict r, const float* __restrict g, const float* __restrict b,
                            const float* __restrict a, uint8_t* __restrict out, int n) {
    for (int i = 0; i < n; ++i) {
        out[4 * i] = toByte(r[i]);
        out[4 * i + 1] = toByte(g[i]);
        out[4 * i + 2] = toByte(b[i]);
        out[4 * i + 3] = toByte(a[i]);
    }
}

KIT_KERNEL void swapRedBlueRow(const uint8_t* __restrict in, uint8_t* __restrict out, int n) {
    for (int i = 0; i < n; ++i) {
        out[4 * i] = in[4 * i + 2];
        out[4 * i + 1] = in[4 * i + 1];
        out[4 * i + 2] = in[4 * i];
        out[4 * i + 3] = in[4 * i + 3];
    }
}

KIT_KERNEL void unpremultiplyArgbRow(const uint32_t* __restrict in, uint8_t* __restrict out, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t p = in[i];
        uint32_t a = p >> 24;
        uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        // Alpha 0 would divide by zero and is written as all zeros below; alpha 255 leaves the
        // colours as they are.
        if (a != 0 && a != 255) {
            // Adding a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The
            // minimum catches a channel larger than its alpha, such as 200 at alpha 100, which
            // would give 510.
            r = std::min(255u, (r * 255 + a / 2) / a);
            g = std::min(255u, (g * 255 + a / 2) / a);
            b = std::min(255u, (b * 255 + a / 2) / a);
        }
        out[4 * i] = uint8_t(a ? r : 0);
        out[4 * i + 1] = uint8_t(a ? g : 0);
        out[4 * i + 2] = uint8_t(a ? b : 0);
        out[4 * i + 3] = uint8_t(a);
    }
}

KIT_KERNEL void premultiplyArgbRow(const uint8_t* __restrict in, uint32_t* __restrict out, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t a = in[4 * i + 3];
        // Rounds to nearest and never exceeds a, so the shifted fields below cannot run into each
        // other. For example 128 at alpha 128 gives 16511 / 255 = 64, which unpremultiplyArgbRow
        // turns back into 128.
        uint32_t r = (in[4 * i] * a + 127) / 255;
        uint32_t g = (in[4 * i + 1] * a + 127) / 255;
        uint32_t b = (in[4 * i + 2] * a + 127) / 255;
        out[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
}

KIT_KERNEL void colourMatrixRow(const float* __restrict r, const float* __restrict g, const float* __restrict b,
                                float* __restrict outR, float* __restrict outG, float* __restrict outB, int n,
                                const float* __restrict m) {
    // The first nine values are the matrix, one output channel after another, and the last three
    // are the offsets. Results are not clamped, so they may leave 0 to 1 until a later step limits
    // them.
    const float m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7], m8 = m[8];
    const float o0 = m[9], o1 = m[10], o2 = m[11];
    for (int i = 0; i < n; ++i) {
        float R = r[i], G = g[i], B = b[i];
        outR[i] = m0 * R + m1 * G + m2 * B + o0;
        outG[i] = m3 * R + m4 * G + m5 * B + o1;
        outB[i] = m6 * R + m7 * G + m8 * B + o2;
    }
}

KIT_KERNEL void luminanceRow(const float* __restrict r, const float* __restrict g, const float* __restrict b,
                             float* __restrict out, int n) {
    // The weights add up to 1, so a grey pixel keeps its value.
    for (int i = 0; i < n; ++i) out[i] = 0.2125f * r[i] + 0.7154f * g[i] + 0.0721f * b[i];
}

namespace {

// log(1 + u) by its series up to u^9 (u <= 0.2: error below 1e-8), over log(1.2).
inline float brightenInline(float x) {
    // Clamping keeps u within the range where the short series is accurate. The curve fixes 0 and
    // 1 and lifts what lies between: 0.5 becomes log(1.1) / log(1.2), about 0.523.
    float u = 0.2f * clamp01(x);
    // Evaluated from the highest power down, each line folding in the next lower coefficient; the
    // factor u common to every term is applied at the return.
    float s = 1.f / 9.f;
    s = -1.f / 8.f + u * s;
    s = 1.f / 7.f + u * s;
    s = -1.f / 6.f + u * s;
    s = 1.f / 5.f + u * s;
    s = -1.f / 4.f + u * s;
    s = 1.f / 3.f + u * s;
    s = -1.f / 2.f + u * s;
    s = 1.f + u * s;
    return u * s * 5.48481245f;  // 1 / log(1.2)
}

}  // namespace

float brighten(float x) { return brightenInline(x); }

KIT_KERNEL void skinMixRow(const SkinMixRows& in, float* __restrict outR, float* __restrict outG,
                           float* __restrict outB, float* __restrict outA, int n, float smoothDegree) {
    const float* __restrict bilR = in.bilR;
    const float* __restrict bilG = in.bilG;
    const float* __restrict bilB = in.bilB;
    const float* __restrict bilA = in.bilA;
    const float* __restrict edge = in.edge;
    const float* __restrict oR = in.r;
    const float* __restrict oG = in.g;
    const float* __restrict oB = in.b;
    const float* __restrict oA = in.a;
    // (1 - s) x (origin - blur) + blur, written as origin + w x (blur - origin) with w = s
    // on skin and 0 elsewhere: a select of one factor, which the vectoriser takes.
    for (int i = 0; i < n; ++i) {
        const float r = oR[i], g = oG[i], b = oB[i], a = oA[i];
        const float hi = std::max(r, std::max(g, b));
        const float lo = std::min(r, std::min(g, b));
        // Single & evaluates every test without branching, in keeping with the select below. A
        // pixel of 0.8, 0.6, 0.5 with edge 0.1 passes; a grey one fails because r is not above b.
        const bool skin = (edge[i] < 0.2f) & (r > 0.3725f) & (g > 0.1568f) & (b > 0.0784f) & (r > b) &
                          (hi - lo > 0.0588f) & (std::fabs(r - g) > 0.0588f);
        const float w = skin ? smoothDegree : 0.f;
        // Brightening applies to every pixel, skin or not, and also clamps the result to 0 to 1.
        // With smoothDegree 0.5, a skin value of 0.8 and a blur of 0.7 mix to 0.75 before it.
        // Alpha is mixed but not brightened.
        outR[i] = brightenInline(r + w * (bilR[i] - r));
        outG[i] = brightenInline(g + w * (bilG[i] - g));
        outB[i] = brightenInline(b + w * (bilB[i] - b));
        outA[i] = a + w * (bilA[i] - a);
    }
}

KIT_KERNEL void vignetteRow(const float* __restrict r, const float* __restrict g, const float* __restrict b,
                            float* __restrict outR, float* __restrict outG, float* __restrict outB, int n, int x0,
                            int y, const VignetteParams& p) {
    const float dy = (float(y) + 0.5f) * p.invHeight - p.centreY;
    const float dy2 = dy * dy;
    const float cx = p.centreX, invW = p.invWidth, start = p.start;
    // When end is not above start, span is 0, so the weight is 0 throughout and the row passes
    // unchanged instead of dividing by zero.
    const float span = p.end > p.start ? 1.f / (p.end - p.start) : 0.f;
    const float cr = p.colour[0], cg = p.colour[1], cb = p.colour[2];
    for (int i = 0; i < n; ++i) {
        // Measured at the pixel's centre; x0 is the column of the first pixel, so a row done in
        // pieces gets the same falloff as one done whole.
        float dx = (float(x0 + i) + 0.5f) * invW - cx;
        float d = std::sqrt(dx * dx + dy2);
        float t = clamp01((d - start) * span);
        // Smooth ramp with no slope at either end: t = 0.25 gives 0.0625 x 2.5 = 0.156.
        float w = t * t * (3.f - 2.f * t);
        outR[i] = r[i] + (cr - r[i]) * w;
        outG[i] = g[i] + (cg - g[i]) * w;
        outB[i] = b[i] + (cb - b[i]) * w;
    }
}

KIT_KERNEL void lookupRow(const uint8_t* __restrict in, uint8_t* __restrict out, int n,
                          const uint8_t* __restrict table) {
    // One table serves all three colours and is indexed by any byte, so it needs 256 entries;
    // alpha is copied.
    for (int i = 0; i < n; ++i) {
        out[4 * i] = table[in[4 * i]];
        out[4 * i + 1] = table[in[4 * i + 1]];
        out[4 * i + 2] = table[in[4 * i + 2]];
        out[4 * i + 3] = in[4 * i + 3];
    }
}

namespace {
typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));
typedef uint8_t v4b __attribute__((vector_size(4)));

inline v4f load4(const float* p) {
    v4f v;
    // The copy makes no alignment demand on p, which a direct vector load through a cast pointer
    // would.
    std::memcpy(&v, p, sizeof v);
    return v;
}
}  // namespace

// One pixel at a time, the four channels of an entry in one vector: the eight corner
// loads cannot be vectorised across pixels without gathers, which cost more here.
KIT_KERNEL void colourCubeRow(const uint8_t* __restrict in, uint8_t* __restrict out, int n,
                              const CubeLookup& lookup) {
    const float* __restrict cube = lookup.cube;
    const int dim = lookup.n;
    const int plane = dim * dim;
    for (int i = 0; i < n; ++i) {
        const uint8_t R = in[4 * i], G = in[4 * i + 1], B = in[4 * i + 2];
        // Red varies fastest, then green, then blue: with dim 33 and indices 1, 2, 3 for red,
        // green and blue, base is (3 x 33 + 2) x 33 + 1 = 3334 entries of four floats.
        const int base = (lookup.index[B] * dim + lookup.index[G]) * dim + lookup.index[R];
        // Steps to the upper corner on each axis, counted in entries. The next tables must hold 0
        // where the index is already the last grid point, or the loads would leave the cube.
        const int sr = lookup.next[R], sg = lookup.next[G] * dim, sb = lookup.next[B] * plane;
        const float fr = lookup.frac[R], fg = lookup.frac[G], fb = lookup.frac[B];
        const float* p = cube + size_t(base) * 4;
        v4f c000 = load4(p), c100 = load4(p + 4 * sr);
        v4f c010 = load4(p + 4 * sg), c110 = load4(p + 4 * (sg + sr));
        v4f c001 = load4(p + 4 * sb), c101 = load4(p + 4 * (sb + sr));
        v4f c011 = load4(p + 4 * (sb + sg)), c111 = load4(p + 4 * (sb + sg + sr));
        // Blends along red, then green, then blue, reducing eight corners to four, two and one.
        v4f c00 = c000 + (c100 - c000) * fr;
        v4f c10 = c010 + (c110 - c010) * fr;
        v4f c01 = c001 + (c101 - c001) * fr;
        v4f c11 = c011 + (c111 - c011) * fr;
        v4f c0 = c00 + (c10 - c00) * fg;
        v4f c1 = c01 + (c11 - c01) * fg;
        v4f c = c0 + (c1 - c0) * fb;
        const v4f scale = {255.f, 255.f, 255.f, float(in[4 * i + 3])};  // alpha times the entry's alpha
        c = c * scale + 0.5f;
        // The limits include the 0.5 added for rounding. They must precede the narrowing to bytes,
        // which keeps only the low bits, so 256 would wrap to 0.
        c = c < 0.5f ? 0.5f : c;
        c = c > 255.5f ? 255.f : c;
        const v4b bytes = __builtin_convertvector(__builtin_convertvector(c, v4i), v4b);
        std::memcpy(out + 4 * i, &bytes, 4);
    }
}

KIT_KERNEL void sourceOverRow(const uint8_t* __restrict top, const uint8_t* __restrict bottom,
                              uint8_t* __restrict out, int n) {
    const float k = 1.f / 255.f;
    for (int i = 0; i < n; ++i) {
        float at = float(top[4 * i + 3]) * k, ab = float(bottom[4 * i + 3]) * k;
        // The bottom layer shows only through what the top leaves open: at top alpha 0.5 over an
        // opaque bottom, colours 200 and 100 give 150 with alpha 1.
        float wb = ab * (1.f - at);
        float ao = at + wb;
        // Two clear pixels give a zero sum; inv = 0 then writes clear black instead of dividing by
        // zero.
        float inv = ao > 0.f ? 1.f / ao : 0.f;
        for (int c = 0; c < 3; ++c) {
            float v = (float(top[4 * i + c]) * at + float(bottom[4 * i + c]) * wb) * inv;
            out[4 * i + c] = uint8_t(std::min(255.f, v + 0.5f));
        }
        out[4 * i + 3] = uint8_t(ao * 255.f + 0.5f);
    }
}

// Interpolates premultiplied colours (so clear neighbours do not darken an edge) and
// undoes the premultiplication at the end.
KIT_KERNEL void affineRow(const uint8_t* __restrict src, int srcWidth, int srcHeight, uint8_t* __restrict out,
                          int n, double sx, double sy, double dx, double dy) {
    const size_t stride = size_t(srcWidth) * 4;
    for (int i = 0; i < n; ++i) {
        // The half pixel converts from edge-based positions to pixel centres, so 2.5 lands exactly
        // on pixel 2. Multiplying by i rather than adding steps keeps rounding errors from
        // building up along the row.
        double x = sx + dx * i - 0.5, y = sy + dy * i - 0.5;
        // Floor, not a cast, is needed left of and above the image: -0.3 must give cell -1 with
        // fraction 0.7, where truncation would give 0.
        double fx0 = std::floor(x), fy0 = std::floor(y);
        int x0 = int(fx0), y0 = int(fy0);
        float fx = float(x - fx0), fy = float(y - fy0);
        float acc[4] = {0, 0, 0, 0};
        for (int j = 0; j < 4; ++j) {
            int px = x0 + (j & 1), py = y0 + (j >> 1);
            // Neighbours outside the source add neither colour nor alpha, so borders fade out:
            // halfway off an opaque edge, alpha is 128 while the colour stays undimmed.
            if (px < 0 || py < 0 || px >= srcWidth || py >= srcHeight) continue;
            float w = ((j & 1) ? fx : 1.f - fx) * ((j >> 1) ? fy : 1.f - fy);
            const uint8_t* p = src + size_t(py) * stride + size_t(px) * 4;
            float wa = w * float(p[3]);
            acc[0] += wa * float(p[0]);
            acc[1] += wa * float(p[1]);
            acc[2] += wa * float(p[2]);
            acc[3] += wa;
        }
        // With no alpha gathered, the pixel becomes clear black. Otherwise dividing by the summed
        // alpha restores the plain colour.
        float inv = acc[3] > 0.f ? 1.f / acc[3] : 0.f;
        for (int c = 0; c < 3; ++c) out[4 * i + c] = uint8_t(std::min(255.f, acc[c] * inv + 0.5f));
        out[4 * i + 3] = uint8_t(std::min(255.f, acc[3] + 0.5f));
    }
}

}  // namespace kernels
}  // namespace kit::filters
