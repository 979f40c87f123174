// Tank pictures: the sprite sheet of the four players' tanks with animated
// tracks, the sheet of wreck pieces, the lobby illustration and the window
// icon. All share one side-view design that faces right.
#pragma once

#include <vector>

#include "paint.h"

// Turret and barrel colours of players 0 to 3, the same the game uses for the
// barrel it draws over the sprite.
inline Rgba PlayerColour(int player) {
    static const Rgba colours[4] = {Rgb(0.996f, 0.682f, 0.204f), Rgb(0.545f, 0.608f, 0.706f),
                                    Rgb(0.965f, 0.459f, 0.478f), Rgb(0.243f, 0.537f, 0.282f)};
    return colours[player & 3];
}

constexpr int SheetColumns = 4;  // track frames, or wreck pieces
constexpr int SheetRows = 4;     // players
constexpr int TankCellWidth = 64;   // pixels; the game draws a tank 40 x 20
constexpr int TankCellHeight = 32;
constexpr int WreckCellWidth = 48;  // pixels; the game draws a piece 36 x 30
constexpr int WreckCellHeight = 40;
constexpr int Supersample = 4;  // sprites are painted this much larger, then reduced

// The barrel pivot in the tank design (64 x 32 cell units): the game draws its
// barrel from 3.2 world pixels above the tank's centre, under the sprite, so
// the turret dome must cover this point.
constexpr float TurretPivotX = 32.0f;
constexpr float TurretPivotY = 16.0f - 3.2f * 1.6f;

// ================================================================ pieces ==

// Signed distance to a box of half size (hw, hh) centred on (cx, cy) and
// turned by `angle` radians (y down, so positive turns clockwise on screen).
inline float SdTurnedBox(float x, float y, float cx, float cy, float hw, float hh, float angle, float r = 0.0f) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float dx = x - cx;
    const float dy = y - cy;
    return SdBox(dx * c + dy * s, -dx * s + dy * c, 0.0f, 0.0f, hw, hh, r);
}

// Vertical light ramp used on most metal: light top edge, `colour` in the
// middle, dark bottom.
inline Rgba VerticalRamp(Rgba colour, float y, float top, float bottom) {
    const float t = Clamp01((y - top) / (bottom - top));
    if (t < 0.25f) {
        return Mix(Lighten(colour, 0.28f), colour, t / 0.25f);
    }
    return Mix(colour, Shade(colour, 0.62f), (t - 0.25f) / 0.75f);
}

// A road wheel or sprocket; `turn` is the wheel's rotation in radians.
inline void PaintWheel(Canvas& canvas, float cx, float cy, float r, float turn, bool sprocket) {
    const Rgba tyre = Grey(0.16f);
    const Rgba disc = sprocket ? Grey(0.33f) : Grey(0.50f);
    FillCircle(canvas, cx, cy, r + 0.35f, Solid(Grey(0.07f)));
    FillCircle(canvas, cx, cy, r, Solid(tyre));
    FillCircle(canvas, cx, cy, r * 0.78f, [=](float, float y) {
        return Mix(Lighten(disc, 0.2f), Shade(disc, 0.75f), Clamp01((y - cy + r) / (2.0f * r)));
    });
    FillCircle(canvas, cx, cy, r * 0.34f, Solid(Grey(0.22f)));
    for (int k = 0; k < 3; ++k) {
        const float a = turn + static_cast<float>(k) * 2.0f * Pi / 3.0f;
        FillCircle(canvas, cx + std::cos(a) * r * 0.55f, cy + std::sin(a) * r * 0.55f, r * 0.15f, Solid(Grey(0.80f)));
    }
}

// The track run around both end wheels: a stadium of the given outer radius
// between two end centres at the same height.
struct TrackPath {
    float leftX, rightX, centreY;  // end wheel centres
    float radius;                  // of the path the plates follow
};

inline float TrackLength(const TrackPath& t) { return 2.0f * (t.rightX - t.leftX) + 2.0f * Pi * t.radius; }

// Point and direction `s` units clockwise (on screen) along the path from
// the top-left end of the top run.
inline void TrackPoint(const TrackPath& t, float s, float* x, float* y, float* angle) {
    const float run = t.rightX - t.leftX;
    const float arc = Pi * t.radius;
    s = std::fmod(s, TrackLength(t));
    if (s < 0.0f) {
        s += TrackLength(t);
    }
    if (s < run) {
        *x = t.leftX + s;
        *y = t.centreY - t.radius;
        *angle = 0.0f;
    } else if (s < run + arc) {
        const float a = -Pi / 2.0f + (s - run) / t.radius;
        *x = t.rightX + std::cos(a) * t.radius;
        *y = t.centreY + std::sin(a) * t.radius;
        *angle = a + Pi / 2.0f;
    } else if (s < 2.0f * run + arc) {
        *x = t.rightX - (s - run - arc);
        *y = t.centreY + t.radius;
        *angle = Pi;
    } else {
        const float a = Pi / 2.0f + (s - 2.0f * run - arc) / t.radius;
        *x = t.leftX + std::cos(a) * t.radius;
        *y = t.centreY + std::sin(a) * t.radius;
        *angle = a + Pi / 2.0f;
    }
}

// ================================================================== tank ==

struct TankLook {
    Rgba colour;             // the player's colour
    int frame = 0;           // track animation frame, 0..3
    bool illustration = false;  // the lobby picture: barrel, more detail
    float barrelAngle = 0.0f;   // radians above the horizon (illustration only)
};

// The tank in 64 x 32 design units, facing right, tracks on the bottom edge
// (less a one-pixel margin so neighbouring sheet cells never bleed into it).
inline void PaintTank(Canvas& canvas, const TankLook& look) {
    const Rgba c = look.colour;
    const Rgba outline = Shade(Desaturate(c, 0.4f), 0.30f);
    const float phase = static_cast<float>(look.frame & 3) / 4.0f;  // of one plate pitch

    // ---- barrel (illustration only; in the game the barrel is drawn separately, under the body)
    if (look.illustration) {
        const float a = -look.barrelAngle;
        const float len = 33.0f;
        const float bx = TurretPivotX + std::cos(a) * len * 0.5f;
        const float by = TurretPivotY + std::sin(a) * len * 0.5f;
        const float tipX = TurretPivotX + std::cos(a) * (len - 1.5f);
        const float tipY = TurretPivotY + std::sin(a) * (len - 1.5f);
        const Bounds barrelBounds{TurretPivotX - 4.0f, TurretPivotY - len, TurretPivotX + len + 4.0f, TurretPivotY + 6.0f};
        FillShape(canvas, barrelBounds, [=](float x, float y) { return SdTurnedBox(x, y, bx, by, len * 0.5f, 1.5f, a) - 0.5f; },
                  Solid(outline));
        FillShape(canvas, barrelBounds, [=](float x, float y) { return SdTurnedBox(x, y, bx, by, len * 0.5f, 1.5f, a); },
                  [=](float x, float y) {
                      const float across = -(x - bx) * std::sin(a) + (y - by) * std::cos(a);  // -1.5 top .. 1.5 bottom
                      return VerticalRamp(c, across, -1.5f, 1.5f);
                  });
        // Muzzle brake.
        FillShape(canvas, barrelBounds, [=](float x, float y) { return SdTurnedBox(x, y, tipX, tipY, 2.0f, 2.1f, a, 0.4f) - 0.5f; },
                  Solid(outline));
        FillShape(canvas, barrelBounds, [=](float x, float y) { return SdTurnedBox(x, y, tipX, tipY, 2.0f, 2.1f, a, 0.4f); },
                  [=](float x, float y) {
                      const float across = -(x - tipX) * std::sin(a) + (y - tipY) * std::cos(a);
                      return VerticalRamp(Shade(c, 0.85f), across, -2.1f, 2.1f);
                  });
        FillShape(canvas, barrelBounds, [=](float x, float y) { return SdTurnedBox(x, y, tipX, tipY, 0.35f, 2.1f, a); },
                  Solid(outline));
    }

    // ---- track
    const TrackPath path{9.5f, 54.5f, 25.0f, 4.75f};
    const float outerR = 5.5f;
    const Bounds trackBounds{path.leftX - outerR - 1.0f, path.centreY - outerR - 1.0f, path.rightX + outerR + 1.0f,
                             path.centreY + outerR + 1.0f};
    const float trackCX = (path.leftX + path.rightX) * 0.5f;
    const float trackHW = (path.rightX - path.leftX) * 0.5f;
    auto stadium = [=](float x, float y, float r) { return SdBox(x, y, trackCX, path.centreY, trackHW + r, r, r); };
    FillShape(canvas, trackBounds, [=](float x, float y) { return stadium(x, y, outerR + 0.45f); }, Solid(Grey(0.05f)));
    FillShape(canvas, trackBounds, [=](float x, float y) { return stadium(x, y, outerR); }, Solid(Grey(0.15f)));
    FillShape(canvas, trackBounds, [=](float x, float y) { return stadium(x, y, outerR - 1.5f); }, Solid(Grey(0.08f)));
    // Wheels turn clockwise while the plates run clockwise; three bolts, so a
    // quarter of 120 degrees per frame brings frame 3 round to frame 0.
    const float turn = phase * 2.0f * Pi / 3.0f;
    PaintWheel(canvas, path.leftX, path.centreY, 3.5f, turn, true);
    PaintWheel(canvas, path.rightX, path.centreY, 3.5f, turn, true);
    for (int k = 0; k < 4; ++k) {
        PaintWheel(canvas, 18.5f + 9.0f * static_cast<float>(k), 25.7f, 3.4f, turn + 0.5f * static_cast<float>(k), false);
    }
    // Belt over the wheels, then its plates; the pitch divides the path
    // evenly so the four frames loop.
    FillShape(canvas, trackBounds,
              [=](float x, float y) { return std::max(stadium(x, y, outerR), -stadium(x, y, outerR - 1.5f)); },
              Solid(Grey(0.17f)));
    const int plates = look.illustration ? 44 : 36;
    const float pitch = TrackLength(path) / static_cast<float>(plates);
    for (int k = 0; k < plates; ++k) {
        float px = 0.0f, py = 0.0f, pa = 0.0f;
        TrackPoint(path, (static_cast<float>(k) + phase) * pitch, &px, &py, &pa);
        const float half = pitch * 0.30f;
        const Bounds b{px - 2.0f, py - 2.0f, px + 2.0f, py + 2.0f};
        FillShape(canvas, b, [=](float x, float y) { return SdTurnedBox(x, y, px, py, half, 0.95f, pa, 0.2f); },
                  Solid(Grey(0.36f)));
        FillShape(canvas, b, [=](float x, float y) { return SdTurnedBox(x, y, px, py, half * 0.55f, 0.35f, pa); },
                  Solid(Grey(0.48f)));
    }

    // ---- hull
    const std::vector<Vec2> hull = {{5.5f, 21.6f}, {6.0f, 16.0f}, {8.5f, 13.8f}, {47.0f, 13.8f},
                                    {58.8f, 17.4f}, {59.7f, 20.2f}, {57.8f, 21.8f}};
    FillPolygon(canvas, hull, Solid(outline), 0.7f);
    FillPolygon(canvas, hull, [=](float, float y) { return VerticalRamp(Shade(c, 0.92f), y, 13.8f, 21.8f); });
    // Deck edge and a panel seam with its lit lower lip.
    FillRect(canvas, 8.8f, 13.8f, 47.0f, 14.7f, 0.0f, Solid(Lighten(c, 0.35f)));
    FillRect(canvas, 7.0f, 18.0f, 57.0f, 18.55f, 0.0f, Solid(Shade(c, 0.45f)));
    FillRect(canvas, 7.0f, 18.55f, 57.0f, 19.0f, 0.0f, Solid(Shade(c, 0.95f)));
    for (int k = 0; k < 11; ++k) {
        FillCircle(canvas, 9.5f + 4.5f * static_cast<float>(k), 20.4f, 0.45f, Solid(Shade(c, 0.40f)));
    }
    if (look.illustration) {
        // Stencilled star on the hull side and mud along its lower edge.
        std::vector<Vec2> star;
        for (int k = 0; k < 10; ++k) {
            const float r = k % 2 == 0 ? 2.3f : 0.95f;
            const float ang = -Pi / 2.0f + static_cast<float>(k) * Pi / 5.0f;
            star.push_back(Vec2{44.0f + std::cos(ang) * r, 16.3f + std::sin(ang) * r});
        }
        FillPolygon(canvas, star, Solid(Rgb(0.98f, 0.96f, 0.88f, 0.85f)));
        FillPolygon(canvas, hull, [=](float x, float y) {
            const float mud = TileFbm(x / 64.0f, y / 32.0f, 16, 3, 71u) + (y - 21.0f) * 0.30f;
            return Rgb(0.36f, 0.26f, 0.16f, Clamp01((mud - 0.52f) * 4.0f) * 0.55f);
        });
    }
    // Exhaust at the back, headlight at the front, stowage box on the deck.
    FillRect(canvas, 4.8f, 15.2f, 8.4f, 17.9f, 0.5f, Solid(Grey(0.08f)));
    FillRect(canvas, 5.3f, 15.7f, 7.9f, 17.4f, 0.3f, Solid(Grey(0.30f)));
    FillCircle(canvas, 57.0f, 17.6f, 1.35f, Solid(outline));
    FillCircle(canvas, 57.0f, 17.6f, 0.95f, Solid(Rgb(1.0f, 0.95f, 0.72f)));
    FillRect(canvas, 10.5f, 11.4f, 18.5f, 14.2f, 0.4f, Solid(outline));
    FillRect(canvas, 11.1f, 12.0f, 17.9f, 13.9f, 0.3f, [=](float, float y) { return VerticalRamp(Shade(c, 0.8f), y, 12.0f, 13.9f); });

    // ---- turret
    const float domeX = 31.5f;
    const float domeY = 13.4f;
    const float domeRX = 12.0f;
    const float domeRY = 8.3f;
    auto dome = [=](float x, float y) { return std::max(SdEllipse(x, y, domeX, domeY, domeRX, domeRY), y - domeY); };
    const Bounds domeBounds{domeX - domeRX - 1.5f, domeY - domeRY - 1.5f, domeX + domeRX + 1.5f, domeY + 2.5f};
    // Hatch on top, antenna behind it.
    FillSegment(canvas, 21.0f, 8.0f, 16.5f, look.illustration ? -9.0f : 1.6f, look.illustration ? 0.22f : 0.32f,
                Solid(look.illustration ? Grey(0.55f) : Grey(0.10f)));
    FillRect(canvas, 23.8f, 3.6f, 31.6f, 7.2f, 1.0f, Solid(outline));
    FillRect(canvas, 24.5f, 4.3f, 30.9f, 7.0f, 0.7f, [=](float, float y) { return VerticalRamp(Shade(c, 0.9f), y, 4.3f, 7.0f); });
    // Turret ring under the dome.
    FillRect(canvas, 18.6f, 11.6f, 44.4f, 15.0f, 1.2f, Solid(outline));
    FillRect(canvas, 19.3f, 12.3f, 43.7f, 14.4f, 0.8f, Solid(Shade(c, 0.62f)));
    FillShape(canvas, domeBounds, [=](float x, float y) { return dome(x, y) - 0.75f; }, Solid(outline));
    FillShape(canvas, domeBounds, dome, [=](float x, float y) {
        // Flat player colour in the middle, a soft highlight up-left, a
        // darker rim low right.
        const float hx = (x - 26.5f) / 5.5f;
        const float hy = (y - 7.6f) / 3.2f;
        Rgba col = Mix(c, Lighten(c, 0.55f), 0.85f * std::exp(-(hx * hx + hy * hy)));
        const float ex = (x - domeX) / domeRX;
        const float ey = (y - domeY) / domeRY;
        const float e = std::sqrt(ex * ex + ey * ey);
        const float rim = Clamp01((e - 0.78f) / 0.22f) * Clamp01(0.5f + ex);
        return Mix(col, Shade(c, 0.70f), rim);
    });
    if (look.illustration) {
        // Mantlet where the barrel leaves the dome, and a few rivets.
        const float a = -look.barrelAngle;
        const float mx = TurretPivotX + std::cos(a) * 10.5f;
        const float my = TurretPivotY + std::sin(a) * 10.5f;
        const Bounds mb{mx - 4.0f, my - 4.0f, mx + 4.0f, my + 4.0f};
        FillShape(canvas, mb, [=](float x, float y) { return SdTurnedBox(x, y, mx, my, 1.7f, 2.6f, a, 0.8f) - 0.5f; },
                  Solid(outline));
        FillShape(canvas, mb, [=](float x, float y) { return SdTurnedBox(x, y, mx, my, 1.7f, 2.6f, a, 0.8f); },
                  [=](float x, float y) {
                      const float across = -(x - mx) * std::sin(a) + (y - my) * std::cos(a);
                      return VerticalRamp(Shade(c, 0.9f), across, -2.6f, 2.6f);
                  });
        for (int k = 0; k < 5; ++k) {
            const float ang = Pi + 0.35f + 0.6f * static_cast<float>(k);
            FillCircle(canvas, domeX + std::cos(ang) * domeRX * 0.86f, domeY + std::sin(ang) * domeRY * 0.86f, 0.32f,
                       Solid(Shade(c, 0.5f)));
        }
        FillCircle(canvas, 16.5f, -9.0f, 0.55f, Solid(Rgb(0.9f, 0.2f, 0.15f)));
    }
}

// "Assets/tanks.png": 4 track frames across by 4 players down, 64 x 32 each.
inline Canvas DrawTankSheet() {
    Canvas big = MakeCanvas(TankCellWidth * SheetColumns * Supersample, TankCellHeight * SheetRows * Supersample);
    for (int player = 0; player < SheetRows; ++player) {
        for (int frame = 0; frame < SheetColumns; ++frame) {
            SetView(big, static_cast<float>(frame * TankCellWidth * Supersample),
                    static_cast<float>(player * TankCellHeight * Supersample), static_cast<float>(Supersample));
            TankLook look;
            look.colour = PlayerColour(player);
            look.frame = frame;
            PaintTank(big, look);
        }
    }
    return Downsample(big, Supersample);
}

// ================================================================ wrecks ==

// Burnt metal: the player's colour darkened and greyed, with soot patches.
inline Rgba BurntMetal(Rgba colour, float x, float y, uint32_t seed) {
    Rgba base = Mix(Shade(Desaturate(colour, 0.35f), 0.58f), Grey(0.17f), 0.25f);
    const float soot = TileFbm(x / 48.0f, y / 40.0f, 5, 3, seed);
    base = Mix(base, Grey(0.07f), Clamp01((soot - 0.48f) / 0.16f) * 0.85f);
    const float scorch = TileFbm(x / 48.0f, y / 40.0f, 9, 2, seed + 99u);
    if (scorch > 0.70f) {
        base = Mix(base, Rgb(0.35f, 0.20f, 0.12f), 0.5f);
    }
    return base;
}

// Points from a to b with random sideways jitter: a torn edge.
inline void AppendJagged(std::vector<Vec2>& points, Vec2 a, Vec2 b, int steps, float jitter, Rng& rng) {
    const float nx = -(b.y - a.y);
    const float ny = b.x - a.x;
    const float len = Length(nx, ny);
    for (int i = 0; i < steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const float j = i == 0 ? 0.0f : RngRange(rng, -jitter, jitter);
        points.push_back(Vec2{a.x + (b.x - a.x) * t + nx / len * j, a.y + (b.y - a.y) * t + ny / len * j});
    }
}

// A glowing ember: hot core and a soft orange halo.
inline void PaintEmber(Canvas& canvas, float x, float y, float r) {
    FillCircle(canvas, x, y, r * 2.6f, [=](float px, float py) {
        const float t = Clamp01(Length(px - x, py - y) / (r * 2.6f));
        return Rgb(1.0f, 0.45f, 0.08f, 0.55f * (1.0f - t) * (1.0f - t));
    });
    FillCircle(canvas, x, y, r, Solid(Rgb(1.0f, 0.82f, 0.35f)));
}

inline void PaintBurntPolygon(Canvas& canvas, const std::vector<Vec2>& shape, Rgba colour, uint32_t seed) {
    FillPolygon(canvas, shape, Solid(Grey(0.04f)), 0.8f);
    FillPolygon(canvas, shape, [=](float x, float y) { return BurntMetal(colour, x, y, seed); });
}

// Wreck piece `piece` (0 turret, 1 front hull, 2 rear hull, 3 wheels and
// track) of a tank in `colour`, in 48 x 40 design units, centred.
inline void PaintWreckPiece(Canvas& canvas, int piece, Rgba colour) {
    Rng rng = MakeRng(0xDEB0u + static_cast<uint32_t>(piece) * 977u);
    const uint32_t seed = 400u + static_cast<uint32_t>(piece);
    if (piece == 0) {
        // The turret dome torn off its ring, with the stub of the barrel.
        const float a = -0.45f;
        FillShape(canvas, Bounds{22.0f, 6.0f, 46.0f, 24.0f},
                  [=](float x, float y) { return SdTurnedBox(x, y, 34.0f, 15.0f, 8.5f, 2.0f, a) - 0.8f; }, Solid(Grey(0.04f)));
        FillShape(canvas, Bounds{22.0f, 6.0f, 46.0f, 24.0f},
                  [=](float x, float y) { return SdTurnedBox(x, y, 34.0f, 15.0f, 8.5f, 2.0f, a); },
                  [=](float x, float y) { return BurntMetal(colour, x, y, seed + 7u); });
        std::vector<Vec2> dome;
        for (int i = 0; i <= 16; ++i) {
            const float t = Pi + Pi * static_cast<float>(i) / 16.0f;
            dome.push_back(Vec2{22.0f + std::cos(t) * 14.0f, 25.0f + std::sin(t) * 11.0f});
        }
        AppendJagged(dome, Vec2{36.0f, 25.0f}, Vec2{8.0f, 25.0f}, 9, 2.2f, rng);
        PaintBurntPolygon(canvas, dome, colour, seed);
        FillEllipse(canvas, 18.0f, 15.5f, 4.2f, 1.6f, Solid(Grey(0.03f)));  // open hatch
        FillEllipse(canvas, 24.0f, 17.0f, 7.0f, 3.0f, Solid(Rgb(1.0f, 0.9f, 0.7f, 0.10f)));  // dull sheen
        PaintEmber(canvas, 14.0f, 25.5f, 0.9f);
        PaintEmber(canvas, 27.0f, 24.8f, 0.7f);
        PaintEmber(canvas, 42.0f, 10.2f, 0.8f);
    } else if (piece == 1) {
        // Front of the hull: sloped glacis on the right, torn edge on the left.
        std::vector<Vec2> shape = {{12.0f, 12.0f}, {31.0f, 12.0f}, {42.0f, 18.0f}, {43.0f, 23.0f}, {39.0f, 28.0f}};
        AppendJagged(shape, Vec2{39.0f, 28.0f}, Vec2{10.0f, 28.0f}, 4, 1.0f, rng);
        AppendJagged(shape, Vec2{10.0f, 28.0f}, Vec2{12.0f, 12.0f}, 7, 2.6f, rng);
        PaintBurntPolygon(canvas, shape, colour, seed);
        FillRect(canvas, 12.0f, 19.4f, 41.0f, 20.0f, 0.0f, Solid(Grey(0.05f)));
        for (int k = 0; k < 6; ++k) {
            FillCircle(canvas, 14.0f + 5.0f * static_cast<float>(k), 24.0f, 0.55f, Solid(Grey(0.05f)));
        }
        FillCircle(canvas, 40.0f, 19.0f, 1.6f, Solid(Grey(0.04f)));  // smashed headlight
        FillCircle(canvas, 23.0f, 16.0f, 2.6f, Solid(Grey(0.02f)));  // shell hole
        PaintEmber(canvas, 21.5f, 17.5f, 0.6f);
        PaintEmber(canvas, 11.5f, 16.0f, 0.8f);
        PaintEmber(canvas, 12.0f, 25.0f, 0.6f);
    } else if (piece == 2) {
        // Back of the hull with its bent exhaust; torn edge on the right.
        FillSegment(canvas, 9.0f, 15.0f, 5.0f, 9.0f, 1.6f, Solid(Grey(0.04f)));
        FillSegment(canvas, 9.0f, 15.0f, 5.0f, 9.0f, 1.0f, Solid(Grey(0.22f)));
        std::vector<Vec2> shape = {{8.0f, 27.0f}, {6.0f, 21.0f}, {7.0f, 15.0f}, {10.0f, 12.5f}};
        AppendJagged(shape, Vec2{10.0f, 12.5f}, Vec2{34.0f, 12.5f}, 3, 0.8f, rng);
        AppendJagged(shape, Vec2{34.0f, 12.5f}, Vec2{37.0f, 27.0f}, 7, 2.8f, rng);
        AppendJagged(shape, Vec2{37.0f, 27.0f}, Vec2{8.0f, 27.0f}, 3, 0.8f, rng);
        PaintBurntPolygon(canvas, shape, colour, seed);
        FillRect(canvas, 8.0f, 19.0f, 35.0f, 19.6f, 0.0f, Solid(Grey(0.05f)));
        FillRect(canvas, 12.0f, 14.5f, 20.0f, 17.5f, 0.4f, Solid(Grey(0.06f)));  // charred stowage box
        PaintEmber(canvas, 35.5f, 16.5f, 0.8f);
        PaintEmber(canvas, 36.0f, 23.0f, 0.6f);
    } else {
        // Two road wheels still on a length of broken track whose loose
        // end hangs down at the back.
        const int links = 13;
        for (int k = 0; k < links; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(links - 1);
            float lx = 8.0f + t * 33.0f;
            float ly = 26.0f + 4.0f * (t - 0.55f) * (t - 0.55f);
            float turn = 0.8f * (t - 0.55f);
            if (k < 2) {  // the loose end
                lx = 9.5f - static_cast<float>(1 - k) * 1.2f;
                ly = 26.5f + static_cast<float>(2 - k) * 2.6f;
                turn = 1.2f;
            }
            const Bounds b{lx - 3.0f, ly - 3.0f, lx + 3.0f, ly + 3.0f};
            FillShape(canvas, b, [=](float x, float y) { return SdTurnedBox(x, y, lx, ly, 1.3f, 1.5f, turn, 0.3f) - 0.6f; },
                      Solid(Grey(0.03f)));
            FillShape(canvas, b, [=](float x, float y) { return SdTurnedBox(x, y, lx, ly, 1.3f, 1.5f, turn, 0.3f); },
                      Solid(k % 2 == 0 ? Grey(0.30f) : Grey(0.22f)));
        }
        PaintWheel(canvas, 17.5f, 19.5f, 6.0f, 0.4f, false);
        PaintWheel(canvas, 31.0f, 19.5f, 6.0f, 1.3f, false);
        // Soot over the steel.
        FillShape(canvas, Bounds{10.0f, 12.0f, 38.0f, 27.0f},
                  [](float x, float y) {
                      return std::min(SdCircle(x, y, 17.5f, 19.5f, 6.0f), SdCircle(x, y, 31.0f, 19.5f, 6.0f));
                  },
                  [=](float x, float y) {
                      const float soot = TileFbm(x / 48.0f, y / 40.0f, 6, 2, seed);
                      return Rgb(0.06f, 0.04f, 0.03f, 0.35f + Clamp01((soot - 0.35f) * 2.2f) * 0.5f);
                  });
        PaintEmber(canvas, 24.0f, 16.5f, 0.7f);
        PaintEmber(canvas, 40.5f, 25.5f, 0.6f);
    }
}

// "Assets/tankDeath.png": 4 wreck pieces across by 4 players down, 48 x 40 each.
inline Canvas DrawWreckSheet() {
    Canvas big = MakeCanvas(WreckCellWidth * SheetColumns * Supersample, WreckCellHeight * SheetRows * Supersample);
    for (int player = 0; player < SheetRows; ++player) {
        for (int piece = 0; piece < SheetColumns; ++piece) {
            SetView(big, static_cast<float>(piece * WreckCellWidth * Supersample),
                    static_cast<float>(player * WreckCellHeight * Supersample), static_cast<float>(Supersample));
            PaintWreckPiece(big, piece, PlayerColour(player));
        }
    }
    return Downsample(big, Supersample);
}

// ========================================================== lobby picture ==

// "Assets/tank.png", 560 x 360: the first player's tank, large, barrel
// raised, on a patch of shadow with a little dust behind it.
inline Canvas DrawLobbyTank() {
    const int factor = 2;
    const int w = 560;
    const int h = 360;
    Canvas big = MakeCanvas(w * factor, h * factor);
    const float scale = 8.0f * static_cast<float>(factor);
    SetView(big, 24.0f * static_cast<float>(factor), 84.0f * static_cast<float>(factor), scale);
    // Ground shadow and dust puffs (design units of the tank).
    FillEllipse(big, 32.0f, 31.4f, 31.0f, 1.6f, [](float x, float) {
        const float t = Clamp01(std::fabs(x - 32.0f) / 31.0f);
        return Rgb(0.0f, 0.0f, 0.0f, 0.45f * (1.0f - t * t));
    });
    Rng rng = MakeRng(0xD057u);
    for (int i = 0; i < 12; ++i) {
        const float px = RngRange(rng, -1.0f, 9.0f);
        const float py = RngRange(rng, 25.5f, 30.5f);
        const float r = RngRange(rng, 1.8f, 3.6f);
        FillCircle(big, px, py, r, [=](float x, float y) {
            const float t = Clamp01(Length(x - px, y - py) / r);
            return Rgb(0.78f, 0.66f, 0.50f, 0.40f * (1.0f - t * t));
        });
    }
    TankLook look;
    look.colour = PlayerColour(0);
    look.frame = 0;
    look.illustration = true;
    look.barrelAngle = 0.21f;
    PaintTank(big, look);
    return Downsample(big, factor);
}

// ================================================================== icon ==

// A chunky tank for the window icon, in 32 x 32 design units: amber turret
// and barrel, dark tracks, a heavy outline so it reads at 16 pixels too.
inline void PaintIconTank(Canvas& canvas) {
    const Rgba c = PlayerColour(0);
    const Rgba ink = Rgb(0.10f, 0.07f, 0.04f);
    FillShape(canvas, Bounds{14.0f, 3.0f, 32.0f, 16.0f},
              [](float x, float y) { return SdTurnedBox(x, y, 21.5f, 10.3f, 8.5f, 1.7f, -0.5f) - 1.1f; }, Solid(ink));
    FillShape(canvas, Bounds{14.0f, 3.0f, 32.0f, 16.0f},
              [](float x, float y) { return SdTurnedBox(x, y, 21.5f, 10.3f, 8.5f, 1.7f, -0.5f); }, Solid(Shade(c, 0.9f)));
    FillRect(canvas, 1.0f, 19.5f, 31.0f, 30.5f, 5.5f, Solid(ink));
    FillRect(canvas, 2.3f, 20.8f, 29.7f, 29.2f, 4.2f, Solid(Grey(0.30f)));
    for (int k = 0; k < 4; ++k) {
        FillCircle(canvas, 7.0f + 6.0f * static_cast<float>(k), 25.0f, 2.2f, Solid(Grey(0.62f)));
        FillCircle(canvas, 7.0f + 6.0f * static_cast<float>(k), 25.0f, 0.9f, Solid(ink));
    }
    const std::vector<Vec2> hull = {{2.0f, 21.5f}, {3.0f, 16.5f}, {25.0f, 16.5f}, {30.5f, 19.5f}, {30.0f, 21.5f}};
    FillPolygon(canvas, hull, Solid(ink), 1.2f);
    FillPolygon(canvas, hull, [=](float, float y) { return VerticalRamp(Shade(c, 0.85f), y, 16.5f, 21.5f); });
    auto dome = [](float x, float y) { return std::max(SdEllipse(x, y, 14.0f, 16.5f, 8.5f, 7.5f), y - 16.5f); };
    FillShape(canvas, Bounds{4.0f, 7.0f, 24.0f, 18.0f}, [=](float x, float y) { return dome(x, y) - 1.2f; }, Solid(ink));
    FillShape(canvas, Bounds{4.0f, 7.0f, 24.0f, 18.0f}, dome, [=](float x, float y) {
        const float hx = (x - 11.0f) / 4.0f;
        const float hy = (y - 11.5f) / 2.5f;
        return Mix(c, Lighten(c, 0.6f), 0.8f * std::exp(-(hx * hx + hy * hy)));
    });
}

// The icon at `size` pixels (32 or 16).
inline Canvas DrawIcon(int size) {
    Canvas big = MakeCanvas(size * Supersample, size * Supersample);
    SetView(big, 0.0f, 0.0f, static_cast<float>(size * Supersample) / 32.0f);
    PaintIconTank(big);
    return Downsample(big, Supersample);
}
