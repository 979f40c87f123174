// The missiles on screen: the missile step run with the frame's time (the
// tutorial's frame and the tests), single explosions, and the queue of the
// peer's launches. The rules themselves are the core's (sim/battle_core.h).
#pragma once

#include <cstdint>
#include <vector>

#include "battle/battle_state.h"

// A launch received from the peer, waiting to become a missile at the next step.
struct RemoteMissile {
    float x = 0.0f, y = 0.0f;
    float vx = 0.0f, vy = 0.0f;
    int32_t type = Standard;
};

extern std::vector<RemoteMissile> remoteMissileQueue;

// One missile step of frameTime; ends the shot when the last missile is gone.
void UpdateMissiles();
// Crater and blast damage (unless an online peer's missile), particles,
// sound and screen shake; the missile becomes inactive.
void ExplodeMissile(Missile& missile, float craterRadius);
// Damage and knock-back for both tanks, alive or not.
void ApplyBlastDamage(float damage, float x, float y);
void QueueRemoteMissile(float x, float y, float vx, float vy, int32_t type);
// The queued launches into the sky, in the order they arrived.
void SpawnQueuedMissiles();
