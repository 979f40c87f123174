// The tank with a gamepad: the left stick or d-pad drives and aims, south or
// a trigger charges and fires, the shoulders choose the missile, north
// jumps, and the settings drawn over the battle take the pad from the tank.
#include <cmath>

#include "battle_fixture.h"

using namespace battletest;

namespace {

// Each test starts with tank 0's turn under way and the overlay closed; TearDown also resets
// injected input, so buttons a test leaves held do not reach the next test.
class TankGamepadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetBattle();
        battle.lastTurnPlayer = 0;
        settingsOverlayOpen = false;
    }
    void TearDown() override {
        settingsOverlayOpen = false;
        FreeTankMeshes();
        battle.missiles.clear();
        OBInputReset();
    }

    static void Step() {
        NextFrame();
        UpdateTanks();
        UpdateFiring();
    }
    static void StepFrames(int frames) {
        for (int i = 0; i < frames; ++i) {
            Step();
        }
    }
};

// One way of pushing the pad: a button, or an axis to a value.
struct PadInput {
    // For a button value is ignored and the button is simply pressed; letting go returns an axis
    // to 0.
    bool isAxis;
    int id;       // OBPadButton or OBPadAxis
    float value;  // axis value
};

void Push(const PadInput& input) {
    if (input.isAxis) {
        OBInputInjectPadAxis(0, input.id, input.value);
    } else {
        OBInputInjectPadButton(0, input.id, true);
    }
}

void LetGo(const PadInput& input) {
    if (input.isAxis) {
        OBInputInjectPadAxis(0, input.id, 0.0f);
    } else {
        OBInputInjectPadButton(0, input.id, false);
    }
}

TEST_F(TankGamepadTest, StickAndDpadDrive) {
    struct Case {
        const char* name;
        PadInput input;
        float vx;         // after one frame
        bool facingLeft;
    };
    // The stick drives at full speed once pushed past some point between 0.3 and 0.6; below that,
    // or pushed along Y only, the tank stays put.
    const Case cases[] = {
        {"d-pad right", {false, OBPadRight, 0.0f}, 50.0f, false},
        {"d-pad left", {false, OBPadLeft, 0.0f}, -50.0f, true},
        {"stick full right", {true, OBPadLeftX, 1.0f}, 50.0f, false},
        {"stick past half way left", {true, OBPadLeftX, -0.6f}, -50.0f, true},
        {"stick nudged right", {true, OBPadLeftX, 0.3f}, 0.0f, false},
        {"stick pushed up", {true, OBPadLeftY, -1.0f}, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case restarts the battle, since driving moves the tank and burns fuel, and sets
        // lastTurnPlayer again so no refill comes.
        ResetBattle();
        battle.lastTurnPlayer = 0;
        Tank& tank = battle.tanks[0];
        Push(c.input);
        StepFrames(1);
        EXPECT_FLOAT_EQ(tank.vx, c.vx);
        EXPECT_EQ(tank.facingLeft, c.facingLeft);
        EXPECT_EQ(tank.moving, c.vx != 0.0f);
        EXPECT_EQ(tank.fuel < tank.maxFuel, c.vx != 0.0f);
        // The engine loop follows driving and has stopped one frame after letting go.
        EXPECT_EQ(engineLoopPlaying, c.vx != 0.0f);
        LetGo(c.input);
        StepFrames(1);
        EXPECT_FALSE(engineLoopPlaying);
    }
}

TEST_F(TankGamepadTest, DpadAimsAtFullRateAndTheStickInProportion) {
    struct Case {
        const char* name;
        PadInput input;
        float rate;  // share of the keyboard's aiming rate, up positive
    };
    // Halfway between the dead-zone edge and full push gives half the rate, so the stick's rate
    // rises linearly from 0 at the edge to 1 at full push; negative Y is up.
    const float halfPush = (1.0f + OBPadStickDeadZone) / 2.0f;
    const Case cases[] = {
        {"d-pad up", {false, OBPadUp, 0.0f}, 1.0f},
        {"d-pad down", {false, OBPadDown, 0.0f}, -1.0f},
        {"stick up all the way", {true, OBPadLeftY, -1.0f}, 1.0f},
        {"stick half way down", {true, OBPadLeftY, halfPush}, -0.5f},
        {"stick in its dead zone", {true, OBPadLeftY, -OBPadStickDeadZone}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tank& tank = battle.tanks[0];
        // The tank is not reset between cases, so each one starts from an aim of 0.2.
        tank.aimAngle = 0.2f;
        Push(c.input);
        StepFrames(6);
        LetGo(c.input);
        StepFrames(1);
        // The frame after letting go adds no aim, so only the six held frames count.
        EXPECT_NEAR(tank.aimAngle, 0.2f + 6 * Frame * AimSpeed * c.rate, 1e-5);
    }
    // The barrel stops at its limits as with the keys.
    OBInputInjectPadButton(0, OBPadUp, true);
    // Held for 200 frames, d-pad up pins the aim at MaxAimAngle; the button stays down until
    // TearDown resets input.
    StepFrames(200);
    EXPECT_FLOAT_EQ(battle.tanks[0].aimAngle, MaxAimAngle);
}

TEST_F(TankGamepadTest, SouthOrATriggerChargesAndFiresOnRelease) {
    struct Case {
        const char* name;
        PadInput input;
        int holdFrames;
        float speed;
    };
    // A left trigger at 0.7 counts as pulled, the same as a button.
    const Case cases[] = {
        {"south tapped", {false, OBPadSouth, 0.0f}, 0, 335.0f},
        {"south held", {false, OBPadSouth, 0.0f}, 40, 1000.0f},
        {"right trigger held", {true, OBPadRightTriggerAxis, 1.0f}, 40, 1000.0f},
        {"left trigger pulled past half way", {true, OBPadLeftTriggerAxis, 0.7f}, 0, 335.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Missiles are cleared per case so each release can be seen to add exactly one.
        battle.missiles.clear();
        Tank& tank = battle.tanks[0];
        tank.aimAngle = 0.0f;
        tank.tilt = 0.0f;
        // Sound counts are compared with their values before the case: one load when charging
        // starts, one shot on release.
        const int loads = OBAudioPlayCount(sounds.missileLoad);
        const int shots = OBAudioPlayCount(sounds.missileShot);
        Push(c.input);
        StepFrames(1);
        EXPECT_TRUE(tank.charging);
        EXPECT_EQ(OBAudioPlayCount(sounds.missileLoad), loads + 1);
        StepFrames(c.holdFrames);
        EXPECT_TRUE(battle.missiles.empty());
        LetGo(c.input);
        StepFrames(1);
        ASSERT_EQ(battle.missiles.size(), 1u);
        EXPECT_NEAR(std::hypot(battle.missiles[0].vx, battle.missiles[0].vy), c.speed, 0.1f);
        EXPECT_EQ(OBAudioPlayCount(sounds.missileShot), shots + 1);
        EXPECT_FALSE(tank.charging);
    }
}

TEST_F(TankGamepadTest, TwoFireButtonsHeldTogetherFireOnceWhenBothAreLetGo) {
    OBInputInjectPadButton(0, OBPadSouth, true);
    StepFrames(5);
    const float power = battle.tanks[0].power;
    // The trigger joins the charge under way, so power keeps rising instead of starting over.
    OBInputInjectPadAxis(0, OBPadRightTriggerAxis, 1.0f);  // joins: no new charge
    StepFrames(1);
    EXPECT_GT(battle.tanks[0].power, power);
    OBInputInjectPadButton(0, OBPadSouth, false);
    StepFrames(1);
    // Releasing one of two held fire inputs neither fires nor ends the charge; the last release
    // fires, once.
    EXPECT_TRUE(battle.missiles.empty());
    EXPECT_TRUE(battle.tanks[0].charging);
    OBInputInjectPadAxis(0, OBPadRightTriggerAxis, 0.0f);
    StepFrames(1);
    EXPECT_EQ(battle.missiles.size(), 1u);
}

TEST_F(TankGamepadTest, ShouldersStepThroughTheMissilesInNumberKeyOrder) {
    // Each tap of the right shoulder steps forward and wraps from Bouncing back to Standard; the
    // battle's choice and the tank's own kind change together.
    const int32_t forward[] = {Cluster, Airstrike, Sticky, Bouncing, Standard};
    for (int32_t type : forward) {
        OBInputInjectPadButton(0, OBPadRightShoulder, true);
        StepFrames(1);
        OBInputInjectPadButton(0, OBPadRightShoulder, false);
        StepFrames(1);
        EXPECT_EQ(battle.selectedMissileType, type);
        EXPECT_EQ(battle.tanks[0].selectedType, type);
    }
    OBInputInjectPadButton(0, OBPadLeftShoulder, true);
    // Held for three frames, the left shoulder steps back from Standard only once, so each step
    // needs a fresh press.
    StepFrames(3);  // held: one step only
    EXPECT_EQ(battle.selectedMissileType, Bouncing);
}

TEST_F(TankGamepadTest, NorthRocketJumps) {
    Tank& tank = battle.tanks[0];
    OBInputInjectPadButton(0, OBPadNorth, true);
    StepFrames(1);
    EXPECT_FALSE(tank.onGround);
    EXPECT_GT(tank.vy, 0.0f);
    // As with space, the jump spends all the fuel.
    EXPECT_FLOAT_EQ(tank.fuel, 0.0f);
}

TEST_F(TankGamepadTest, TheSettingsOverTheBattleTakeThePadButNotTheKeys) {
    Tank& tank = battle.tanks[0];
    settingsOverlayOpen = true;
    OBInputInjectPadButton(0, OBPadRight, true);
    OBInputInjectPadButton(0, OBPadSouth, true);
    OBInputInjectPadButton(0, OBPadUp, true);
    StepFrames(3);
    EXPECT_FLOAT_EQ(tank.vx, 0.0f);
    EXPECT_FALSE(tank.charging);
    EXPECT_FLOAT_EQ(tank.aimAngle, 0.0f);
    // The pad buttons are still down, yet D drives at 50 in one frame.
    Press('D');
    StepFrames(1);
    EXPECT_FLOAT_EQ(tank.vx, 50.0f);
}

}  // namespace
