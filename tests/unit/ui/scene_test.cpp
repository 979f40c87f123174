// The battle scene layers: what a player would notice if a layer broke.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/shared_assets.h"
#include "battle/battle_state.h"
#include "battle/effects.h"
#include "battle/missile.h"
#include "screens/battle_controls.h"
#include "battle/tank.h"
#include "battle/terrain.h"
#include "engine/engine.h"
#include "net/net_client.h"
#include "screens/battle_draw.h"
#include "ui/scene.h"
#include "ui_test_support.h"

namespace {

// Tank 1 is marked dead so that only tank 0 is drawn. Tank 0 sits at world (0, 0), which is window
// (800, 450).
class Scene : public ::testing::Test {
protected:
    void SetUp() override {
        ResetBattleForTest();
        // Only tank 0 takes part unless a test says otherwise.
        battle.tanks[1].alive = false;
        battle.tanks[0].x = 0.0f;
        battle.tanks[0].y = 0.0f;
    }
    void TearDown() override { ResetBattleForTest(); }
};

// True when all three channels are above 200. Outlines, markers and dots count as bright; coloured
// fills do not.
bool Bright(const Rgb& p) { return p.r > 200 && p.g > 200 && p.b > 200; }

// Any pixel of the 3 x 3 block around a world point passes the test.
template <typename Test>
bool AnyNear(const std::vector<uint8_t>& picture, float x, float y, Test test) {
    // Searches the 3 x 3 block of world units, one pixel each, around the point. This absorbs
    // rounding of the world-to-window map by one pixel.
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (test(WorldPixel(picture, x + dx, y + dy))) {
                return true;
            }
        }
    }
    return false;
}

// Each channel may differ by up to 40.
bool Close(const Rgb& p, const Rgb& q) {
    return std::abs(p.r - q.r) <= 40 && std::abs(p.g - q.g) <= 40 && std::abs(p.b - q.b) <= 40;
}

// Share of the drawn (not black) pixels in the window rectangle [c0, c1) x
// [r0, r1) where picture a differs from picture b mirrored about the
// rectangle's vertical centre line.
// A pixel matching a horizontal neighbour of its mirror image counts as equal:
// texture sampling may land one texel apart on the two sides.
double MirrorMismatch(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int c0, int c1, int r0, int r1) {
    // total counts only pixels drawn in at least one of the two pictures, so a large black margin
    // does not water down the share.
    int differ = 0;
    int total = 0;
    for (int row = r0; row < r1; ++row) {
        // The first and last columns are skipped so that mirror - 1 and mirror + 1 stay inside
        // [c0, c1).
        for (int column = c0 + 1; column < c1 - 1; ++column) {
            const Rgb p = WindowPixel(a, column, row);
            // For c0 = 700 and c1 = 900, column 701 pairs with 898 and column 898 pairs with 701.
            const int mirror = c0 + c1 - 1 - column;
            const Rgb q = WindowPixel(b, mirror, row);
            if (p.r + p.g + p.b + q.r + q.g + q.b == 0) {
                continue;
            }
            if (!Close(p, WindowPixel(b, mirror, row)) && !Close(p, WindowPixel(b, mirror - 1, row)) &&
                !Close(p, WindowPixel(b, mirror + 1, row))) {
                ++differ;
            }
            ++total;
        }
    }
    return static_cast<double>(differ) / total;
}

TEST_F(Scene, FacingLeftTankAndLeftFlyingPlaneAreMirrored) {
    ASSERT_TRUE(TestEngineDrawing());
    ASSERT_NE(tankTexture, nullptr);
    ASSERT_NE(planeTexture, nullptr);
    // A nonzero angle and power make the barrel and the aim preview part of the mirrored picture.
    battle.tanks[0].aimAngle = 0.4f;
    battle.tanks[0].power = 60.0f;
    battle.supplyPlane.x = 0.0f;
    battle.supplyPlane.y = 300.0f;

    struct Case {
        const char* what;
        bool plane;
        int c0, c1, r0, r1;  // window rectangle centred on the drawn thing
    };
    const Case cases[] = {
        {"tank with barrel, health bar and aim preview", false, 700, 900, 380, 480},
        {"supply plane", true, 740, 860, 120, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> pictures[2];
        // left = 0 draws the right-facing tank or right-moving plane; left = 1 draws the left one.
        for (int left = 0; left < 2; ++left) {
            StartFrame(0.0f, 0.0f, 0.0f);
            if (c.plane) {
                battle.supplyPlane.active = true;
                battle.supplyPlane.movesLeft = left == 1;
                DrawPlaneAndBox();
            } else {
                battle.tanks[0].facingLeft = left == 1;
                DrawTanks();
            }
            pictures[left] = OBGfxReadPixels();
        }
        // The sprite is not symmetric, so mirroring shows ...
        EXPECT_GT(MirrorMismatch(pictures[0], pictures[0], c.c0, c.c1, c.r0, c.r1), 0.12);
        // ... and the left-facing picture is the right-facing one mirrored.
        EXPECT_LT(MirrorMismatch(pictures[1], pictures[0], c.c0, c.c1, c.r0, c.r1), 0.06);
    }
}

TEST_F(Scene, HealthBarShowsHitPointsAndClampsBelowZero) {
    ASSERT_TRUE(TestEngineDrawing());
    struct Case {
        float hp;
        float hpAfter;
        bool leftGreen, rightGreen;  // fill under x - 20 and x + 20
    };
    const Case cases[] = {
        {100.0f, 100.0f, true, true},
        {50.0f, 50.0f, true, false},
        {-12.0f, 0.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hp);
        battle.tanks[0].hp = c.hp;
        StartFrame(0.0f, 0.0f, 0.0f);
        DrawTanks();
        const std::vector<uint8_t> picture = OBGfxReadPixels();
        // DrawTanks writes the clamped value back, so after drawing, a hp of -12 reads 0.
        EXPECT_FLOAT_EQ(battle.tanks[0].hp, c.hpAfter);
        // The bar runs along y = 30 above the tank. At hp 50 the fill covers x = -20 but not x =
        // +20.
        const Rgb left = WorldPixel(picture, -20.0f, 30.0f);
        const Rgb right = WorldPixel(picture, 20.0f, 30.0f);
        EXPECT_EQ(left.g > 150, c.leftGreen);
        EXPECT_EQ(right.g > 150, c.rightGreen);
        EXPECT_NEAR(right.r, c.rightGreen ? 0 : 77, 12) << "the dark red background shows where the fill ends";
    }
}

TEST_F(Scene, AimPreviewDotsFollowTheBallisticPath) {
    ASSERT_TRUE(TestEngineDrawing());
    // Facing right, angle 0, power 0: launch speed 370 from the muzzle (20, 3.2).
    const auto dotAt = [](float t) { return std::pair{20.0f + 370.0f * t, 3.2f - 490.0f * t * t}; };
    // Dots are grey: red above 120, with blue within 10 of red.
    const auto grey = [](const Rgb& p) { return p.r > 120 && std::abs(p.r - p.b) < 10; };

    StartFrame(0.0f, 0.0f, 0.0f);
    DrawTanks();
    std::vector<uint8_t> picture = OBGfxReadPixels();
    // By default, dots show at 0.08, 0.16 and 0.24 s along the path, and none at 0.32.
    for (const float t : {0.08f, 0.16f, 0.24f}) {
        const auto [x, y] = dotAt(t);
        EXPECT_TRUE(AnyNear(picture, x, y, grey)) << "no dot at t = " << t;
    }
    const auto [x4, y4] = dotAt(0.32f);
    EXPECT_FALSE(AnyNear(picture, x4, y4, grey)) << "only three dots by default";

    // The aim assist draws many more, closer together.
    trajectoryDotCount = AimAssistDotCount;
    trajectoryDotSpacing = AimAssistDotSpacing;
    StartFrame(0.0f, 0.0f, 0.0f);
    DrawTanks();
    picture = OBGfxReadPixels();
    EXPECT_TRUE(AnyNear(picture, x4, y4, grey));
    const auto [x1, y1] = dotAt(0.6f);
    EXPECT_TRUE(AnyNear(picture, x1, y1, grey));
}

TEST_F(Scene, TurnMarkerOnlineOnlyOnThisMachinesTurn) {
    ASSERT_TRUE(TestEngineDrawing());
    struct Case {
        bool online, host;
        int current;
        bool drawn;
    };
    const Case cases[] = {
        {false, false, 0, true}, {false, false, 1, true}, {true, true, 0, true},
        {true, true, 1, false},  {true, false, 1, true},  {true, false, 0, false},
    };
    NetClient client;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "online " << c.online << " host " << c.host << " current " << c.current);
        client.inRoom = c.online;
        client.isHost = c.host;
        netClient = &client;
        battle.currentPlayer = c.current;
        turnMarkerVisible = true;
        turnMarkerX = 100.0f;
        turnMarkerY = 200.0f;
        StartFrame(0.0f, 0.0f, 0.0f);
        DrawTurnMarker();
        const std::vector<uint8_t> picture = OBGfxReadPixels();
        EXPECT_EQ(Bright(WorldPixel(picture, 100.0f, 200.0f)), c.drawn);
        // Pointing down: wide at the top, a point at the bottom.
        if (c.drawn) {
            // Five units left of the centre, the triangle is present 6 units above and absent 6
            // units below. That is a point facing down.
            EXPECT_TRUE(Bright(WorldPixel(picture, 95.0f, 206.0f)));
            EXPECT_FALSE(Bright(WorldPixel(picture, 95.0f, 194.0f)));
        }
    }
    netClient = nullptr;
}

TEST_F(Scene, FuelBarFadesInWhileDrivingAndOutAfter) {
    Tank& tank = battle.tanks[0];
    tank.moving = true;
    tank.fuel = 60.0f;
    DrawActiveFuelBar();
    // Opacity rises by 3 * frameTime per frame. The test expects 26 such frames to reach and clamp
    // at 1.
    EXPECT_NEAR(fuelGaugeOpacity, 3.0f * frameTime, 1e-6f);
    for (int frame = 0; frame < 25; ++frame) {
        DrawActiveFuelBar();
    }
    EXPECT_FLOAT_EQ(fuelGaugeOpacity, 1.0f);

    // Out of fuel counts as stopped; the opacity ends at 0, not below.
    tank.fuel = 0.0f;
    for (int frame = 0; frame < 20; ++frame) {
        DrawActiveFuelBar();
    }
    // Opacity falls by the same step. The test expects 20 frames down to stay above 0 and 40
    // frames to reach it, clamped at 0.
    EXPECT_NEAR(fuelGaugeOpacity, 1.0f - 20 * 3.0f * frameTime, 1e-5f);
    for (int frame = 0; frame < 20; ++frame) {
        DrawActiveFuelBar();
    }
    EXPECT_FLOAT_EQ(fuelGaugeOpacity, 0.0f);
}

TEST_F(Scene, MissilesParticlesAndBoxShowWhereTheyAre) {
    ASSERT_TRUE(TestEngineDrawing());
    battle.missiles.push_back(MakeMissile(-200.0f, 100.0f, 400.0f, 0.0f, 0, Standard));
    Particle& particle = particlePool[17];
    particle = Particle{};
    particle.active = true;
    particle.x = 200.5f;
    particle.y = -100.5f;
    battle.supplyPlane.box.active = true;
    battle.supplyPlane.box.x = 0.0f;
    battle.supplyPlane.box.y = 250.0f;

    StartFrame(0.0f, 0.0f, 0.0f);
    OBGfxSetBlendMode(1);  // as DrawTerrain leaves it
    DrawMissiles();
    DrawParticles();
    DrawPlaneAndBox();
    const std::vector<uint8_t> picture = OBGfxReadPixels();
    const Rgb core = WorldPixel(picture, -200.0f, 100.0f);
    EXPECT_GT(core.r, 240);
    EXPECT_LT(core.g + core.b, 60);
    // The translucent trail lies behind the missile, nothing ahead of it.
    const Rgb trail = WorldPixel(picture, -222.0f, 100.0f);
    EXPECT_NEAR(trail.r, 153, 12);
    EXPECT_LT(trail.g, 20);
    const Rgb ahead = WorldPixel(picture, -175.0f, 100.0f);
    EXPECT_LT(ahead.r, 20);

    const Rgb dirt = WorldPixel(picture, 200.5f, -100.5f);
    EXPECT_NEAR(dirt.r, 0x96, 6);
    EXPECT_NEAR(dirt.g, 0x4C, 6);
    EXPECT_NEAR(dirt.b, 0x1B, 6);

    const Rgb crate = WorldPixel(picture, 0.0f, 250.0f);
    EXPECT_NEAR(crate.r, 102, 12);  // crate brown 0.4, 0.22, 0.08
    EXPECT_NEAR(crate.g, 56, 12);
    EXPECT_NEAR(crate.b, 20, 12);
}

TEST_F(Scene, DestroyedTankShowsWreckageAndHitboxAtItsLastPlace) {
    ASSERT_TRUE(TestEngineDrawing());
    Tank& tank = battle.tanks[0];
    tank.alive = false;
    tank.destroyed = true;
    tank.x = 300.5f;
    tank.y = -50.5f;
    // The pieces are spread 60 units apart from x -300 at y 100. Each piece is then looked for
    // within 15 units across and 12 up and down, in steps of 3.
    for (int k = 0; k < DebrisPieces; ++k) {
        tank.debris[k].active = true;
        tank.debris[k].x = -300.0f + 60.0f * k;
        tank.debris[k].y = 100.0f;
    }
    // The hitbox outline is drawn only with this flag on. It is what keeps the dead tank's place
    // visible once the body is gone.
    showHitboxes = true;

    StartFrame(0.0f, 0.0f, 0.0f);
    DrawTanks();
    DrawHitboxes();
    const std::vector<uint8_t> picture = OBGfxReadPixels();
    const auto lit = [](const Rgb& p) { return p.r + p.g + p.b > 60; };
    int piecesSeen = 0;
    for (int k = 0; k < DebrisPieces; ++k) {
        bool seen = false;
        for (float dx = -15.0f; dx <= 15.0f && !seen; dx += 3.0f) {
            for (float dy = -12.0f; dy <= 12.0f && !seen; dy += 3.0f) {
                seen = lit(WorldPixel(picture, tank.debris[k].x + dx, tank.debris[k].y + dy));
            }
        }
        piecesSeen += seen ? 1 : 0;
    }
    EXPECT_EQ(piecesSeen, DebrisPieces);
    // The body is gone; its outline stays: the four edges of 40 x 20 around (300.5, -50.5).
    EXPECT_FALSE(Bright(WorldPixel(picture, 300.5f, -50.5f)));
    EXPECT_TRUE(AnyNear(picture, 280.5f, -50.5f, Bright));
    EXPECT_TRUE(AnyNear(picture, 320.5f, -50.5f, Bright));
    EXPECT_TRUE(AnyNear(picture, 300.5f, -40.5f, Bright));
    EXPECT_TRUE(AnyNear(picture, 300.5f, -60.5f, Bright));
}

TEST(SceneHelpers, BarrelColoursByPlayerIndex) {
    struct Case {
        int index;
        float r, g, b;
    };
    // Indices 0 to 3 each get their own colour. Index 4 and index -1 both get index 0's colour.
    const Case cases[] = {
        {0, 0.996f, 0.682f, 0.204f}, {1, 0.545f, 0.608f, 0.706f}, {2, 0.965f, 0.459f, 0.478f},
        {3, 0.243f, 0.537f, 0.282f}, {4, 0.996f, 0.682f, 0.204f}, {-1, 0.996f, 0.682f, 0.204f},
    };
    for (const Case& c : cases) {
        // Starting at zero makes an index that left the outputs unwritten fail every expectation.
        float r = 0.0f;
        float g = 0.0f;
        float b = 0.0f;
        PlayerColour(c.index, &r, &g, &b);
        EXPECT_FLOAT_EQ(r, c.r) << c.index;
        EXPECT_FLOAT_EQ(g, c.g) << c.index;
        EXPECT_FLOAT_EQ(b, c.b) << c.index;
    }
}

}  // namespace
