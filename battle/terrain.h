// The landscape on screen: the battle's grid (sim/terrain.h) generated from
// the world's seed, the chunk meshes it is drawn with, the other scene
// meshes built with it, and the grid queries of the battle on screen.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "sim/terrain.h"

constexpr int TerrainChunkCount = 20;
constexpr int ChunkColumns = GridColumns / TerrainChunkCount;  // 10 columns per chunk mesh

constexpr uint32_t FreshTerrainColour = 0xFFFFFFFF;  // first build after a generation
constexpr uint32_t CraterTint = 0xFF7A4A1F;          // every rebuild after a crater

constexpr const char* TerrainTexturePath = "Assets/Terrain.png";
constexpr const char* BackgroundTexturePath = "Assets/gameBG.png";

// ------------------------------------------------------- scene resources --

extern OBTexture terrainTexture;                        // "Assets/Terrain.png"
extern OBMesh terrainChunkMeshes[TerrainChunkCount];    // chunk i: columns 10i..10i+9; null is skipped
extern OBMesh missileDiscMesh;      // red disc of radius 10
extern OBMesh dirtSquareMesh;       // unit square, dirt brown
extern OBMesh cloudMesh;            // five puffs, the shared cloud shape
extern OBMesh outlineSquareMesh;    // unit square's edges as 4 line segments
extern OBMesh markerTriangleMesh;   // white triangle (-0.5,-0.5) (0.5,-0.5) (0,0.5)
extern OBTexture backgroundTexture; // "Assets/gameBG.png"

// ---------------------------------------------------------- generation --

// Seeds the battle's stream with the world's seed; if "Assets/Terrain.png"
// can be opened, unloads and loads terrainTexture and generates the grid
// from the stream (200 draws). Otherwise the grid keeps its content and no
// number is drawn.
void GenerateTerrain(unsigned seed);

// ------------------------------------------------- the battle's own grid --

bool IsSolidAt(float x, float y);
bool IsCellSolid(int column, int row);
void SetCellSolid(int column, int row, bool solid);
void CarveCrater(float x, float y, float radius);

// ------------------------------------------------------------- meshes --

// Columns first..end-1, one textured rectangle per run of solid cells in a
// column; every vertex in the given ARGB colour.
OBMesh BuildTerrainChunk(int firstColumn, int endColumn, uint32_t colour);
// All 20 chunks again with CraterTint.
void RebuildTerrainMeshes();
// The five-puff cloud shape: 15 draws of the battle's stream.
OBMesh BuildCloudMesh();
// After a generation: frees the scene, builds the white chunks, the disc,
// the dirt square, the cloud (15 draws), the outline, the marker and loads
// the background.
void BuildBattleScene();
// Frees the chunks and the scene meshes and the background; leaves
// terrainTexture alone.
void FreeBattleScene();
void UnloadTerrainTexture();

