/*
 * Steps the supply plane with this frame's inputs and time, then plays only that step's events.
 */
#include "battle/supply_plane.h"

#include "battle/battle_state.h"

void UpdateSupplyPlane() {
    SyncBattleMode();
    const BattleInputs inputs = ReadStepInputs();
    BattleEvents& events = StepEvents();
    events.clear();
    StepSupplyPlane(battle, inputs, frameTime, events);
    PlayBattleEvents(events);
}
