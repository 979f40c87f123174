// The battle's records: the battle value on screen and the screen's
// records around it, which the battle screen, the drawing, the chat box and
// the peer's messages share.
#include "battle/battle_state.h"

#include <cstdint>
#include <ctime>

#include "app/crand.h"
#include "app/options.h"
#include "net/net_client.h"

BattleCore battle;

int32_t masterSeed = 1;
int32_t builtSeed = 0;

float frameTime = 0.0f;
float animationClock = 0.0f;
float netSendTimer = 0.0f;

bool settingsOverlayOpen = false;
bool opponentLeftNotice = false;
bool serverLostNotice = false;
bool fireRequested = false;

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
int32_t trajectoryDotCount = DefaultTrajectoryDotCount;
float trajectoryDotSpacing = DefaultTrajectoryDotSpacing;
std::vector<std::string> peerChatLines;

int8_t battleFont = -1;
int8_t smallFont = -1;
OBMesh battleQuadMesh = nullptr;
OBTexture tankTexture = nullptr;
OBTexture tankDeathTexture = nullptr;
OBTexture planeTexture = nullptr;

// ------------------------------------------------------------- operations --

bool BattleIsOnline() {
    return netClient != nullptr && netClient->inRoom.load();
}

void SyncBattleMode() {
    battle.online = BattleIsOnline();
    battle.host = battle.online && netClient->isHost.load();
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
    ResetShots(battle);
    fireRequested = false;
}
