#include "battle/missile.h"

#include <cstdio>

std::vector<RemoteMissile> remoteMissileQueue;

namespace {

// Runs one change of the core with the step's event list and plays its events.
template <typename Change>
void PlayChange(Change change) {
    SyncBattleMode();
    BattleEvents& events = StepEvents();
    events.clear();
    change(events);
    PlayBattleEvents(events);
}

}  // namespace

void UpdateMissiles() {
    PlayChange([](BattleEvents& events) { StepMissiles(battle, frameTime, events); });
}

void ExplodeMissile(Missile& missile, float craterRadius) {
    PlayChange([&](BattleEvents& events) { ExplodeMissile(battle, missile, craterRadius, events); });
}

void ApplyBlastDamage(float damage, float x, float y) {
    PlayChange([&](BattleEvents& events) { ApplyBlastDamage(battle, damage, x, y, events); });
}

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
