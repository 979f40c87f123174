// The Battle screen: its six handlers, the battle globals, the order of one
// battle frame, the end of a shot and the winner.
#include "battle/battle_state.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "app/controls.h"
#include "app/crand.h"
#include "app/options.h"
#include "app/paths.h"
#include "app/settings.h"
#include "app/shared_assets.h"
#include "app/state_manager.h"
#include "battle/battle.h"
#include "battle/cpu_player.h"
#include "battle/effects.h"
#include "battle/missile.h"
#include "battle/state_check.h"
#include "battle/supply_plane.h"
#include "battle/tank.h"
#include "battle/terrain.h"
#include "chat/chat.h"
#include "net/leaderboard.h"
#include "net/messages.h"
#include "net/net_client.h"
#include "screens/settings_screen.h"
#include "ui/battle_draw.h"
#include "ui/hud.h"

int32_t masterSeed = 1;
int32_t builtSeed = 0;

int32_t currentPlayer = 0;
int32_t localPlayer = 0;
float frameTime = 0.0f;
float animationClock = 0.0f;
float netSendTimer = 0.0f;

bool settingsOverlayOpen = false;
bool opponentLeftNotice = false;
bool serverLostNotice = false;
bool fireRequested = false;

bool shotInProgress = false;
bool remoteShot = false;
bool turnChangePending = false;
int32_t pendingTurnPlayer = -1;
bool airstrikeActive = false;

int32_t ammo[PlayerCount][AmmoSlots] = {{-1, -1, 1, 1, 1, 1}, {-1, -1, 1, 1, 1, 1}};

bool gameStarted = false;
bool gameOver = false;
bool localVictory = false;
bool winSent = false;
bool hostNameSent = false;
float gameOverTimer = 0.0f;
std::string winnerText;
float leaderboardDelay = -1.0f;

bool snapNextPosition = true;
bool turnMarkerVisible = false;
float turnMarkerX = 0.0f;
float turnMarkerBaseY = 0.0f;
float turnMarkerY = 0.0f;

bool chatOpen = false;
bool showHitboxes = false;

int8_t battleFont = -1;
int8_t smallFont = -1;
OBMesh battleQuadMesh = nullptr;
OBTexture tankTexture = nullptr;
OBTexture tankDeathTexture = nullptr;
OBTexture planeTexture = nullptr;

namespace {

constexpr int BattleFontSize = 30;
constexpr int SmallFontSize = 18;

// A turn this machine plays has begun and its mark is still to be raised once
// the tanks rest; re-armed whenever this machine cannot act.
bool turnMarkPending = false;

// Raises the input script's "turn" and "play" marks once per turn of a tank a
// person at this machine controls (every turn at one keyboard but the
// computer's, our turns online), when both tanks rest on the ground and no
// shot is in the air: the moment a player can act.
void MarkPlayableTurn() {
    // The computer's turns are not a person's to act in; online, a turn is
    // ours once the state check of the peer's last shot is through.
    const bool ours = (!BattleIsOnline() || (currentPlayer == localPlayer && !StateCheckHoldsTurn())) &&
                      !ComputerPlaysTank(currentPlayer);
    if (!gameStarted || gameOver || shotInProgress || airstrikeActive || !ours) {
        turnMarkPending = true;
        return;
    }
    for (const Tank& tank : tanks) {
        const bool resting = tank.vy == 0.0f;  // the terrain stopped its fall this frame
        if (tank.alive && !resting) {
            return;
        }
    }
    if (turnMarkPending) {
        turnMarkPending = false;
        OBInputScriptMark("turn");
        OBInputScriptMark("play");
    }
}
constexpr float TurnMarkerHeight = 80.0f;  // pixels above the current tank
constexpr int32_t StartingAmmo[AmmoSlots] = {-1, -1, 1, 1, 1, 1};
// Enough room that a battle's missiles, cluster children and airstrike never
// grow the list during play.
constexpr size_t MissileListCapacity = 4 * MaxMissiles;

// Differs between runs when the program image is relocated; part of the host's seed.
int32_t seedSalt = 0;

constexpr float SeedRepeatInterval = 1.0f;  // seconds between the host's plain SEED repeats
float seedRepeatTimer = 0.0f;               // seconds since the last repeat; battle Init resets it

void LoadTexture(OBTexture& slot, const char* path) {
    if (slot) {
        OBGfxTextureUnload(slot);
    }
    slot = OBGfxTextureLoad(path);
}

void DestroyFont(int8_t& font) {
    if (font != -1) {
        OBGfxDestroyFont(font);
        font = -1;
    }
}

bool IsHost() {
    return netClient && netClient->isHost.load();
}

int PeerTankIndex() {
    return IsHost() ? 1 : 0;
}

// The tank that takes the turn after a shot: the other one while it lives.
void PassTurnToLivingOpponent() {
    const int other = 1 - currentPlayer;
    if (other >= 0 && other < PlayerCount && tanks[other].alive) {
        currentPlayer = other;
    }
}

void BuildWorld() {
    if (BattleIsOnline() && IsHost()) {
        const uint32_t clockSeconds = static_cast<uint32_t>(std::time(nullptr));
        const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&seedSalt));
        masterSeed = static_cast<int32_t>(clockSeconds ^ address);
        CRandSeed(static_cast<unsigned>(masterSeed));
        GenerateTerrain();
        BuildBattleScene();
        netClient->seedAcked.store(false);
        std::printf("[Host] Master Seed Generated: %u\n", static_cast<unsigned>(masterSeed));
    } else if (BattleIsOnline()) {
        // A placeholder world, shown until the host's seed arrives.
        masterSeed = 0;
        GenerateTerrain();
        BuildBattleScene();
        std::printf("[Client] Waiting for Host master seed...\n");
    } else {
        if (launchOptions.seedGiven) {
            masterSeed = static_cast<int32_t>(launchOptions.seed);
        }
        CRandSeed(static_cast<unsigned>(masterSeed));
        GenerateTerrain();
        BuildBattleScene();
        std::printf("[Singleplayer] World built with seed: %u\n", static_cast<unsigned>(masterSeed));
    }
}

// ------------------------------------------------------ frame sub-steps --

void RunSettingsOverlay() {
    SettingsUpdate();
}

// The HUD's input: the sliders act on the current player's tank, unless the
// computer plays it; MAIN MENU and SETTING work in every turn.
void RunHudInput() {
    Tank& current = tanks[currentPlayer == 1 ? 1 : 0];
    if (ComputerPlaysTank(currentPlayer)) {
        float ignoredAngle = current.aimAngle;
        float ignoredPower = current.power;
        HandleAimSliders(ignoredAngle, ignoredPower);
    } else {
        HandleAimSliders(current.aimAngle, current.power);
        HandleFireButton();
    }
    HandleHudButtons();
}

void RunChatUpdate() {
    UpdateChat();
}

// Step 3: returns false when the peer left and the battle ends this frame.
bool PumpNetworkAndCheckPeer() {
    if (!netClient) {
        return true;
    }
    PumpNetwork();
    if (netClient->opponentLeft.exchange(false)) {
        opponentLeftNotice = true;
        serverLostNotice = netClient->serverLost.exchange(false);
        std::printf(serverLostNotice ? "[Game] Connection to server lost.\n" : "[Game] Opponent left.\n");
        nextState = MainMenu;
        return false;
    }
    return true;
}

// The host's seed again, plain, once a second until a SEED_ACK arrives: the
// reliable SEED stops at its acknowledgement or its eleventh copy, and every
// SEED_ACK the joiner sends may be lost. Until one arrives the match is not
// synchronised (no name sent, no silence check).
void RepeatSeedUntilAcknowledged(float elapsed) {
    if (!IsHost() || !netClient->seedSent || netClient->seedAcked.load()) {
        return;
    }
    seedRepeatTimer += elapsed;
    if (seedRepeatTimer < SeedRepeatInterval) {
        return;
    }
    seedRepeatTimer = 0.0f;
    char text[32];
    const int length = std::snprintf(text, sizeof(text), "SEED %u", static_cast<unsigned>(masterSeed));
    SendPlainText(text, static_cast<size_t>(length));
}

void SendPeriodicUpdates() {
    netSendTimer += frameTime;
    if (!BattleIsOnline() || netSendTimer < NetSendInterval) {
        return;
    }
    SendSeed(static_cast<uint32_t>(masterSeed));
    RepeatSeedUntilAcknowledged(netSendTimer);
    const bool host = IsHost();
    if (host && !hostNameSent && netClient->worldSynced.load()) {
        SendPlayerName(netClient->localName);
        hostNameSent = true;
    }
    const Tank& local = tanks[localPlayer == 1 ? 1 : 0];
    SendPosition(local.x, local.y, local.aimAngle, local.facingLeft);
    if (host) {
        const SupplyPlane& plane = supplyPlane;
        SendPlane(plane.x, plane.y, plane.speed, plane.movesLeft, plane.active, plane.passStarted);
        supplyPlane.passStarted = false;
    }
    netSendTimer = 0.0f;
}

void UpdateLeaderboardDelay() {
    if (!BattleIsOnline()) {
        return;
    }
    RepeatLeaderboardRequest(frameTime);
    if (leaderboardDelay < 0.0f) {
        return;
    }
    leaderboardDelay -= frameTime;
    if (leaderboardDelay <= 0.0f) {
        leaderboardDelay = -1.0f;
        RequestLeaderboard();
        std::printf("[Leaderboard] Post-win delay elapsed. Leaderboard requested.\n");
    }
}

void LeaveBattle() {
    if (netClient) {
        LeaveRoom();
    }
    nextState = MainMenu;
}

void UpdateGameOver() {
    gameOverTimer += frameTime;
    if (gameOverTimer >= GameOverLeaveDelay &&
        (LeavePressed() || OBInputCheckTriggered(VK_Enter) || PadActionPressed(PadAction::Choose))) {
        if (netClient) {
            LeaveRoom();
        }
        gameOver = false;
        nextState = MainMenu;
    }
}

void UpdatePlaying() {
    const bool chatWasOpen = chatOpen;
    UpdateFiring();
    RunChatUpdate();
    // An Esc that closes the chat does not leave the battle.
    if (!chatWasOpen && LeavePressed()) {
        LeaveBattle();
    }
    const Tank& current = tanks[currentPlayer == 1 ? 1 : 0];
    turnMarkerVisible = true;
    turnMarkerX = current.x;
    turnMarkerBaseY = current.y + TurnMarkerHeight;
}

void DestroyTank(Tank& tank) {
    if (!tank.alive) {
        return;
    }
    StartTankDeath(tank);
    tank.hp = 0.0f;
    tank.alive = false;
}

// The loser's game learns its defeat from the winner: its own tank is
// destroyed here as it was on the winner's screen, and so is the winner's
// when the last shot left it no hit points (one blast took both).
void ShowDefeatOnTanks() {
    DestroyTank(tanks[localPlayer == 1 ? 1 : 0]);
    Tank& peer = tanks[PeerTankIndex()];
    if (peer.hp <= 0.0f) {
        DestroyTank(peer);
    }
}

// Set once the relay has settled this battle's online result; Init clears it.
bool resultSettled = false;
float resultMarkTimer = 0.0f;              // seconds until the settled result's marks are raised again
constexpr float ResultMarkInterval = 0.25f;  // seconds between those marks

// The relay has settled an online result: a digest of the landscape in the
// log (again when the battle ends, once late crater messages are in), so two
// machines' logs can be compared, and from then on, four times a
// second, the input script's marks "result" and "play" (the latter also
// raised with each playable turn), so a script that plays turn after turn
// runs on to its end once the match is over.
uint32_t TerrainDigest() {
    uint32_t digest = 2166136261u;
    for (uint8_t cell : terrainGrid.cells) {
        digest = (digest ^ cell) * 16777619u;
    }
    return digest;
}

void NoteSettledResult() {
    if (!resultSettled && gameOver && netClient->resultConfirmed.exchange(false)) {
        resultSettled = true;
        std::printf("[Game] Result settled. Terrain digest: %08x\n", static_cast<unsigned>(TerrainDigest()));
    }
    if (!resultSettled) {
        return;
    }
    resultMarkTimer -= frameTime;
    if (resultMarkTimer <= 0.0f) {
        resultMarkTimer = ResultMarkInterval;
        OBInputScriptMark("result");
        OBInputScriptMark("play");
    }
}

void DetectOnlineWinner() {
    const Tank& local = tanks[localPlayer == 1 ? 1 : 0];
    const Tank& peer = tanks[PeerTankIndex()];
    if (!gameStarted) {
        if (!(local.alive && peer.alive)) {
            return;
        }
        gameStarted = true;
    }
    if (!winSent && !gameOver && !peer.alive) {
        ClaimWin();
        winSent = true;
        gameOver = true;
        localVictory = true;
        gameOverTimer = 0.0f;
        winnerText = netClient->localName + " WINS!";
        leaderboardDelay = LeaderboardDelaySeconds;
        std::printf("[Game] Win sent to server.\n");
    }
    if (!gameOver && netClient->opponentWon.exchange(false)) {
        gameOver = true;
        localVictory = false;
        gameOverTimer = 0.0f;
        winnerText = netClient->opponentName + " WINS!";
        leaderboardDelay = LeaderboardDelaySeconds;
        ShowDefeatOnTanks();
    }
    NoteSettledResult();
}

void DetectSinglePlayerWinner() {
    if (!gameStarted) {
        if (!(tanks[0].alive && tanks[1].alive)) {
            return;
        }
        gameStarted = true;
    }
    if (gameOver) {
        return;
    }
    for (int i = 0; i < PlayerCount; ++i) {
        if (tanks[i].alive) {
            continue;
        }
        const int winner = (1 - i) + 1;
        gameOver = true;
        localVictory = true;
        gameOverTimer = 0.0f;
        if (ComputerPlaysTank(1 - i)) {
            winnerText = TankDisplayName(1 - i) + " WINS!";
        } else {
            winnerText = "PLAYER " + std::to_string(winner) + " WINS!";
        }
        std::printf("[Game] Singleplayer winner: Player %d\n", winner);
        return;
    }
}

}  // namespace

// ------------------------------------------------------------- operations --

bool BattleIsOnline() {
    return netClient != nullptr && netClient->inRoom.load();
}

void PickSinglePlayerSeed() {
    if (launchOptions.seedGiven) {
        masterSeed = static_cast<int32_t>(launchOptions.seed);
        return;
    }
    CRandSeed(static_cast<unsigned>(std::time(nullptr)));
    masterSeed = CRand();
}

void ResetShots() {
    missiles.clear();
    missiles.reserve(MissileListCapacity);
    shotInProgress = false;
    fireRequested = false;
    airstrikeActive = false;
    for (auto& playerAmmo : ammo) {
        for (int type = 0; type < AmmoSlots; ++type) {
            playerAmmo[type] = StartingAmmo[type];
        }
    }
}

void EndOfShot() {
    shotInProgress = false;
    if (!BattleIsOnline()) {
        PassTurnToLivingOpponent();
        return;
    }
    if (!remoteShot) {
        // This machine fired: it decides the next turn and tells the peer,
        // even when the turn stays.
        PassTurnToLivingOpponent();
        SendTurnChange(currentPlayer, tanks[0].hp, tanks[1].hp);
        std::printf("[Game] Turn ended. Now player %d's turn.\n", static_cast<int>(currentPlayer));
        StartStateCheckAfterLocalShot();
        return;
    }
    if (turnChangePending) {
        turnChangePending = false;
        currentPlayer = pendingTurnPlayer;
        std::printf("[Sync] Turn changed to player %d\n", static_cast<int>(pendingTurnPlayer));
        pendingTurnPlayer = -1;
    }
}

void AdvanceBattleClock() {
    const double engineFrameTime = OBFrameRateControllerGetFrameTime();
    frameTime = engineFrameTime > MaxFrameTime ? MaxFrameTime : static_cast<float>(engineFrameTime);
    animationClock += frameTime;
}

void DetectWinner() {
    if (BattleIsOnline()) {
        DetectOnlineWinner();
    } else {
        DetectSinglePlayerWinner();
    }
}

// ---------------------------------------------------------------- handlers --

void BattleLoad() {
    InitClouds();
    if (battleQuadMesh) {
        OBGfxMeshFree(battleQuadMesh);
        battleQuadMesh = nullptr;
    }
    if (battleFont == -1) {
        battleFont = OBGfxCreateFont(AssetPath(FontPath).c_str(), BattleFontSize);
    }
    battleQuadMesh = BuildTexturedQuadMesh();
    LoadTexture(tankTexture, AssetPath("Assets/tanks.png").c_str());
    LoadTexture(tankDeathTexture, AssetPath("Assets/tankDeath.png").c_str());
    LoadTexture(planeTexture, AssetPath("Assets/plane_sprite.png").c_str());
    DestroyFont(smallFont);
    smallFont = OBGfxCreateFont(AssetPath(FontPath).c_str(), SmallFontSize);
    ClearParticles();
    BuildWorld();
}

void BattleInit() {
    // The seed the world was built from, before the joiner's rule below
    // clears it.
    const int32_t worldSeed = masterSeed;
    OBGfxSetBackgroundColor(0.3f, 0.3f, 0.3f);
    settingsOverlayOpen = false;
    // A line left open when the last battle ended would freeze the tanks
    // and swallow the Esc that leaves.
    CloseChat();
    ResetShots();
    netSendTimer = 0.0f;
    seedRepeatTimer = 0.0f;
    snapNextPosition = true;
    remoteMissileQueue.clear();
    ResetPeerMessages();
    ResetStateCheck();
    if (netClient) {
        ResetMatchState();
    }
    gameOver = false;
    localVictory = false;
    gameOverTimer = 0.0f;
    winnerText.clear();
    winSent = false;
    ClearLeaderboard();
    leaderboardDelay = -1.0f;
    gameStarted = false;
    hostNameSent = false;
    turnMarkPending = true;
    resultSettled = false;
    resultMarkTimer = 0.0f;
    if (netClient) {
        netClient->opponentWon.store(false);
        if (!IsHost()) {
            // With no seed known the joiner's world build cannot start; this
            // also covers single-player, whose world Load has built.
            masterSeed = 0;
            builtSeed = 0;
        }
    }
    if (BattleIsOnline()) {
        localPlayer = IsHost() ? 0 : 1;
        // A match starts from the normal blast: a "/bigbang" typed in an
        // offline battle stays there. A moderator can still type it here.
        blastRadius = DefaultBlastRadius;
        RequestLeaderboard();
    } else {
        localPlayer = 0;
    }
    if (!BattleIsOnline() || IsHost()) {
        currentPlayer = 0;
        SpawnTanks();
    }
    ResetSupplyPlane();
    StartCpuPlayers(BattleIsOnline(), worldSeed);
}

// One battle frame; every step in its place.
void BattleUpdate() {
    if (settingsOverlayOpen) {
        RunSettingsOverlay();
    }
    AdvanceBattleClock();
    ApplyVolumes();

    if (!PumpNetworkAndCheckPeer()) {
        return;
    }
    if (netClient) {
        ApplyPeerMessages();
    }
    if (BattleIsOnline()) {
        UpdateStateCheck(static_cast<float>(OBFrameRateControllerGetFrameTime()));
    }

    UpdateCpuPlayers();  // the computer on turn sets this frame's controls
    UpdateTanks();  // does nothing while the chat input is open
    UpdateSupplyPlane();
    RunHudInput();

    if (BattleIsOnline()) {
        EaseRemotePositions();
    }
    SpawnQueuedMissiles();

    UpdateMissiles();  // ends the shot when its last missile is gone
    UpdateParticles();
    UpdateClouds();

    SendPeriodicUpdates();
    DetectWinner();
    UpdateLeaderboardDelay();
    MarkPlayableTurn();

    if (gameOver) {
        UpdateGameOver();
    } else {
        UpdatePlaying();
    }
}

void BattleDraw() {
    DrawBattleFrame();
}

void BattleFree() {
    SaveSettings();
    StopCpuPlayers();
    StopScreenShake();
    DestroyFont(battleFont);
    if (battleQuadMesh) {
        OBGfxMeshFree(battleQuadMesh);
        battleQuadMesh = nullptr;
    }
    FreeBattleScene();
    DestroyFont(smallFont);
    UnloadTerrainTexture();
    remoteMissileQueue.clear();
    ResetPeerMessages();
    ResetStateCheck();
    StopLeaderboardRequest();
    if (resultSettled) {
        std::printf("[Game] Battle ends. Terrain digest: %08x\n", static_cast<unsigned>(TerrainDigest()));
    }
    if (netClient) {
        ResetMatchState();
    }
}

void BattleUnload() {
    if (planeTexture) {
        OBGfxTextureUnload(planeTexture);
        planeTexture = nullptr;
    }
    FreeTankMeshes();
    StopEngineLoop();
    if (netClient) {
        LeaveRoom();
    }
}
