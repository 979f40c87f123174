// The supply plane on screen: its step run with the frame's time and keys
// (the tutorial's frame and the tests). The rules themselves are the core's
// (sim/battle_core.h): every two minutes a pass across the sky that drops
// one supply box (four times in five) or a bomb.
#pragma once

// Offline and host: the whole plane and its box. Joiner: the box only.
void UpdateSupplyPlane();
