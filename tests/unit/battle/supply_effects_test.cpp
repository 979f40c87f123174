// The supply plane and its box, clouds and the particle ring.
#include <cmath>
#include <map>

#include "battle_fixture.h"

using namespace battletest;

namespace {

class SupplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetBattle();
        battle.lastTurnPlayer = 0;
        RandomSeed(battle.random, 2024);
        ResetSupplyPlane(battle);
    }
    void TearDown() override { battle.missiles.clear(); }

    // Only input and the plane advance here, so a bomb stays in battle.missiles until a test calls
    // UpdateMissiles itself.
    static void Step() {
        NextFrame();
        UpdateSupplyPlane();
    }
    // A pass under way, flying right from x with its drop not yet made.
    static void PassUnderWay(float x) {
        battle.supplyPlane.active = true;
        battle.supplyPlane.movesLeft = false;
        battle.supplyPlane.x = x;
        battle.supplyPlane.nextPassTimer = -1.0f;
        battle.supplyPlane.dropped = false;
        // 100 seconds is far beyond the 8.55-second crossing, so the timed drop cannot come unless
        // a test shortens it or presses Left Shift.
        battle.supplyPlane.dropTimer = 100.0f;
    }
};

TEST_F(SupplyTest, PassesComeEveryTwoMinutesAndCrossTheScreen) {
    const float t = battletest::Frame;
    int frame = 0;
    while (!battle.supplyPlane.active && frame < 10000) {
        Step();
        ++frame;
    }
    EXPECT_NEAR(frame * t, PlanePassInterval, 2 * t);
    EXPECT_TRUE(battle.supplyPlane.passStarted);
    // The plane starts 855 to either side of the centre, hence fabs, and has already flown one
    // frame at PlaneSpeed in the frame its pass began.
    EXPECT_FLOAT_EQ(std::fabs(battle.supplyPlane.x), 855.0f - PlaneSpeed * t);

    int passFrames = 0;
    bool dropped = false;
    while (battle.supplyPlane.active && passFrames < 10000) {
        Step();
        ++passFrames;
        // Only the first frame with dropped set is checked: the drop must come 2 to 6 seconds into
        // the pass, with a frame of slack each way.
        if (battle.supplyPlane.dropped && !dropped) {
            dropped = true;
            EXPECT_GE(passFrames * t, 2.0f - t);
            EXPECT_LE(passFrames * t, 6.0f + t);
        }
        EXPECT_FLOAT_EQ(battle.supplyPlane.y, PlaneHeight);
    }
    // 1710 pixels at 200 per second.
    EXPECT_NEAR((passFrames + 1) * t, 8.55f, 2 * t);
    EXPECT_TRUE(dropped);
    // Once the plane leaves, dropped is cleared and the wait restarts from the full
    // PlanePassInterval.
    EXPECT_FALSE(battle.supplyPlane.dropped);
    EXPECT_FLOAT_EQ(battle.supplyPlane.nextPassTimer, PlanePassInterval);
}

TEST_F(SupplyTest, LeftControlSummonsAPassOnlyWhileWaiting) {
    battle.supplyPlane.box.active = true;
    battle.supplyPlane.box.lifetime = 20.0f;
    Press(VK_LeftControl);
    Step();
    EXPECT_TRUE(battle.supplyPlane.active) << "the pass starts in the same frame";
    // Starting a pass removes a box still lying on the ground with 20 seconds of lifetime left.
    EXPECT_FALSE(battle.supplyPlane.box.active);
    const float x = battle.supplyPlane.x;

    Release(VK_LeftControl);
    Step();
    battle.supplyPlane.box.active = true;
    battle.supplyPlane.box.lifetime = 20.0f;
    Press(VK_LeftControl);
    Step();
    EXPECT_TRUE(battle.supplyPlane.box.active) << "Left Control during a pass does nothing";
    // Exactly two frames of flight separate this x from the recorded one, the release frame and
    // this one, so the second press did not restart the pass.
    EXPECT_NEAR(std::fabs(battle.supplyPlane.x - x), 2 * PlaneSpeed * battletest::Frame, 1e-3);
}

TEST_F(SupplyTest, LeftShiftDropsOncePerPass) {
    PassUnderWay(-300.0f);
    Press(VK_LeftShift);
    Step();
    ASSERT_TRUE(battle.supplyPlane.box.active);
    EXPECT_TRUE(battle.supplyPlane.dropped);
    EXPECT_FLOAT_EQ(battle.supplyPlane.box.x, -300.0f);
    EXPECT_FLOAT_EQ(battle.supplyPlane.box.lifetime, BoxLifetime);
    Release(VK_LeftShift);
    Step();
    const float lifetime = battle.supplyPlane.box.lifetime;
    Press(VK_LeftShift);
    Step();
    // A second drop would reset the lifetime to BoxLifetime; a smaller value shows the box from
    // the first press is still ageing.
    EXPECT_LT(battle.supplyPlane.box.lifetime, lifetime) << "the first box is still the one falling";
}

TEST_F(SupplyTest, BoxTossedFromThePlaneBouncesAndComesToRest) {
    battle.supplyPlane.x = 0.0f;
    battle.supplyPlane.y = PlaneHeight;
    DropSupplyBox(battle);
    SupplyBox& box = battle.supplyPlane.box;
    EXPECT_FLOAT_EQ(box.y, 250.0f);
    EXPECT_FLOAT_EQ(box.vx, 50.0f);
    EXPECT_FLOAT_EQ(box.vy, 200.0f);
    EXPECT_GE(std::fabs(box.spin), 4.0f);
    float highest = box.y;
    for (int i = 0; i < 600; ++i) {  // 9.6 s
        StepSupplyBox(battle, frameTime);
        highest = std::max(highest, box.y);
    }
    EXPECT_GT(highest, 250.0f) << "tossed up first";
    EXPECT_TRUE(box.active);
    EXPECT_FLOAT_EQ(box.vy, 0.0f);
    EXPECT_FLOAT_EQ(box.vx, 0.0f);
    EXPECT_FLOAT_EQ(box.spin, 0.0f);
    // At rest the point one pixel under the box is solid and the box's bottom is no more than 5
    // below RowTop(41), so it lies on the surface.
    EXPECT_TRUE(IsSolidAt(box.x, box.y - box.height / 2.0f - 1.0f));
    EXPECT_GT(box.y - box.height / 2.0f, RowTop(41) - 5.0f);

    // It lies 30 seconds in all.
    for (int i = 0; i < 1300; ++i) {
        StepSupplyBox(battle, frameTime);
    }
    // The 600 and 1300 steps make 1900 frames, 30.4 s at 0.016 s each, just past the box's
    // lifetime.
    EXPECT_FALSE(box.active);
}

TEST_F(SupplyTest, BoxKindsAreTheFourSpecialKindsEvenly) {
    std::map<int32_t, int> counts;
    RandomSeed(battle.random, 1);
    // Each call overwrites the one box, so only its kind is tallied; 120 allows for the spread of
    // a fair four-way draw.
    for (int i = 0; i < 4000; ++i) {
        DropSupplyBox(battle);
        ++counts[battle.supplyPlane.box.kind];
    }
    // Exactly four kinds appear, so no box carries Standard.
    ASSERT_EQ(counts.size(), 4u);
    for (int32_t kind : {Cluster, Sticky, Airstrike, Bouncing}) {
        EXPECT_NEAR(counts[kind], 1000, 120) << kind;
    }
}

TEST_F(SupplyTest, OneDropInFiveIsABombThatEndsTheTurnLikeAShot) {
    unsigned seed = 1;
    // Draws(seed, 1) is the first number a battle seeded with seed would draw; the search takes
    // the first seed whose draw divides by 5.
    while (Draws(seed, 1)[0] % 5 != 0) {
        ++seed;
    }
    PassUnderWay(100.0f);
    // 0.001 s runs out within the next Step, so that frame makes the timed drop.
    battle.supplyPlane.dropTimer = 0.001f;
    RandomSeed(battle.random, seed);
    Step();
    ASSERT_EQ(battle.missiles.size(), 1u);
    EXPECT_EQ(battle.missiles[0].type, Standard);
    EXPECT_EQ(battle.missiles[0].owner, 0);
    EXPECT_FLOAT_EQ(battle.missiles[0].y, PlaneHeight - BoxDropOffset);
    // The bomb belongs to player 0, whose turn it is, and falls straight down at 500.
    EXPECT_FLOAT_EQ(battle.missiles[0].vy, -500.0f);
    EXPECT_FALSE(battle.supplyPlane.box.active);
    EXPECT_TRUE(battle.shotInProgress);
    EXPECT_TRUE(battle.supplyPlane.dropped);

    for (int i = 0; i < 200 && !battle.missiles.empty(); ++i) {
        UpdateMissiles();
    }
    EXPECT_FALSE(battle.shotInProgress);
    // Once the bomb is gone the turn passes from player 0 to player 1, as after a fired shot.
    EXPECT_EQ(battle.currentPlayer, 1);

    // With a missile in flight the bomb is skipped, but the pass has dropped.
    battle.missiles.push_back(MakeMissile(0.0f, 0.0f, 0.0f, 0.0f, 0, Standard));
    PassUnderWay(100.0f);
    battle.supplyPlane.dropTimer = 0.001f;
    // The same seed makes the drop draw a bomb again, so the unchanged count is the missile
    // already there.
    RandomSeed(battle.random, seed);
    Step();
    EXPECT_EQ(battle.missiles.size(), 1u);
    EXPECT_TRUE(battle.supplyPlane.dropped);
}

// ------------------------------------------------------------------ clouds --

TEST(CloudTest, CloudsStayInTheSkyAndWrapAround) {
    InitClouds();
    for (const Cloud& cloud : clouds) {
        EXPECT_GE(cloud.y, 275.0f);
        EXPECT_LE(cloud.y, 464.0f);
        EXPECT_GE(cloud.x, -800.0f);
        EXPECT_LT(cloud.x, 800.0f);
        EXPECT_GE(cloud.speed, 5.0f);
        EXPECT_LE(cloud.speed, 24.0f);
        EXPECT_GE(cloud.scaleX, 1.4f);
        EXPECT_LT(cloud.scaleX, 3.4f);
    }
    struct Case {
        float x;
        int framesToWrap;
    };
    frameTime = Frame;
    // From 949.9 one frame at 0.384 reaches 950.284 and wraps; from 949.0 the third frame,
    // 950.152, wraps after 949.768 did not, so the wrap point lies between 949.768 and 950.152.
    for (const Case& c : {Case{949.9f, 1}, Case{949.0f, 3}}) {
        for (Cloud& cloud : clouds) {
            cloud.x = c.x;
            cloud.speed = 24.0f;
        }
        int frames = 0;
        // A wrapped cloud sits at -CloudWrapX, below zero, which ends the loop; the cap of 10
        // frames stops it if no wrap comes.
        while (clouds[0].x > 0.0f && frames < 10) {
            UpdateClouds();
            ++frames;
        }
        EXPECT_EQ(frames, c.framesToWrap) << c.x;
        EXPECT_FLOAT_EQ(clouds[0].x, -CloudWrapX);
    }
}

// --------------------------------------------------------------- particles --

TEST(ParticleTest, BurstsFillTheRingAndOverwriteTheOldest) {
    ClearParticles();
    for (int burst = 1; burst <= 6; ++burst) {
        SpawnParticleBurst(100.0f * burst, 0.0f);
    }
    // Six bursts leave the write index at one burst's length, so the ring holds five bursts and
    // the sixth overwrote the first's slots.
    EXPECT_EQ(nextParticle, ParticlesPerBurst);
    for (int i = 0; i < ParticleCount; ++i) {
        // For example slot ParticlesPerBurst holds burst 2, at x 200.
        const int burst = i < ParticlesPerBurst ? 6 : i / ParticlesPerBurst + 1;
        EXPECT_TRUE(particlePool[i].active);
        EXPECT_FLOAT_EQ(particlePool[i].x, 100.0f * burst) << i;
    }
    ClearParticles();
    EXPECT_EQ(nextParticle, 0);
    for (const Particle& particle : particlePool) {
        EXPECT_FALSE(particle.active);
        // Clearing also puts every particle's size back to ParticleSize, not only its active flag.
        EXPECT_FLOAT_EQ(particle.size, ParticleSize);
    }
}

TEST(ParticleTest, BurstGoesUpWithinFiveDegrees) {
    ClearParticles();
    SpawnParticleBurst(0.0f, 0.0f);
    for (int i = 0; i < ParticlesPerBurst; ++i) {
        const Particle& p = particlePool[i];
        // Dividing vx by 10 and vy by 2 removes the per-axis stretch before speed and angle are
        // checked.
        const float speed = std::hypot(p.vx / 10.0f, p.vy / 2.0f);
        EXPECT_LE(speed, 400.0f);
        // Near-zero vectors have no meaningful angle; the rest must lie within 0.0943 rad, a
        // little over five degrees, of straight up at pi/2.
        if (speed > 1.0f) {
            const float angle = std::atan2(p.vy / 2.0f, p.vx / 10.0f);
            EXPECT_NEAR(angle, 1.5707963f, 0.0943f);
        }
        EXPECT_FLOAT_EQ(p.life, ParticleLife);
    }
}

TEST(ParticleTest, FallingParticlesFadeSlowlyAndGroundedOnesFast) {
    ResetBattle();
    FlatGround(0);
    ClearParticles();
    SpawnParticleBurst(0.0f, 0.0f);
    for (int i = 0; i < 50; ++i) {
        UpdateParticles();
    }
    // In free fall life drops by 0.2 per second, so 50 frames take 0.2 × 50 × Frame off
    // ParticleLife.
    EXPECT_NEAR(particlePool[0].life, ParticleLife - 0.2f * 50 * Frame, 1e-4);
    for (int i = 0; i < 1600; ++i) {  // 25.6 s in all
        UpdateParticles();
    }
    EXPECT_FALSE(particlePool[0].active) << "a particle in free fall lives 25 s";

    FlatGround(MinSurfaceHeight);
    ClearParticles();
    // With the ground raised to MinSurfaceHeight, the burst at y -100 lands and settles instead of
    // falling freely.
    SpawnParticleBurst(0.0f, -100.0f);
    for (int i = 0; i < 1250; ++i) {  // 20 s: far longer than a grounded particle lasts
        UpdateParticles();
    }
    // Those that settled have faded; the few that slip between two cells
    // fall on below the window, where they no longer show.
    int faded = 0;
    for (int i = 0; i < ParticlesPerBurst; ++i) {
        const Particle& particle = particlePool[i];
        faded += particle.active ? 0 : 1;
        if (particle.active) {
            EXPECT_LT(particle.y, -450.0f);
        }
    }
    EXPECT_GE(faded, 90);
}

}  // namespace
