// The online steps of the battle frame that follow the peer: the drain of
// its messages (with the joiner's world build) and the easing of its tank
// and of the joiner's plane.
//
// Every line taken from the client's inbox first goes through the receiver's
// duty (AcceptReliableLine: acknowledge every copy, drop duplicates), then to
// the first handler of peerMessageHandlers that recognises it. The wire
// formats are net/messages.h's; this file says what the battle does with each.
//
// The joiner builds the host's world the moment a new seed is applied, and
// keeps the crater, turn and cheat lines that come before it for right after
// the build, so that none of them lands on the placeholder world and is lost.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/crand.h"
#include "app/shared_assets.h"
#include "battle/battle_state.h"
#include "battle/missile.h"
#include "battle/peer_bounds.h"
#include "battle/state_check.h"
#include "battle/tank.h"
#include "battle/terrain.h"
#include "net/messages.h"
#include "net/net_client.h"

namespace {

constexpr float EaseRate = 5.0f;          // share of the remaining distance per second
constexpr float SnapDistance = 80.0f;     // a larger vertical gap (a fall) is taken at once
// Received coordinates and speeds are held within this many pixels (per
// second) of the origin. A real peer stays far inside; the bound keeps the
// easing arithmetic finite whatever a peer sends.
constexpr float ReceivedCoordinateLimit = 1.0e6f;

// Lines kept on a joiner until its world exists (see DeferUntilWorldBuilt).
// A handful per shot; beyond this many the world is not coming and the rest
// are dropped.
constexpr size_t DeferredLineCapacity = 64;

// Supply box fields a SUPPLY_SPAWN does not carry: the toss every box gets.
constexpr float BoxSpawnVx = 50.0f;   // pixels per second
constexpr float BoxSpawnVy = 200.0f;  // pixels per second
constexpr float BoxSpawnSpin = 4.0f;  // radians per second

bool OnHost() {
    return netClient != nullptr && netClient->isHost.load();
}

// The peer's tank: tank 1 on the host, tank 0 on the joiner.
Tank& PeerTank() {
    return battle.tanks[OnHost() ? 1 : 0];
}

float ClampReceived(float value) {
    if (value > ReceivedCoordinateLimit) {
        return ReceivedCoordinateLimit;
    }
    if (value < -ReceivedCoordinateLimit) {
        return -ReceivedCoordinateLimit;
    }
    return value;
}

// Joiner only: the crater, turn and cheat lines that arrived before the world
// was built from the host's seed, oldest first. Emptied by ResetPeerMessages.
std::vector<std::string> deferredLines;

bool MissileUnresolved() {
    for (const Missile& missile : battle.missiles) {
        if (missile.active || missile.stuck) {
            return true;
        }
    }
    return !remoteMissileQueue.empty();
}

// ------------------------------------------------------- the joiner's world --

void ApplyPeerLine(const std::string& body);

// A joiner without its world yet (the seed's first copies were lost, or came
// before this battle began and were cleared with the inbox) may already get
// the host's crater, turn change or cheat. The world build would undo them:
// it replaces the landscape and respawns both tanks. Such a line is kept and
// applied right after the build. Returns true when the line was kept.
bool DeferUntilWorldBuilt(const std::string& line) {
    if (OnHost() || builtSeed != 0) {
        return false;
    }
    if (deferredLines.size() < DeferredLineCapacity) {
        if (deferredLines.capacity() < DeferredLineCapacity) {
            deferredLines.reserve(DeferredLineCapacity);
        }
        deferredLines.push_back(line);
    }
    return true;
}

void ApplyDeferredLines() {
    // The world exists now, so nothing applied here is kept again.
    for (const std::string& line : deferredLines) {
        ApplyPeerLine(line);
    }
    deferredLines.clear();
}

// "SEED_ACK " + room + " " + the seed of the world built here.
void SendSeedAck() {
    std::string room;
    {
        std::lock_guard<std::mutex> lock(netClient->roomLock);
        room = netClient->roomName;
    }
    SendPlain("SEED_ACK " + room + " " + std::to_string(static_cast<unsigned>(builtSeed)));
}

// Builds the host's world on the joiner once a new seed is known. Between the
// seeding and the tank spawn nothing else draws from the shared generator, so
// the terrain, the cloud shape and the start positions equal the host's.
void BuildWorldForReceivedSeed() {
    if (OnHost() || masterSeed == 0 || masterSeed == builtSeed) {
        return;
    }
    builtSeed = masterSeed;
    GenerateTerrain(static_cast<unsigned>(masterSeed));
    FreeBattleScene();
    BuildBattleScene();
    battle.currentPlayer = 0;
    SpawnTanks();

    snapNextPosition = true;
    netClient->worldSynced.store(true);
    netClient->serverSilence.store(0.0f);
    std::printf("[Client] World built for seed: %u\n", static_cast<unsigned>(masterSeed));
    SendSeedAck();
    SendPlayerName(netClient->localName);
    ApplyDeferredLines();
}

// ------------------------------------------------------------- handlers --
// Each returns true when the line is its message (and has then been applied,
// or deliberately ignored); false lets the next handler try.

bool ApplySeed(const std::string& line) {
    uint32_t seed = 0;
    if (OnHost() || !ParseSeed(line, &seed)) {
        return false;
    }
    if (static_cast<int32_t>(seed) == masterSeed) {
        // The host repeats its seed until a SEED_ACK reaches it: every copy
        // of the seed this world was built for is answered again.
        if (builtSeed == masterSeed) {
            SendSeedAck();
        }
        return true;
    }
    masterSeed = static_cast<int32_t>(seed);
    std::printf("[Sync] Master Seed Received: %u\n", static_cast<unsigned>(seed));
    SendPlain("SEED_ACK");
    // Built at once rather than after the whole drain, so that a crater, a
    // turn change or a cheat drained behind the seed in the same frame lands
    // on the real world instead of on the placeholder about to be replaced.
    BuildWorldForReceivedSeed();
    return true;
}

bool ApplyPosition(const std::string& line) {
    float x = 0.0f, y = 0.0f, aimAngle = 0.0f;
    bool facingLeft = false;
    if (!ParsePosition(line, &x, &y, &aimAngle, &facingLeft)) {
        return false;
    }
    Tank& peer = PeerTank();
    peer.targetX = ClampReceived(x);
    peer.targetY = ClampReceived(y);
    peer.aimAngle = std::clamp(aimAngle, MinAimAngle, MaxAimAngle);
    peer.facingLeft = facingLeft;
    if (snapNextPosition) {
        peer.x = peer.targetX;
        peer.y = peer.targetY;
        snapNextPosition = false;
    }
    return true;
}

// A shot belongs to the player whose turn it is. The peer's launch is taken
// only in the peer's turn, while no shot of this game is under way and once
// the joiner's world exists. Any other (a late repeat, a launch that crossed
// this game's own shot) is dropped: it would hand the turn's end to the wrong
// game. No damage is lost with it, since the shooter's TERRAIN and
// TURN_CHANGE carry every crater and hit point.
bool PeerMayLaunch() {
    const int peer = OnHost() ? 1 : 0;
    if (battle.currentPlayer != peer || (battle.shotInProgress && !battle.remoteShot)) {
        return false;
    }
    return OnHost() || builtSeed != 0;
}

void CarvePeerCrater(const PeerCrater& crater) {
    // The damage and hit points a TERRAIN carries travel for information
    // only: TURN_CHANGE brings the hit points after the shot.
    CarveCrater(crater.x, crater.y, crater.radius);
    RebuildTerrainMeshes();
    std::printf("[Sync] Remote terrain destruction applied\n");
}

// The craters kept for a launch that a new grant covers.
void ApplyCratersAwaitingLaunch() {
    PeerCrater granted[CratersAwaitingLaunchCapacity];
    const int32_t count = TakeCratersNowGranted(granted);
    for (int32_t i = 0; i < count; ++i) {
        CarvePeerCrater(granted[i]);
    }
}

void ApplyPeerHitPoints(float hp0, float hp1);

// Hit points kept for a launch that now came.
void ApplyHitPointsAwaitingLaunch() {
    PeerTurn& turn = peerTurn;
    if (!turn.hpAwaiting) {
        return;
    }
    turn.hpAwaiting = false;
    ApplyPeerHitPoints(turn.awaitingHp[0], turn.awaitingHp[1]);
}

bool ApplyMissileSpawn(const std::string& line) {
    float x = 0.0f, y = 0.0f, vx = 0.0f, vy = 0.0f;
    int32_t type = Standard;
    if (!ParseMissileSpawn(line, &x, &y, &vx, &vy, &type)) {
        return false;
    }
    // Granted even when it comes too late to fly here (its turn change came
    // first): its craters and damage are still on their way.
    const char* why = "";
    if (!GrantPeerLaunch(type, &why)) {
        std::printf("[Sync] Remote missile refused (%s): type %d\n", why, static_cast<int>(type));
        return true;
    }
    ApplyCratersAwaitingLaunch();
    ApplyHitPointsAwaitingLaunch();
    if (!PeerMayLaunch()) {
        std::printf("[Sync] Remote missile outside the peer's shot ignored\n");
        return true;
    }
    QueueRemoteMissile(ClampReceived(x), ClampReceived(y), ClampReceived(vx), ClampReceived(vy), type);
    PlayEffect(sounds.missileLoad);
    PlayEffect(sounds.missileShot);
    std::printf("[Sync] Remote missile received\n");
    return true;
}

bool ApplyTerrain(const std::string& line) {
    float x = 0.0f, y = 0.0f, radius = 0.0f, damage = 0.0f, hp0 = 0.0f, hp1 = 0.0f;
    if (!ParseTerrain(line, &x, &y, &radius, &damage, &hp0, &hp1)) {
        return false;
    }
    if (!CraterInBounds(x, y, radius)) {
        std::printf("[Sync] Crater from the peer refused: x=%g y=%g radius=%g\n", static_cast<double>(x),
                    static_cast<double>(y), static_cast<double>(radius));
        return true;
    }
    if (DeferUntilWorldBuilt(line)) {
        return true;
    }
    const PeerCrater crater = {x, y, radius};
    if (TakeGrantedCrater()) {
        CarvePeerCrater(crater);
    } else if (KeepCraterForLaunch(crater)) {
        std::printf("[Sync] Crater from the peer kept until a launch grants it\n");
    } else {
        std::printf("[Sync] Crater from the peer refused: no launch of this turn grants it\n");
    }
    return true;
}

bool ApplyPlane(const std::string& line) {
    float x = 0.0f, y = 0.0f, speed = 0.0f;
    bool movesLeft = false, active = false, passStarted = false;
    if (OnHost() || !ParsePlane(line, &x, &y, &speed, &movesLeft, &active, &passStarted)) {
        return false;
    }
    SupplyPlane& plane = battle.supplyPlane;
    plane.targetX = ClampReceived(x);
    plane.targetY = ClampReceived(y);
    plane.speed = ClampReceived(speed);
    plane.movesLeft = movesLeft;
    plane.active = active;
    plane.passStarted = passStarted;
    if (plane.passStarted) {
        plane.x = plane.targetX;
        plane.y = plane.targetY;
        plane.passStarted = false;
    }
    return true;
}

bool ApplySupplySpawn(const std::string& line) {
    float x = 0.0f, y = 0.0f;
    int32_t kind = Cluster;
    if (OnHost() || !ParseSupplySpawn(line, &x, &y, &kind)) {
        return false;
    }
    // A box only ever holds one of the four special kinds; any other value
    // would hand the collecting tank a kind it has no ammunition slot for.
    if (kind < Cluster || kind > Bouncing) {
        return true;
    }
    SupplyBox& box = battle.supplyPlane.box;
    box.active = true;
    box.x = ClampReceived(x);
    box.y = ClampReceived(y);
    box.kind = kind;
    box.vx = BoxSpawnVx;
    box.vy = BoxSpawnVy;
    box.spin = BoxSpawnSpin;
    box.lifetime = BoxLifetime;
    return true;
}

bool ApplySupplyCollected(const std::string& line) {
    if (!IsSupplyCollected(line)) {
        return false;
    }
    battle.supplyPlane.box.active = false;
    return true;
}

// The shooter's verdict on both tanks after its shot. It never destroys the
// tank it hits on this machine: the shooter declares that win itself. When the
// shot has destroyed only the shooter's own tank, no WIN will come from it,
// so this machine destroys that tank and its win detection ends the match.
void DestroyShooterTankIfFallen(float peerHp, float localHp) {
    Tank& peer = PeerTank();
    if (peerHp <= 0.0f && localHp > 0.0f && peer.alive) {
        StartTankDeath(peer);
        peer.hp = 0.0f;
        peer.alive = false;
    }
}

void ApplyPeerHitPoints(float hp0, float hp1) {
    const float reported[2] = {hp0, hp1};
    const char* why = "";
    if (PeerHitPointsAllowed(reported, &why)) {
        battle.tanks[0].hp = hp0 < 0.0f ? 0.0f : hp0;
        battle.tanks[1].hp = hp1 < 0.0f ? 0.0f : hp1;
        std::printf("[Sync] HP synced \x97 P0=%g P1=%g\n", static_cast<double>(hp0), static_cast<double>(hp1));
        const bool host = OnHost();
        DestroyShooterTankIfFallen(host ? hp1 : hp0, host ? hp0 : hp1);
        return;
    }
    std::printf("[Sync] Hit points from the peer refused (%s): P0=%g P1=%g\n", why, static_cast<double>(hp0),
                static_cast<double>(hp1));
    if (peerTurn.launches == 0) {
        // Its launch may still be on its way: checked again when it comes.
        peerTurn.hpAwaiting = true;
        peerTurn.awaitingHp[0] = hp0;
        peerTurn.awaitingHp[1] = hp1;
    }
}

bool ApplyTurnChange(const std::string& line) {
    int32_t player = 0;
    float hp0 = 0.0f, hp1 = 0.0f;
    if (!ParseTurnChange(line, &player, &hp0, &hp1)) {
        return false;
    }
    if (DeferUntilWorldBuilt(line)) {
        return true;
    }
    // The turn passes whatever the hit points: a refused report is left to
    // the state check, which compares and logs again.
    ApplyPeerHitPoints(hp0, hp1);
    NoteRemoteShotEnded();
    if (!MissileUnresolved()) {
        battle.currentPlayer = player;
        std::printf("[Sync] Turn changed to player %d\n", static_cast<int>(player));
    } else {
        // The end of the shot here hands the turn over (EndOfShot).
        battle.pendingTurnPlayer = player;
        battle.turnChangePending = true;
    }
    return true;
}

struct CheatEffect {
    const char* name;
    const char* notice;  // chat line shown to this player
    void (*apply)(int32_t player, float value);
    // The values the cheat can set: what the commands themselves set.
    float (*lowest)(int32_t player);
    float (*highest)(int32_t player);
};

void CheatHeal(int32_t player, float value) {
    battle.tanks[player].hp = value;
    NoteHealDuringPeerTurn(player, value);
}
void CheatFuel(int32_t player, float value) {
    battle.tanks[player].fuel = value;
}
void CheatBlastRadius(int32_t, float value) {
    battle.blastRadius = value;
}
float FullHp(int32_t player) {
    return battle.tanks[player].maxHp;
}
float FullFuel(int32_t player) {
    return battle.tanks[player].maxFuel;
}
float NormalBlast(int32_t) {
    return DefaultBlastRadius;
}
float BigBlast(int32_t) {
    return BigBlastRadius;
}

constexpr CheatEffect cheatEffects[] = {
    {"CHEAT_HEAL", "[CHEAT] Opponent healed their tank!", CheatHeal, FullHp, FullHp},
    {"CHEAT_FUEL", "[CHEAT] Opponent refuelled!", CheatFuel, FullFuel, FullFuel},
    {"CHEAT_BIGBANG", "[CHEAT] Blast radius MAXED by opponent!", CheatBlastRadius, NormalBlast, BigBlast},
    {"CHEAT_NORMALBANG", "[CHEAT] Blast radius restored by opponent.", CheatBlastRadius, NormalBlast, BigBlast},
};

bool ApplyCheat(const std::string& line) {
    std::string name;
    int32_t player = 0;
    float value = 0.0f;
    // The parser accepts player indexes 0 and 1 only, so tanks[player] is in range.
    if (!ParseCheat(line, &name, &player, &value)) {
        return false;
    }
    if (DeferUntilWorldBuilt(line)) {
        return true;
    }
    for (const CheatEffect& cheat : cheatEffects) {
        if (name != cheat.name) {
            continue;
        }
        if (value < cheat.lowest(player) || value > cheat.highest(player)) {
            std::printf("[Sync] Cheat refused: %s player=%d value=%g is beyond %g..%g\n", name.c_str(),
                        static_cast<int>(player), static_cast<double>(value),
                        static_cast<double>(cheat.lowest(player)), static_cast<double>(cheat.highest(player)));
            return true;
        }
        cheat.apply(player, value);
        peerChatLines.push_back(cheat.notice);
        break;
    }
    std::printf("[Sync] Cheat applied: %s player=%d value=%g\n", name.c_str(), static_cast<int>(player),
                static_cast<double>(value));
    return true;
}

bool ApplyChat(const std::string& line) {
    std::string text;
    if (!ParseChat(line, &text)) {
        return false;
    }
    peerChatLines.push_back(netClient->opponentName + ": " + CutPeerChat(text, ChatInputLimit));
    return true;
}

bool ApplyPlayerName(const std::string& line) {
    std::string name;
    if (!ParsePlayerName(line, &name)) {
        return false;
    }
    // Shown in the overlay, the chat and the game-over title: a name cut
    // like the relay cuts it. Nothing usable left keeps the current name.
    const std::string cut = CutPeerName(name);
    if (cut.empty()) {
        return true;
    }
    netClient->opponentName = cut;
    std::printf("[Game] Opponent name: %s\n", cut.c_str());
    return true;
}

// A peer's WIN is this machine's defeat only once its own tank is down here
// too; then LOSE goes to the relay (repeated until it settles the result),
// which lets it count the win.
// While the tank still stands the claim waits: the winner repeats it, and the
// damage that decides it is on its way. Both sides claiming is left to the
// relay, which counts nothing then.
bool ApplyWin(const std::string& line) {
    if (!IsWin(line)) {
        return false;
    }
    const Tank& local = battle.tanks[battle.localPlayer == 1 ? 1 : 0];
    if (winSent || local.hp > 0.0f) {
        return true;
    }
    if (battle.gameOver || netClient->opponentWon.exchange(true)) {
        return true;  // known already; the LOSE repeats on their own
    }
    ConfirmLoss();
    std::printf("[Game] Opponent reports win.\n");
    return true;
}

// Tried in this order; the first that recognises a line applies it.
constexpr bool (*peerMessageHandlers[])(const std::string& line) = {
    ApplySeed,        ApplyPosition,        ApplyMissileSpawn, ApplyTerrain,
    ApplyPlane,       ApplySupplySpawn,     ApplySupplyCollected, ApplyTurnChange,
    ApplyCheat,       ApplyChat,            ApplyPlayerName,   ApplyWin,
    ApplySyncCheckLine, ApplySyncRowsRequestLine, ApplySyncRowsLine,
};

void ApplyPeerLine(const std::string& body) {
    for (auto handler : peerMessageHandlers) {
        if (handler(body)) {
            return;
        }
    }
}

}  // namespace

void ResetPeerMessages() {
    deferredLines.clear();
}

// Step 4 of the battle frame, run whenever the network client exists. Every
// queued line is taken; an empty line ends this frame's drain (lines behind it
// wait for the next frame). Outside a room the lines are only emptied out: no
// peer may change a single-player battle.
void ApplyPeerMessages() {
    if (netClient == nullptr) {
        return;
    }
    static std::string body;  // kept between frames so its buffer is reused
    for (;;) {
        const std::string line = PopInbox();
        if (line.empty()) {
            break;
        }
        if (!BattleIsOnline()) {
            continue;
        }
        if (AcceptReliableLine(line, &body)) {
            ApplyPeerLine(body);
        }
    }
}

void EaseRemotePositions() {
    Tank& peer = PeerTank();
    const float dy = peer.targetY - peer.y;
    peer.x += (peer.targetX - peer.x) * EaseRate * frameTime;
    peer.y += dy * EaseRate * frameTime;
    if (std::fabs(dy) > SnapDistance) {
        peer.y = peer.targetY;
    }
    if (!OnHost()) {
        SupplyPlane& plane = battle.supplyPlane;
        const float reckoned = plane.x + (plane.movesLeft ? -plane.speed : plane.speed) * frameTime;
        plane.x = reckoned + (plane.targetX - reckoned) * EaseRate * frameTime;
    }
}
