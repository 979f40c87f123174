// The tanks: driving on fuel, the rocket jump, aiming, charging and firing,
// the airstrike start, turn starts, supply pickup, falling and the wreck.
#include <cmath>

#include "battle_fixture.h"

using namespace battletest;

namespace {

// Letter keys are their upper-case character codes, as Press takes them.
constexpr int KeyA = 'A';
constexpr int KeyD = 'D';
constexpr int KeyW = 'W';
constexpr int KeyS = 'S';
constexpr int KeyF = 'F';

// Every test starts from a reset battle; TearDown frees the tank meshes and clears missiles so
// neither carries over.
class TankTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetBattle();
        // The turn of tank 0 has already started: no refill on the next update.
        battle.lastTurnPlayer = 0;
    }
    void TearDown() override {
        FreeTankMeshes();
        battle.missiles.clear();
    }

    // One frame as the battle runs it for the tank: input, tanks, firing.
    static void Step() {
        NextFrame();
        UpdateTanks();
        UpdateFiring();
    }
    // Seconds are rounded to whole frames: 0.096 s gives 6, 0.08 s gives 5, 0.5 s gives 31, 3 s
    // gives 188 and 0 gives none.
    static void StepFor(float seconds) {
        const int frames = static_cast<int>(std::lround(seconds / Frame));
        for (int i = 0; i < frames; ++i) {
            Step();
        }
    }
};

// ---------------------------------------------------------------- driving --

TEST_F(TankTest, ThirtyFuelDrivesThirtyThirtyFifthsOfASecondThenStops) {
    Tank& tank = battle.tanks[0];
    tank.fuel = 30.0f;
    const float startX = tank.x;
    const int enginePlays = OBAudioPlayCount(sounds.tankEngine);
    Press(KeyD);

    int movingFrames = 0;
    for (int frame = 0; frame < 100; ++frame) {
        Step();
        // Counting stops at the first frame the tank no longer moves; 100 frames cap the loop if
        // it never stops.
        if (!tank.moving) {
            break;
        }
        ++movingFrames;
        // The loop runs while there is fuel and stops in the frame it runs out.
        EXPECT_EQ(engineLoopPlaying, tank.fuel > 0.0f) << "frame " << frame;
    }
    // 30 / (35 x 0.016) = 53.6: the 54th frame burns the rest.
    EXPECT_EQ(movingFrames, 54);
    EXPECT_EQ(tank.fuel, 0.0f);
    EXPECT_FALSE(engineLoopPlaying);
    // The engine sound starts once for the whole drive, not every frame.
    EXPECT_EQ(OBAudioPlayCount(sounds.tankEngine), enginePlays + 1);
    // The last frame moves a full frame's distance though it burns only the fuel that was left.
    EXPECT_NEAR(tank.x - startX, 54 * Frame * TankDriveSpeed, 1e-3);
    EXPECT_FALSE(tank.facingLeft);

    // Holding A without fuel only turns the tank round.
    Release(KeyD);
    Press(KeyA);
    const float stoppedX = tank.x;
    Step();
    // Turning round needs no fuel; moving does.
    EXPECT_TRUE(tank.facingLeft);
    EXPECT_FALSE(tank.moving);
    EXPECT_FLOAT_EQ(tank.x, stoppedX);
}

TEST_F(TankTest, InfiniteFuelDrivesAndJumpsWithoutSpending) {
    Tank& tank = battle.tanks[0];
    tank.infiniteFuel = true;
    tank.fuel = 10.0f;
    Press(KeyA);
    StepFor(1.0f);
    EXPECT_FLOAT_EQ(tank.fuel, 10.0f);
    // The tank starts at x 200, so more than 40 pixels left in one second shows it drove while the
    // fuel stayed at 10.
    EXPECT_LT(tank.x, 200.0f - 40.0f);
    Release(KeyA);
    Press(VK_Space);
    Step();
    EXPECT_FALSE(tank.onGround);
    EXPECT_FLOAT_EQ(tank.fuel, 10.0f);
}

TEST_F(TankTest, RocketJumpNeedsFuelAndSpendsAllOfIt) {
    Tank& tank = battle.tanks[0];
    tank.fuel = 1.0f;
    const int poofs = OBAudioPlayCount(sounds.tankPoof);
    Press(VK_Space);
    Step();
    EXPECT_FALSE(tank.onGround);
    EXPECT_FLOAT_EQ(tank.fuel, 0.0f);
    // Even with only 1 fuel the jump launches at 750 up and 500 to the right.
    EXPECT_FLOAT_EQ(tank.vy, 750.0f);
    EXPECT_FLOAT_EQ(tank.vx, 500.0f);
    EXPECT_EQ(OBAudioPlayCount(sounds.tankPoof), poofs + 1);
    int active = 0;
    for (const Particle& particle : particlePool) {
        active += particle.active ? 1 : 0;
    }
    // Exactly one burst of particles is active after the jump.
    EXPECT_EQ(active, ParticlesPerBurst);

    // In the air the sideways speed decays by 2 % a frame; the tank lands
    // again and the landing is heard.
    Release(VK_Space);
    Step();
    EXPECT_FLOAT_EQ(tank.vx, 500.0f * 0.98f);
    const int landings = OBAudioPlayCount(sounds.tankLanding);
    // Three seconds are enough for the tank to come down.
    StepFor(3.0f);
    EXPECT_TRUE(tank.onGround);
    EXPECT_EQ(OBAudioPlayCount(sounds.tankLanding), landings + 1);

    // With no fuel left, space does nothing.
    const float y = tank.y;
    Press(VK_Space);
    Step();
    EXPECT_TRUE(tank.onGround);
    EXPECT_FLOAT_EQ(tank.y, y);
}

TEST_F(TankTest, ChatInputFreezesTanksInMidAir) {
    Tank& tank = battle.tanks[0];
    tank.onGround = false;
    tank.y = 0.0f;
    tank.vy = -100.0f;
    chatOpen = true;
    Press(KeyD);
    Step();
    // With the chat open the tank neither falls from mid-air nor drives with D held.
    EXPECT_FLOAT_EQ(tank.y, 0.0f);
    EXPECT_FLOAT_EQ(tank.vy, -100.0f);
    EXPECT_FLOAT_EQ(tank.x, 200.0f);
    // chatOpen is global, so it is cleared here for later tests.
    chatOpen = false;
}

TEST_F(TankTest, BothTanksFollowTheActiveTanksGroundFlag) {
    battle.tanks[1].onGround = false;
    battle.tanks[1].y = 0.0f;
    battle.tanks[1].vx = 300.0f;
    Step();
    EXPECT_FLOAT_EQ(battle.tanks[1].vx, 0.0f) << "active tank on the ground: no sideways motion for anyone";

    battle.tanks[0].onGround = false;
    battle.tanks[0].y = 100.0f;
    battle.tanks[1].vx = 300.0f;
    Step();
    // Once tank 0 is airborne too, tank 1's sideways speed only decays as in flight.
    EXPECT_FLOAT_EQ(battle.tanks[1].vx, 300.0f * 0.98f);
}

// ----------------------------------------------------------------- aiming --

TEST_F(TankTest, AimStaysBetweenMinusFifteenAndFortyFiveDegrees) {
    Tank& tank = battle.tanks[0];
    Press(KeyW);
    StepFor(2.0f);
    EXPECT_FLOAT_EQ(tank.aimAngle, MaxAimAngle);
    Release(KeyW);
    Press(KeyS);
    StepFor(0.096f);
    // 0.096 s of S is six frames, lowering the aim by six frames of AimSpeed from the top.
    EXPECT_NEAR(tank.aimAngle, MaxAimAngle - 6 * Frame * AimSpeed, 1e-4);
    StepFor(3.0f);
    EXPECT_FLOAT_EQ(tank.aimAngle, MinAimAngle);
}

TEST_F(TankTest, NumberKeysChooseTheKinds) {
    struct Case {
        int key;
        int32_t type;
    };
    // '1' comes last so Standard is reached from another kind rather than read as the starting
    // choice.
    const Case cases[] = {{'2', Cluster}, {'3', Airstrike}, {'4', Sticky}, {'5', Bouncing}, {'1', Standard}};
    for (const Case& c : cases) {
        Press(c.key);
        Step();
        Release(c.key);
        Step();
        EXPECT_EQ(battle.selectedMissileType, c.type) << static_cast<char>(c.key);
        EXPECT_EQ(battle.tanks[0].selectedType, c.type) << static_cast<char>(c.key);
    }
}

// ----------------------------------------------------------------- firing --

TEST_F(TankTest, TapFiresAtPowerFiveAndLongHoldAtFull) {
    struct Case {
        float holdSeconds;
        bool facingLeft;
        float expectedSpeed;
    };
    // A tap and a half-second hold facing right, then the hold facing left; a tap gives 335 and
    // the hold reaches the full 1000.
    const Case cases[] = {{0.0f, false, 335.0f}, {0.5f, false, 1000.0f}, {0.5f, true, 1000.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holdSeconds);
        battle.missiles.clear();
        Tank& tank = battle.tanks[0];
        tank.facingLeft = c.facingLeft;
        tank.aimAngle = 0.5f;
        tank.tilt = 0.1f;
        const int loads = OBAudioPlayCount(sounds.missileLoad);
        const int shots = OBAudioPlayCount(sounds.missileShot);

        Press(KeyF);
        Step();
        EXPECT_TRUE(tank.charging);
        EXPECT_EQ(OBAudioPlayCount(sounds.missileLoad), loads + 1);
        StepFor(c.holdSeconds);
        Release(KeyF);
        Step();

        ASSERT_EQ(battle.missiles.size(), 1u);
        const Missile& m = battle.missiles[0];
        // The tilt eases toward the flat ground while charging; the shot
        // takes the tilt of its own frame.
        const float angle = c.facingLeft ? 3.14159265f - 0.5f + tank.tilt : 0.5f + tank.tilt;
        EXPECT_NEAR(std::hypot(m.vx, m.vy), c.expectedSpeed, 1e-2);
        EXPECT_NEAR(std::atan2(m.vy, m.vx), angle, 1e-5);
        // The missile starts 20 out along that angle from a point 3.2 above the tank's centre.
        EXPECT_NEAR(m.x, tank.x + std::cos(angle) * 20.0f, 1e-4);
        EXPECT_NEAR(m.y, tank.y + 3.2f + std::sin(angle) * 20.0f, 1e-4);
        EXPECT_EQ(m.owner, 0);
        EXPECT_EQ(m.type, Standard);
        EXPECT_TRUE(battle.shotInProgress);
        EXPECT_FALSE(tank.charging);
        EXPECT_FLOAT_EQ(tank.power, 0.0f);
        EXPECT_EQ(OBAudioPlayCount(sounds.missileShot), shots + 1);
        // Standard ammunition stays at -1, the unlimited count, after a shot.
        EXPECT_EQ(battle.ammo[0][Standard], -1);
    }
}

TEST_F(TankTest, SpecialKindsSpendAmmunitionAndEmptyOnesOnlyCancel) {
    Tank& tank = battle.tanks[0];
    battle.selectedMissileType = Cluster;
    // The first attempt fires and leaves Cluster at 0; the second fires nothing and the count
    // stays 0.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        battle.missiles.clear();
        const int shots = OBAudioPlayCount(sounds.missileShot);
        Press(KeyF);
        Step();
        Release(KeyF);
        Step();
        // The shot sound follows the release even when the shot fails.
        EXPECT_EQ(OBAudioPlayCount(sounds.missileShot), shots + 1);
        EXPECT_EQ(battle.missiles.size(), attempt == 0 ? 1u : 0u);
        EXPECT_EQ(battle.ammo[0][Cluster], 0);
        EXPECT_FALSE(tank.charging);
        EXPECT_FLOAT_EQ(tank.power, 0.0f);
    }
}

TEST_F(TankTest, FireButtonRequestWaitsForTheSkyToClear) {
    Tank& tank = battle.tanks[0];
    // A missile of player 1 already in flight makes the pending request wait.
    battle.missiles.push_back(MakeMissile(0.0f, 300.0f, 0.0f, 0.0f, 1, Standard));
    tank.charging = true;
    tank.power = 50.0f;
    fireRequested = true;
    Step();
    EXPECT_TRUE(fireRequested) << "a request waits while a missile flies";
    battle.missiles.clear();
    Step();
    EXPECT_FALSE(fireRequested);
    ASSERT_EQ(battle.missiles.size(), 1u);
    // Power 50 gives 650; with 335 at power 5 and 1000 at full charge, the speeds fit 300 + 7 ×
    // power.
    EXPECT_NEAR(std::hypot(battle.missiles[0].vx, battle.missiles[0].vy), 650.0f, 1e-2);
}

TEST_F(TankTest, AirstrikeNeverChargesAndStartsItsSalvoOnRelease) {
    Tank& tank = battle.tanks[0];
    battle.selectedMissileType = Airstrike;
    const int rain = OBAudioPlayCount(sounds.rainShot);
    Press(KeyF);
    Step();
    // Pressing F with Airstrike chosen starts no charge.
    EXPECT_FALSE(tank.charging);
    Release(KeyF);
    Step();
    EXPECT_TRUE(battle.airstrikeActive);
    EXPECT_TRUE(battle.shotInProgress);
    EXPECT_EQ(battle.ammo[0][Airstrike], 0);
    EXPECT_EQ(OBAudioPlayCount(sounds.rainShot), rain + 1);
    // The first drop falls at once, near the other tank, from the top.
    ASSERT_EQ(battle.missiles.size(), 1u);
    EXPECT_EQ(battle.missiles[0].type, Airstrike);
    EXPECT_FLOAT_EQ(battle.missiles[0].y, AirstrikeDropY);
    EXPECT_FLOAT_EQ(battle.missiles[0].vy, AirstrikeDropSpeed);
    EXPECT_LE(std::fabs(battle.missiles[0].x - battle.tanks[1].x), 150.0f);
    EXPECT_EQ(battle.airstrikeDropCount, 1);
}

TEST_F(TankTest, AirstrikeWithoutAmmunitionDoesNothing) {
    battle.selectedMissileType = Airstrike;
    battle.ammo[0][Airstrike] = 0;
    Press(KeyF);
    Step();
    Release(KeyF);
    Step();
    // Without ammunition the release starts no salvo and leaves shotInProgress unset.
    EXPECT_FALSE(battle.airstrikeActive);
    EXPECT_FALSE(battle.shotInProgress);
    EXPECT_TRUE(battle.missiles.empty());
}

// ------------------------------------------------------------ turn, supply --

TEST_F(TankTest, TurnStartRefillsFuelAndRestoresTheTanksOwnKind) {
    battle.tanks[1].fuel = 12.0f;
    // Tank 1's own kind is Sticky while the battle's choice is Cluster, so the turn start must
    // restore Sticky.
    battle.tanks[1].selectedType = Sticky;
    battle.selectedMissileType = Cluster;
    // currentPlayer 1 differs from lastTurnPlayer 0, so this update counts as the start of tank
    // 1's turn.
    battle.currentPlayer = 1;
    Step();
    EXPECT_FLOAT_EQ(battle.tanks[1].fuel, 100.0f);
    EXPECT_EQ(battle.selectedMissileType, Sticky);
    // Recording tank 1 in lastTurnPlayer is what stops a second refill.
    EXPECT_EQ(battle.lastTurnPlayer, 1);

    // Later frames of the same turn do not refill.
    battle.tanks[1].fuel = 5.0f;
    Step();
    EXPECT_FLOAT_EQ(battle.tanks[1].fuel, 5.0f);
}

TEST_F(TankTest, SupplyBoxGoesToTheTankThatTouchesIt) {
    SupplyBox& box = battle.supplyPlane.box;
    auto lay = [&](int32_t kind, const Tank& at) {
        // Resetting the whole box first clears anything a previous lay left behind.
        box = SupplyBox{};
        box.active = true;
        box.kind = kind;
        box.lifetime = BoxLifetime;
        box.x = at.x + 30.0f;  // (20 + 12.5)^2 >= 30^2: within reach
        box.y = at.y;
    };

    lay(Cluster, battle.tanks[1]);
    Step();
    EXPECT_FALSE(box.active);
    EXPECT_EQ(battle.tanks[1].selectedType, Cluster);
    // Tank 1 picks up the box though it is not its turn: its own kind becomes Cluster and its
    // Cluster count ends at 2.
    EXPECT_EQ(battle.ammo[1][Cluster], 2);
    EXPECT_EQ(battle.selectedMissileType, Standard) << "the current player's choice changes only if it picked the box";

    lay(Bouncing, battle.tanks[0]);
    Step();
    // When the current player's tank picks the box up, the battle's choice follows the box.
    EXPECT_EQ(battle.selectedMissileType, Bouncing);
    EXPECT_EQ(battle.ammo[0][Bouncing], 2);

    // A Standard box (a peer may announce one) keeps the unlimited count unlimited.
    lay(Standard, battle.tanks[0]);
    Step();
    EXPECT_FALSE(box.active);
    EXPECT_EQ(battle.ammo[0][Standard], -1);

    // Just out of reach.
    lay(Sticky, battle.tanks[0]);
    // 33 is beyond the reach of 32.5, so the box stays where it lies.
    box.x = battle.tanks[0].x + 33.0f;
    Step();
    EXPECT_TRUE(box.active);
}

// ------------------------------------------------------------ spawn, wreck --

TEST_F(TankTest, SpawnPutsTanksInOppositeHalvesAtTheTop) {
    // Leftover speed and a wrecked tank 1 show that spawning resets both tanks.
    battle.tanks[0].vx = 77.0f;
    battle.tanks[1].hp = 0.0f;
    battle.tanks[1].destroyed = true;
    // These are the first two numbers a battle seeded with 4711 draws, the ones SpawnTanks turns
    // into x positions.
    const std::vector<int> draws = Draws(4711, 2);
    RandomSeed(battle.random, 4711);
    SpawnTanks();
    for (int i = 0; i < PlayerCount; ++i) {
        const Tank& tank = battle.tanks[i];
        EXPECT_TRUE(tank.alive);
        EXPECT_TRUE(tank.onGround);
        EXPECT_FALSE(tank.destroyed);
        EXPECT_FLOAT_EQ(tank.y, TankSpawnY);
        EXPECT_FLOAT_EQ(tank.targetX, tank.x);
        EXPECT_FLOAT_EQ(tank.vx, 0.0f);
        EXPECT_FLOAT_EQ(tank.hp, 100.0f);
        EXPECT_FLOAT_EQ(tank.fuel, 100.0f);
        EXPECT_EQ(tank.playerIndex, i);
        for (OBMesh mesh : tankMeshes[i].track) {
            EXPECT_NE(mesh, nullptr);
        }
        for (OBMesh mesh : tankMeshes[i].debris) {
            EXPECT_NE(mesh, nullptr);
        }
    }
    // Tank 0 gets draw % 800 in [0, 800) and tank 1 draw % 800 - 800 in [-800, 0); a draw of 1234
    // gives 434 or -366.
    EXPECT_FLOAT_EQ(battle.tanks[0].x, static_cast<float>(draws[0] % 800));
    EXPECT_FLOAT_EQ(battle.tanks[1].x, static_cast<float>(draws[1] % 800 - 800));
    // lastTurnPlayer -1 matches no player, so the next update starts a turn.
    EXPECT_EQ(battle.lastTurnPlayer, -1);
    EXPECT_FALSE(turnMarkerVisible);
}

TEST_F(TankTest, TankMeshReadsItsFrameAndPlayerFromTheSheet) {
    struct Case {
        int player, frame;
        float u0, u1, vTop, vBottom;
    };
    // The u ranges fit a quarter-wide column at frame mod 4, frame 6 falling at 0.5; the v band
    // depends on the player alone, 1.0 to 1.25 for player 0 and 1.25 to 1.5 for player 1.
    const Case cases[] = {{0, 0, 0.0f, 0.25f, 1.0f, 1.25f}, {1, 3, 0.75f, 1.0f, 1.25f, 1.5f},
                          {1, 6, 0.5f, 0.75f, 1.25f, 1.5f}};
    for (const Case& c : cases) {
        OBMesh mesh = BuildTankMesh(c.player, c.frame);
        const auto& v = OBGfxMeshVertices(mesh);
        // Six vertices make the frame's two triangles.
        ASSERT_EQ(v.size(), 6u);
        // Bottom-left and top-right corners of the first triangle.
        EXPECT_FLOAT_EQ(v[0].u, c.u0);
        EXPECT_FLOAT_EQ(v[0].v, c.vBottom);
        EXPECT_FLOAT_EQ(v[2].u, c.u1);
        EXPECT_FLOAT_EQ(v[2].v, c.vTop);
        OBGfxMeshFree(mesh);
    }
}

TEST_F(TankTest, TracksAdvanceEveryEightyMillisecondsOfDriving) {
    Tank& tank = battle.tanks[0];
    Press(KeyD);
    StepFor(0.08f);  // five frames: 0.08 reached on the fifth
    EXPECT_EQ(tank.animFrame, 1);
    Release(KeyD);
    Step();
    EXPECT_EQ(tank.animFrame, 1) << "the frame stays when the tank stops";
    EXPECT_FLOAT_EQ(tank.animTimer, 0.0f);
}

TEST_F(TankTest, WreckFliesApartAndComesToRest) {
    Tank& tank = battle.tanks[0];
    // This is the 17th number a battle seeded with 99 draws; reading it next after StartTankDeath
    // shows the death used exactly 16 draws.
    const int drawsAfterDeath = Draws(99, 17).back();
    RandomSeed(battle.random, 99);
    StartTankDeath(tank);
    EXPECT_EQ(RandomNext(battle.random), drawsAfterDeath) << "four draws per piece";
    EXPECT_TRUE(tank.destroyed);
    for (const TankDebris& piece : tank.debris) {
        EXPECT_TRUE(piece.active);
        EXPECT_FLOAT_EQ(piece.x, tank.x);
        EXPECT_GE(std::fabs(piece.spin), 4.0f);
        EXPECT_LE(std::fabs(piece.spin), 9.0f);
        // Taking 250 off vy leaves a speed of 200 to 349, with 0.1 of slack: an upward 250 plus a
        // random push.
        const float speed = std::hypot(piece.vx, piece.vy - 250.0f);
        EXPECT_GE(speed, 199.9f);
        EXPECT_LE(speed, 349.1f);
    }
    // 1000 steps are 16 seconds at 0.016 s each.
    for (int i = 0; i < 1000; ++i) {
        StepTankDebris(battle, tank, frameTime);
    }
    for (const TankDebris& piece : tank.debris) {
        EXPECT_TRUE(piece.active) << "pieces stay where they land";
        EXPECT_FLOAT_EQ(piece.vx, 0.0f) << "no endless sliding along the ground";
        EXPECT_FLOAT_EQ(piece.vy, 0.0f);
        EXPECT_FLOAT_EQ(piece.spin, 0.0f);
        // The point at each piece's bottom edge is solid, and the piece sits above RowTop(41).
        EXPECT_TRUE(IsSolidAt(piece.x, piece.y - piece.height / 2.0f));
        EXPECT_GT(piece.y, RowTop(41));
    }
}

}  // namespace
