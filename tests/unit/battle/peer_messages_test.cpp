// The peer's messages applied to the battle: lines are put into the network
// client's inbox as the receive thread would queue them, the battle drains
// them, and a UDP socket on loopback, standing in for the relay server,
// records everything the client answers.
#include <sys/socket.h>
#include <sys/time.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "battle_fixture.h"
#include "fake_relay.h"
#include "battle/peer_bounds.h"
#include "chat/chat.h"
#include "net/messages.h"
#include "net/net_client.h"
#include "net/socket_layer.h"

using namespace battletest;

namespace {

constexpr float GroundTop = -114.0f;  // top of FlatGround(MinSurfaceHeight)
constexpr int DrawsPerWorld = TerrainGenerationDraws + CloudShapeDraws + PlayerCount;

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

int Count(const std::vector<std::string>& lines, const std::string& line) {
    int n = 0;
    for (const std::string& each : lines) {
        n += each == line ? 1 : 0;
    }
    return n;
}

bool SameVertices(const std::vector<OBVertex>& a, const std::vector<OBVertex>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].colour != b[i].colour) {
            return false;
        }
    }
    return true;
}

class PeerMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetBattle();
        netKeepAliveThread = false;  // heartbeats and silence follow PumpNetwork, as the tests step it
        netServerAddress = "127.0.0.1";
        netServerPort = relay_.Port();
        netClient = StartNetClient();
        ASSERT_NE(netClient->socket, InvalidSocket);
        BecomeJoiner();
        chatLog = ChatLog{};
        snapNextPosition = true;
        // A joiner whose world is already built: no seed handling unless a test asks.
        masterSeed = builtSeed = 77;
        battle.shotInProgress = false;
        ResetPeerMessages();
        // The peer has fired a cluster this turn: enough to explain the
        // craters and hit points the tests of other things send. The tests of
        // the bounds start from an empty turn (ResetPeerTurn).
        const char* why = "";
        ASSERT_TRUE(GrantPeerLaunch(Cluster, &why));
    }
    void TearDown() override {
        StopNetClient(netClient);
        netServerAddress.clear();
        netKeepAliveThread = true;
        netServerPort = RelayServerPort;
        battle.missiles.clear();
        remoteMissileQueue.clear();
        battle.blastRadius = DefaultBlastRadius;
        battle.turnChangePending = false;
        battle.pendingTurnPlayer = -1;
        ResetPeerMessages();
        FreeBattleScene();
        FreeTankMeshes();
    }

    static void JoinRoomAs(bool host) {
        netClient->inRoom.store(true);
        netClient->isHost.store(host);
        {
            std::lock_guard<std::mutex> lock(netClient->roomLock);
            netClient->roomName = "ROOM4242";
        }
        netClient->localName = host ? "Hosty" : "Joiner";
        netClient->opponentName = host ? "Joiner" : "Hosty";
        battle.localPlayer = host ? 0 : 1;
    }
    static void BecomeJoiner() { JoinRoomAs(false); }
    static void BecomeHost() { JoinRoomAs(true); }

    // Queues lines as the receive thread does.
    static void Deliver(std::initializer_list<std::string> lines) {
        std::lock_guard<std::mutex> lock(netClient->inboxLock);
        for (const std::string& line : lines) {
            netClient->inbox.push_back(line);
        }
    }
    static void DeliverAll(const std::vector<std::string>& lines) {
        std::lock_guard<std::mutex> lock(netClient->inboxLock);
        for (const std::string& line : lines) {
            netClient->inbox.push_back(line);
        }
    }
    static size_t InboxSize() {
        std::lock_guard<std::mutex> lock(netClient->inboxLock);
        return netClient->inbox.size();
    }
    // Step 4 of one battle frame; returns its console output.
    static std::string Drain() {
        testing::internal::CaptureStdout();
        ApplyPeerMessages();
        TakePeerChatLines();
        return testing::internal::GetCapturedStdout();
    }
    // Frames of the state check through its grace time for a differing sum.
    static std::string Settle() {
        testing::internal::CaptureStdout();
        frameTime = battletest::Frame;
        for (int frame = 0; frame * battletest::Frame < StateCheckPositionGrace + 0.1f; ++frame) {
            UpdateStateCheck(Frame);
        }
        return testing::internal::GetCapturedStdout();
    }
    // A joiner still holding the flat placeholder world, with no seed yet;
    // returns the grid that seed 9001 builds once the host's crater at
    // (-300, -100), radius 60, is carved in it.
    static TerrainGrid AwaitSeedOfWorldWithHostCrater() {
        RandomSeed(battle.random, 9001);
        FillTerrainFromRandom(battle.terrainGrid, battle.random);
        CarveCrater(-300.0f, -100.0f, 60.0f);
        const TerrainGrid expected = battle.terrainGrid;
        FlatGround(MinSurfaceHeight);
        masterSeed = builtSeed = 0;
        return expected;
    }

    ScratchDirectory scratch_{"Terrain.png"};
    FakeRelay relay_;
};

// ------------------------------------------------------ reliable delivery --

TEST_F(PeerMessagesTest, ResentTerrainCarvesOnceAndIsAcknowledgedEveryTime) {
    const std::string terrain =
        "TERRAIN 0.000000 -114.000000 40.000000 80.000000 100.000000 100.000000 ACK_ID:TERRAIN_3";
    Deliver({terrain});
    const std::string first = Drain();
    EXPECT_FALSE(IsSolidAt(0.0f, GroundTop - 4.0f)) << "the crater was not carved";
    EXPECT_EQ(first, "[Sync] Remote terrain destruction applied\n");

    // Fill the hole again: a second carve would show.
    FlatGround(MinSurfaceHeight);
    Deliver({terrain, terrain});
    const std::string resent = Drain();
    EXPECT_TRUE(IsSolidAt(0.0f, GroundTop - 4.0f)) << "a resent crater was carved again";
    EXPECT_EQ(resent, "");

    const std::vector<std::string> sent = relay_.Sent();
    EXPECT_EQ(Count(sent, "ACK TERRAIN_3"), 3);
    EXPECT_EQ(sent.size(), 3u);
}

TEST_F(PeerMessagesTest, DuplicateSeedIsAnsweredWithSeedAckButBuildsNothing) {
    masterSeed = builtSeed = 0;
    Deliver({"SEED 4242 ACK_ID:SEED_0"});
    Drain();
    ASSERT_EQ(builtSeed, 4242);
    relay_.Sent();

    CarveCrater(0.0f, 100.0f, 400.0f);  // a landmark a rebuild would erase
    const TerrainGrid carved = battle.terrainGrid;
    Deliver({"SEED 4242 ACK_ID:SEED_0"});
    const std::string duplicate = Drain();
    EXPECT_EQ(duplicate, "");
    EXPECT_EQ(relay_.Sent(), (std::vector<std::string>{"ACK SEED_0", "SEED_ACK"}));

    // The same seed under a new identifier, or as the host's plain repeat, is
    // not a duplicate: an equal seed rebuilds nothing but is answered with
    // the SEED_ACK the host is still waiting for.
    Deliver({"SEED 4242 ACK_ID:SEED_7", "SEED 4242"});
    const std::string equal = Drain();
    EXPECT_EQ(equal, "");
    EXPECT_EQ(relay_.Sent(), (std::vector<std::string>{"ACK SEED_7", "SEED_ACK ROOM4242 4242",
                                                        "SEED_ACK ROOM4242 4242"}));
    EXPECT_EQ(std::memcmp(battle.terrainGrid.cells, carved.cells, sizeof carved.cells), 0);
}

// --------------------------------------------------------- the joiner's world --

// The host's Load and Init, then the joiner's on the same process records: the
// seed the host made must give the joiner a byte-identical world.
TEST_F(PeerMessagesTest, JoinerBuildsTheHostsWorldFromItsSeed) {
    BecomeHost();
    testing::internal::CaptureStdout();
    BattleLoad();
    BattleInit();
    const std::string hostLog = testing::internal::GetCapturedStdout();
    const uint32_t seed = static_cast<uint32_t>(masterSeed);
    ASSERT_NE(hostLog.find("[Host] Master Seed Generated: " + std::to_string(seed) + "\n"), std::string::npos)
        << hostLog;
    const TerrainGrid hostGrid = battle.terrainGrid;
    const float hostX[PlayerCount] = {battle.tanks[0].x, battle.tanks[1].x};
    const auto hostCloud = OBGfxMeshVertices(cloudMesh);
    ASSERT_FALSE(hostCloud.empty());
    BattleFree();
    BattleUnload();

    BecomeJoiner();
    testing::internal::CaptureStdout();
    BattleLoad();
    BattleInit();
    const std::string joinerLog = testing::internal::GetCapturedStdout();
    ASSERT_NE(joinerLog.find("[Client] Waiting for Host master seed...\n"), std::string::npos) << joinerLog;
    ASSERT_EQ(masterSeed, 0);
    relay_.Sent();
    netClient->serverSilence.store(3.0f);
    battle.currentPlayer = 1;
    RandomNext(battle.random);  // the placeholder world has left the generator somewhere else

    Deliver({"SEED " + std::to_string(seed) + " ACK_ID:SEED_0"});
    const std::string built = Drain();

    // Exactly the terrain, cloud and spawn draws were taken since the seeding.
    const int nextDraw = RandomNext(battle.random);
    EXPECT_EQ(nextDraw, Draws(seed, DrawsPerWorld + 1).back());
    const std::string received = "[Sync] Master Seed Received: " + std::to_string(seed) + "\n";
    const std::string builtLine = "[Client] World built for seed: " + std::to_string(seed) + "\n";
    EXPECT_EQ(built.find(received), 0u) << built;
    EXPECT_NE(built.find(builtLine), std::string::npos) << built;
    EXPECT_EQ(std::memcmp(battle.terrainGrid.cells, hostGrid.cells, sizeof hostGrid.cells), 0)
        << "the joiner's landscape differs from the host's";
    EXPECT_TRUE(SameVertices(OBGfxMeshVertices(cloudMesh), hostCloud)) << "the cloud shapes differ";
    EXPECT_FLOAT_EQ(battle.tanks[0].x, hostX[0]);
    EXPECT_FLOAT_EQ(battle.tanks[1].x, hostX[1]);
    EXPECT_EQ(builtSeed, static_cast<int32_t>(seed));
    EXPECT_EQ(battle.currentPlayer, 0);
    EXPECT_TRUE(battle.tanks[0].alive && battle.tanks[1].alive);
    EXPECT_TRUE(snapNextPosition);
    EXPECT_TRUE(netClient->worldSynced.load());
    EXPECT_FLOAT_EQ(netClient->serverSilence.load(), 0.0f);
    EXPECT_EQ(relay_.Sent(), (std::vector<std::string>{"ACK SEED_0", "SEED_ACK",
                                                        "SEED_ACK ROOM4242 " + std::to_string(seed),
                                                        "PLAYER_NAME Joiner ACK_ID:NAME_0"}));
    BattleFree();
    BattleUnload();
}

// A crater or a turn change drained behind the seed in the same frame belongs
// to the real world, not to the placeholder it replaces.
TEST_F(PeerMessagesTest, MessagesBehindTheSeedApplyToTheBuiltWorld) {
    const TerrainGrid expected = AwaitSeedOfWorldWithHostCrater();
    Deliver({"SEED 9001 ACK_ID:SEED_0",
             "TERRAIN -300.000000 -100.000000 60.000000 80.000000 100.000000 100.000000 ACK_ID:TERRAIN_1",
             "TURN_CHANGE 1 100.000000 55.000000 ACK_ID:TURN_2"});
    Drain();
    EXPECT_EQ(std::memcmp(battle.terrainGrid.cells, expected.cells, sizeof expected.cells), 0);
    EXPECT_FLOAT_EQ(battle.tanks[1].hp, 55.0f) << "the spawn overwrote the synced hit points";
    EXPECT_EQ(battle.currentPlayer, 1);
}

// The seed's first copies can be lost, or arrive before this battle began and
// be cleared with the inbox, while the host's shot already comes in: its
// crater, turn and cheats wait for the world instead of being undone by it.
TEST_F(PeerMessagesTest, WorldChangesBeforeTheSeedWaitForTheWorld) {
    const TerrainGrid expected = AwaitSeedOfWorldWithHostCrater();
    const TerrainGrid placeholder = battle.terrainGrid;
    battle.currentPlayer = 0;
    Deliver({"TERRAIN -300.000000 -100.000000 60.000000 80.000000 100.000000 100.000000 ACK_ID:TERRAIN_1",
             "TURN_CHANGE 1 100.000000 55.000000 ACK_ID:TURN_2", "CHEAT_BIGBANG 0 120.000000"});
    EXPECT_EQ(Drain(), "");
    EXPECT_EQ(std::memcmp(battle.terrainGrid.cells, placeholder.cells, sizeof placeholder.cells), 0);
    EXPECT_EQ(battle.currentPlayer, 0);
    EXPECT_EQ(relay_.Sent(), (std::vector<std::string>{"ACK TERRAIN_1", "ACK TURN_2"}));

    Deliver({"SEED 9001 ACK_ID:SEED_0"});
    const std::string log = Drain();
    EXPECT_NE(log.find("[Client] World built for seed: 9001\n[Sync] Remote terrain destruction applied\n"
                       "[Sync] HP synced \x97 P0=100 P1=55\n[Sync] Turn changed to player 1\n"
                       "[Sync] Cheat applied: CHEAT_BIGBANG player=0 value=120\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(std::memcmp(battle.terrainGrid.cells, expected.cells, sizeof expected.cells), 0);
    EXPECT_FLOAT_EQ(battle.tanks[1].hp, 55.0f);
    EXPECT_FLOAT_EQ(battle.blastRadius, BigBlastRadius);
    EXPECT_EQ(battle.currentPlayer, 1);

    // Kept once: later frames apply nothing again.
    FlatGround(MinSurfaceHeight);
    EXPECT_EQ(Drain(), "");
    EXPECT_EQ(std::memcmp(battle.terrainGrid.cells, placeholder.cells, sizeof placeholder.cells), 0);
}

TEST_F(PeerMessagesTest, KeptLinesBelongToOneMatch) {
    masterSeed = builtSeed = 0;
    Deliver({"TERRAIN -300.000000 -100.000000 60.000000 80.000000 100.000000 100.000000 ACK_ID:TERRAIN_1"});
    Drain();
    ResetPeerMessages();  // the battle ended; a new one begins
    const TerrainGrid before = battle.terrainGrid;
    RandomSeed(battle.random, 9001);
    FillTerrainFromRandom(battle.terrainGrid, battle.random);
    const TerrainGrid fresh = battle.terrainGrid;
    battle.terrainGrid = before;
    Deliver({"SEED 9001 ACK_ID:SEED_0"});
    EXPECT_EQ(Drain().find("Remote terrain destruction"), std::string::npos);
    EXPECT_EQ(std::memcmp(battle.terrainGrid.cells, fresh.cells, sizeof fresh.cells), 0);
}

// -------------------------------------------------------------- the turn --

TEST_F(PeerMessagesTest, TurnChangeDrainedWithTheLaunchWaitsForThatMissile) {
    ResetPeerTurn();  // the launch below is the turn's
    battle.currentPlayer = 0;
    PlaceTank(1, 30.0f, StandingY(MinSurfaceHeight));  // right where the missile comes down
    battle.tanks[1].hp = 55.0f;
    const int loads = OBAudioPlayCount(sounds.missileLoad);
    const int shots = OBAudioPlayCount(sounds.missileShot);
    Deliver({"MISSILE_SPAWN 0.000000 100.000000 0.000000 0.000000 1 ACK_ID:SPAWN_1",
             "TURN_CHANGE 1 100.000000 55.000000 ACK_ID:TURN_2"});
    const std::string log = Drain();

    EXPECT_EQ(log,
              "[SpawnRemote] missileType int = 1\n"
              "[Sync] Remote missile received\n"
              "[Sync] HP synced \x97 P0=100 P1=55\n");
    EXPECT_EQ(OBAudioPlayCount(sounds.missileLoad), loads + 1);
    EXPECT_EQ(OBAudioPlayCount(sounds.missileShot), shots + 1);
    ASSERT_EQ(remoteMissileQueue.size(), 1u);
    EXPECT_EQ(battle.currentPlayer, 0) << "the turn passed while the missile was still to fly";
    EXPECT_TRUE(battle.turnChangePending);
    EXPECT_EQ(battle.pendingTurnPlayer, 1);

    testing::internal::CaptureStdout();
    SpawnQueuedMissiles();
    for (int frame = 0; frame < 500 && !battle.missiles.empty(); ++frame) {
        UpdateMissiles();
    }
    const std::string flight = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(battle.missiles.empty());
    EXPECT_EQ(battle.currentPlayer, 1);
    EXPECT_FALSE(battle.turnChangePending);
    EXPECT_EQ(battle.pendingTurnPlayer, -1);
    EXPECT_EQ(Count(flight, "[Sync] Turn changed to player 1\n"), 1) << flight;
    // The shooter's TERRAIN and TURN_CHANGE carry the effects, not this copy.
    EXPECT_TRUE(IsSolidAt(0.0f, GroundTop - 4.0f));
    EXPECT_FLOAT_EQ(battle.tanks[1].hp, 55.0f);
}

TEST_F(PeerMessagesTest, TurnChangeStoresNegativeHitPointsAsZeroButLogsThemAsReceived) {
    battle.currentPlayer = 0;
    Deliver({"TURN_CHANGE 1 20.000000 -12.500000 ACK_ID:TURN_4"});
    const std::string log = Drain();
    EXPECT_EQ(log, "[Sync] HP synced \x97 P0=20 P1=-12.5\n[Sync] Turn changed to player 1\n");
    EXPECT_FLOAT_EQ(battle.tanks[0].hp, 20.0f);
    EXPECT_FLOAT_EQ(battle.tanks[1].hp, 0.0f);
    EXPECT_EQ(battle.currentPlayer, 1);
    EXPECT_FALSE(battle.turnChangePending);
}

// The shooter only ever sees its opponent's tank destroyed; when its shot
// destroyed nothing but its own tank, this machine must end the match.
TEST_F(PeerMessagesTest, ShooterDestroyingOnlyItsOwnTankLosesTheMatch) {
    struct Case {
        bool host;
        const char* line;
        bool alive0, alive1;
        bool winSentHere;
    };
    const Case cases[] = {
        {false, "TURN_CHANGE 1 0.000000 40.000000", false, true, true},   // the host blew itself up
        {true, "TURN_CHANGE 0 70.000000 -3.000000", true, false, true},   // the joiner did
        {false, "TURN_CHANGE 0 50.000000 0.000000", true, true, false},   // the host hit us: its WIN decides
        {false, "TURN_CHANGE 0 0.000000 0.000000", true, true, false},    // both: the host's WIN decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        JoinRoomAs(c.host);
        PlaceTank(0, 200.0f, StandingY(MinSurfaceHeight));
        PlaceTank(1, -200.0f, StandingY(MinSurfaceHeight));
        battle.gameStarted = true;
        battle.gameOver = localVictory = winSent = false;
        relay_.Sent();

        Deliver({c.line});
        Drain();
        EXPECT_EQ(battle.tanks[0].alive, c.alive0);
        EXPECT_EQ(battle.tanks[1].alive, c.alive1);

        testing::internal::CaptureStdout();
        DetectWinner();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(Count(relay_.Sent(), "WIN"), c.winSentHere ? 1 : 0);
        EXPECT_EQ(battle.gameOver, c.winSentHere);
        EXPECT_EQ(localVictory, c.winSentHere);
    }
    battle.gameStarted = battle.gameOver = localVictory = winSent = false;
}

// A shot belongs to the player whose turn it is: the peer's launch is taken
// in the peer's turn only, with no shot of this game under way and the
// joiner's world built. Dropped launches are still acknowledged.
TEST_F(PeerMessagesTest, PeerLaunchIsTakenOnlyInThePeersOwnShot) {
    struct Case {
        const char* what;
        bool host;
        int32_t current;
        bool localShot;
        int32_t built;
        bool taken;
    };
    const Case cases[] = {
        {"joiner, the host's turn", false, 0, false, 77, true},
        {"joiner, its own turn", false, 1, false, 77, false},
        {"joiner, its own shot still flying", false, 0, true, 77, false},
        {"joiner still waiting for the seed", false, 0, false, 0, false},
        {"host, the joiner's turn", true, 1, false, 77, true},
        {"host, its own turn (a late repeat)", true, 0, false, 77, false},
        {"host, its plane's bomb falling", true, 1, true, 77, false},
    };
    int id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetPeerTurn();  // each case a fresh turn of the peer, with its launch to come
        JoinRoomAs(c.host);
        battle.currentPlayer = c.current;
        battle.shotInProgress = c.localShot;
        battle.remoteShot = false;
        masterSeed = builtSeed = c.built;
        remoteMissileQueue.clear();
        const std::string ackId = "SPAWN_" + std::to_string(id++);
        Deliver({"MISSILE_SPAWN 0.000000 100.000000 0.000000 0.000000 1 ACK_ID:" + ackId});
        const std::string log = Drain();
        EXPECT_EQ(remoteMissileQueue.size(), c.taken ? 1u : 0u) << log;
        EXPECT_EQ(log.find("[Sync] Remote missile outside the peer's shot ignored") != std::string::npos, !c.taken);
        EXPECT_EQ(relay_.Sent(), std::vector<std::string>{"ACK " + ackId});
    }
    battle.shotInProgress = false;
    remoteMissileQueue.clear();
}

// A peer's launch arriving while this game's own shot flies used to make the
// shot look like the peer's: no TURN_CHANGE went out, the shooter kept the
// turn and its damage never reached the peer.
TEST_F(PeerMessagesTest, LaunchCrossingOurShotLeavesTheShotOurs) {
    BecomeHost();
    battle.currentPlayer = 0;
    PlaceTank(1, -200.0f, StandingY(MinSurfaceHeight));
    battle.missiles.push_back(MakeMissile(-200.0f, 100.0f, 0.0f, 0.0f, 0, Standard));  // onto the joiner's tank
    battle.shotInProgress = true;
    battle.remoteShot = false;
    Deliver({"MISSILE_SPAWN 100.000000 100.000000 0.000000 0.000000 1 ACK_ID:SPAWN_9"});
    Drain();
    testing::internal::CaptureStdout();
    SpawnQueuedMissiles();
    for (int frame = 0; frame < 500 && battle.shotInProgress; ++frame) {
        UpdateMissiles();
    }
    const std::string flight = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(battle.shotInProgress);
    EXPECT_EQ(battle.currentPlayer, 1) << "the shooter kept the turn for a second shot";
    EXPECT_LT(battle.tanks[1].hp, 100.0f);
    const std::vector<std::string> sent = relay_.Sent();
    int terrains = 0, turnChanges = 0;
    for (const std::string& line : sent) {
        terrains += line.rfind("TERRAIN ", 0) == 0 ? 1 : 0;
        turnChanges += line.rfind("TURN_CHANGE 1 ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(terrains, 1) << flight;
    EXPECT_EQ(turnChanges, 1) << "the shot's damage never reached the peer";
}

// The loser's game learns the result from the winner's WIN once its own tank
// is down here too, and shows the same end: its own tank destroyed, and the
// winner's too when the last shot left it no hit points. It never reports a
// win of its own.
TEST_F(PeerMessagesTest, TheLoserDestroysItsOwnTankWhenItLearnsTheResult) {
    struct Case {
        bool host;
        std::vector<std::string> lines;
        bool alive0, alive1;
    };
    const Case cases[] = {
        {false, {"TURN_CHANGE 0 50.000000 0.000000", "WIN"}, true, false},
        {false, {"TURN_CHANGE 0 0.000000 0.000000", "WIN"}, false, false},
        // The first WIN overtook the TURN_CHANGE that takes the host's tank
        // down: it waits while the tank stands, and the winner's repeat decides.
        {true, {"WIN", "TURN_CHANGE 1 0.000000 100.000000", "WIN"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        JoinRoomAs(c.host);
        PlaceTank(0, 200.0f, StandingY(MinSurfaceHeight));
        PlaceTank(1, -200.0f, StandingY(MinSurfaceHeight));
        battle.gameStarted = true;
        battle.gameOver = localVictory = winSent = false;
        netClient->opponentWon.store(false);
        relay_.Sent();

        DeliverAll(c.lines);
        Drain();
        testing::internal::CaptureStdout();
        DetectWinner();
        DetectWinner();
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(battle.gameOver);
        EXPECT_FALSE(localVictory);
        EXPECT_EQ(battle.tanks[0].alive, c.alive0);
        EXPECT_EQ(battle.tanks[1].alive, c.alive1);
        const Tank& own = battle.tanks[c.host ? 0 : 1];
        EXPECT_TRUE(own.destroyed) << "no wreck on the loser's screen";
        EXPECT_FLOAT_EQ(own.hp, 0.0f);
        EXPECT_EQ(Count(relay_.Sent(), "WIN"), 0) << "the loser reported a win";
    }
    battle.gameStarted = battle.gameOver = localVictory = winSent = false;
}

// ------------------------------------------------------------ state check --

// The host shot; this joiner holds its player until the check is made. One
// corrupted cell is found by the sums, and the shooter's rows (made by the
// same code from the shooter's grid) repair it before the player may act.
TEST_F(PeerMessagesTest, StateCheckFindsAndRepairsACorruptedCellBeforeThePlayerActs) {
    battle.currentPlayer = 0;
    CarveCrater(-100.0f, -150.0f, 50.0f);
    Deliver({"TURN_CHANGE 1 100.000000 60.000000 ACK_ID:TURN_1"});
    Drain();
    ASSERT_EQ(battle.currentPlayer, 1);
    ASSERT_TRUE(StateCheckHoldsTurn()) << "the player may act before the check";
    const TerrainGrid shooterGrid = battle.terrainGrid;
    const uint32_t shooterSum = SharedStateChecksum();

    battle.terrainGrid.cells[30 * GridColumns + 57] ^= 1;
    const uint32_t corruptSum = SharedStateChecksum();
    ASSERT_NE(corruptSum, shooterSum);
    relay_.Sent();
    // The peer's identifiers are its own; this one cannot meet the ones this
    // process's client gives the rows below.
    Deliver({"SYNC_CHECK 1 " + std::to_string(shooterSum) + " 100.000000 60.000000 ACK_ID:SYNC_902"});
    std::string found = Drain();
    found += Settle();
    EXPECT_NE(found.find("[Sync] State mismatch after shot 1: ours " + std::to_string(corruptSum) + ", shooter's " +
                         std::to_string(shooterSum) + "\n"),
              std::string::npos)
        << found;
    EXPECT_TRUE(StateCheckHoldsTurn()) << "the player may act on a landscape still wrong";
    const std::vector<std::string> asked = relay_.Sent();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "ACK SYNC_902");
    EXPECT_EQ(asked[1].rfind("SYNC_ROWS_REQUEST 1 ACK_ID:SYNC_", 0), 0u) << asked[1];

    // The shooter's answer to that request.
    const TerrainGrid corrupted = battle.terrainGrid;
    battle.terrainGrid = shooterGrid;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ApplySyncRowsRequestLine("SYNC_ROWS_REQUEST 1"));
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> rows = relay_.Sent();
    ASSERT_EQ(rows.size(), 5u);
    for (const std::string& row : rows) {
        EXPECT_LT(row.size(), ReceiveBufferSize) << "a datagram too long for the receiver";
    }
    battle.terrainGrid = corrupted;

    DeliverAll(rows);
    const std::string repaired = Drain();
    EXPECT_EQ(std::memcmp(battle.terrainGrid.cells, shooterGrid.cells, sizeof shooterGrid.cells), 0);
    EXPECT_EQ(SharedStateChecksum(), shooterSum);
    EXPECT_FALSE(StateCheckHoldsTurn());
    EXPECT_NE(repaired.find("[Sync] Landscape repaired from the shooter's after shot 1: sum now " +
                            std::to_string(shooterSum)),
              std::string::npos)
        << repaired;
}

TEST_F(PeerMessagesTest, StateCheckMatchTakenHitPointsStaleSumsAndASilentShooter) {
    // Equal sums: the hold ends, nothing is asked.
    battle.currentPlayer = 0;
    Deliver({"TURN_CHANGE 1 100.000000 60.000000 ACK_ID:TURN_1"});
    Drain();
    relay_.Sent();
    Deliver({"SYNC_CHECK 1 " + std::to_string(SharedStateChecksum()) + " 100.000000 60.000000 ACK_ID:SYNC_2"});
    EXPECT_NE(Drain().find("[Sync] State matches after shot 1"), std::string::npos);
    EXPECT_FALSE(StateCheckHoldsTurn());
    EXPECT_EQ(relay_.Sent(), std::vector<std::string>{"ACK SYNC_2"});

    // Only the hit points differ: taken from the shooter, no landscape asked.
    battle.currentPlayer = 0;
    Deliver({"TURN_CHANGE 1 100.000000 60.000000 ACK_ID:TURN_3"});
    Drain();
    battle.tanks[1].hp = 45.0f;
    const uint32_t shooterSum = SharedStateChecksum();
    battle.tanks[1].hp = 60.0f;
    relay_.Sent();
    Deliver({"SYNC_CHECK 2 " + std::to_string(shooterSum) + " 100.000000 45.000000 ACK_ID:SYNC_4"});
    std::string hp = Drain();
    hp += Settle();
    EXPECT_NE(hp.find("[Sync] State mismatch after shot 2"), std::string::npos) << hp;
    EXPECT_NE(hp.find("[Sync] Hit points taken from the shooter; state matches."), std::string::npos) << hp;
    EXPECT_FLOAT_EQ(battle.tanks[1].hp, 45.0f);
    EXPECT_FALSE(StateCheckHoldsTurn());
    EXPECT_EQ(relay_.Sent(), std::vector<std::string>{"ACK SYNC_4"});

    // A sum for another shot (a late repeat) is not compared.
    battle.currentPlayer = 0;
    Deliver({"TURN_CHANGE 1 100.000000 45.000000 ACK_ID:TURN_5", "SYNC_CHECK 2 1 100.000000 45.000000"});
    EXPECT_NE(Drain().find("[Sync] State check for shot 2 ignored (this game is at shot 3)"), std::string::npos);
    EXPECT_TRUE(StateCheckHoldsTurn());

    // No sum ever comes: the player is not held for good.
    testing::internal::CaptureStdout();
    for (int frame = 0; frame * Frame < StateCheckHoldLimit + 1.0f && StateCheckHoldsTurn(); ++frame) {
        UpdateStateCheck(Frame);
    }
    const std::string silent = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(StateCheckHoldsTurn());
    EXPECT_NE(silent.find("[Sync] No state check from the peer after shot 3; play goes on."), std::string::npos);

    // The sum overtakes its shot's TURN_CHANGE (the repeat of a lost one): it
    // is kept, and compared once the turn change has ended the shot here.
    battle.currentPlayer = 0;
    const uint32_t afterShot4 = SharedStateChecksum();  // the turn change leaves 100 and 45
    Deliver({"SYNC_CHECK 4 " + std::to_string(afterShot4) + " 100.000000 45.000000 ACK_ID:SYNC_6"});
    EXPECT_NE(Drain().find("[Sync] State check for shot 4 kept until that shot ends here"), std::string::npos);
    EXPECT_FALSE(StateCheckHoldsTurn());
    Deliver({"TURN_CHANGE 1 100.000000 45.000000 ACK_ID:TURN_7"});
    EXPECT_NE(Drain().find("[Sync] State matches after shot 4"), std::string::npos);
    EXPECT_FALSE(StateCheckHoldsTurn()) << "the player waits for a sum that already came";

    // Once the battle is decided no sum is compared: the positions it covers
    // are no longer sent, so a late one would find a difference that is none.
    Deliver({"TURN_CHANGE 1 100.000000 45.000000 ACK_ID:TURN_8"});
    Drain();
    battle.gameOver = true;
    relay_.Sent();
    Deliver({"SYNC_CHECK 5 1 100.000000 45.000000 ACK_ID:SYNC_9"});
    const std::string decided = Drain();
    EXPECT_NE(decided.find("[Sync] State check for shot 5 ignored: the battle is decided"), std::string::npos)
        << decided;
    EXPECT_EQ(decided.find("mismatch"), std::string::npos) << decided;
    EXPECT_EQ(relay_.Sent(), std::vector<std::string>{"ACK SYNC_9"}) << "no landscape asked for";
    battle.gameOver = false;
}

// The shooter's side: its sum goes out once the peer has acknowledged the
// shot's turn change and the battle.tanks stand still, for the hit points as the
// TURN_CHANGE text carried them.
TEST_F(PeerMessagesTest, ShooterSendsItsSumOnceThePeerHasTheShot) {
    BecomeHost();
    battle.currentPlayer = 0;
    battle.tanks[1].hp = 100.0f / 3.0f;
    battle.shotInProgress = true;
    battle.remoteShot = false;
    testing::internal::CaptureStdout();
    UpdateMissiles();  // no missile left: the shot ends here
    testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(battle.tanks[1].hp, 33.333333f);
    EXPECT_EQ(battle.tanks[1].hp, WireRoundTrip(100.0f / 3.0f));
    const std::vector<std::string> turn = relay_.Sent();
    ASSERT_EQ(turn.size(), 1u);
    const size_t marker = turn[0].find(" ACK_ID:");
    ASSERT_NE(marker, std::string::npos) << turn[0];

    testing::internal::CaptureStdout();
    for (int frame = 0; frame * Frame < 1.0f; ++frame) {
        UpdateStateCheck(Frame);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(relay_.Sent(), std::vector<std::string>{}) << "the sum went out before the peer had the shot";

    relay_.SendToClient("ACK " + turn[0].substr(marker + 8));
    for (int wait = 0; wait < 3000 && PendingReliableCount("TURN_") != 0; ++wait) {
        usleep(1000);
    }
    ASSERT_EQ(PendingReliableCount("TURN_"), 0u);
    testing::internal::CaptureStdout();
    for (int frame = 0; frame * Frame < StateCheckSettleSeconds + 0.05f; ++frame) {
        UpdateStateCheck(Frame);
    }
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string sum = std::to_string(SharedStateChecksum());
    const std::vector<std::string> check = relay_.Sent();
    ASSERT_EQ(check.size(), 1u) << log;
    EXPECT_EQ(check[0].rfind("SYNC_CHECK 1 " + sum + " 100.000000 33.333332 ACK_ID:SYNC_", 0), 0u) << check[0];
    EXPECT_NE(log.find("[Sync] State sum after shot 1: " + sum), std::string::npos);
}

// ------------------------------------------------------ positions and plane --

TEST_F(PeerMessagesTest, FirstPositionSnapsLaterOnesEaseAndFallsJump) {
    Deliver({"POS 100.000000 -50.000000 0.300000 1"});
    Drain();
    const Tank& peer = battle.tanks[0];  // the host's tank on the joiner
    EXPECT_FLOAT_EQ(peer.x, 100.0f);
    EXPECT_FLOAT_EQ(peer.y, -50.0f);
    EXPECT_FLOAT_EQ(peer.aimAngle, 0.3f);
    EXPECT_TRUE(peer.facingLeft);
    EXPECT_FALSE(snapNextPosition);

    Deliver({"POS 200.000000 -60.000000 0.000000 0"});
    Drain();
    EXPECT_FLOAT_EQ(peer.x, 100.0f);
    EXPECT_FALSE(peer.facingLeft);
    frameTime = 0.016f;
    EaseRemotePositions();
    EXPECT_FLOAT_EQ(peer.x, 108.0f);   // 100 + 100 * 5 * 0.016
    EXPECT_FLOAT_EQ(peer.y, -50.8f);   // -50 - 10 * 5 * 0.016

    Deliver({"POS 108.000000 -200.000000 0.000000 0"});
    Drain();
    EaseRemotePositions();
    EXPECT_FLOAT_EQ(peer.y, -200.0f) << "a fall of more than 80 pixels is shown at once";
    EXPECT_FLOAT_EQ(battle.tanks[1].x, -200.0f) << "the joiner's own tank moved";

    BecomeHost();
    Deliver({"POS -10.000000 -20.000000 0.000000 0"});
    Drain();
    EXPECT_FLOAT_EQ(battle.tanks[1].targetX, -10.0f) << "on the host the peer is tank 1";
}

TEST_F(PeerMessagesTest, PlaneAndSupplyBoxFollowTheHostOnlyOnTheJoiner) {
    const std::vector<std::string> lines = {"PLANE 120.000000 310.000000 200.000000 1 1 1",
                                            "SUPPLY_SPAWN 20.000000 290.000000 3"};
    for (const bool host : {true, false}) {
        SCOPED_TRACE(host ? "host" : "joiner");
        JoinRoomAs(host);
        ResetSupplyPlane(battle);
        battle.supplyPlane.x = -700.0f;
        Deliver({lines[0], lines[1]});
        const std::string log = Drain();
        EXPECT_EQ(log, "");
        const SupplyPlane& plane = battle.supplyPlane;
        const SupplyBox& box = plane.box;
        if (host) {
            EXPECT_FALSE(plane.active);
            EXPECT_FLOAT_EQ(plane.x, -700.0f);
            EXPECT_FALSE(box.active);
            continue;
        }
        EXPECT_TRUE(plane.active);
        EXPECT_TRUE(plane.movesLeft);
        EXPECT_FALSE(plane.passStarted);
        EXPECT_FLOAT_EQ(plane.x, 120.0f) << "a new pass jumps to its start";
        EXPECT_FLOAT_EQ(plane.y, 310.0f);
        EXPECT_FLOAT_EQ(plane.speed, 200.0f);
        EXPECT_TRUE(box.active);
        EXPECT_FLOAT_EQ(box.x, 20.0f);
        EXPECT_FLOAT_EQ(box.y, 290.0f);
        EXPECT_EQ(box.kind, Sticky);
        EXPECT_FLOAT_EQ(box.vx, 50.0f);
        EXPECT_FLOAT_EQ(box.vy, 200.0f);
        EXPECT_FLOAT_EQ(box.spin, 4.0f);
        EXPECT_FLOAT_EQ(box.lifetime, 30.0f);

        // Within a pass only the target moves; the plane reckons and eases.
        Deliver({"PLANE 130.000000 999.000000 200.000000 1 1 0"});
        Drain();
        EXPECT_FLOAT_EQ(plane.y, 310.0f);
        frameTime = 0.016f;
        EaseRemotePositions();
        const float reckoned = 120.0f - 200.0f * 0.016f;
        EXPECT_FLOAT_EQ(plane.x, reckoned + (130.0f - reckoned) * 5.0f * 0.016f);

        Deliver({"SUPPLY_COLLECTED"});
        Drain();
        EXPECT_FALSE(box.active);
    }
}

// ------------------------------------------------------ cheats and chatter --

TEST_F(PeerMessagesTest, CheatsChangeTheMatchWithANoticeAndAreAllLogged) {
    struct Case {
        const char* line;
        float* field;    // what the cheat changes; null for an unknown cheat
        float expected;
        const char* notice;
        const char* log;
    };
    const Case cases[] = {
        {"CHEAT_HEAL 1 100.000000", &battle.tanks[1].hp, 100.0f, "[CHEAT] Opponent healed their tank!",
         "[Sync] Cheat applied: CHEAT_HEAL player=1 value=100\n"},
        {"CHEAT_FUEL 0 100.000000", &battle.tanks[0].fuel, 100.0f, "[CHEAT] Opponent refuelled!",
         "[Sync] Cheat applied: CHEAT_FUEL player=0 value=100\n"},
        {"CHEAT_BIGBANG 0 120.000000", &battle.blastRadius, 120.0f, "[CHEAT] Blast radius MAXED by opponent!",
         "[Sync] Cheat applied: CHEAT_BIGBANG player=0 value=120\n"},
        {"CHEAT_NORMALBANG 0 40.000000", &battle.blastRadius, 40.0f, "[CHEAT] Blast radius restored by opponent.",
         "[Sync] Cheat applied: CHEAT_NORMALBANG player=0 value=40\n"},
        {"CHEAT_WARP 1 2.500000", nullptr, 0.0f, nullptr, "[Sync] Cheat applied: CHEAT_WARP player=1 value=2.5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        battle.tanks[0].fuel = battle.tanks[1].fuel = 7.0f;
        battle.tanks[0].hp = battle.tanks[1].hp = 7.0f;
        battle.blastRadius = 7.0f;
        chatLog = ChatLog{};
        Deliver({c.line});
        EXPECT_EQ(Drain(), c.log);
        if (c.field) {
            EXPECT_FLOAT_EQ(*c.field, c.expected);
        }
        for (const float* value : {&battle.tanks[0].fuel, &battle.tanks[1].fuel, &battle.tanks[0].hp,
                                   &battle.tanks[1].hp, &battle.blastRadius}) {
            if (value != c.field) {
                EXPECT_FLOAT_EQ(*value, 7.0f);
            }
        }
        if (c.notice) {
            ASSERT_EQ(chatLog.count, 1);
            EXPECT_EQ(chatLog.lines[0].text, c.notice);
        } else {
            EXPECT_EQ(chatLog.count, 0);
        }
    }
}

TEST_F(PeerMessagesTest, NameChatAndWinFromThePeer) {
    battle.tanks[battle.localPlayer].hp = 0.0f;
    Deliver({"PLAYER_NAME RedBaron", "CHAT good shot", "WIN"});
    const std::string log = Drain();
    EXPECT_EQ(log, "[Game] Opponent name: RedBaron\n[Game] Opponent reports win.\n");
    EXPECT_EQ(netClient->opponentName, "RedBaron");
    ASSERT_EQ(chatLog.count, 1);
    EXPECT_EQ(chatLog.lines[0].text, "RedBaron: good shot");
    EXPECT_TRUE(netClient->opponentWon.load());
    EXPECT_EQ(relay_.Sent(), std::vector<std::string>{"LOSE"}) << "the defeat is confirmed to the relay";
}

TEST_F(PeerMessagesTest, AWinIsConfirmedOnlyWhenThisMachineAgrees) {
    struct Case {
        const char* what;
        float localHp;
        bool winSentHere;
        bool agrees;
    };
    const Case cases[] = {
        {"own tank down: defeat, confirmed", 0.0f, false, true},
        {"own tank still standing: the claim waits", 35.0f, false, false},
        {"this machine claimed the win itself", 0.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        netClient->opponentWon = false;
        battle.tanks[battle.localPlayer].hp = c.localHp;
        winSent = c.winSentHere;
        Deliver({"WIN", "WIN"});
        Drain();
        EXPECT_EQ(netClient->opponentWon.load(), c.agrees);
        EXPECT_EQ(netClient->losePending.load(), c.agrees) << "repeated until the relay settles it";
        EXPECT_EQ(relay_.Sent(), c.agrees ? std::vector<std::string>{"LOSE"} : std::vector<std::string>{});
        netClient->losePending = false;
    }
    winSent = false;
}

// A name from the peer is shown in the overlay, the chat and the game-over
// title: it is cut to 16 printable characters without spaces, as the relay
// cuts it. A chat line is cut to what a player can type.
TEST_F(PeerMessagesTest, LongAndHostileNamesAndChatLinesAreCut) {
    struct Case {
        std::string line;
        std::string name;  // opponentName afterwards
    };
    const std::vector<Case> cases = {
        {"PLAYER_NAME " + std::string(1000, 'W'), std::string(16, 'W')},
        {"PLAYER_NAME Red Baron the Third of Many", "RedBarontheThird"},
        {"PLAYER_NAME \x1b[31mEvil\x07\r\n", "[31mEvil"},
        {"PLAYER_NAME na:me|x\xc3\xa9", "namex"},
        // Nothing printable left: the name shown so far stays.
        {"PLAYER_NAME  \x01\x02 \t", "Before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        netClient->opponentName = "Before";
        Deliver({c.line});
        Drain();
        EXPECT_EQ(netClient->opponentName, c.name);
    }

    netClient->opponentName = "Peer";
    chatLog = ChatLog{};
    Deliver({"CHAT " + std::string(1000, 'c'), "CHAT bell\x07 and\x1b escape"});
    Drain();
    ASSERT_EQ(chatLog.count, 2);
    EXPECT_EQ(chatLog.lines[0].text, "Peer: " + std::string(ChatInputLimit, 'c'));
    EXPECT_EQ(chatLog.lines[1].text, "Peer: bell and escape");
}

// ------------------------------------------------------------ bad input --

TEST_F(PeerMessagesTest, EmptyLineEndsTheFramesDrain) {
    Deliver({"CHAT one", "", "CHAT two"});
    Drain();
    ASSERT_EQ(chatLog.count, 1);
    EXPECT_EQ(InboxSize(), 1u);
    Drain();
    ASSERT_EQ(chatLog.count, 2);
    EXPECT_EQ(chatLog.lines[1].text, "Hosty: two");
}

TEST_F(PeerMessagesTest, MalformedAndHostileLinesChangeNothingAndNeverReachNaN) {
    battle.currentPlayer = 0;
    Deliver({"POS nan 1 2 0", "POS 1 2 3", "TURN_CHANGE 7 1.0 1.0", "TURN_CHANGE -1 1.0 1.0",
             "CHEAT_HEAL 5 100.0", "CHEAT_FUEL -1 1.0", "MISSILE_SPAWN", "TERRAIN 1 2 3 4 5",
             "SUPPLY_SPAWN 1.0 2.0 99", "SEED", "GARBAGE", "pos 1 2 3 0", " ACK_ID:TURN_5"});
    const std::string log = Drain();
    EXPECT_EQ(log, "");
    EXPECT_EQ(battle.currentPlayer, 0);
    EXPECT_TRUE(remoteMissileQueue.empty());
    EXPECT_FALSE(battle.supplyPlane.box.active);
    for (const Tank& tank : battle.tanks) {
        EXPECT_FLOAT_EQ(tank.hp, 100.0f);
        EXPECT_FLOAT_EQ(tank.fuel, 100.0f);
    }
    EXPECT_EQ(relay_.Sent(), std::vector<std::string>{"ACK TURN_5"});

    // Finite but absurd positions, far apart, with the easing run on them.
    frameTime = 0.016f;
    for (const char* line : {"POS 3e38 -3e38 0 0", "POS -3e38 3e38 0 1", "PLANE -3e38 3e38 3e38 1 1 0"}) {
        Deliver({line});
        Drain();
        for (int frame = 0; frame < 50; ++frame) {
            EaseRemotePositions();
        }
    }
    for (float value : {battle.tanks[0].x, battle.tanks[0].y, battle.tanks[0].targetX, battle.tanks[0].targetY,
                        battle.supplyPlane.x}) {
        EXPECT_TRUE(std::isfinite(value)) << value;
    }
}

TEST_F(PeerMessagesTest, OutsideARoomLinesAreEmptiedOutWithoutEffect) {
    netClient->inRoom.store(false);
    Deliver({"TERRAIN 0.000000 -114.000000 40.000000 80.000000 100.000000 100.000000 ACK_ID:TERRAIN_1",
             "CHAT hello"});
    EXPECT_EQ(Drain(), "");
    EXPECT_EQ(InboxSize(), 0u);
    EXPECT_TRUE(IsSolidAt(0.0f, GroundTop - 4.0f));
    EXPECT_EQ(chatLog.count, 0);
    EXPECT_EQ(relay_.Sent(), std::vector<std::string>{});
}

}  // namespace

// ----------------------------------------------------------- a hostile peer --

namespace {

const std::string StandardLaunch = "MISSILE_SPAWN 0.000000 300.000000 0.000000 0.000000 1";

// A new turn of the host on flat ground: one standard launch, then its turn
// change, which leaves this joiner holding for shot 1. Returns the console.
std::string EndPeerShotOnFlatGround() {
    ResetStateCheck();
    FlatGround(MinSurfaceHeight);
    const char* why = "";
    EXPECT_TRUE(GrantPeerLaunch(Standard, &why));
    battle.currentPlayer = 0;
    {
        std::lock_guard<std::mutex> lock(netClient->inboxLock);
        netClient->inbox.push_back("TURN_CHANGE 1 100.000000 100.000000");
    }
    testing::internal::CaptureStdout();
    ApplyPeerMessages();
    return testing::internal::GetCapturedStdout();
}

// count rows of one hex digit each, as a SYNC_ROWS answer carries them.
std::string RowsLine(uint32_t shot, int64_t first, int32_t count, char digit) {
    return "SYNC_ROWS " + std::to_string(shot) + " " + std::to_string(first) + " " + std::to_string(count) + " " +
           std::string(static_cast<size_t>(count) * SyncRowHexDigits, digit);
}

}  // namespace

// A peer's report of hit points is taken only as far as its launches of the
// turn explain it: never above the maximum, never a rise that no heal here
// granted, never a fall beyond what the launches can do.
TEST_F(PeerMessagesTest, HitPointsFromThePeerAreHeldToItsTurn) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;  // the peer's tank (0) stands at 5, ours (1) at 100
        float hp0, hp1;                  // afterwards
        const char* log;                 // printed by the drain
    };
    const Case cases[] = {
        {"no launch: nothing may fall", {"TURN_CHANGE 1 5.000000 60.000000"}, 5.0f, 100.0f,
         "[Sync] Hit points from the peer refused (a fall beyond what the turn's launches can do): P0=5 P1=60"},
        {"a standard shot cannot take 100", {StandardLaunch, "TURN_CHANGE 1 5.000000 0.000000"}, 5.0f, 100.0f,
         "[Sync] Hit points from the peer refused (a fall beyond what the turn's launches can do)"},
        {"a standard shot can take 80", {StandardLaunch, "TURN_CHANGE 1 5.000000 20.000000"}, 5.0f, 20.0f,
         "[Sync] HP synced \x97 P0=5 P1=20"},
        {"a launch that comes after its turn change", {"TURN_CHANGE 1 5.000000 20.000000", StandardLaunch}, 5.0f,
         20.0f, "[Sync] HP synced \x97 P0=5 P1=20"},
        {"a self-heal no heal explains", {StandardLaunch, "TURN_CHANGE 1 100.000000 100.000000"}, 5.0f, 100.0f,
         "[Sync] Hit points from the peer refused (a rise no heal here granted): P0=100 P1=100"},
        {"a heal the relay let through", {"CHEAT_HEAL 0 100.000000", StandardLaunch,
                                          "TURN_CHANGE 1 100.000000 100.000000"},
         100.0f, 100.0f, "[Sync] HP synced \x97 P0=100 P1=100"},
        {"3e38 hit points", {StandardLaunch, "TURN_CHANGE 1 3e38 3e38"}, 5.0f, 100.0f,
         "[Sync] Hit points from the peer refused (above the maximum)"},
        {"a hair above the maximum", {StandardLaunch, "TURN_CHANGE 1 5.000000 100.000020"}, 5.0f, 100.0f,
         "[Sync] Hit points from the peer refused (above the maximum)"},
        {"a heal beyond the maximum", {"CHEAT_HEAL 0 3e38"}, 5.0f, 100.0f,
         "[Sync] Cheat refused: CHEAT_HEAL player=0 value=3e+38 is beyond 100..100"},
        {"a heal to less than full", {"CHEAT_HEAL 1 1.000000"}, 5.0f, 100.0f,
         "[Sync] Cheat refused: CHEAT_HEAL player=1 value=1 is beyond 100..100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetStateCheck();  // a new turn of the peer
        remoteMissileQueue.clear();
        battle.turnChangePending = false;
        battle.currentPlayer = 0;
        battle.tanks[0].hp = 5.0f;
        battle.tanks[1].hp = 100.0f;
        DeliverAll(c.lines);
        const std::string log = Drain();
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        EXPECT_FLOAT_EQ(battle.tanks[0].hp, c.hp0);
        EXPECT_FLOAT_EQ(battle.tanks[1].hp, c.hp1);
    }
}

// The instant win: a launch, a turn change that takes this game's tank to 0
// and a claim. The tank keeps its hit points, so the claim is never agreed.
TEST_F(PeerMessagesTest, LaunchTurnChangeAndWinCannotTakeTheVictimsTank) {
    ResetPeerTurn();
    battle.currentPlayer = 0;
    Deliver({StandardLaunch + " ACK_ID:SPAWN_1", "TURN_CHANGE 1 100.000000 0.000000 ACK_ID:TURN_2", "WIN", "WIN"});
    const std::string log = Drain();
    EXPECT_NE(log.find("[Sync] Hit points from the peer refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("Opponent reports win"), std::string::npos) << log;
    EXPECT_FLOAT_EQ(battle.tanks[1].hp, 100.0f);
    EXPECT_TRUE(battle.tanks[1].alive);
    EXPECT_FALSE(netClient->opponentWon.load());
    EXPECT_FALSE(netClient->losePending.load());
    EXPECT_EQ(relay_.Sent(), (std::vector<std::string>{"ACK SPAWN_1", "ACK TURN_2"})) << "no LOSE";
}

// A turn holds one launch of a kind that exists, or the drops of one airstrike.
TEST_F(PeerMessagesTest, LaunchesBeyondATurnAreRefused) {
    struct Case {
        const char* what;
        std::vector<int32_t> kinds;
        int accepted;
    };
    const Case cases[] = {
        {"one shot", {Standard}, 1},
        {"a second shot", {Standard, Standard}, 1},
        {"a shot after a drop", {Airstrike, Standard}, 1},
        {"every drop of an airstrike", std::vector<int32_t>(AirstrikeDrops, Airstrike), AirstrikeDrops},
        {"one drop too many", std::vector<int32_t>(AirstrikeDrops + 1, Airstrike), AirstrikeDrops},
        {"no such missile", {99}, 0},
        {"no missile at all", {0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetPeerTurn();
        std::vector<std::string> lines;
        for (int32_t kind : c.kinds) {
            lines.push_back("MISSILE_SPAWN 0.000000 300.000000 0.000000 0.000000 " + std::to_string(kind));
        }
        DeliverAll(lines);
        const std::string log = Drain();
        EXPECT_EQ(peerTurn.launches, c.accepted);
        EXPECT_EQ(Count(log, "[Sync] Remote missile refused"), static_cast<int>(c.kinds.size()) - c.accepted)
            << log;
        remoteMissileQueue.clear();
    }
}

// A crater is at most what a real blast makes, inside the world, and only
// as many as the turn's launches explode; one that comes before its launch
// waits for it.
TEST_F(PeerMessagesTest, CratersFromThePeerAreHeldToWhatABlastCanBe) {
    const auto terrain = [](float x, float y, const char* radius) {
        return "TERRAIN " + std::to_string(x) + " " + std::to_string(y) + " " + radius +
               " 80.000000 100.000000 100.000000";
    };
    struct Case {
        std::string line;
        bool carved;
    };
    const Case cases[] = {
        {terrain(0.0f, GroundTop, "3e38"), false},
        {terrain(0.0f, GroundTop, "216.5"), false},
        {terrain(0.0f, GroundTop, "-40"), false},
        {terrain(1.0e6f, GroundTop, "40"), false},
        {terrain(0.0f, -1.0e6f, "40"), false},
        {terrain(0.0f, GroundTop, "216"), true},  // a sticky bomb's crater with the widened blast
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FlatGround(MinSurfaceHeight);
        Deliver({c.line});
        const std::string log = Drain();
        EXPECT_EQ(!IsSolidAt(0.0f, GroundTop - 4.0f), c.carved);
        EXPECT_EQ(log.find("[Sync] Crater from the peer refused: x=") == std::string::npos, c.carved) << log;
    }

    // The turn's count: a standard shot makes one crater; one that comes
    // first waits for it; a second one waits in vain.
    ResetPeerTurn();
    FlatGround(MinSurfaceHeight);
    battle.currentPlayer = 1;  // the launch comes too late to fly here; it still grants its crater
    Deliver({terrain(0.0f, GroundTop, "40")});
    EXPECT_EQ(Drain(), "[Sync] Crater from the peer kept until a launch grants it\n");
    EXPECT_TRUE(IsSolidAt(0.0f, GroundTop - 4.0f));
    Deliver({StandardLaunch});
    EXPECT_NE(Drain().find("[Sync] Remote terrain destruction applied"), std::string::npos);
    EXPECT_FALSE(IsSolidAt(0.0f, GroundTop - 4.0f));
    Deliver({terrain(-300.0f, GroundTop, "40"), StandardLaunch});
    Drain();
    EXPECT_TRUE(IsSolidAt(-300.0f, GroundTop - 4.0f));
    std::vector<std::string> many(CratersAwaitingLaunchCapacity + 3, terrain(300.0f, GroundTop, "40"));
    DeliverAll(many);
    EXPECT_EQ(Count(Drain(), "[Sync] Crater from the peer refused: no launch of this turn grants it"), 4);

    // This game's own shot ends the peer's turn: what it kept for a launch
    // that never came is forgotten, not carved by the next turn's launch.
    StartStateCheckAfterLocalShot();
    Deliver({StandardLaunch});
    EXPECT_EQ(Drain().find("Remote terrain destruction applied"), std::string::npos);
    EXPECT_TRUE(IsSolidAt(-300.0f, GroundTop - 4.0f));
    EXPECT_TRUE(IsSolidAt(300.0f, GroundTop - 4.0f));
}

// Rows from the peer: a range that does not fit the grid (computed without
// an overflow: under the sanitizers the first case aborts a build that adds
// first and count), and a landscape the turn cannot explain, are refused;
// this game's landscape stays.
TEST_F(PeerMessagesTest, LandscapeRowsFromThePeerAreCheckedBeforeTheyReplaceOurs) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        const char* log;
    };
    const std::vector<std::string> empty = {RowsLine(1, 0, 14, '0'), RowsLine(1, 14, 14, '0'),
                                            RowsLine(1, 28, 14, '0'), RowsLine(1, 42, 14, '0'),
                                            RowsLine(1, 56, 14, '0')};
    std::vector<std::string> emptyAboveBedrock = {RowsLine(1, 0, 14, 'f'), RowsLine(1, 14, 1, 'f')};
    for (int32_t first = BedrockRows; first < GridRows; first += SyncRowsPerMessage) {
        emptyAboveBedrock.push_back(RowsLine(1, first, std::min(SyncRowsPerMessage, GridRows - first), '0'));
    }
    const Case cases[] = {
        {"rows past the end", {RowsLine(1, 2147483640, 14, 'f')},
         "[Sync] Landscape rows 2147483640+14 from the peer refused: the grid has 70 rows"},
        {"rows 57..70", {RowsLine(1, 57, 14, 'f')}, "[Sync] Landscape rows 57+14 from the peer refused"},
        {"an all-empty grid", empty, "[Sync] Landscape from the peer refused after shot 1: its bedrock has holes"},
        {"everything above the bedrock gone after one shot", emptyAboveBedrock,
         "[Sync] Landscape from the peer refused after shot 1: more cells differ than the turn's craters can "
         "clear"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string asked = EndPeerShotOnFlatGround();
        const TerrainGrid ours = battle.terrainGrid;
        Deliver({"SYNC_CHECK 1 12345 100.000000 100.000000"});
        asked += Drain();
        asked += Settle();
        ASSERT_TRUE(stateCheck.awaitingRows) << asked;
        relay_.Sent();

        DeliverAll(c.rows);
        const std::string log = Drain();
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        EXPECT_EQ(log.find("Landscape repaired"), std::string::npos) << log;
        EXPECT_EQ(std::memcmp(battle.terrainGrid.cells, ours.cells, sizeof ours.cells), 0);
    }
}

// A repaired landscape is compared with the shooter's sum again; a sum it
// still misses is logged before play goes on.
TEST_F(PeerMessagesTest, RepairedStateIsComparedWithTheShootersSumAgain) {
    for (const bool sumFitsTheRows : {true, false}) {
        SCOPED_TRACE(sumFitsTheRows ? "the rows give the shooter's sum" : "the rows do not");
        EndPeerShotOnFlatGround();
        CarveCrater(0.0f, GroundTop, 30.0f);
        const TerrainGrid shooterGrid = battle.terrainGrid;
        const uint32_t shooterSum = SharedStateChecksum() + (sumFitsTheRows ? 0u : 1u);
        FlatGround(MinSurfaceHeight);
        Deliver({"SYNC_CHECK 1 " + std::to_string(shooterSum) + " 100.000000 100.000000"});
        Drain();
        Settle();
        ASSERT_TRUE(stateCheck.awaitingRows);
        const TerrainGrid before = battle.terrainGrid;
        battle.terrainGrid = shooterGrid;
        relay_.Sent();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(ApplySyncRowsRequestLine("SYNC_ROWS_REQUEST 1"));
        testing::internal::GetCapturedStdout();
        const std::vector<std::string> rows = relay_.Sent();
        battle.terrainGrid = before;
        DeliverAll(rows);
        const std::string log = Drain();
        EXPECT_EQ(std::memcmp(battle.terrainGrid.cells, shooterGrid.cells, sizeof shooterGrid.cells), 0);
        EXPECT_FALSE(StateCheckHoldsTurn());
        const std::string verdict = sumFitsTheRows ? "[Sync] State matches after shot 1: "
                                                   : "[Sync] State still differs after shot 1: ours ";
        EXPECT_NE(log.find(verdict), std::string::npos) << log;
    }
}

// The hold and the grace for a differing sum last their time both on the
// wall clock and in the simulation (whose frames are capped): a game drawing
// 144 frames a second holds as many real seconds as one drawing 60, and a
// game drawing 14 holds as much of the battle, so neither cuts the check
// short.
TEST_F(PeerMessagesTest, StateCheckLimitsLastOnTheWallClockAndInTheBattle) {
    for (const float fps : {14.0f, 55.0f, 60.0f, 144.0f}) {
        SCOPED_TRACE(fps);
        const float frame = 1.0f / fps;
        frameTime = std::min(frame, MaxFrameTime);

        ResetStateCheck();
        battle.currentPlayer = 0;
        Deliver({"TURN_CHANGE 1 100.000000 100.000000"});
        Drain();
        testing::internal::CaptureStdout();
        int frames = 0;
        for (; StateCheckHoldsTurn() && frames < 10000; ++frames) {
            UpdateStateCheck(frame);
        }
        testing::internal::GetCapturedStdout();
        EXPECT_NEAR(static_cast<float>(frames),
                    std::max(StateCheckHoldLimit / frame, StateCheckHoldLimit / frameTime), 1.0f);

        ResetStateCheck();
        battle.currentPlayer = 0;
        Deliver({"TURN_CHANGE 1 100.000000 100.000000", "SYNC_CHECK 1 1 100.000000 100.000000"});
        Drain();
        testing::internal::CaptureStdout();
        frames = 0;
        for (; stateCheck.graceValid && frames < 10000; ++frames) {
            UpdateStateCheck(frame);
        }
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("[Sync] State mismatch after shot 1"), std::string::npos);
        const float expected = std::max(StateCheckPositionGrace / frame, StateCheckPositionGrace / frameTime);
        EXPECT_NEAR(static_cast<float>(frames), expected, 1.0f);
    }
    frameTime = Frame;
}
