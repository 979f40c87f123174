// The supply plane: a twin-engine, high-wing propeller cargo plane seen from
// the side, facing right.
#pragma once

#include <vector>

#include "paint.h"

constexpr int PlaneWidth = 200;  // pixels; the game draws it 100 x 50
constexpr int PlaneHeight = 100;

// Two-tone paint of a round body: olive above, pale grey below, lit from
// above. `top` and `bottom` are the body's edges at this point.
inline Rgba PlaneSkin(float y, float top, float bottom) {
    const Rgba olive = Rgb(0.44f, 0.50f, 0.35f);
    const Rgba belly = Rgb(0.74f, 0.76f, 0.72f);
    const float t = Clamp01((y - top) / (bottom - top));
    Rgba c = t < 0.58f ? olive : belly;
    if (t > 0.54f && t < 0.62f) {
        c = Mix(olive, belly, (t - 0.54f) / 0.08f);
    }
    const float light = 1.18f - 0.45f * std::fabs(t - 0.22f);
    return Shade(c, light);
}

inline void PaintPlane(Canvas& canvas) {
    const Rgba ink = Rgb(0.10f, 0.11f, 0.09f);
    const float edge = 0.9f;  // outline width, design units

    // Fuselage: a long rounded body, a round nose and an up-swept tail boom.
    const std::vector<Vec2> boom = {{76.0f, 41.5f}, {76.0f, 66.5f}, {62.0f, 66.5f}, {40.0f, 60.0f}, {18.0f, 51.0f}, {12.0f, 46.5f}, {12.5f, 41.5f}};
    auto fuselage = [&boom](float x, float y) {
        const float body = SdBox(x, y, 110.0f, 54.0f, 52.0f, 12.5f, 11.0f);
        const float nose = SdEllipse(x, y, 161.0f, 54.5f, 24.0f, 12.0f);
        return std::min(std::min(body, nose), SdPolygon(x, y, boom));
    };
    // Tail fin and rudder behind the body, stabiliser in front of it.
    const std::vector<Vec2> fin = {{10.5f, 43.0f}, {46.0f, 43.0f}, {31.0f, 15.0f}, {22.0f, 6.5f}, {13.5f, 6.0f}, {9.5f, 10.0f}};
    FillPolygon(canvas, fin, Solid(ink), edge);
    FillPolygon(canvas, fin, [](float x, float) { return Shade(Rgb(0.44f, 0.50f, 0.35f), 0.95f + 0.004f * x); });
    FillSegment(canvas, 17.5f, 8.0f, 16.0f, 42.0f, 0.35f, Solid(Rgb(0.0f, 0.0f, 0.0f, 0.35f)));  // rudder hinge
    FillRect(canvas, 13.0f, 10.0f, 20.0f, 14.0f, 0.5f, Solid(Rgb(0.996f, 0.682f, 0.204f)));  // tail flash

    const Bounds bodyBounds{10.0f, 40.0f, 186.0f, 68.0f};
    FillShape(canvas, bodyBounds, [&](float x, float y) { return fuselage(x, y) - edge; }, Solid(ink));
    FillShape(canvas, bodyBounds, fuselage, [](float x, float y) {
        // The body's top and bottom edges at this x, for the two-tone ramp.
        const float bottom = x > 62.0f ? 66.5f : 51.0f + (66.5f - 51.0f) * Clamp01((x - 18.0f) / 44.0f);
        return PlaneSkin(y, 41.5f, bottom);
    });

    // Panel seams and the cargo door at the back.
    for (float x : {86.0f, 108.0f, 150.0f}) {
        FillSegment(canvas, x, 43.0f, x, 65.0f, 0.3f, Solid(Rgb(0.0f, 0.0f, 0.0f, 0.30f)));
    }
    FillShape(canvas, Bounds{64.0f, 44.0f, 82.0f, 64.0f},
              [](float x, float y) { return std::fabs(SdBox(x, y, 73.0f, 54.0f, 7.0f, 8.5f, 1.5f)) - 0.35f; },
              Solid(Rgb(0.0f, 0.0f, 0.0f, 0.45f)));
    // Portholes.
    for (int k = 0; k < 4; ++k) {
        const float px = 88.0f + 11.0f * static_cast<float>(k);
        FillCircle(canvas, px, 50.0f, 2.5f, Solid(Grey(0.85f)));
        FillCircle(canvas, px, 50.0f, 1.7f, [=](float, float y) { return Mix(Rgb(0.55f, 0.72f, 0.88f), Rgb(0.16f, 0.24f, 0.38f), Clamp01((y - 48.3f) / 3.4f)); });
    }
    // Cockpit glazing with a frame bar and a glint.
    const std::vector<Vec2> glass = {{158.0f, 44.0f}, {168.5f, 44.6f}, {177.0f, 49.0f}, {159.0f, 49.5f}};
    FillPolygon(canvas, glass, Solid(ink), 0.6f);
    FillPolygon(canvas, glass, [](float, float y) { return Mix(Rgb(0.60f, 0.78f, 0.92f), Rgb(0.14f, 0.22f, 0.36f), Clamp01((y - 44.0f) / 5.5f)); });
    FillSegment(canvas, 166.5f, 44.4f, 167.5f, 49.3f, 0.45f, Solid(ink));
    FillSegment(canvas, 160.5f, 45.3f, 163.0f, 45.4f, 0.35f, Solid(Rgb(1.0f, 1.0f, 1.0f, 0.8f)));
    // Roundel: white ring, navy disc, amber star.
    FillCircle(canvas, 122.0f, 56.0f, 6.4f, Solid(Grey(0.95f)));
    FillCircle(canvas, 122.0f, 56.0f, 5.2f, Solid(Rgb(0.12f, 0.16f, 0.30f)));
    std::vector<Vec2> star;
    for (int k = 0; k < 10; ++k) {
        const float r = k % 2 == 0 ? 4.4f : 1.8f;
        const float a = -Pi / 2.0f + static_cast<float>(k) * Pi / 5.0f;
        star.push_back(Vec2{122.0f + std::cos(a) * r, 56.3f + std::sin(a) * r});
    }
    FillPolygon(canvas, star, Solid(Rgb(0.996f, 0.682f, 0.204f)));

    // Landing-gear sponson under the wing.
    FillRect(canvas, 94.0f, 61.0f, 134.0f, 70.0f, 4.5f, Solid(ink));
    FillRect(canvas, 95.0f, 62.0f, 133.0f, 69.0f, 3.6f, [](float, float y) { return PlaneSkin(y, 52.0f, 70.0f); });

    // High wing seen edge-on: a thin airfoil with a faired root.
    auto wing = [](float x, float y) {
        return std::min(SdEllipse(x, y, 118.0f, 39.0f, 23.0f, 3.8f), SdBox(x, y, 118.0f, 41.5f, 17.0f, 2.5f, 2.0f));
    };
    const Bounds wingBounds{92.0f, 33.0f, 144.0f, 46.0f};
    FillShape(canvas, wingBounds, [&](float x, float y) { return wing(x, y) - edge; }, Solid(ink));
    FillShape(canvas, wingBounds, wing, [](float, float y) { return PlaneSkin(y, 35.0f, 44.0f); });

    // Engine nacelle hanging from the wing, with exhaust, spinner and the
    // blur of the propeller.
    auto nacelle = [](float x, float y) { return SdBox(x, y, 129.0f, 45.5f, 15.0f, 5.2f, 5.0f); };
    const Bounds nacelleBounds{112.0f, 38.0f, 146.0f, 53.0f};
    FillShape(canvas, nacelleBounds, [&](float x, float y) { return nacelle(x, y) - edge; }, Solid(ink));
    FillShape(canvas, nacelleBounds, nacelle, [](float, float y) { return PlaneSkin(y, 40.3f, 50.7f); });
    FillRect(canvas, 139.0f, 40.6f, 141.0f, 50.4f, 0.8f, Solid(Rgb(0.0f, 0.0f, 0.0f, 0.35f)));  // cowling ring
    FillRect(canvas, 114.0f, 47.5f, 122.0f, 49.0f, 0.7f, Solid(Grey(0.12f)));          // exhaust stain
    FillEllipse(canvas, 146.5f, 45.5f, 4.0f, 3.6f, Solid(ink));
    FillEllipse(canvas, 146.5f, 45.5f, 3.3f, 2.9f, [](float, float y) { return Mix(Grey(0.92f), Grey(0.45f), Clamp01((y - 42.6f) / 5.8f)); });
    FillEllipse(canvas, 149.0f, 45.5f, 2.2f, 23.0f, [](float, float y) {
        const float t = std::fabs(y - 45.5f) / 23.0f;
        return Grey(0.25f, 0.30f * (1.0f - t * t) + 0.08f);
    });
    FillEllipse(canvas, 149.0f, 36.0f, 1.4f, 8.5f, Solid(Grey(0.18f, 0.35f)));  // blade streaks
    FillEllipse(canvas, 149.0f, 56.0f, 1.4f, 8.0f, Solid(Grey(0.18f, 0.30f)));
    FillCircle(canvas, 149.0f, 22.8f, 0.8f, Solid(Rgb(0.95f, 0.85f, 0.2f, 0.6f)));  // painted blade tips
    FillCircle(canvas, 149.0f, 68.2f, 0.8f, Solid(Rgb(0.95f, 0.85f, 0.2f, 0.6f)));
}

// "Assets/plane_sprite.png", 200 x 100, transparent background.
inline Canvas DrawPlane() {
    const int factor = 4;
    Canvas big = MakeCanvas(PlaneWidth * factor, PlaneHeight * factor);
    SetView(big, 0.0f, 0.0f, static_cast<float>(factor));
    PaintPlane(big);
    return Downsample(big, factor);
}
