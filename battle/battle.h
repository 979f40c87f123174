// Handlers of the Battle screen.
#pragma once

void BattleLoad();
void BattleInit();
void BattleUpdate();
void BattleDraw();
void BattleFree();
void BattleUnload();
