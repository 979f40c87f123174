// The battle's process-wide globals: whose turn it is, the clamped frame
// time, the shot in progress, ammunition, the game-over state and the
// resources the battle screen loads. The battle Init resets the flags that
// belong to one battle; `animationClock` and `pendingTurnPlayer` live for the
// whole run.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine.h"

constexpr int PlayerCount = 2;
constexpr int AmmoSlots = 6;              // slot 0 is not a type; 1..5 are the MissileType values
constexpr float MaxFrameTime = 0.016f;    // seconds; longer frames advance the simulation by this much
constexpr float NetSendInterval = 0.05f;  // seconds between the periodic online sends
constexpr float GameOverLeaveDelay = 5.0f;  // seconds before Esc or Enter leaves the game-over screen
constexpr float LeaderboardDelaySeconds = 0.8f;

// ------------------------------------------------------------ the world --

extern int32_t masterSeed;   // seed of the world (logged and sent as unsigned); 0 = none known (joiner)
extern int32_t builtSeed;    // joiner: the seed the world was last built for

// ------------------------------------------------------------- the turn --

extern int32_t currentPlayer;  // 0 or 1: the tank whose turn it is
extern int32_t localPlayer;    // 0 or 1: this machine's tank (always 0 offline)
extern float frameTime;        // seconds: the engine's frame time clamped to MaxFrameTime
extern float animationClock;   // seconds: sum of frameTime over all battle and tutorial frames
extern float netSendTimer;     // seconds since the last periodic send

extern bool settingsOverlayOpen;  // the settings panel is open over the battle
extern bool opponentLeftNotice;   // the battle ended because the peer left; the main menu shows and clears it
extern bool serverLostNotice;     // with opponentLeftNotice: the relay was lost, not the peer
extern bool fireRequested;        // the HUD's FIRE button was clicked; the fire control consumes it

extern bool shotInProgress;      // a shot (local or remote) was fired and has not resolved
extern bool remoteShot;          // the shot in progress came from the peer
extern bool turnChangePending;   // a peer's turn change waits for the shot to resolve
extern int32_t pendingTurnPlayer;  // the player that pending turn change names; -1 when none
extern bool airstrikeActive;     // airstrike missiles are still to be dropped

// Shots left per player and MissileType; -1 means unlimited, slot 0 holds -1.
extern int32_t ammo[PlayerCount][AmmoSlots];

// ------------------------------------------------------------ game over --

extern bool gameStarted;     // both tanks have been seen alive at once; no winner is decided before
extern bool gameOver;        // the battle is decided; the game-over screen shows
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

extern bool chatOpen;       // the chat input line is active: tanks freeze
extern bool showHitboxes;   // outline both tanks ("/hitbox")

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

// Empties the missile list, clears shotInProgress, fireRequested and
// airstrikeActive and gives both players their starting ammunition
// (Standard unlimited, one of each other kind). Battle and tutorial Init.
void ResetShots();

// Called by the missile update once the shot has resolved: hands the turn
// to the other living tank (offline, or online when this machine fired), or
// applies a pending turn change from the peer.
void EndOfShot();

// The frame's first simulation step: clamps the engine frame time into
// frameTime and advances animationClock.
void AdvanceBattleClock();

// Win detection, step 10 of the battle update.
void DetectWinner();

// Online steps of the battle update: the drain of the peer's messages with
// the joiner's world build, and the easing of the peer's tank and the
// joiner's plane towards their last reported positions.
void ApplyPeerMessages();
void EaseRemotePositions();
// Forgets the peer's lines a joiner kept for a world not yet built (battle
// Init and Free: they belong to one match).
void ResetPeerMessages();
