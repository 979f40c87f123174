// The logo shown at start-up: a round emblem over the game's name,
// "KRATERRA", in geometric display letters of our own, so it needs no font.
#pragma once

#include <functional>
#include <vector>

#include "paint.h"

// DrawLogo paints on a canvas three times this size and downsamples it by the same factor.
constexpr int LogoWidth = 700;  // pixels; the game draws it 700 x 300 on black
constexpr int LogoHeight = 300;

// One letter of the logo: its advance and its signed distance in letter
// units (cap height 1, y down from the cap line).
struct LogoLetter {
    // Advance in letter units: PlaceWord moves on by (width + spacing) * capHeight design pixels
    // after each letter.
    float width;
    // Negative inside the letter and positive outside, in letter units; WordDistance multiplies
    // the result by the cap height.
    std::function<float(float, float)> sdf;
};

// Outline and counter are captured by value, so the returned letter owns its shapes. The counter
// is cut out by taking the larger of the outline distance and the negated counter distance.
inline LogoLetter PolygonLetter(float width, std::vector<Vec2> outline, std::vector<Vec2> counter = {}) {
    return LogoLetter{width, [outline, counter](float x, float y) {
                          float d = SdPolygon(x, y, outline);
                          if (!counter.empty()) {
                              d = std::max(d, -SdPolygon(x, y, counter));
                          }
                          return d;
                      }};
}

// Any character not listed draws as 'A'.
inline LogoLetter LogoGlyph(char letter) {
    switch (letter) {
    case 'V':
        return PolygonLetter(0.90f, {{0.0f, 0.0f}, {0.25f, 0.0f}, {0.45f, 0.66f}, {0.65f, 0.0f}, {0.90f, 0.0f}, {0.58f, 1.0f}, {0.32f, 1.0f}});
    case 'E':
        return PolygonLetter(0.70f, {{0.0f, 0.0f}, {0.70f, 0.0f}, {0.70f, 0.21f}, {0.25f, 0.21f}, {0.25f, 0.395f}, {0.62f, 0.395f},
                                     {0.62f, 0.605f}, {0.25f, 0.605f}, {0.25f, 0.79f}, {0.70f, 0.79f}, {0.70f, 1.0f}, {0.0f, 1.0f}});
    case 'K':
        // The union of the stem, arm and leg is the smallest of their three distances; the static
        // polygons are built only on the first call.
        return LogoLetter{0.84f, [](float x, float y) {
                              static const std::vector<Vec2> stem = {{0.0f, 0.0f}, {0.25f, 0.0f}, {0.25f, 1.0f}, {0.0f, 1.0f}};
                              static const std::vector<Vec2> arm = {{0.18f, 0.46f}, {0.55f, 0.0f}, {0.84f, 0.0f}, {0.36f, 0.60f}};
                              static const std::vector<Vec2> leg = {{0.30f, 0.44f}, {0.84f, 1.0f}, {0.55f, 1.0f}, {0.18f, 0.62f}};
                              return std::min(SdPolygon(x, y, stem), std::min(SdPolygon(x, y, arm), SdPolygon(x, y, leg)));
                          }};
    case 'T':
        return PolygonLetter(0.76f, {{0.0f, 0.0f}, {0.76f, 0.0f}, {0.76f, 0.21f}, {0.505f, 0.21f}, {0.505f, 1.0f}, {0.255f, 1.0f},
                                     {0.255f, 0.21f}, {0.0f, 0.21f}});
    case 'L':
        return PolygonLetter(0.66f, {{0.0f, 0.0f}, {0.25f, 0.0f}, {0.25f, 0.79f}, {0.66f, 0.79f}, {0.66f, 1.0f}, {0.0f, 1.0f}});
    case 'M':
        return PolygonLetter(1.02f, {{0.0f, 1.0f}, {0.0f, 0.0f}, {0.25f, 0.0f}, {0.51f, 0.40f}, {0.77f, 0.0f}, {1.02f, 0.0f},
                                     {1.02f, 1.0f}, {0.77f, 1.0f}, {0.77f, 0.46f}, {0.51f, 0.84f}, {0.25f, 0.46f}, {0.25f, 1.0f}});
    case 'O':
        // A ring: a rounded box centred in the 0.92-wide cell, minus a smaller rounded box around
        // the same centre.
        return LogoLetter{0.92f, [](float x, float y) {
                              return std::max(SdBox(x, y, 0.46f, 0.5f, 0.46f, 0.5f, 0.30f), -SdBox(x, y, 0.46f, 0.5f, 0.21f, 0.25f, 0.08f));
                          }};
    case 'R':
        // Stem, hollow bowl and slanted leg are joined by taking the minimum distance.
        return LogoLetter{0.84f, [](float x, float y) {
                              const float stem = SdBox(x, y, 0.125f, 0.5f, 0.125f, 0.5f);
                              const float bowl = std::max(SdBox(x, y, 0.40f, 0.29f, 0.40f, 0.29f, 0.22f),
                                                          -SdBox(x, y, 0.38f, 0.29f, 0.13f, 0.09f, 0.04f));
                              static const std::vector<Vec2> leg = {{0.36f, 0.52f}, {0.62f, 0.52f}, {0.84f, 1.0f}, {0.57f, 1.0f}};
                              return std::min(std::min(stem, bowl), SdPolygon(x, y, leg));
                          }};
    default:  // 'A'
        return PolygonLetter(0.96f, {{0.0f, 1.0f}, {0.32f, 0.0f}, {0.64f, 0.0f}, {0.96f, 1.0f}, {0.70f, 1.0f}, {0.64f, 0.80f}, {0.32f, 0.80f}, {0.26f, 1.0f}},
                             {{0.38f, 0.60f}, {0.58f, 0.60f}, {0.48f, 0.27f}});
    }
}

// The word placed in design pixels: left edge, cap line and cap height.
struct PlacedWord {
    std::vector<LogoLetter> letters;
    std::vector<float> lefts;  // design pixels
    float top = 0.0f;
    float capHeight = 0.0f;
    float right = 0.0f;
};

inline PlacedWord PlaceWord(const char* word, float centreX, float top, float capHeight, float spacing) {
    PlacedWord placed;
    placed.top = top;
    placed.capHeight = capHeight;
    float advance = 0.0f;
    for (const char* p = word; *p; ++p) {
        placed.letters.push_back(LogoGlyph(*p));
        advance += placed.letters.back().width + spacing;
    }
    // Removes the spacing added after the last letter, so only the gaps between letters count.
    advance -= spacing;
    // For "KRATERRA" the widths sum to 6.74, and 7 gaps of 0.11 give an advance of 7.51. At cap
    // height 78 that is 585.78 pixels, so the left edge is 350 - 292.89 = 57.11 and the right edge
    // is 642.89.
    float x = centreX - advance * capHeight * 0.5f;
    for (const LogoLetter& letter : placed.letters) {
        placed.lefts.push_back(x);
        x += (letter.width + spacing) * capHeight;
    }
    // The loop leaves x one spacing past the last letter, so that spacing is taken back to get its
    // right edge.
    placed.right = x - spacing * capHeight;
    return placed;
}

// Distance to the whole word in design pixels; letters more than 0.45 cap
// heights away (farther than the glow reaches) are skipped.
inline float WordDistance(const PlacedWord& word, float x, float y) {
    // 1e9 means "far away" when every letter is skipped, which gives zero coverage in every layer.
    float d = 1e9f;
    for (size_t i = 0; i < word.letters.size(); ++i) {
        // Converts the point to letter units, relative to the letter's left edge and the cap line;
        // the distance is scaled back to design pixels below.
        const float lx = (x - word.lefts[i]) / word.capHeight;
        const float ly = (y - word.top) / word.capHeight;
        // At the logo's cap height of 78, the 0.45 cut-off is about 35 design pixels, beyond the
        // 22-pixel glow.
        if (lx < -0.45f || lx > word.letters[i].width + 0.45f) {
            continue;
        }
        d = std::min(d, word.letters[i].sdf(lx, ly) * word.capHeight);
    }
    return d;
}

// The word's distance (design pixels) at every canvas pixel of its bounds,
// measured once and shared by the glow, rim and face layers.
struct WordField {
    int x0 = 0, y0 = 0, width = 0, height = 0;  // canvas pixels
    std::vector<float> distance;
};

inline WordField MeasureWord(const Canvas& canvas, const PlacedWord& word, Bounds bounds) {
    WordField field;
    field.x0 = std::max(0, static_cast<int>(bounds.x0 * canvas.scale + canvas.originX));
    field.y0 = std::max(0, static_cast<int>(bounds.y0 * canvas.scale + canvas.originY));
    // The +1 takes in the canvas pixel that holds the right or bottom edge, and the clamp keeps
    // the field inside the canvas.
    field.width = std::min(canvas.width, static_cast<int>(bounds.x1 * canvas.scale + canvas.originX) + 1) - field.x0;
    field.height = std::min(canvas.height, static_cast<int>(bounds.y1 * canvas.scale + canvas.originY) + 1) - field.y0;
    field.distance.resize(static_cast<size_t>(field.width) * static_cast<size_t>(field.height));
    for (int py = 0; py < field.height; ++py) {
        for (int px = 0; px < field.width; ++px) {
            // Samples at pixel centres, converted back to design units.
            const float x = (static_cast<float>(field.x0 + px) + 0.5f - canvas.originX) / canvas.scale;
            const float y = (static_cast<float>(field.y0 + py) + 0.5f - canvas.originY) / canvas.scale;
            field.distance[static_cast<size_t>(py) * static_cast<size_t>(field.width) + static_cast<size_t>(px)] = WordDistance(word, x, y);
        }
    }
    return field;
}

// Fills the word grown by `grow` design pixels with paint(x, y, distance).
template <class Paint>
void PaintWordLayer(Canvas& canvas, const WordField& field, float grow, Paint paint) {
    for (int py = 0; py < field.height; ++py) {
        for (int px = 0; px < field.width; ++px) {
            const float d = field.distance[static_cast<size_t>(py) * static_cast<size_t>(field.width) + static_cast<size_t>(px)];
            // Gives one canvas pixel of anti-aliasing at the grown edge. At scale 3 with grow 0, d
            // = 0.1 gives coverage 0.2, and d = -0.2 gives 1.1, clamped to 1.
            const float coverage = Clamp01(0.5f - (d - grow) * canvas.scale);
            if (coverage > 0.0f) {
                const float x = (static_cast<float>(field.x0 + px) + 0.5f - canvas.originX) / canvas.scale;
                const float y = (static_cast<float>(field.y0 + py) + 0.5f - canvas.originY) / canvas.scale;
                // Paint gets the ungrown distance, so a layer can vary its colour with distance
                // from the true letter edge.
                BlendPixel(canvas, field.x0 + px, field.y0 + py, paint(x, y, d), coverage);
            }
        }
    }
}

// Layers are painted in order, each over the previous, and every size is a fraction of r, so the
// emblem scales with r.
inline void PaintEmblem(Canvas& canvas, float cx, float cy, float r) {
    // Soft amber halo, then the gold ring and the night-blue disc.
    FillCircle(canvas, cx, cy, r * 1.35f, [=](float x, float y) {
        // Alpha is 0.30 at the rim and falls as (1 - t) squared to 0 at 1.35r; halfway out, at
        // 1.175r, it is 0.075.
        const float t = Clamp01((Length(x - cx, y - cy) - r) / (r * 0.35f));
        return Rgb(1.0f, 0.62f, 0.16f, 0.30f * (1.0f - t) * (1.0f - t));
    });
    // The gold gradient runs from the top of the disc to the bottom. The dark disc at 0.86r and
    // the blue one at 0.82r leave a 0.14r gold ring and a 0.04r dark line.
    FillCircle(canvas, cx, cy, r, [=](float, float y) { return Mix(Rgb(1.0f, 0.93f, 0.62f), Rgb(0.86f, 0.46f, 0.10f), Clamp01((y - cy + r) / (2.0f * r))); });
    FillCircle(canvas, cx, cy, r * 0.86f, Solid(Rgb(0.23f, 0.10f, 0.03f)));
    FillCircle(canvas, cx, cy, r * 0.82f, [=](float, float y) {
        // Night blue above, a warm glow down at the horizon.
        const float t = Clamp01((y - cy + r * 0.82f) / (1.25f * r));
        return Mix(Rgb(0.08f, 0.11f, 0.33f), Rgb(0.86f, 0.42f, 0.30f), t * t);
    });
    // Two mountain peaks inside the disc, clipped to it.
    const float inner = r * 0.82f;
    // Taking the max with the circle's distance intersects a shape with the inner disc.
    auto clipped = [=](float d, float x, float y) { return std::max(d, SdCircle(x, y, cx, cy, inner)); };
    // The polygon closes along y = cy + r, below the disc, so the peaks fill all the way down
    // before clipping.
    const std::vector<Vec2> peaks = {{cx - r, cy + r},         {cx - r * 0.55f, cy + r * 0.05f}, {cx - r * 0.30f, cy + r * 0.30f},
                                     {cx + r * 0.05f, cy - r * 0.22f}, {cx + r * 0.55f, cy + r * 0.35f}, {cx + r, cy + r * 0.15f}, {cx + r, cy + r}};
    FillShape(canvas, Bounds{cx - r, cy - r, cx + r, cy + r}, [&](float x, float y) { return clipped(SdPolygon(x, y, peaks), x, y); },
              [=](float x, float) { return x < cx + r * 0.05f ? Rgb(0.09f, 0.07f, 0.17f) : Rgb(0.17f, 0.12f, 0.26f); });
    // A shell's arc over the peaks, ending in a four-pointed spark.
    for (int i = 0; i < 9; ++i) {
        // t runs from 0.08 to 0.84, so the dots go from cx - 0.596r to cx + 0.392r, growing larger
        // and more opaque along the arc.
        const float t = 0.08f + static_cast<float>(i) * 0.095f;
        const float x = cx - r * 0.70f + t * r * 1.30f;
        const float y = cy + r * 0.25f - std::sin(t * Pi * 0.92f) * r * 0.75f;
        FillCircle(canvas, x, y, r * (0.025f + 0.012f * t), Solid(Rgb(1.0f, 0.85f, 0.45f, 0.55f + 0.45f * t)));
    }
    const float sx = cx + r * 0.55f;
    const float sy = cy - r * 0.28f;
    std::vector<Vec2> spark;
    for (int k = 0; k < 8; ++k) {
        // Even k gives outer points at 0.22r on the axes, and odd k gives inner points at 0.06r on
        // the diagonals, which makes four points.
        const float rr = k % 2 == 0 ? r * 0.22f : r * 0.06f;
        const float a = static_cast<float>(k) * Pi / 4.0f;
        spark.push_back(Vec2{sx + std::cos(a) * rr, sy + std::sin(a) * rr});
    }
    // The soft glow is painted before the spark so that the spark sits on top of it.
    FillCircle(canvas, sx, sy, r * 0.18f, [=](float x, float y) {
        const float t = Clamp01(Length(x - sx, y - sy) / (r * 0.18f));
        return Rgb(1.0f, 0.8f, 0.4f, 0.6f * (1.0f - t));
    });
    FillPolygon(canvas, spark, Solid(Rgb(1.0f, 0.97f, 0.85f)));
}

// "Assets/velmoralogo.png", 700 x 300, transparent: shown centred on black.
inline Canvas DrawLogo() {
    const int factor = 3;
    Canvas big = MakeCanvas(LogoWidth * factor, LogoHeight * factor);
    // Lets the drawing below use the 700 x 300 design coordinates of the logo.
    SetView(big, 0.0f, 0.0f, static_cast<float>(factor));
    PaintEmblem(big, 350.0f, 84.0f, 66.0f);

    const PlacedWord word = PlaceWord("KRATERRA", 350.0f, 182.0f, 78.0f, 0.11f);
    // A 30-pixel margin around the word holds the 22-pixel glow and its anti-aliased edge.
    const Bounds bounds{word.lefts.front() - 30.0f, word.top - 30.0f, word.right + 30.0f, word.top + word.capHeight + 30.0f};
    const WordField field = MeasureWord(big, word, bounds);
    // Glow, dark rim, gradient face with a thin lit line inside the edge.
    PaintWordLayer(big, field, 22.0f, [](float, float, float d) {
        // Full 0.28 alpha inside the letters, fading outside as exp(-d / 8): 0.28 * e^-1, about
        // 0.10, at d = 8.
        return Rgb(1.0f, 0.55f, 0.12f, 0.28f * std::exp(-std::max(0.0f, d) / 8.0f));
    });
    // The rim reaches 3 pixels beyond the face, and the face painted next covers its inside,
    // leaving a 3-pixel dark outline.
    PaintWordLayer(big, field, 3.0f, [](float, float, float) { return Rgb(0.30f, 0.12f, 0.03f); });
    PaintWordLayer(big, field, 0.0f, [&](float, float y, float d) {
        const float t = Clamp01((y - word.top) / word.capHeight);
        // The upper half runs from pale cream to gold and the lower half from orange to dark. At t
        // = 0.5 the colour steps from (1, 0.84, 0.40) to (0.99, 0.70, 0.22).
        Rgba c = t < 0.5f ? Mix(Rgb(1.0f, 0.98f, 0.86f), Rgb(1.0f, 0.84f, 0.40f), t / 0.5f)
                          : Mix(Rgb(0.99f, 0.70f, 0.22f), Rgb(0.86f, 0.40f, 0.08f), (t - 0.5f) / 0.5f);
        // Lightens a band from 1.5 to 3.5 pixels inside the edge, which gives the lit line.
        if (d > -3.5f && d < -1.5f) {
            c = Lighten(c, 0.25f);
        }
        return c;
    });
    // Rules either side of a small diamond under the word.
    const float ruleY = word.top + word.capHeight + 18.0f;
    // Each rule runs from 40 pixels inside the word's end to 12 pixels from the centre at 350,
    // which leaves room for the diamond from 344 to 356.
    FillRect(big, word.lefts.front() + 40.0f, ruleY - 1.2f, 338.0f, ruleY + 1.2f, 1.0f, Solid(Rgb(1.0f, 0.78f, 0.30f, 0.8f)));
    FillRect(big, 362.0f, ruleY - 1.2f, word.right - 40.0f, ruleY + 1.2f, 1.0f, Solid(Rgb(1.0f, 0.78f, 0.30f, 0.8f)));
    const std::vector<Vec2> diamond = {{350.0f, ruleY - 6.0f}, {356.0f, ruleY}, {350.0f, ruleY + 6.0f}, {344.0f, ruleY}};
    FillPolygon(big, diamond, Solid(Rgb(1.0f, 0.85f, 0.40f)));
    // Reduces the canvas by the same factor of 3 that it was enlarged by.
    return Downsample(big, factor);
}
