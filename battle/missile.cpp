/*
 * Holds the peer's launches between the message drain and the battle step. QueueRemoteMissile
 * appends one. SpawnQueuedMissiles hands each to LaunchRemoteMissile in arrival order and then
 * empties the queue, so each queued launch is spawned once.
 */
#include "battle/missile.h"

#include <cstdio>

std::vector<RemoteMissile> remoteMissileQueue;

void QueueRemoteMissile(float x, float y, float vx, float vy, int32_t type) {
    std::printf("[SpawnRemote] missileType int = %d\n", static_cast<int>(type));
    remoteMissileQueue.push_back({x, y, vx, vy, type});
}

void SpawnQueuedMissiles() {
    for (const RemoteMissile& queued : remoteMissileQueue) {
        LaunchRemoteMissile(battle, queued.x, queued.y, queued.vx, queued.vy, queued.type);
        std::printf("[Missile] Remote missile spawned\n");
        std::printf("[Missile] Remote missile type int: %d cast: %d\n", static_cast<int>(queued.type),
                    static_cast<int>(queued.type));
    }
    remoteMissileQueue.clear();
}
