// The computer player inside a battle: its forecasts against the real
// missiles, the shot and the kind it picks, how its turn looks (aiming over
// about a second, a pause, driving when out of reach, fetching a box), and
// that it keeps to its own turn and to its own controls.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "battle_fixture.h"
#include "cpu_battle_harness.h"
#include "ui/hud.h"

using namespace battletest;

namespace {

constexpr unsigned Seed = 4242;

// Both tanks' state that the controls could change.
struct TankState {
    float x, y, aimAngle, power, fuel, hp;
    bool facingLeft, charging;
    int32_t selectedType;

    bool operator==(const TankState& o) const {
        return x == o.x && y == o.y && aimAngle == o.aimAngle && power == o.power && fuel == o.fuel && hp == o.hp &&
               facingLeft == o.facingLeft && charging == o.charging && selectedType == o.selectedType;
    }
};

TankState StateOf(const Tank& tank) {
    return {tank.x, tank.y, tank.aimAngle, tank.power, tank.fuel, tank.hp, tank.facingLeft, tank.charging,
            tank.selectedType};
}

// A battle loaded as the game loads it, then laid out by hand: flat ground,
// the tanks where a test wants them. Player 2 is a computer at `level`.
class CpuTurnTest : public ::testing::Test {
protected:
    void SetUp() override { Start(CpuHard, CpuNone); }
    void TearDown() override { Stop(); }

    void Start(int32_t level2, int32_t level1) {
        cpubattle::BeginBattle(Seed, level1, level2);
        capturing_ = true;
    }

    void Stop() {
        if (capturing_) {
            log_ += cpubattle::EndBattle();
            capturing_ = false;
        }
        // The failures were written into the captured console: show them.
        if (HasFailure()) {
            std::fputs(log_.c_str(), stderr);
            log_.clear();
        }
    }

    std::string TakeLog() {
        if (capturing_) {
            log_ += testing::internal::GetCapturedStdout();
            testing::internal::CaptureStdout();
        }
        std::string log;
        log.swap(log_);
        if (HasFailure()) {
            std::fputs(log.c_str(), stderr);  // it holds the failure messages so far
        }
        return log;
    }

    // Flat ground of 42 rows, the tanks standing at x0 and x1 (keeping their
    // meshes), player `turn` on turn.
    static void Arrange(float x0, float x1, int turn) {
        FlatGround(MinSurfaceHeight);
        RebuildTerrainMeshes();
        const float xs[2] = {x0, x1};
        for (int i = 0; i < PlayerCount; ++i) {
            Tank& tank = battle.tanks[i];
            tank.x = tank.targetX = xs[i];
            tank.y = tank.targetY = StandingY(MinSurfaceHeight);
            tank.vx = tank.vy = 0.0f;
            tank.onGround = true;
            tank.tilt = 0.0f;
        }
        battle.currentPlayer = turn;
    }

    static void Step() {
        OBSysFrameStart();
        BattleUpdate();
    }

    // Frames until the turn passes from `player` (or the limit); returns the
    // seconds it took.
    static float RunTurnOf(int player, float limit) {
        float seconds = 0.0f;
        while (battle.currentPlayer == player && !battle.gameOver && seconds < limit) {
            Step();
            seconds += Frame;
        }
        return seconds;
    }

    bool capturing_ = false;
    std::string log_;
    ScratchDirectory scratch_{"Terrain.png"};
};

// ------------------------------------------------------------ forecasts --

// A forecast on a copy gives the hit points the real missile takes, kind by
// kind, with the tanks held still as the forecast holds them.
TEST_F(CpuTurnTest, ForecastsMatchTheRealMissiles) {
    struct Case {
        int32_t type;
        float aim;     // radians
        float power;
    };
    const Case cases[] = {
        {Standard, 0.55f, 72.0f}, {Standard, 0.30f, 90.0f}, {Cluster, 0.70f, 70.0f},
        {Sticky, 0.50f, 75.0f},   {Bouncing, 0.40f, 60.0f}, {Bouncing, 0.65f, 80.0f},
    };
    int hits = 0;
    for (const Case& c : cases) {
        Arrange(300.0f, -250.0f, 1);
        frameTime = Frame;
        Tank& shooter = battle.tanks[1];
        shooter.facingLeft = false;
        CpuWorld world;
        std::memcpy(&world.grid, &battle.terrainGrid, sizeof world.grid);
        for (int i = 0; i < PlayerCount; ++i) {
            world.tankX[i] = battle.tanks[i].x;
            world.tankY[i] = battle.tanks[i].y;
            world.alive[i] = true;
            world.hp[i] = battle.tanks[i].hp = 100.0f;
        }
        world.shooter = 1;
        world.dt = Frame;
        const ShotLaunch launch = ShotLaunchOf(shooter, c.aim, c.power);
        const Missile missile = MakeMissile(launch.x, launch.y, launch.vx, launch.vy, 1, c.type);
        const CpuOutcome forecast = ForecastMissile(world, missile);

        battle.missiles.clear();
        battle.missiles.push_back(missile);
        battle.shotInProgress = true;
        int frames = 0;
        while (!battle.missiles.empty() && frames < 2000) {
            UpdateMissiles();
            ++frames;
        }
        ASSERT_TRUE(battle.missiles.empty());
        const float lost[2] = {100.0f - battle.tanks[0].hp, 100.0f - battle.tanks[1].hp};
        EXPECT_NEAR(forecast.damage[0], lost[0], 0.01f) << "type " << c.type << " aim " << c.aim;
        EXPECT_NEAR(forecast.damage[1], lost[1], 0.01f) << "type " << c.type << " aim " << c.aim;
        EXPECT_NEAR(forecast.seconds, frames * Frame, 2.5f * Frame) << "type " << c.type;
        hits += lost[0] > 0.0f;
    }
    EXPECT_GE(hits, 4) << "the table should mostly hit the target";
}

// A plan made on the battle as it stands changes nothing in it.
TEST_F(CpuTurnTest, PlanningLeavesTheBattleAlone) {
    Arrange(250.0f, -300.0f, 1);
    const TerrainGrid before = battle.terrainGrid;
    const TankState states[2] = {StateOf(battle.tanks[0]), StateOf(battle.tanks[1])};
    const CpuShot shot = PlanShotNow(CpuHard);
    EXPECT_GE(shot.outcome.damage[0], 40.0f);
    EXPECT_EQ(shot.outcome.damage[1], 0.0f);
    EXPECT_EQ(std::memcmp(&before, &battle.terrainGrid, sizeof before), 0);
    EXPECT_TRUE(StateOf(battle.tanks[0]) == states[0]);
    EXPECT_TRUE(StateOf(battle.tanks[1]) == states[1]);
    EXPECT_TRUE(battle.missiles.empty());
    EXPECT_GT(LastPlanFlights(), 1000);
}

// A wall right in front of the target stops every direct shot: hard sends
// the airstrike or a bouncing missile while it has them, never a kind it
// has run out of; easy fires Standard whatever happens.
TEST_F(CpuTurnTest, TheKindFitsTheTarget) {
    Arrange(300.0f, -300.0f, 1);
    for (int row = MinSurfaceHeight; row < GridRows; ++row) {
        for (int column = WorldToColumn(255.0f); column <= WorldToColumn(270.0f); ++column) {
            SetCellSolid(column, row, true);
        }
    }
    const CpuShot walled = PlanShotNow(CpuHard);
    EXPECT_TRUE(walled.type == Airstrike || walled.type == Bouncing) << walled.type;
    EXPECT_GT(walled.outcome.damage[0], 20.0f);
    battle.ammo[1][walled.type] = 0;
    EXPECT_NE(PlanShotNow(CpuHard).type, walled.type);
    battle.ammo[1][walled.type] = 1;
    EXPECT_EQ(PlanShotNow(CpuEasy).type, Standard);

    // In the open the plain missile does as well, and the special ones are kept.
    Arrange(300.0f, -300.0f, 1);
    EXPECT_EQ(PlanShotNow(CpuHard).type, Standard);
}

TEST(CpuForecast, ChargingArithmeticIsTheTanks) {
    EXPECT_FLOAT_EQ(ChargedPower(0, Frame), 0.0f);
    EXPECT_FLOAT_EQ(ChargedPower(1, Frame), Frame * ChargeRate);
    EXPECT_FLOAT_EQ(ChargedPower(32, Frame), 100.0f);
    EXPECT_FLOAT_EQ(ChargedPower(500, Frame), 100.0f);
}

// ---------------------------------------------------------------- a turn --

// The computer's turn as a person sees it: a moment of thought, the barrel
// turning for about a second, a short pause, the charge, a hit; all well
// inside ten seconds.
TEST_F(CpuTurnTest, ATurnAimsOverAboutASecondThenFiresAndHits) {
    Arrange(250.0f, -300.0f, 0);
    Step();  // both tanks seen alive: the battle is on
    battle.currentPlayer = 1;
    battle.tanks[1].aimAngle = 0.0f;
    float clock = 0.0f;
    float firstAim = -1.0f;
    float lastAim = -1.0f;
    float firstCharge = -1.0f;
    float fired = -1.0f;
    float previousAim = battle.tanks[1].aimAngle;
    while (battle.currentPlayer == 1 && clock < 15.0f) {
        Step();
        clock += Frame;
        if (battle.tanks[1].aimAngle != previousAim) {
            firstAim = firstAim < 0.0f ? clock : firstAim;
            lastAim = clock;
            previousAim = battle.tanks[1].aimAngle;
        }
        if (battle.tanks[1].charging && firstCharge < 0.0f) {
            firstCharge = clock;
        }
        if (battle.shotInProgress && fired < 0.0f) {
            fired = clock;
        }
    }
    ASSERT_GT(fired, 0.0f) << "the computer never fired";
    EXPECT_GE(firstAim, 0.3f);                    // it looks before it aims
    EXPECT_NEAR(lastAim - firstAim, 0.9f, 0.1f);  // the barrel turns over about a second
    EXPECT_GE(firstCharge - lastAim, 0.3f);       // and it waits a little before the trigger
    EXPECT_LE(fired, CpuTurnLimit);
    EXPECT_LE(clock, CpuTurnLimit);
    EXPECT_LT(battle.tanks[0].hp, 70.0f) << "a hard computer misses a standing target 550 pixels away";
    EXPECT_EQ(battle.tanks[1].hp, 100.0f);
    EXPECT_NE(TakeLog().find("[Cpu] Player 2 (hard) fires"), std::string::npos);
}

// Out of reach (and with no airstrike, which reaches anywhere, nor a
// bouncing missile, which hops far along flat ground), a hard computer
// drives toward the target and rocket-jumps, spending its fuel, then fires
// from closer.
TEST_F(CpuTurnTest, DrivesAndJumpsTowardATargetOutOfReach) {
    Arrange(760.0f, -760.0f, 0);
    battle.ammo[1][Airstrike] = battle.ammo[1][Bouncing] = 0;
    Step();
    battle.currentPlayer = 1;
    const float start = battle.tanks[1].x;
    bool jumped = false;
    float clock = 0.0f;
    while (battle.currentPlayer == 1 && clock < 15.0f && !battle.shotInProgress) {
        Step();
        clock += Frame;
        jumped = jumped || !battle.tanks[1].onGround;
    }
    EXPECT_TRUE(battle.shotInProgress);
    EXPECT_TRUE(jumped);
    EXPECT_GT(battle.tanks[1].x - start, 300.0f);
    EXPECT_EQ(battle.tanks[1].fuel, 0.0f);
    EXPECT_LE(clock, CpuTurnLimit);
}

// A box lying near it is worth the fuel for hard; easy leaves it.
TEST_F(CpuTurnTest, FetchesALyingBoxWhenItIsCheap) {
    for (int32_t level : {CpuHard, CpuEasy}) {
        Stop();
        Start(level, CpuNone);
        Arrange(250.0f, -300.0f, 0);
        Step();
        battle.currentPlayer = 1;
        SupplyBox& box = battle.supplyPlane.box;
        box.active = true;
        box.kind = Bouncing;
        box.x = -220.0f;
        box.y = RowTop(MinSurfaceHeight - 1) + box.size / 2.0f;
        box.vx = box.vy = box.spin = 0.0f;
        box.lifetime = BoxLifetime;
        RunTurnOf(1, 15.0f);
        EXPECT_EQ(battle.tanks[1].boxesCollected, level == CpuHard ? 1 : 0) << CpuLevelName(level);
    }
}

// ------------------------------------------------ its turn, its controls --

// During the person's turn the computer's tank does nothing at all.
TEST_F(CpuTurnTest, NeverActsInTheOtherPlayersTurn) {
    Arrange(250.0f, -300.0f, 0);
    Step();
    const TankState before = StateOf(battle.tanks[1]);
    for (int i = 0; i < 600; ++i) {
        Step();
        ASSERT_EQ(battle.currentPlayer, 0);
    }
    EXPECT_TRUE(StateOf(battle.tanks[1]) == before);
    EXPECT_TRUE(battle.missiles.empty());
    EXPECT_EQ(TakeLog().find("[Cpu]"), std::string::npos);
}

// With the chat line open the computer's turn holds still; it goes on once
// the line is closed.
TEST_F(CpuTurnTest, TheOpenChatHoldsTheComputer) {
    Arrange(250.0f, -300.0f, 0);
    Step();
    battle.currentPlayer = 1;
    for (int i = 0; i < 30; ++i) {
        Step();
    }
    OBInputInjectKey('T', true);
    Step();
    OBInputInjectKey('T', false);
    ASSERT_TRUE(chatOpen);
    const TankState held = StateOf(battle.tanks[1]);
    for (int i = 0; i < 700; ++i) {
        Step();
    }
    EXPECT_TRUE(StateOf(battle.tanks[1]) == held);
    EXPECT_TRUE(battle.missiles.empty());
    EXPECT_FALSE(battle.shotInProgress);
    CloseChat();
    EXPECT_LE(RunTurnOf(1, 15.0f), CpuTurnLimit);
    EXPECT_EQ(battle.currentPlayer, 0);
}

// A person's keys, gamepad and HUD clicks during the computer's turn change
// nothing: the turn ends exactly as it does untouched.
TEST_F(CpuTurnTest, KeysPadAndHudDoNotDriveTheComputersTank) {
    struct Outcome {
        TankState tanks[2];
        std::string log;
        float seconds;
    };
    const auto playTurn = [&](bool meddle) {
        Stop();
        TakeLog();
        Start(CpuHard, CpuNone);
        Arrange(250.0f, -300.0f, 0);
        Step();
        battle.currentPlayer = 1;
        float seconds = 0.0f;
        int frame = 0;
        while (battle.currentPlayer == 1 && seconds < 15.0f) {
            if (meddle) {
                // Held keys, taps on alternate frames, the stick, the
                // sliders and FIRE of the HUD.
                const bool down = frame % 2 == 0;
                for (int key : {int{'A'}, int{'D'}, int{'W'}, int{'S'}}) {
                    OBInputInjectKey(key, frame % 40 < 20);
                }
                for (int key : {int{'F'}, int{'1'}, int{'2'}, int{'3'}, int{'4'}, int{'5'}, int{VK_Space}}) {
                    OBInputInjectKey(key, down);
                }
                for (int button : {OBPadSouth, OBPadNorth, OBPadLeftShoulder, OBPadRightShoulder, OBPadLeft}) {
                    OBInputInjectPadButton(0, button, down);
                }
                OBInputInjectPadAxis(0, OBPadLeftY, down ? -1.0f : 1.0f);
                const int hudTargets[3][2] = {{800 - 300, 450 + 375}, {800 - 250, 450 + 415}, {800 + 450, 450 + 395}};
                OBInputInjectCursor(hudTargets[frame % 3][0], hudTargets[frame % 3][1]);
                OBInputInjectKey(VK_MouseLeft, down);
            }
            Step();
            seconds += Frame;
            ++frame;
        }
        OBInputReset();
        Outcome outcome{{StateOf(battle.tanks[0]), StateOf(battle.tanks[1])}, TakeLog(), seconds};
        return outcome;
    };
    const Outcome quiet = playTurn(false);
    const Outcome meddled = playTurn(true);
    ASSERT_NE(quiet.log.find("[Cpu] Player 2 (hard) fires"), std::string::npos);
    EXPECT_EQ(quiet.log, meddled.log);
    EXPECT_TRUE(quiet.tanks[0] == meddled.tanks[0]);
    EXPECT_TRUE(quiet.tanks[1] == meddled.tanks[1]);
    EXPECT_FLOAT_EQ(quiet.seconds, meddled.seconds);
}

// ------------------------------------------------------------- the names --

TEST_F(CpuTurnTest, TheWinnerIsNamedAsTheComputerWhileTheConsoleLineStays) {
    struct Case {
        int32_t level1, level2;
        int loser;
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {CpuNone, CpuHard, 0, "CPU (HARD) WINS!", "[Game] Singleplayer winner: Player 2"},
        {CpuNone, CpuEasy, 1, "PLAYER 1 WINS!", "[Game] Singleplayer winner: Player 1"},
        {CpuEasy, CpuNormal, 1, "CPU 1 (EASY) WINS!", "[Game] Singleplayer winner: Player 1"},
        {CpuNone, CpuNone, 0, "PLAYER 2 WINS!", "[Game] Singleplayer winner: Player 2"},
    };
    for (const Case& c : cases) {
        Stop();
        TakeLog();
        Start(c.level2, c.level1);
        Arrange(250.0f, -300.0f, 0);
        Step();
        battle.tanks[c.loser].hp = 0.0f;
        battle.tanks[c.loser].alive = false;
        Step();
        EXPECT_TRUE(battle.gameOver);
        EXPECT_EQ(winnerText, c.text);
        EXPECT_NE(TakeLog().find(c.line), std::string::npos) << c.text;
    }
}

TEST_F(CpuTurnTest, TheTurnMarkerNamesEachTank) {
    struct Case {
        int32_t level1, level2;
        const char* names[2];
    };
    const Case cases[] = {
        {CpuNone, CpuNone, {"Player 1", "Player 2"}},
        {CpuNone, CpuNormal, {"Player 1", "CPU (NORMAL)"}},
        {CpuHard, CpuNone, {"CPU (HARD)", "Player 2"}},
        {CpuEasy, CpuHard, {"CPU 1 (EASY)", "CPU 2 (HARD)"}},
    };
    for (const Case& c : cases) {
        Stop();
        Start(c.level2, c.level1);
        for (int i = 0; i < PlayerCount; ++i) {
            EXPECT_EQ(TankDisplayName(i), c.names[i]);
        }
    }
}

}  // namespace
