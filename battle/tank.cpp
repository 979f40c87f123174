/*
 * Builds and frees each player's tank meshes and forwards spawning and death to the battle-level
 * versions. Each player's set holds track animation meshes and debris meshes cut from one texture
 * by player and frame; SpawnTanks rebuilds them and FreeTankMeshes releases them with both tank
 * textures.
 */
#include "battle/tank.h"

TankMeshes tankMeshes[PlayerCount];

namespace {

// Clears the handle after freeing, so a second call does nothing.
void FreeMesh(OBMesh& mesh) {
    if (mesh) {
        OBGfxMeshFree(mesh);
        mesh = nullptr;
    }
}

void FreeTankMeshSet(TankMeshes& meshes) {
    for (OBMesh& mesh : meshes.track) {
        FreeMesh(mesh);
    }
    for (OBMesh& mesh : meshes.debris) {
        FreeMesh(mesh);
    }
}

void BuildTankMeshSet(int index) {
    TankMeshes& meshes = tankMeshes[index];
    FreeTankMeshSet(meshes);
    for (int frame = 0; frame < TankAnimFrames; ++frame) {
        meshes.track[frame] = BuildTankMesh(index, frame);
    }
    for (int k = 0; k < DebrisPieces; ++k) {
        // Debris piece k takes the cell of frame k modulo TankAnimFrames.
        meshes.debris[k] = BuildTankMesh(index, k);
    }
}

}  // namespace

OBMesh BuildTankMesh(int32_t player, int32_t frame) {
    // Wraps negative frames too: -1 becomes TankAnimFrames - 1.
    const int f = ((frame % TankAnimFrames) + TankAnimFrames) % TankAnimFrames;
    const int p = ((player % 4) + 4) % 4;
    const float u0 = f / 4.0f;
    const float u1 = (f + 1) / 4.0f;
    // Player p takes a quarter-high band of v between 1 and 2; p = 1 spans 1.25 to 1.5.
    const float vTop = 1.0f + p / 4.0f;
    const float vBottom = 1.0f + (p + 1) / 4.0f;
    const uint32_t white = 0xFFFFFFFF;
    OBGfxMeshStart();
    OBGfxTriAdd(-0.5f, -0.5f, white, u0, vBottom,
                0.5f, -0.5f, white, u1, vBottom,
                0.5f, 0.5f, white, u1, vTop);
    OBGfxTriAdd(-0.5f, -0.5f, white, u0, vBottom,
                0.5f, 0.5f, white, u1, vTop,
                -0.5f, 0.5f, white, u0, vTop);
    return OBGfxMeshEnd();
}

void SpawnTanks() {
    SpawnTanks(battle);
    for (int i = 0; i < PlayerCount; ++i) {
        BuildTankMeshSet(i);
    }
    turnMarkerVisible = false;
    turnMarkerX = turnMarkerY = turnMarkerBaseY = 0.0f;
}

void FreeTankMeshes() {
    for (TankMeshes& meshes : tankMeshes) {
        FreeTankMeshSet(meshes);
    }
    if (tankTexture) {
        OBGfxTextureUnload(tankTexture);
        tankTexture = nullptr;
    }
    if (tankDeathTexture) {
        OBGfxTextureUnload(tankDeathTexture);
        tankDeathTexture = nullptr;
    }
}

void StartTankDeath(Tank& tank) {
    StartTankDeath(battle, tank);
}
