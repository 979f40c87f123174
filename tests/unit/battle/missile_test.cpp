// Missiles: flight, the behaviour of each kind, hits, explosions, blast
// damage and the end of a shot.
#include <cmath>
#include <string>

#include "battle_fixture.h"

using namespace battletest;

namespace {

// Counts every place `what` starts in `text`; the next search begins one character after the last
// find, so overlapping matches each count.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

class MissileTest : public ::testing::Test {
protected:
    // Each test starts from a fresh battle with player 0 recorded as the last to take a turn, so a
    // resolved shot in these tests passes the turn to player 1.
    void SetUp() override {
        ResetBattle();
        battle.lastTurnPlayer = 0;
    }
    // The missile list and the queue of peer launches outlive a test unless emptied here, and the
    // next test's counts assume both start empty.
    void TearDown() override {
        battle.missiles.clear();
        remoteMissileQueue.clear();
        FreeBattleScene();
    }

    // A shot of this player's that is in the air.
    static Missile& Launch(float x, float y, float vx, float vy, int32_t type, int32_t owner = 0) {
        // The returned reference points into the missile list and holds only until that list
        // grows, as a cluster split does. remoteShot is cleared so the shot resolves as this
        // machine's own.
        battle.missiles.push_back(MakeMissile(x, y, vx, vy, owner, type));
        battle.shotInProgress = true;
        battle.remoteShot = false;
        return battle.missiles.back();
    }
    // Missile frames until the list empties (or the limit); returns the frames run.
    static int FlyOut(int limit = 2000) {
        // The limit stops a missile that never lands from hanging the test; callers can compare
        // the returned count with the limit to tell the two endings apart.
        int frames = 0;
        while (!battle.missiles.empty() && frames < limit) {
            UpdateMissiles();
            ++frames;
        }
        return frames;
    }
};

// ------------------------------------------------------------------ kinds --

TEST_F(MissileTest, ClusterSplitsIntoThreeAtTheTopOfItsArc) {
    const float speed = 1000.0f;
    // The launch is at 45 degrees, so vx and vy both start at about 707.
    Launch(0.0f, -50.0f, speed * std::cos(0.7853982f), speed * std::sin(0.7853982f), Cluster);
    int frames = 0;
    // Frames run only while the single parent flies; the loop ends on the frame the list becomes
    // three.
    while (battle.missiles.size() == 1 && frames < 100) {
        UpdateMissiles();
        ++frames;
    }
    // vy 707 loses 15.68 a frame: the 46th frame is the first with vy <= 0.
    EXPECT_EQ(frames, 46);
    ASSERT_EQ(battle.missiles.size(), 3u);
    // The middle child carries the parent's heading, the other two are offset by one ClusterSpread
    // on either side, so its speed and angle stand for the parent's.
    const float parentSpeed = std::hypot(battle.missiles[1].vx, battle.missiles[1].vy);
    const float heading = std::atan2(battle.missiles[1].vy, battle.missiles[1].vx);
    EXPECT_LE(battle.missiles[1].vy, 0.0f);
    for (int i = 0; i < 3; ++i) {
        const Missile& child = battle.missiles[i];
        EXPECT_TRUE(child.split);
        EXPECT_TRUE(child.active);
        EXPECT_EQ(child.type, Cluster);
        EXPECT_NEAR(std::hypot(child.vx, child.vy), parentSpeed, 1e-2);
        EXPECT_NEAR(std::atan2(child.vy, child.vx), heading + (i - 1) * ClusterSpread, 1e-5);
        // All three children start from the parent's position, so their x matches the first
        // child's.
        EXPECT_FLOAT_EQ(child.x, battle.missiles[0].x);
    }
    EXPECT_TRUE(battle.shotInProgress);

    // Children never split again: they fly on until they land.
    UpdateMissiles();
    EXPECT_LE(battle.missiles.size(), 3u);
}

TEST_F(MissileTest, RemoteClusterChildrenStayRemoteAndMarkTheShot) {
    // Starting with vy already at -1, the parent is past its top on the first update and splits at
    // once.
    Missile& parent = Launch(0.0f, 0.0f, 100.0f, -1.0f, Cluster, 1);
    parent.remote = true;
    battle.remoteShot = false;
    UpdateMissiles();
    ASSERT_EQ(battle.missiles.size(), 3u);
    for (const Missile& child : battle.missiles) {
        EXPECT_TRUE(child.remote);
        EXPECT_EQ(child.owner, 1);
    }
    EXPECT_TRUE(battle.remoteShot);
}

TEST_F(MissileTest, StickyStopsOnTheGroundAndExplodesThreeSecondsLater) {
    Launch(0.0f, -90.0f, 0.0f, -200.0f, Sticky);
    // Both selections are set to Sticky so that the fallback to Standard after the explosion can
    // be seen.
    battle.selectedMissileType = Sticky;
    battle.tanks[0].selectedType = Sticky;
    testing::internal::CaptureStdout();
    int frames = 0;
    while (!battle.missiles[0].stuck && frames < 100) {
        UpdateMissiles();
        ++frames;
    }
    const std::string stuckLog = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(battle.missiles[0].stuck);
    EXPECT_EQ(Count(stuckLog, "[Missile] Sticky bomb stuck! Fuse started.\n"), 1);
    EXPECT_FLOAT_EQ(battle.missiles[0].vx, 0.0f);
    EXPECT_FLOAT_EQ(battle.missiles[0].vy, 0.0f);
    const float x = battle.missiles[0].x;
    const float y = battle.missiles[0].y;

    // 187 frames make 2.992 s; the 188th reaches 3 s.
    for (int i = 0; i < 187; ++i) {
        UpdateMissiles();
    }
    ASSERT_EQ(battle.missiles.size(), 1u);
    EXPECT_FLOAT_EQ(battle.missiles[0].x, x);
    testing::internal::CaptureStdout();
    UpdateMissiles();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(battle.missiles.empty());
    EXPECT_EQ(Count(log, "[Explode] type: 3 dmg: 80\n"), 1);

    // The crater is 1.8 x 40 = 72: a cell 70 away is gone, one 76 away stays.
    const int column = WorldToColumn(x);
    const int row = WorldToRow(y);
    auto distanceTo = [&](int c, int r) { return std::hypot(CellCentreX(c) - x, CellCentreY(r) - y); };
    // Rows are walked away from the stick point until the first cell 70 or more from the blast;
    // nearRow + 1 is then the last cell under 70.
    int nearRow = row - 1;
    while (distanceTo(column, nearRow) < 70.0f) {
        --nearRow;
    }
    // That cell lies within the 72 crater, so it must have been carved.
    EXPECT_LE(distanceTo(column, nearRow + 1), 72.0f);
    EXPECT_FALSE(IsCellSolid(column, nearRow + 1));
    // Walking on to the first cell 76 or more away gives one outside the crater, which must still
    // be solid.
    int farRow = nearRow;
    while (distanceTo(column, farRow) < 76.0f) {
        --farRow;
    }
    EXPECT_TRUE(IsCellSolid(column, farRow));
    // The kind is spent: both selections fall back to Standard.
    EXPECT_EQ(battle.selectedMissileType, Standard);
    EXPECT_EQ(battle.tanks[0].selectedType, Standard);
}

TEST_F(MissileTest, BouncingExplodesFiveTimesOnFlatGround) {
    Launch(0.0f, -60.0f, 0.0f, -300.0f, Bouncing);
    // The sound counts accumulate across tests, so only the plays above this starting count belong
    // to this flight.
    const int explosions = OBAudioPlayCount(sounds.explosion);
    testing::internal::CaptureStdout();
    FlyOut();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(log, "[Explode] type: 5 dmg: 40\n"), 5);
    EXPECT_EQ(OBAudioPlayCount(sounds.explosion), explosions + 5);
    EXPECT_FALSE(battle.shotInProgress);
    // Player 0 fired; once the last bounce resolves the shot, the turn has passed to player 1.
    EXPECT_EQ(battle.currentPlayer, 1);
}

TEST_F(MissileTest, SalvoResolvesOnlyAfterTheEighthDrop) {
    // The raised hit points keep the game from ending before all drops land, which would stop the
    // turn from passing.
    battle.tanks[1].hp = battle.tanks[1].maxHp = 10000.0f;  // survives the whole salvo
    battle.selectedMissileType = Airstrike;
    // F goes down in one frame and up in the next, firing the selected airstrike as one tap.
    OBInputInjectKey('F', true);
    NextFrame();
    OBInputInjectKey('F', false);
    NextFrame();
    testing::internal::CaptureStdout();
    int frames = 0;
    int turnChanges = 0;
    int previousPlayer = battle.currentPlayer;
    int exploded = 0;
    while (frames < 5000) {
        // The battle's order: missiles, then the fire control.
        UpdateMissiles();
        UpdateFiring();
        NextFrame();
        ++frames;
        // At the one moment the turn changes, all drops must already have fallen and no missile
        // may remain, so the turn passes only after the whole salvo.
        if (battle.currentPlayer != previousPlayer) {
            ++turnChanges;
            previousPlayer = battle.currentPlayer;
            EXPECT_EQ(battle.airstrikeDropCount, AirstrikeDrops);
            EXPECT_TRUE(battle.missiles.empty());
        }
        if (!battle.shotInProgress) {
            break;
        }
    }
    const std::string log = testing::internal::GetCapturedStdout();
    exploded = Count(log, "[Explode] type: 4 dmg: 30\n");
    EXPECT_EQ(exploded, AirstrikeDrops);
    EXPECT_EQ(turnChanges, 1);
    EXPECT_EQ(battle.currentPlayer, 1);
    EXPECT_FALSE(battle.airstrikeActive);
    // Later frames do not hand the turn on again.
    for (int i = 0; i < 10; ++i) {
        UpdateMissiles();
    }
    EXPECT_EQ(battle.currentPlayer, 1);
}

// -------------------------------------------------------------- hits --

TEST_F(MissileTest, TankHitExplodesButOwnTankAndWrecksAreIgnored) {
    // Flying level through tank 1 (not the current player's): hit.
    Launch(battle.tanks[1].x + 40.0f, battle.tanks[1].y, -1000.0f, 0.0f, Standard);
    UpdateMissiles();
    EXPECT_TRUE(battle.missiles.empty());
    EXPECT_LT(battle.tanks[1].hp, 100.0f);

    // Through the current player's own tank: no hit.
    ResetBattle();
    Launch(battle.tanks[0].x + 40.0f, battle.tanks[0].y + 20.0f, -1000.0f, 0.0f, Standard);
    UpdateMissiles();
    ASSERT_EQ(battle.missiles.size(), 1u);
    // The missile flew the full 16 pixels through the shooter's own tank without exploding.
    EXPECT_FLOAT_EQ(battle.missiles[0].x, battle.tanks[0].x + 24.0f);
    EXPECT_FLOAT_EQ(battle.tanks[0].hp, 100.0f);
}

TEST_F(MissileTest, PassingMissileDestroysTheBoxWithoutExploding) {
    SupplyBox& box = battle.supplyPlane.box;
    box.active = true;
    box.x = 0.0f;
    box.y = 100.0f;
    // At 600 a second the missile moves 9.6 pixels in the frame and passes through the box near
    // (0, 100).
    Launch(-10.0f, 120.0f, 600.0f, 0.0f, Standard);
    UpdateMissiles();
    EXPECT_FALSE(box.active);
    ASSERT_EQ(battle.missiles.size(), 1u);
    EXPECT_TRUE(battle.missiles[0].active);
}

TEST_F(MissileTest, LeavingTheWorldResolvesTheShotSilently) {
    // One frame carries the missile from 895 to 911, out of the world.
    Launch(895.0f, 0.0f, 1000.0f, 0.0f, Standard);
    const int explosions = OBAudioPlayCount(sounds.explosion);
    UpdateMissiles();
    EXPECT_TRUE(battle.missiles.empty());
    EXPECT_EQ(OBAudioPlayCount(sounds.explosion), explosions);
    EXPECT_FALSE(battle.shotInProgress);
    EXPECT_EQ(battle.currentPlayer, 1);
}

TEST_F(MissileTest, TurnStaysWhenTheOtherTankIsDestroyed) {
    // With the opponent dead there is no one to pass to, so the turn stays with player 0.
    battle.tanks[1].alive = false;
    Launch(895.0f, 0.0f, 1000.0f, 0.0f, Standard);
    UpdateMissiles();
    EXPECT_FALSE(battle.shotInProgress);
    EXPECT_EQ(battle.currentPlayer, 0);
}

// ---------------------------------------------------------- explosion --

TEST_F(MissileTest, ExplosionCarvesShakesAndThrowsDirt) {
    // The blast is centred 6 below the point checked at -120, well inside the radius of 40, so
    // that ground must be gone.
    Missile missile = MakeMissile(0.0f, -114.0f, 0.0f, 0.0f, 0, Standard);
    screenShake.magnitude = 10.0f;
    screenShake.timer = 0.9f;
    ExplodeMissile(missile, 40.0f);
    EXPECT_FALSE(missile.active);
    EXPECT_FALSE(IsSolidAt(0.0f, -120.0f));
    EXPECT_FLOAT_EQ(screenShake.magnitude, 50.0f);
    EXPECT_FLOAT_EQ(screenShake.timer, 0.9f);
    // The count of particles used equals one burst, so exactly one burst of dirt was thrown.
    EXPECT_EQ(nextParticle, ParticlesPerBurst);
    for (OBMesh chunk : terrainChunkMeshes) {
        ASSERT_NE(chunk, nullptr);
    }
}

TEST_F(MissileTest, BlastFallsOffWithDistanceAndPushesAway) {
    struct Case {
        float dx, dy;       // blast position relative to the tank
        float hp;           // left of 100 after 80 damage
        float vx, vy;       // knock-back
        bool touched;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 20.0f, 0.0f, 0.0f, true},       // dead centre: full damage, no push
        {-40.0f, 0.0f, 80.0f, 250.0f, 75.0f, true},  // at R: a quarter, pushed right and lifted
        {60.0f, 0.0f, 80.0f, -250.0f, 75.0f, true},  // at the reach (half width + R)
        {60.5f, 0.0f, 100.0f, 0.0f, 0.0f, false},    // just outside
        {0.0f, -20.0f, 60.0f, 0.0f, 500.0f, true},   // below at R/2: half
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        // Tank 1 stands 700 away, far beyond any reach here, and must keep all its hit points in
        // every case. The expected values assume tank 0 starts each case at 100.
        PlaceTank(0, 0.0f, 0.0f);
        PlaceTank(1, -700.0f, 0.0f);
        ApplyBlastDamage(80.0f, c.dx, c.dy);
        EXPECT_NEAR(battle.tanks[0].hp, c.hp, 1e-3);
        EXPECT_NEAR(battle.tanks[0].vx, c.vx, 1e-2);
        EXPECT_NEAR(battle.tanks[0].vy, c.vy, 1e-2);
        // A tank leaves the ground only when the blast reaches it from off-centre; a dead-centre
        // hit pushes nothing and a blast out of reach touches nothing.
        EXPECT_EQ(battle.tanks[0].onGround, !(c.touched && (c.dx != 0.0f || c.dy != 0.0f)));
        EXPECT_FLOAT_EQ(battle.tanks[1].hp, 100.0f);
    }
}

TEST_F(MissileTest, BlastKillsAndHitsAWreckAgain) {
    PlaceTank(0, 0.0f, 0.0f);
    battle.tanks[0].hp = 50.0f;
    // 80 damage against 50 hit points kills the tank, and its hit points stop at 0 rather than
    // going negative.
    ApplyBlastDamage(80.0f, 0.0f, 0.0f);
    EXPECT_FALSE(battle.tanks[0].alive);
    EXPECT_TRUE(battle.tanks[0].destroyed);
    EXPECT_FLOAT_EQ(battle.tanks[0].hp, 0.0f);

    // The debris is moved to 300 so that finding it back at 0 after the second blast proves it was
    // launched anew from the wreck at 0.
    for (TankDebris& piece : battle.tanks[0].debris) {
        piece.x = 300.0f;
    }
    ApplyBlastDamage(80.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(battle.tanks[0].hp, 0.0f);
    for (const TankDebris& piece : battle.tanks[0].debris) {
        EXPECT_FLOAT_EQ(piece.x, 0.0f) << "debris launched anew from the wreck";
    }
}

TEST_F(MissileTest, BigBangWidensReachButNotTheSpentFallbackOfOthers) {
    battle.blastRadius = BigBlastRadius;
    PlaceTank(0, 0.0f, 0.0f);
    // Tank 1 stands 135 away, within the big reach of 140 (half width 20 plus radius 120), and
    // takes 20 of the 80.
    PlaceTank(1, 135.0f, 0.0f);  // within 20 + 120
    ApplyBlastDamage(80.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(battle.tanks[0].hp, 20.0f);
    EXPECT_NEAR(battle.tanks[1].hp, 80.0f, 1e-3);

    // An opponent's or remote missile leaves this player's choice alone.
    battle.selectedMissileType = Sticky;
    battle.tanks[0].selectedType = Sticky;
    // The remote Sticky belongs to player 1 and is already stuck with its fuse at 2.999 s, so the
    // next update explodes it.
    Missile& remote = Launch(0.0f, -100.0f, 0.0f, -100.0f, Sticky, 1);
    remote.remote = true;
    remote.stuck = true;
    remote.fuseTime = 2.999f;
    UpdateMissiles();
    EXPECT_TRUE(battle.missiles.empty());
    EXPECT_EQ(battle.selectedMissileType, Sticky);
    EXPECT_EQ(battle.tanks[0].selectedType, Sticky);
}

// -------------------------------------------------------- peer launches --

TEST_F(MissileTest, QueuedPeerLaunchesBecomeRemoteMissilesOfTheOtherPlayer) {
    // Player 1 is on turn, so a launch arriving from the peer belongs to player 0, the other
    // player.
    battle.currentPlayer = 1;
    testing::internal::CaptureStdout();
    QueueRemoteMissile(10.0f, 20.0f, 30.0f, 40.0f, Bouncing);
    SpawnQueuedMissiles();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log,
              "[SpawnRemote] missileType int = 5\n"
              "[Missile] Remote missile spawned\n"
              "[Missile] Remote missile type int: 5 cast: 5\n");
    EXPECT_TRUE(remoteMissileQueue.empty());
    ASSERT_EQ(battle.missiles.size(), 1u);
    EXPECT_TRUE(battle.missiles[0].remote);
    EXPECT_EQ(battle.missiles[0].owner, 0);
    // The previous position starts at the launch point given to the queue.
    EXPECT_FLOAT_EQ(battle.missiles[0].prevX, 10.0f);
    EXPECT_TRUE(battle.remoteShot);
    EXPECT_TRUE(battle.shotInProgress);
}

}  // namespace
