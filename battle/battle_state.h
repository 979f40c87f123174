// The battle being played (`battle`, the value the rules act on) and the
// screen's own records around it: the seed, the step clock, the online
// flags, the game-over screen and the resources the battle screen loads.
// The battle Init resets what belongs to one battle; `animationClock` lives
// for the whole run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "sim/battle_core.h"

constexpr float MaxFrameTime = 0.016f;    // seconds; longer frames advance the simulation by this much
constexpr float NetSendInterval = 0.05f;  // seconds between the periodic online sends
constexpr float GameOverLeaveDelay = 5.0f;  // seconds before Esc or Enter leaves the game-over screen
constexpr float LeaderboardDelaySeconds = 0.8f;

// ------------------------------------------------------------ the world --

// The battle on screen (also the tutorial's). Its rules are the core's
// (sim/battle_core.h); everything below is the screen's.
extern BattleCore battle;

extern int32_t masterSeed;   // seed of the world (logged and sent as unsigned); 0 = none known (joiner)
extern int32_t builtSeed;    // joiner: the seed the world was last built for

// ------------------------------------------------------------- the turn --

extern float frameTime;        // seconds simulated by the step under way (StepSeconds in a battle)
extern float animationClock;   // seconds: sum of frameTime over all battle and tutorial frames
extern float netSendTimer;     // seconds since the last periodic send

extern bool settingsOverlayOpen;  // the settings panel is open over the battle
extern bool opponentLeftNotice;   // the battle ended because the peer left; the main menu shows and clears it
extern bool serverLostNotice;     // with opponentLeftNotice: the relay was lost, not the peer
extern bool fireRequested;        // the HUD's FIRE button was clicked; the fire control consumes it

// ------------------------------------------------------------ game over --

extern bool localVictory;    // the game-over screen shows a victory (always offline)
extern bool winSent;         // this machine has sent WIN
extern bool hostNameSent;    // the host has sent its PLAYER_NAME
extern float gameOverTimer;  // seconds since gameOver was set
extern std::string winnerText;   // "<name> WINS!"
extern float leaderboardDelay;   // seconds; online countdown to the leaderboard request, -1 = idle

// ------------------------------------------------------- peer and marker --

extern bool snapNextPosition;    // the next peer position is taken without easing
extern bool turnMarkerVisible;   // the turn marker is drawn; set every playing frame
extern float turnMarkerX;        // x of the current tank
extern float turnMarkerBaseY;    // y of the current tank + 80
extern float turnMarkerY;        // turnMarkerBaseY bobbing by 15 pixels (the tank update makes it)

// ------------------------------------------------------ chat-owned flags --
// The chat box changes these; the battle update and drawing read them.

constexpr size_t ChatInputLimit = 48;   // characters of the line being typed
extern bool chatOpen;       // the chat input line is active: tanks freeze
extern bool showHitboxes;   // outline both tanks ("/hitbox")
extern int32_t trajectoryDotCount;   // dots of the aim preview ("/aimbot" makes it 100)
extern float trajectoryDotSpacing;   // seconds of flight between two dots ("/aimbot": 0.02)

constexpr int32_t DefaultTrajectoryDotCount = 3;
constexpr float DefaultTrajectoryDotSpacing = 0.08f;
constexpr int32_t AimAssistDotCount = 100;
constexpr float AimAssistDotSpacing = 0.02f;

// Lines for the chat box from the peer (its chat and the notices of its
// cheats), oldest first; TakePeerChatLines (chat/) moves them into the box.
extern std::vector<std::string> peerChatLines;

// ------------------------------------------------------------ resources --
// Made by the battle Load (and the tutorial Load), released by Free/Unload.

extern int8_t battleFont;        // 30 px "Assets/buggy-font.ttf"; -1 when empty
extern int8_t smallFont;         // 18 px, same file; -1 when empty
extern OBMesh battleQuadMesh;    // textured unit quad (the HUD's rectangles)
extern OBTexture tankTexture;       // "Assets/tanks.png"
extern OBTexture tankDeathTexture;  // "Assets/tankDeath.png"
extern OBTexture planeTexture;      // "Assets/plane_sprite.png"

// ------------------------------------------------------------ operations --

// True in a frame when the network client exists and is in a room.
bool BattleIsOnline();

// The master seed of a new single-player battle: the --seed value, else a
// draw from the shared generator seeded with the clock.
void PickSinglePlayerSeed();

// Empties the sky, clears fireRequested and gives both players their
// starting ammunition. Battle and tutorial Init.
void ResetShots();

// The online mode of `battle` from the network client, before every step:
// the core's rules differ for the peer's missiles and the joiner's plane.
void SyncBattleMode();

// Online steps of the battle update: the drain of the peer's messages with
// the joiner's world build, and the easing of the peer's tank and the
// joiner's plane towards their last reported positions.
void ApplyPeerMessages();
void EaseRemotePositions();
// Forgets the peer's lines a joiner kept for a world not yet built (battle
// Init and Free: they belong to one match).
void ResetPeerMessages();
