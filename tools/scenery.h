// Scenery pictures: the soil texture of the landscape and the sky behind it.
#pragma once

#include <vector>

#include "paint.h"

// =============================================================== terrain ==

// Soil layers of the terrain tile, top to bottom; the last one runs on into
// the first because the tile repeats.
struct SoilBand {
    float top;        // art pixels from the tile's top edge, before the wave
    float amplitude;  // art pixels the upper boundary waves up and down
    int waves;        // whole waves across the tile, so the boundary tiles
    float phase;      // fraction of a wave
    Rgba colour;      // mid tone of the layer
};

constexpr int TerrainArtSize = 160;  // art pixels across the tile
constexpr int TerrainPixelSize = 2;  // picture pixels per art pixel: 320 x 320, one per world pixel

// Row of band i's upper boundary at tile fraction u.
inline float SoilBoundary(const SoilBand& band, int index, float u) {
    const float wave = band.amplitude * std::sin(2.0f * Pi * (static_cast<float>(band.waves) * u + band.phase));
    const float ragged = (TileNoise(u * 10.0f, static_cast<float>(index), 10, 11u) - 0.5f) * 5.0f;
    return band.top + wave + ragged;
}

// The band holding row y of a column whose boundaries are given; the
// boundaries of the tiles above and below count too. Also reports how far
// below its upper boundary the row lies.
inline int SoilBandAt(const std::vector<float>& boundaries, float y, float* distanceBelowTop) {
    const float n = static_cast<float>(TerrainArtSize);
    int best = 0;
    float bestTop = -1e9f;
    for (int i = 0; i < static_cast<int>(boundaries.size()); ++i) {
        for (int k = -1; k <= 1; ++k) {
            const float top = boundaries[static_cast<size_t>(i)] + static_cast<float>(k) * n;
            if (top <= y && top > bestTop) {
                bestTop = top;
                best = i;
            }
        }
    }
    *distanceBelowTop = y - bestTop;
    return best;
}

// One stone in the tile: a hard-edged pixel-art pebble lit from the top left.
inline void PaintStone(Canvas& art, float cx, float cy, float rx, float ry, Rgba colour) {
    const int n = TerrainArtSize;
    const Rgba outline = Rgb(0.30f, 0.21f, 0.14f);
    const Rgba light = Lighten(colour, 0.28f);
    const Rgba dark = Shade(colour, 0.72f);
    for (int oy = -1; oy <= 1; ++oy) {  // copies across the tile edges keep it seamless
        for (int ox = -1; ox <= 1; ++ox) {
            const float sx = cx + static_cast<float>(ox * n);
            const float sy = cy + static_cast<float>(oy * n);
            const int x0 = static_cast<int>(std::floor(sx - rx - 1.0f));
            const int x1 = static_cast<int>(std::ceil(sx + rx + 1.0f));
            const int y0 = static_cast<int>(std::floor(sy - ry - 1.0f));
            const int y1 = static_cast<int>(std::ceil(sy + ry + 1.0f));
            for (int y = std::max(0, y0); y <= std::min(n - 1, y1); ++y) {
                for (int x = std::max(0, x0); x <= std::min(n - 1, x1); ++x) {
                    const float px = (static_cast<float>(x) + 0.5f - sx) / rx;
                    const float py = (static_cast<float>(y) + 0.5f - sy) / ry;
                    const float d = px * px + py * py;
                    if (d > 1.0f) {
                        continue;
                    }
                    Rgba c = colour;
                    if (d > 0.62f && (px + py) > -0.2f) {
                        c = outline;
                    } else if (d > 0.70f) {
                        c = Shade(outline, 1.25f);
                    } else if (px + py < -0.55f) {
                        c = light;
                    } else if (px + py > 0.45f) {
                        c = dark;
                    }
                    PixelAt(art, x, y) = c;
                }
            }
        }
    }
}

// "Assets/Terrain.png": earthy soil in layers with stones, pixel-art, 320 x
// 320. The landscape maps it onto 40 x 40 cells of 8 pixels with repeat
// addressing, so it tiles seamlessly in both directions. It stays light
// enough to keep its detail once the crater tint (0x7A4A1F) is multiplied in.
inline Canvas DrawTerrain() {
    const int n = TerrainArtSize;
    const float nf = static_cast<float>(n);
    Canvas art = MakeCanvas(n, n);
    const std::vector<SoilBand> bands = {
        {0.0f, 3.0f, 1, 0.10f, Rgb(0.76f, 0.56f, 0.36f)},   {25.0f, 4.0f, 2, 0.55f, Rgb(0.64f, 0.45f, 0.29f)},
        {45.0f, 5.0f, 1, 0.30f, Rgb(0.80f, 0.64f, 0.43f)},  {71.0f, 3.0f, 2, 0.05f, Rgb(0.74f, 0.50f, 0.34f)},
        {96.0f, 5.0f, 1, 0.80f, Rgb(0.71f, 0.53f, 0.35f)},  {116.0f, 3.5f, 2, 0.35f, Rgb(0.66f, 0.56f, 0.43f)},
        {139.0f, 4.0f, 1, 0.65f, Rgb(0.62f, 0.44f, 0.29f)},
    };
    const float grainLevels[4] = {0.86f, 0.95f, 1.03f, 1.10f};
    std::vector<float> boundaries(bands.size());
    for (int x = 0; x < n; ++x) {
        const float u = static_cast<float>(x) / nf;
        for (size_t i = 0; i < bands.size(); ++i) {
            boundaries[i] = SoilBoundary(bands[i], static_cast<int>(i), u);
        }
        for (int y = 0; y < n; ++y) {
            const float v = static_cast<float>(y) / nf;
            float below = 0.0f;
            const int band = SoilBandAt(boundaries, static_cast<float>(y) + 0.5f, &below);
            const Rgba mid = bands[static_cast<size_t>(band)].colour;
            Rgba c = mid;
            const float grain = TileFbm(u, v, 20, 3, 23u) + (Bayer4(x, y) - 0.5f) * 0.12f;
            const int level = std::max(0, std::min(3, static_cast<int>((grain - 0.22f) * 7.0f)));
            c = Shade(c, grainLevels[level]);
            const float clump = TileFbm(u, v, 8, 2, 37u);
            if (clump > 0.66f) {
                c = Shade(c, 0.88f);
            } else if (clump < 0.30f) {
                c = Shade(c, 1.06f);
            }
            // Fine sediment lines inside a layer, broken up by noise.
            const int sediment = static_cast<int>(below) % 7;
            if (below > 4.0f && sediment == 3 && TileFbm(u, v, 12, 2, 53u + static_cast<uint32_t>(band)) > 0.55f) {
                c = Shade(c, 0.92f);
            }
            if (below < 1.0f) {
                c = Shade(mid, 0.72f);  // dark seam on top of each layer
            } else if (below < 2.0f) {
                c = Shade(mid, 1.12f);  // lit lip under the seam
            }
            PixelAt(art, x, y) = c;
        }
    }

    Rng rng = MakeRng(0x5011u);
    // Grains and pores: single pixels a little lighter or darker.
    for (int i = 0; i < 260; ++i) {
        const int x = RngInt(rng, 0, n - 1);
        const int y = RngInt(rng, 0, n - 1);
        const bool pore = RngFloat(rng) < 0.45f;
        Rgba& p = PixelAt(art, x, y);
        p = pore ? Shade(p, 0.70f) : Lighten(p, 0.22f);
        if (!pore && RngFloat(rng) < 0.5f) {
            Rgba& q = PixelAt(art, (x + 1) % n, y);
            q = Lighten(q, 0.15f);
        }
    }
    // Stones of a few kinds and sizes, spread evenly by jittered grid cells.
    const Rgba stoneColours[4] = {Rgb(0.62f, 0.59f, 0.54f), Rgb(0.54f, 0.50f, 0.46f), Rgb(0.70f, 0.62f, 0.52f),
                                  Rgb(0.66f, 0.50f, 0.42f)};
    const int grid = 5;
    for (int gy = 0; gy < grid; ++gy) {
        for (int gx = 0; gx < grid; ++gx) {
            const int count = RngInt(rng, 1, 3);
            for (int k = 0; k < count; ++k) {
                const float cell = nf / static_cast<float>(grid);
                const float cx = (static_cast<float>(gx) + RngFloat(rng)) * cell;
                const float cy = (static_cast<float>(gy) + RngFloat(rng)) * cell;
                const float size = RngFloat(rng);
                const float rx = size < 0.12f   ? RngRange(rng, 7.0f, 9.5f)
                                 : size < 0.45f ? RngRange(rng, 3.8f, 6.0f)
                                                : RngRange(rng, 1.8f, 3.2f);
                const float ry = rx * RngRange(rng, 0.6f, 0.85f);
                PaintStone(art, cx, cy, rx, ry, stoneColours[RngInt(rng, 0, 3)]);
            }
        }
    }
    return UpscaleNearest(art, TerrainPixelSize);
}

// ==================================================================== sky ==

struct SkyStop {
    float row;  // picture rows from the top
    Rgba colour;
};

inline Rgba SkyGradient(const std::vector<SkyStop>& stops, float row) {
    if (row <= stops.front().row) {
        return stops.front().colour;
    }
    for (size_t i = 1; i < stops.size(); ++i) {
        if (row <= stops[i].row) {
            const float t = (row - stops[i - 1].row) / (stops[i].row - stops[i - 1].row);
            return Mix(stops[i - 1].colour, stops[i].colour, SmootherStep(t));
        }
    }
    return stops.back().colour;
}

// One band of hills: the ridge row for every column.
struct Ridge {
    std::vector<float> row;    // picture row of the ridge line at each column
    std::vector<float> peakX;  // column of the peak whose slope this column is on
    std::vector<float> peakRow;  // row of that peak's summit
    std::vector<float> peakHalfWidth;  // that peak's half width at its foot
};

// Light on the pixel from the sun on the right: toward +1 on the right-hand
// face of its mountain, toward -1 on the left-hand one, fading to 0 away from
// the crest so neighbouring mountains meet without a seam. The crest runs
// down from the summit, leaning left and wandering a little.
inline float SunwardFace(const Ridge& ridge, int x, int y, uint32_t seed) {
    const float fy = static_cast<float>(y);
    const float wobble = (Fbm1(fy / 14.0f, 3, seed) - 0.5f) * 10.0f;
    // The gullies between two mountains lean and wander like the crests.
    const float depth = fy - ridge.row[static_cast<size_t>(x)];
    const int owner = std::max(0, std::min(static_cast<int>(ridge.row.size()) - 1,
                                           x + static_cast<int>(depth * 0.3f + wobble * 0.8f)));
    const size_t column = static_cast<size_t>(owner);
    const float crest = ridge.peakX[column] - (fy - ridge.peakRow[column]) * 0.3f + wobble;
    const float offset = static_cast<float>(x) - crest;
    const float side = Clamp01(offset * 0.5f + 0.5f) * 2.0f - 1.0f;
    const float fade = Clamp01(1.0f - std::fabs(offset) / (ridge.peakHalfWidth[column] * 0.85f));
    return side * std::sqrt(fade);
}

// A range of pointed mountains: `count` peaks of random width and height
// above `baseRow`, roughened by fractal noise.
inline Ridge MakeMountains(int width, float baseRow, int count, float minHeight, float maxHeight, float roughness,
                           uint32_t seed) {
    Rng rng = MakeRng(seed);
    std::vector<float> centre(static_cast<size_t>(count));
    std::vector<float> height(static_cast<size_t>(count));
    std::vector<float> halfWidth(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float spacing = static_cast<float>(width) / static_cast<float>(count);
        centre[static_cast<size_t>(i)] = (static_cast<float>(i) + RngRange(rng, 0.1f, 0.9f)) * spacing;
        height[static_cast<size_t>(i)] = RngRange(rng, minHeight, maxHeight);
        halfWidth[static_cast<size_t>(i)] = height[static_cast<size_t>(i)] * RngRange(rng, 1.6f, 2.8f);
    }
    Ridge ridge;
    ridge.row.resize(static_cast<size_t>(width));
    ridge.peakX.resize(static_cast<size_t>(width));
    ridge.peakRow.resize(static_cast<size_t>(width));
    ridge.peakHalfWidth.resize(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        float top = 0.0f;
        int dominant = 0;
        for (int i = 0; i < count; ++i) {
            const float d = std::fabs(static_cast<float>(x) - centre[static_cast<size_t>(i)]) / halfWidth[static_cast<size_t>(i)];
            const float h = d < 1.0f ? height[static_cast<size_t>(i)] * std::pow(1.0f - d, 1.25f) : 0.0f;
            if (h > top || i == 0) {
                top = h;
                dominant = i;
            }
        }
        const float rough = (Fbm1(static_cast<float>(x) / 40.0f, 5, seed) - 0.5f) * roughness;
        ridge.row[static_cast<size_t>(x)] = baseRow - top - rough;
        ridge.peakX[static_cast<size_t>(x)] = centre[static_cast<size_t>(dominant)];
        ridge.peakRow[static_cast<size_t>(x)] = baseRow - height[static_cast<size_t>(dominant)];
        ridge.peakHalfWidth[static_cast<size_t>(x)] = halfWidth[static_cast<size_t>(dominant)];
    }
    return ridge;
}

// Rolling hills from fractal noise.
inline Ridge MakeHills(int width, float baseRow, float amplitude, float wavelength, int octaves, uint32_t seed) {
    Ridge ridge;
    ridge.row.resize(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        ridge.row[static_cast<size_t>(x)] = baseRow - amplitude * Fbm1(static_cast<float>(x) / wavelength, octaves, seed);
    }
    return ridge;
}

// Paints everything below the ridge line with the colour `body(x, y)` gives.
template <class Body>
void PaintRidge(Canvas& canvas, const Ridge& ridge, Body body) {
    for (int x = 0; x < canvas.width; ++x) {
        const float top = ridge.row[static_cast<size_t>(x)];
        for (int y = std::max(0, static_cast<int>(std::floor(top))); y < canvas.height; ++y) {
            const float coverage = Clamp01(static_cast<float>(y) + 1.0f - top);
            BlendPixel(canvas, x, y, body(x, y), coverage);
        }
    }
}

// "Assets/gameBG.png", 1600 x 900: a late-afternoon sky over layers of
// distant mountains and hills. The game draws it over the whole window moved
// up by 100 pixels, so rows 0..99 are never seen, the battle's clouds drift
// over rows 86..275 and the landscape surface lies between rows 448 and 664;
// the rows below show only through craters.
inline Canvas DrawSky() {
    const int w = 1600;
    const int h = 900;
    Canvas canvas = MakeCanvas(w, h);
    const std::vector<SkyStop> stops = {
        {0.0f, Rgb(0.31f, 0.50f, 0.78f)},   {260.0f, Rgb(0.47f, 0.65f, 0.88f)}, {430.0f, Rgb(0.72f, 0.80f, 0.91f)},
        {530.0f, Rgb(0.97f, 0.86f, 0.70f)}, {620.0f, Rgb(0.99f, 0.74f, 0.50f)},
    };
    const float sunX = 1220.0f;
    const float sunY = 372.0f;
    const Rgba sunGlow = Rgb(1.0f, 0.86f, 0.60f);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Rgba c = SkyGradient(stops, static_cast<float>(y));
            const float d = Length(static_cast<float>(x) - sunX, (static_cast<float>(y) - sunY) * 1.6f);
            c = Mix(c, sunGlow, 0.5f * std::exp(-d / 190.0f));
            // Ordered dither of half a step hides banding in the 8-bit file.
            const float dither = (Bayer4(x, y) - 0.5f) / 255.0f;
            PixelAt(canvas, x, y) = Rgb(c.r + dither, c.g + dither, c.b + dither);
        }
    }
    // Faint high streaks of cirrus.
    Rng rng = MakeRng(0xC1F5u);
    for (int i = 0; i < 14; ++i) {
        const float cx = RngRange(rng, 0.0f, static_cast<float>(w));
        const float cy = RngRange(rng, 140.0f, 420.0f);
        const float rx = RngRange(rng, 120.0f, 300.0f);
        const float ry = RngRange(rng, 3.0f, 7.0f);
        const float strength = RngRange(rng, 0.10f, 0.22f);
        for (int y = static_cast<int>(cy - ry * 3.0f); y <= static_cast<int>(cy + ry * 3.0f); ++y) {
            for (int x = static_cast<int>(cx - rx); x <= static_cast<int>(cx + rx); ++x) {
                const float px = (static_cast<float>(x) - cx) / rx;
                const float py = (static_cast<float>(y) - cy) / ry;
                const float f = std::exp(-(px * px * 2.5f + py * py * 0.9f));
                BlendPixel(canvas, x, y, Rgb(1.0f, 0.97f, 0.94f), strength * f);
            }
        }
    }
    // The sun, low over the mountains.
    FillCircle(canvas, sunX, sunY, 34.0f, [&](float x, float y) {
        const float t = Clamp01(Length(x - sunX, y - sunY) / 34.0f);
        return Mix(Rgb(1.0f, 0.99f, 0.90f), Rgb(1.0f, 0.90f, 0.62f), t * t);
    });

    const Rgba horizon = Rgb(0.98f, 0.82f, 0.66f);
    // Far range: hazy blue peaks, snow above a ragged snow line, the
    // sunward faces lit.
    const Ridge far = MakeMountains(w, 585.0f, 11, 70.0f, 175.0f, 26.0f, 101u);
    PaintRidge(canvas, far, [&](int x, int y) {
        const float row = static_cast<float>(y);
        const float lit = SunwardFace(far, x, y, 17u);
        const Rgba rock = Rgb(0.56f, 0.60f, 0.77f);
        Rgba c = lit > 0.0f ? Mix(rock, Rgb(0.68f, 0.69f, 0.82f), lit) : Mix(rock, Rgb(0.46f, 0.51f, 0.71f), -lit);
        c = Mix(c, horizon, Clamp01((row - 430.0f) / 190.0f) * 0.65f);
        const float snowLine = 452.0f + 22.0f * Fbm1(static_cast<float>(x) / 19.0f, 3, 7u);
        if (row < snowLine) {
            c = Mix(Rgb(0.76f, 0.79f, 0.92f), Rgb(0.99f, 0.97f, 0.95f), Clamp01(lit * 0.5f + 0.5f));
        }
        return c;
    });
    // Middle range: closer, bluer, rounder.
    const Ridge middle = MakeMountains(w, 640.0f, 8, 45.0f, 110.0f, 18.0f, 202u);
    PaintRidge(canvas, middle, [&](int x, int y) {
        const float row = static_cast<float>(y);
        const float lit = SunwardFace(middle, x, y, 29u);
        const Rgba rock = Rgb(0.39f, 0.46f, 0.62f);
        Rgba c = lit > 0.0f ? Mix(rock, Rgb(0.48f, 0.54f, 0.68f), lit) : Mix(rock, Rgb(0.32f, 0.39f, 0.56f), -lit);
        return Mix(c, Rgb(0.60f, 0.60f, 0.68f), Clamp01((row - 540.0f) / 160.0f) * 0.55f);
    });
    // Near hills: dark green with a fringe of conifers.
    Ridge nearHills = MakeHills(w, 705.0f, 70.0f, 230.0f, 4, 303u);
    Rng treeRng = MakeRng(0x7EE5u);
    std::vector<float> treeTops = nearHills.row;
    for (int x0 = 0; x0 < w;) {
        const float height = RngRange(treeRng, 9.0f, 22.0f);
        const float halfWidth = height * RngRange(treeRng, 0.28f, 0.38f);
        const float base = nearHills.row[static_cast<size_t>(x0)] + 3.0f;
        for (int x = static_cast<int>(static_cast<float>(x0) - halfWidth); x <= static_cast<int>(static_cast<float>(x0) + halfWidth); ++x) {
            if (x < 0 || x >= w) {
                continue;
            }
            const float top = base - height * (1.0f - std::fabs(static_cast<float>(x - x0)) / halfWidth);
            treeTops[static_cast<size_t>(x)] = std::min(treeTops[static_cast<size_t>(x)], top);
        }
        x0 += RngInt(treeRng, 5, 16) + (RngFloat(treeRng) < 0.12f ? RngInt(treeRng, 30, 90) : 0);
    }
    nearHills.row = treeTops;
    PaintRidge(canvas, nearHills, [&](int, int y) {
        const float row = static_cast<float>(y);
        return Mix(Rgb(0.22f, 0.34f, 0.32f), Rgb(0.13f, 0.19f, 0.20f), Clamp01((row - 640.0f) / 220.0f));
    });
    return canvas;
}
