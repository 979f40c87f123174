// The queue of the peer's launches, taken into the battle at the next step.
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

void QueueRemoteMissile(float x, float y, float vx, float vy, int32_t type);
// The queued launches into the sky, in the order they arrived.
void SpawnQueuedMissiles();
