// A small raster canvas for the asset generator: colours, a deterministic
// random stream, tileable noise, anti-aliased shapes from signed distances,
// and resampling.
//
// The generator is one translation unit (the build compiles tools/assetgen.cpp
// only), so this module and the other tools/*.h headers define their
// functions inline.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

constexpr float Pi = 3.14159265358979f;

// ================================================================= random ==

// xorshift32: the generator's own stream, so every run paints and
// synthesises the same bytes. The state must never be 0.
struct Rng {
    uint32_t state = 0x9E3779B9u;
};

inline Rng MakeRng(uint32_t seed) {
    Rng rng;
    rng.state = seed != 0 ? seed : 0x9E3779B9u;
    return rng;
}

inline uint32_t RngNext(Rng& rng) {
    uint32_t x = rng.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rng.state = x;
    return x;
}

// Uniform in [0, 1).
inline float RngFloat(Rng& rng) { return static_cast<float>(RngNext(rng) >> 8) * (1.0f / 16777216.0f); }

inline float RngRange(Rng& rng, float low, float high) { return low + (high - low) * RngFloat(rng); }

// Uniform integer in [low, high].
inline int RngInt(Rng& rng, int low, int high) {
    return low + static_cast<int>(RngNext(rng) % static_cast<uint32_t>(high - low + 1));
}

// ================================================================== noise ==

inline uint32_t HashInts(int x, int y, uint32_t seed) {
    uint32_t h = seed ^ (static_cast<uint32_t>(x) * 0x27D4EB2Du) ^ (static_cast<uint32_t>(y) * 0x165667B1u);
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Uniform in [0, 1), fixed for each (x, y, seed).
inline float HashFloat(int x, int y, uint32_t seed) {
    return static_cast<float>(HashInts(x, y, seed) >> 8) * (1.0f / 16777216.0f);
}

inline int WrapIndex(int i, int period) {
    const int m = i % period;
    return m < 0 ? m + period : m;
}

inline float SmootherStep(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

// Value noise on a lattice that repeats every `period` cells in x and y;
// x and y are in lattice cells. Result in [0, 1).
inline float TileNoise(float x, float y, int period, uint32_t seed) {
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const float tx = SmootherStep(x - fx);
    const float ty = SmootherStep(y - fy);
    const int x0 = WrapIndex(ix, period);
    const int x1 = WrapIndex(ix + 1, period);
    const int y0 = WrapIndex(iy, period);
    const int y1 = WrapIndex(iy + 1, period);
    const float a = HashFloat(x0, y0, seed);
    const float b = HashFloat(x1, y0, seed);
    const float c = HashFloat(x0, y1, seed);
    const float d = HashFloat(x1, y1, seed);
    const float top = a + (b - a) * tx;
    const float bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

// Fractal sum of TileNoise over a tile: u and v are fractions of the tile
// (any real value; the pattern repeats every 1.0), the first octave has
// `period` lattice cells across the tile. Result in [0, 1).
inline float TileFbm(float u, float v, int period, int octaves, uint32_t seed) {
    float sum = 0.0f;
    float weight = 1.0f;
    float total = 0.0f;
    int p = period;
    for (int o = 0; o < octaves; ++o) {
        sum += TileNoise(u * static_cast<float>(p), v * static_cast<float>(p), p, seed + 1013u * static_cast<uint32_t>(o)) * weight;
        total += weight;
        weight *= 0.5f;
        p *= 2;
    }
    return sum / total;
}

// One-dimensional fractal value noise (not tiled), for ridge lines.
inline float Fbm1(float x, int octaves, uint32_t seed) {
    float sum = 0.0f;
    float weight = 1.0f;
    float total = 0.0f;
    float frequency = 1.0f;
    for (int o = 0; o < octaves; ++o) {
        const float p = x * frequency;
        const float f = std::floor(p);
        const int i = static_cast<int>(f);
        const float t = SmootherStep(p - f);
        const uint32_t s = seed + 7919u * static_cast<uint32_t>(o);
        const float a = HashFloat(i, 0, s);
        const float b = HashFloat(i + 1, 0, s);
        sum += (a + (b - a) * t) * weight;
        total += weight;
        weight *= 0.5f;
        frequency *= 2.0f;
    }
    return sum / total;
}

// 4 x 4 ordered-dither threshold in [0, 1).
inline float Bayer4(int x, int y) {
    static const int matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (static_cast<float>(matrix[y & 3][x & 3]) + 0.5f) / 16.0f;
}

// ================================================================ colours ==

// Straight (not premultiplied) alpha, every channel 0..1.
struct Rgba {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

inline Rgba Rgb(float r, float g, float b, float a = 1.0f) { return Rgba{r, g, b, a}; }

// 0xRRGGBB, opaque.
inline Rgba Hex(uint32_t rgb) {
    return Rgba{static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f};
}

inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

inline Rgba Mix(Rgba a, Rgba b, float t) {
    return Rgba{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Multiplies the colour channels, keeps alpha.
inline Rgba Shade(Rgba c, float k) { return Rgba{Clamp01(c.r * k), Clamp01(c.g * k), Clamp01(c.b * k), c.a}; }

inline Rgba WithAlpha(Rgba c, float a) { return Rgba{c.r, c.g, c.b, a}; }

inline Rgba Lighten(Rgba c, float t) { return Mix(c, Rgba{1.0f, 1.0f, 1.0f, c.a}, t); }

inline Rgba Grey(float v, float a = 1.0f) { return Rgba{v, v, v, a}; }

inline float Luma(Rgba c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

// Pulls a colour toward its own grey by t.
inline Rgba Desaturate(Rgba c, float t) { return Mix(c, Grey(Luma(c), c.a), t); }

// ================================================================= canvas ==

// Pixels in rows from the top. Shapes are given in design units, mapped to
// canvas pixels by p * scale + origin, so one drawing routine paints a sprite
// cell, a supersampled picture or an icon alike.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;
    float originX = 0.0f;  // canvas pixels
    float originY = 0.0f;  // canvas pixels
    float scale = 1.0f;    // canvas pixels per design unit
};

inline Canvas MakeCanvas(int width, int height, Rgba fill = Rgba{}) {
    Canvas canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
    return canvas;
}

inline void SetView(Canvas& canvas, float originX, float originY, float scale) {
    canvas.originX = originX;
    canvas.originY = originY;
    canvas.scale = scale;
}

inline Rgba& PixelAt(Canvas& canvas, int x, int y) {
    return canvas.pixels[static_cast<size_t>(y) * static_cast<size_t>(canvas.width) + static_cast<size_t>(x)];
}

inline const Rgba& PixelAt(const Canvas& canvas, int x, int y) {
    return canvas.pixels[static_cast<size_t>(y) * static_cast<size_t>(canvas.width) + static_cast<size_t>(x)];
}

// Source-over blend of colour c with the given coverage (0..1).
inline void BlendPixel(Canvas& canvas, int x, int y, Rgba c, float coverage) {
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) {
        return;
    }
    const float sa = Clamp01(c.a * coverage);
    if (sa <= 0.0f) {
        return;
    }
    Rgba& d = PixelAt(canvas, x, y);
    const float outA = sa + d.a * (1.0f - sa);
    if (outA <= 0.0f) {
        d = Rgba{};
        return;
    }
    const float keep = d.a * (1.0f - sa);
    d.r = (c.r * sa + d.r * keep) / outA;
    d.g = (c.g * sa + d.g * keep) / outA;
    d.b = (c.b * sa + d.b * keep) / outA;
    d.a = outA;
}

// ===================================================== signed distances ==
// Negative inside, in design units.

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
};

inline float Length(float x, float y) { return std::sqrt(x * x + y * y); }

inline float SdCircle(float x, float y, float cx, float cy, float r) { return Length(x - cx, y - cy) - r; }

// Close approximation, good for anti-aliasing edges.
inline float SdEllipse(float x, float y, float cx, float cy, float rx, float ry) {
    const float px = (x - cx) / rx;
    const float py = (y - cy) / ry;
    const float k0 = Length(px, py);
    const float k1 = Length(px / rx, py / ry);
    if (k1 <= 1e-6f) {
        return -std::min(rx, ry);
    }
    return k0 * (k0 - 1.0f) / k1;
}

// Box of half size (hw, hh) centred on (cx, cy) with corner radius r.
inline float SdBox(float x, float y, float cx, float cy, float hw, float hh, float r = 0.0f) {
    const float qx = std::fabs(x - cx) - hw + r;
    const float qy = std::fabs(y - cy) - hh + r;
    const float outside = Length(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

// Capsule around the segment a-b.
inline float SdSegment(float x, float y, float ax, float ay, float bx, float by, float radius) {
    const float pax = x - ax;
    const float pay = y - ay;
    const float bax = bx - ax;
    const float bay = by - ay;
    const float len2 = bax * bax + bay * bay;
    const float h = len2 > 0.0f ? Clamp01((pax * bax + pay * bay) / len2) : 0.0f;
    return Length(pax - bax * h, pay - bay * h) - radius;
}

inline float SdPolygon(float x, float y, const std::vector<Vec2>& v) {
    const size_t n = v.size();
    float d = (x - v[0].x) * (x - v[0].x) + (y - v[0].y) * (y - v[0].y);
    float sign = 1.0f;
    for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
        const float ex = v[j].x - v[i].x;
        const float ey = v[j].y - v[i].y;
        const float wx = x - v[i].x;
        const float wy = y - v[i].y;
        const float len2 = ex * ex + ey * ey;
        const float h = len2 > 0.0f ? Clamp01((wx * ex + wy * ey) / len2) : 0.0f;
        const float bx = wx - ex * h;
        const float by = wy - ey * h;
        d = std::min(d, bx * bx + by * by);
        const bool c1 = y >= v[i].y;
        const bool c2 = y < v[j].y;
        const bool c3 = ex * wy > ey * wx;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) {
            sign = -sign;
        }
    }
    return sign * std::sqrt(d);
}

// ================================================================ filling ==

struct Bounds {
    float x0, y0, x1, y1;  // design units
};

inline Bounds PolygonBounds(const std::vector<Vec2>& v) {
    Bounds b{v[0].x, v[0].y, v[0].x, v[0].y};
    for (const Vec2& p : v) {
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    return b;
}

inline Bounds Grow(Bounds b, float by) { return Bounds{b.x0 - by, b.y0 - by, b.x1 + by, b.y1 + by}; }

// Paints every canvas pixel inside the shape `sdf` (design units in, design
// distance out) within the design-space bounds, with the colour `paint`
// returns for the pixel's design position, anti-aliased over one pixel.
template <class Sdf, class Paint>
void FillShape(Canvas& canvas, Bounds bounds, Sdf sdf, Paint paint) {
    const float s = canvas.scale;
    const int px0 = std::max(0, static_cast<int>(std::floor(bounds.x0 * s + canvas.originX)) - 1);
    const int py0 = std::max(0, static_cast<int>(std::floor(bounds.y0 * s + canvas.originY)) - 1);
    const int px1 = std::min(canvas.width - 1, static_cast<int>(std::ceil(bounds.x1 * s + canvas.originX)) + 1);
    const int py1 = std::min(canvas.height - 1, static_cast<int>(std::ceil(bounds.y1 * s + canvas.originY)) + 1);
    for (int py = py0; py <= py1; ++py) {
        const float y = (static_cast<float>(py) + 0.5f - canvas.originY) / s;
        for (int px = px0; px <= px1; ++px) {
            const float x = (static_cast<float>(px) + 0.5f - canvas.originX) / s;
            const float coverage = Clamp01(0.5f - sdf(x, y) * s);
            if (coverage > 0.0f) {
                BlendPixel(canvas, px, py, paint(x, y), coverage);
            }
        }
    }
}

// A paint that returns one colour everywhere.
inline auto Solid(Rgba c) {
    return [c](float, float) { return c; };
}

template <class Paint>
void FillCircle(Canvas& canvas, float cx, float cy, float r, Paint paint) {
    FillShape(canvas, Bounds{cx - r, cy - r, cx + r, cy + r},
              [=](float x, float y) { return SdCircle(x, y, cx, cy, r); }, paint);
}

template <class Paint>
void FillEllipse(Canvas& canvas, float cx, float cy, float rx, float ry, Paint paint) {
    FillShape(canvas, Bounds{cx - rx, cy - ry, cx + rx, cy + ry},
              [=](float x, float y) { return SdEllipse(x, y, cx, cy, rx, ry); }, paint);
}

// Box from (x0, y0) to (x1, y1) with corner radius r.
template <class Paint>
void FillRect(Canvas& canvas, float x0, float y0, float x1, float y1, float r, Paint paint) {
    const float cx = (x0 + x1) * 0.5f;
    const float cy = (y0 + y1) * 0.5f;
    const float hw = (x1 - x0) * 0.5f;
    const float hh = (y1 - y0) * 0.5f;
    FillShape(canvas, Bounds{x0, y0, x1, y1}, [=](float x, float y) { return SdBox(x, y, cx, cy, hw, hh, r); }, paint);
}

template <class Paint>
void FillSegment(Canvas& canvas, float ax, float ay, float bx, float by, float radius, Paint paint) {
    const Bounds b{std::min(ax, bx) - radius, std::min(ay, by) - radius, std::max(ax, bx) + radius,
                   std::max(ay, by) + radius};
    FillShape(canvas, b, [=](float x, float y) { return SdSegment(x, y, ax, ay, bx, by, radius); }, paint);
}

// Polygon, optionally grown outward by `inflate` design units (outlines).
template <class Paint>
void FillPolygon(Canvas& canvas, const std::vector<Vec2>& points, Paint paint, float inflate = 0.0f) {
    FillShape(canvas, Grow(PolygonBounds(points), std::max(inflate, 0.0f)),
              [&points, inflate](float x, float y) { return SdPolygon(x, y, points) - inflate; }, paint);
}

// ============================================================= resampling ==

// Box-filter reduction by an integer factor, averaging in premultiplied
// alpha so transparent neighbours do not darken edges.
inline Canvas Downsample(const Canvas& source, int factor) {
    Canvas out = MakeCanvas(source.width / factor, source.height / factor);
    const float n = static_cast<float>(factor * factor);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
            for (int sy = 0; sy < factor; ++sy) {
                for (int sx = 0; sx < factor; ++sx) {
                    const Rgba& p = PixelAt(source, x * factor + sx, y * factor + sy);
                    r += p.r * p.a;
                    g += p.g * p.a;
                    b += p.b * p.a;
                    a += p.a;
                }
            }
            Rgba& o = PixelAt(out, x, y);
            if (a > 0.0f) {
                o = Rgba{r / a, g / a, b / a, a / n};
            }
        }
    }
    return out;
}

// Each pixel becomes a factor x factor block (pixel-art enlargement).
inline Canvas UpscaleNearest(const Canvas& source, int factor) {
    Canvas out = MakeCanvas(source.width * factor, source.height * factor);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            PixelAt(out, x, y) = PixelAt(source, x / factor, y / factor);
        }
    }
    return out;
}

// Draws `source` onto `target` with its top-left corner at (x, y) pixels.
inline void Stamp(Canvas& target, const Canvas& source, int x, int y) {
    for (int sy = 0; sy < source.height; ++sy) {
        for (int sx = 0; sx < source.width; ++sx) {
            BlendPixel(target, x + sx, y + sy, PixelAt(source, sx, sy), 1.0f);
        }
    }
}
