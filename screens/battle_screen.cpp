// The Battle screen: its six handlers, the order of one battle frame, the
// fixed steps the frame's wall time asks for, and the events of every step
// handed to drawing, sound, particles, screen shake, the console and the
// network.
#include "screens/battle_screen.h"

#include <algorithm>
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
#include "battle/battle_state.h"
#include "battle/cpu_player.h"
#include "battle/effects.h"
#include "battle/missile.h"
#include "battle/state_check.h"
#include "battle/tank.h"
#include "battle/terrain.h"
#include "chat/chat.h"
#include "net/leaderboard.h"
#include "net/messages.h"
#include "net/net_client.h"
#include "screens/battle_controls.h"
#include "screens/battle_draw.h"
#include "screens/settings_screen.h"
#include "ui/game_over.h"
#include "ui/hud.h"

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
    const bool ours =
        (!BattleIsOnline() || (battle.currentPlayer == battle.localPlayer && !StateCheckHoldsTurn())) &&
        !ComputerPlaysTank(battle.currentPlayer);
    if (!battle.gameStarted || battle.gameOver || battle.shotInProgress || battle.airstrikeActive || !ours) {
        turnMarkPending = true;
        return;
    }
    for (const Tank& tank : battle.tanks) {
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

// Seconds of wall time not yet turned into steps.
double stepAccumulator = 0.0;

void BuildWorld() {
    if (BattleIsOnline() && IsHost()) {
        const uint32_t clockSeconds = static_cast<uint32_t>(std::time(nullptr));
        const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&seedSalt));
        masterSeed = static_cast<int32_t>(clockSeconds ^ address);
        GenerateTerrain(static_cast<unsigned>(masterSeed));
        BuildBattleScene();
        netClient->seedAcked.store(false);
        std::printf("[Host] Master Seed Generated: %u\n", static_cast<unsigned>(masterSeed));
    } else if (BattleIsOnline()) {
        // A placeholder world, shown until the host's seed arrives.
        masterSeed = 0;
        GenerateTerrain(0);
        BuildBattleScene();
        std::printf("[Client] Waiting for Host master seed...\n");
    } else {
        if (launchOptions.seedGiven) {
            masterSeed = static_cast<int32_t>(launchOptions.seed);
        }
        GenerateTerrain(static_cast<unsigned>(masterSeed));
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
    Tank& current = CurrentTank(battle);
    if (ComputerPlaysTank(battle.currentPlayer)) {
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
    const Tank& local = battle.tanks[battle.localPlayer == 1 ? 1 : 0];
    SendPosition(local.x, local.y, local.aimAngle, local.facingLeft);
    if (host) {
        SupplyPlane& plane = battle.supplyPlane;
        SendPlane(plane.x, plane.y, plane.speed, plane.movesLeft, plane.active, plane.passStarted);
        plane.passStarted = false;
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

// The game-over screen's Esc or Enter, once it has shown for a moment.
void UpdateGameOver() {
    const int32_t next = GameOverChoice();
    if (next >= 0) {
        if (netClient) {
            LeaveRoom();
        }
        battle.gameOver = false;
        nextState = next;
    }
}

void UpdatePlaying() {
    const bool chatWasOpen = chatOpen;
    RunChatUpdate();
    // An Esc that closes the chat does not leave the battle.
    if (!chatWasOpen && LeavePressed()) {
        LeaveBattle();
    }
    const Tank& current = CurrentTank(battle);
    turnMarkerVisible = true;
    turnMarkerX = current.x;
    turnMarkerBaseY = current.y + TurnMarkerHeight;
}

// The loser's game learns its defeat from the winner: its own tank is
// destroyed here as it was on the winner's screen, and so is the winner's
// when the last shot left it no hit points (one blast took both).
void ShowDefeatOnTanks() {
    BattleEvents& events = StepEvents();
    events.clear();
    DestroyTank(battle, battle.localPlayer == 1 ? 1 : 0, events);
    if (battle.tanks[PeerTankIndex()].hp <= 0.0f) {
        DestroyTank(battle, PeerTankIndex(), events);
    }
    PlayBattleEvents(events);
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
void NoteSettledResult() {
    if (!resultSettled && battle.gameOver && netClient->resultConfirmed.exchange(false)) {
        resultSettled = true;
        std::printf("[Game] Result settled. Terrain digest: %08x\n",
                    static_cast<unsigned>(TerrainDigest(battle.terrainGrid)));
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
    const Tank& local = battle.tanks[battle.localPlayer == 1 ? 1 : 0];
    const Tank& peer = battle.tanks[PeerTankIndex()];
    if (!battle.gameStarted) {
        if (!(local.alive && peer.alive)) {
            return;
        }
        battle.gameStarted = true;
    }
    if (!winSent && !battle.gameOver && !peer.alive) {
        ClaimWin();
        winSent = true;
        battle.gameOver = true;
        localVictory = true;
        gameOverTimer = 0.0f;
        winnerText = netClient->localName + " WINS!";
        leaderboardDelay = LeaderboardDelaySeconds;
        std::printf("[Game] Win sent to server.\n");
    }
    if (!battle.gameOver && netClient->opponentWon.exchange(false)) {
        battle.gameOver = true;
        localVictory = false;
        gameOverTimer = 0.0f;
        winnerText = netClient->opponentName + " WINS!";
        leaderboardDelay = LeaderboardDelaySeconds;
        ShowDefeatOnTanks();
    }
    NoteSettledResult();
}

// Set once this battle's final digest line is printed, and once the
// game-over screen has raised its "leave" mark; Init clears both.
bool finalDigestPrinted = false;
bool leaveMarked = false;

float unsteppedWallSeconds = 0.0f;  // wall time of frames since the last step; Init clears it

// The landscape is final once the battle is decided and its last shot has
// resolved: nothing of the battle is in the air any more.
void NoteFinalLandscape() {
    if (!finalDigestPrinted && battle.gameOver && battle.missiles.empty() && !battle.airstrikeActive) {
        PrintFinalDigest();
        OBInputScriptMark("over");
    }
    if (finalDigestPrinted && gameOverTimer >= GameOverLeaveDelay && !leaveMarked) {
        leaveMarked = true;
        OBInputScriptMark("leave");
    }
}

// One fixed step of the battle and everything that runs at its rate;
// wallSeconds is the share of wall-clock time this step stands for, which the
// state check's waits count beside the simulated time.
void RunBattleStep(float wallSeconds) {
    frameTime = StepSeconds;
    animationClock += frameTime;
    SyncBattleMode();
    if (BattleIsOnline()) {
        UpdateStateCheck(wallSeconds);
    }
    UpdateCpuPlayers();  // the computer on turn sets this step's controls
    if (BattleIsOnline()) {
        EaseRemotePositions();
    }
    SpawnQueuedMissiles();

    const BattleInputs inputs = LatchedStepInputs();
    const bool firingOpen = inputs.takesInput && battle.missiles.empty() && !battle.gameOver;
    BattleEvents& events = StepEvents();
    events.clear();
    StepBattle(battle, inputs, events);
    TakeLatchedEdges();
    if (firingOpen) {
        fireRequested = false;
    }
    PlayEngineSound(inputs);
    PlayFireSounds(inputs, firingOpen);
    PlayBattleEvents(events);

    UpdateParticles();
    UpdateClouds();
    SendPeriodicUpdates();
    DetectWinner();
    UpdateLeaderboardDelay();
    if (battle.gameOver) {
        gameOverTimer += frameTime;
    }
    NoteFinalLandscape();
    AnimateTurnMarker();
}

}  // namespace
// ------------------------------------------------------------- operations --

int StepsForFrame(double seconds) {
    stepAccumulator += seconds > 0.0 ? seconds : 0.0;
    int steps = static_cast<int>(stepAccumulator / StepSeconds);
    if (steps > MaxStepsPerFrame) {
        steps = MaxStepsPerFrame;
        stepAccumulator = 0.0;
        return steps;
    }
    stepAccumulator -= steps * static_cast<double>(StepSeconds);
    return steps;
}

void ResetStepClock() {
    stepAccumulator = 0.0;
    ClearLatchedControls();
}

void PrintFinalDigest() {
    finalDigestPrinted = true;
    std::printf("[Battle] Final terrain digest: %08x\n", static_cast<unsigned>(TerrainDigest(battle.terrainGrid)));
}

void DetectWinner() {
    if (BattleIsOnline()) {
        DetectOnlineWinner();
        return;
    }
    // The core decides the winner within its step; a test may also end a
    // battle by hand, so the check runs here again.
    BattleEvents& events = StepEvents();
    events.clear();
    DetectSinglePlayerWinner(battle, events);
    PlayBattleEvents(events);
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
    ResetStepClock();
    netSendTimer = 0.0f;
    seedRepeatTimer = 0.0f;
    snapNextPosition = true;
    remoteMissileQueue.clear();
    ResetPeerMessages();
    ResetStateCheck();
    if (netClient) {
        ResetMatchState();
    }
    battle.gameOver = false;
    battle.gameStarted = false;
    battle.winner = -1;
    battle.steps = 0;
    localVictory = false;
    gameOverTimer = 0.0f;
    winnerText.clear();
    winSent = false;
    ClearLeaderboard();
    leaderboardDelay = -1.0f;
    hostNameSent = false;
    finalDigestPrinted = false;
    leaveMarked = false;
    unsteppedWallSeconds = 0.0f;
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
    SyncBattleMode();
    if (BattleIsOnline()) {
        battle.localPlayer = IsHost() ? 0 : 1;
        // A match starts from the normal blast: a "/bigbang" typed in an
        // offline battle stays there. A moderator can still type it here.
        battle.blastRadius = DefaultBlastRadius;
        RequestLeaderboard();
    } else {
        battle.localPlayer = 0;
    }
    if (!BattleIsOnline() || IsHost()) {
        battle.currentPlayer = 0;
        SpawnTanks();
    }
    ResetSupplyPlane(battle);
    StartCpuPlayers(BattleIsOnline(), worldSeed);
}

// One battle frame: the network and the person's controls once, then the
// fixed steps the frame's wall time asks for, then what the frame shows.
void BattleUpdate() {
    if (settingsOverlayOpen) {
        RunSettingsOverlay();
    }
    ApplyVolumes();

    if (!PumpNetworkAndCheckPeer()) {
        return;
    }
    if (netClient) {
        ApplyPeerMessages();
        TakePeerChatLines();
    }
    SyncBattleMode();
    RunHudInput();
    LatchPersonControls();

    const double frameSeconds = OBFrameRateControllerGetFrameTime();
    const int steps = StepsForFrame(frameSeconds);
    // Wall time of frames that ran no step is handed to the next step, so
    // the state check's wall-clock waits lose none of it at high frame rates.
    unsteppedWallSeconds += static_cast<float>(frameSeconds);
    for (int i = 0; i < steps; ++i) {
        RunBattleStep(unsteppedWallSeconds / static_cast<float>(steps));
    }
    if (steps > 0) {
        unsteppedWallSeconds = 0.0f;
    }
    MarkPlayableTurn();

    if (battle.gameOver) {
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
        std::printf("[Game] Battle ends. Terrain digest: %08x\n",
                    static_cast<unsigned>(TerrainDigest(battle.terrainGrid)));
    }
    if (!finalDigestPrinted) {
        PrintFinalDigest();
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
