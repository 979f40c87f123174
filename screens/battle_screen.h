// The Battle screen: its six handlers, and the fixed rate its frames step
// the battle at.
#pragma once

void BattleLoad();
void BattleInit();
void BattleUpdate();
void BattleDraw();
void BattleFree();
void BattleUnload();

// The number of fixed steps a frame of `seconds` wall time asks for: the
// accumulated time in whole StepSeconds, at most MaxStepsPerFrame (the rest
// of a longer stall is dropped, so the game slows down instead of freezing).
constexpr int MaxStepsPerFrame = 8;
int StepsForFrame(double seconds);
// Forgets the time and the controls kept towards the next step (battle Init).
void ResetStepClock();

// Win detection after a step: offline the core decides it; online the
// peer's WIN and the network's result; the game-over screen's records.
void DetectWinner();

// The console line that ends every battle: the digest of its final landscape.
void PrintFinalDigest();
