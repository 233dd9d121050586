#pragma once
// The row kernels: free functions over one row (or a few neighbouring rows) of
// pixels, with every pointer __restrict, so that GCC vectorises the loop. Each is built
// twice (x86-64-v3 and the baseline) and the loader picks one for the CPU.
//
// Planar rows hold floats 0..1, one plane per channel; a plane is padded on every side
// by repeating its edge pixels (Plane below), so a neighbourhood kernel reads its taps
// without bounds checks. Interleaved rows hold 8-bit RGBA (straight alpha).
//
// The loops keep their running sums in local variables of the loop body: a sum kept
// in a closure or behind a pointer blocks vectorisation (the bilateral stayed scalar
// and ran five times slower that way).

#include <cstdint>
#include <vector>

namespace kit::filters {

// A channel of floats with `pad` repeated edge pixels on every side.
struct Plane {
    static constexpr int kPad = 16;  // the widest reach of any kernel (bilateral: 4 taps x 4 pixels)

    int width = 0, height = 0, pad = kPad, stride = 0;
    std::vector<float> storage;

    // Sizes the plane (contents undefined afterwards); keeps the storage when it fits.
    void allocate(int w, int h);
    bool empty() const { return width <= 0 || height <= 0; }
    // Row y of the picture, -pad <= y < height + pad; x runs from -pad to width + pad - 1.
    float* row(int y) { return storage.data() + size_t(y + pad) * size_t(stride) + pad; }
    const float* row(int y) const { return storage.data() + size_t(y + pad) * size_t(stride) + pad; }
    // Repeats the first and last pixel of row y into its padding.
    void padRowEnds(int y);
    // Repeats the first and last (already end-padded) rows into the rows above and below.
    void padTopBottom();
};

namespace kernels {

// ---- conversions ----------------------------------------------------------------------
void unpackRgbaRow(const uint8_t* in, float* r, float* g, float* b, float* a, int n);
// Clamps to 0..1 and rounds to the nearest level.
void packRgbaRow(const float* r, const float* g, const float* b, const float* a, uint8_t* out, int n);
// BGRA <-> RGBA (the same swap both ways).
void swapRedBlueRow(const uint8_t* in, uint8_t* out, int n);
// Premultiplied native-endian ARGB32 <-> straight RGBA.
void unpremultiplyArgbRow(const uint32_t* in, uint8_t* out, int n);
void premultiplyArgbRow(const uint8_t* in, uint32_t* out, int n);

// ---- point kernels on planes ----------------------------------------------------------
// out = M x (r, g, b) + offset, M row-major 3 x 3 in m[0..8], offset in m[9..11].
void colourMatrixRow(const float* r, const float* g, const float* b, float* outR, float* outG, float* outB,
                     int n, const float* m);
// The luminance of each pixel (weights 0.2125, 0.7154, 0.0721).
void luminanceRow(const float* r, const float* g, const float* b, float* out, int n);
// The beauty look's skin mix of three pictures: the bilateral blur, the edge map (its
// red plane) and the unprocessed frame. Where the frame is skin (no edge and the colour
// tests) the result is (1 - smoothDegree) x (origin - bilateral) + bilateral, else the
// origin; then each colour channel is brightened to log(1 + 0.2 x) / log(1.2).
struct SkinMixRows {
    const float *bilR, *bilG, *bilB, *bilA;
    const float* edge;
    const float *r, *g, *b, *a;
};
void skinMixRow(const SkinMixRows& in, float* outR, float* outG, float* outB, float* outA, int n,
                float smoothDegree);
// log(1 + 0.2 x) / log(1.2) for x in 0..1 (a polynomial good to 1e-7; inputs clamped).
float brighten(float x);
// Mixes each pixel towards `colour` by smoothstep(start, end, distance from the centre),
// distances in units of the picture's width and height (0..1 across).
struct VignetteParams {
    float centreX, centreY, start, end;
    float colour[3];
    float invWidth, invHeight;  // 1 / picture size
};
void vignetteRow(const float* r, const float* g, const float* b, float* outR, float* outG, float* outB, int n,
                 int x0, int y, const VignetteParams& p);

// ---- neighbourhood kernels on planes --------------------------------------------------
// One pass (horizontal or vertical) of the 9-tap edge-preserving blur: tap k of
// channel c is taps[c][k][i]; tap 4 is the centre. A tap's weight is its Gaussian
// weight times max(0, 1 - |colour - centre colour| x factor), the distance taken over
// r, g and b.
struct BilateralTaps {
    const float* r[9];
    const float* g[9];
    const float* b[9];
};
void bilateralRow(const BilateralTaps& taps, float* outR, float* outG, float* outB, int n, float factor);
// One pass of the 5-tap binomial blur (1 4 6 4 1) / 16.
void binomial5Row(const float* const* taps, float* out, int n);
// Sobel gradients of the row between `above` and `below`: the plain weighted sums, so
// that a sharp step from 0 to 1 gives a magnitude of 4.
void sobelRow(const float* above, const float* row, const float* below, float* gx, float* gy, float* mag, int n);
// Canny's thinning and double threshold: 1 for a local maximum across the edge at or
// above `upper`, 0.5 for one at or above `lower`, else 0.
void nonMaximumRow(const float* gx, const float* gy, const float* magAbove, const float* mag,
                   const float* magBelow, float* out, int n, float lower, float upper);
// Keeps strong pixels and weak pixels next to a strong one: 1 or 0.
void hysteresisRow(const float* above, const float* row, const float* below, float* out, int n);
// 1 - |Sobel gradient| x strength, clamped: dark lines on white.
void sketchRow(const float* above, const float* row, const float* below, float* out, int n, float strength);

// ---- interleaved 8-bit kernels --------------------------------------------------------
// A table lookup per colour channel; alpha is copied.
void lookupRow(const uint8_t* in, uint8_t* out, int n, const uint8_t* table);
// Colour cube with trilinear interpolation. `cube` holds n^3 RGBA float entries, red
// fastest; index[v], frac[v] and next[v] place the byte v between two cube points
// (next is 0 at the last point).
struct CubeLookup {
    const float* cube;
    int n;
    int32_t index[256];
    float frac[256];
    int32_t next[256];
};
void colourCubeRow(const uint8_t* in, uint8_t* out, int n, const CubeLookup& lookup);
// Source-over of two straight-alpha rows.
void sourceOverRow(const uint8_t* top, const uint8_t* bottom, uint8_t* out, int n);
// Bilinear resampling along a line: output pixel i samples the source at
// (sx + i x dx, sy + i x dy) in pixel-centre coordinates; outside the source is clear.
void affineRow(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* out, int n, double sx, double sy,
               double dx, double dy);

}  // namespace kernels
}  // namespace kit::filters
