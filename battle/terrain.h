// The destructible landscape: a grid of 8 x 8 pixel cells, row 0 at the
// bottom of the window, generated from the shared random sequence so both
// peers build the same one; the chunk meshes it is drawn with, the other
// scene meshes rebuilt with it, and the queries through which every moving
// body meets the ground.
#pragma once

#include <cstdint>

#include "engine/engine.h"

constexpr int GridColumns = 200;
constexpr int GridRows = 70;
constexpr int CellSize = 8;           // pixels per cell side
constexpr int BedrockRows = 15;       // rows 0..14 are never carved
constexpr int TerrainChunkCount = 20;
constexpr int ChunkColumns = GridColumns / TerrainChunkCount;  // 10 columns per chunk mesh
constexpr int MinSurfaceHeight = 42;  // rows 0..41 are always solid after a generation
constexpr int TerrainGenerationDraws = GridColumns;  // one draw per column
constexpr int CloudShapeDraws = 15;
constexpr int CloudPuffs = 5;

constexpr uint32_t FreshTerrainColour = 0xFFFFFFFF;  // first build after a generation
constexpr uint32_t CraterTint = 0xFF7A4A1F;          // every rebuild after a crater

constexpr const char* TerrainTexturePath = "Assets/Terrain.png";
constexpr const char* BackgroundTexturePath = "Assets/gameBG.png";

// Cell bytes, row by row (index = row * GridColumns + column): 1 solid, 0
// empty. Empty at program start; changed only by generations and craters.
struct TerrainGrid {
    uint8_t cells[GridRows * GridColumns];
};
extern TerrainGrid terrainGrid;

// ------------------------------------------------------- scene resources --

extern OBTexture terrainTexture;                        // "Assets/Terrain.png"
extern OBMesh terrainChunkMeshes[TerrainChunkCount];    // chunk i: columns 10i..10i+9; null is skipped
extern OBMesh missileDiscMesh;      // red disc of radius 10
extern OBMesh dirtSquareMesh;       // unit square, dirt brown
extern OBMesh cloudMesh;            // five puffs, the shared cloud shape
extern OBMesh outlineSquareMesh;    // unit square's edges as 4 line segments
extern OBMesh markerTriangleMesh;   // white triangle (-0.5,-0.5) (0.5,-0.5) (0,0.5)
extern OBTexture backgroundTexture; // "Assets/gameBG.png"

// ------------------------------------------------------- cell arithmetic --

// World to cell, truncating toward zero: column = (x + 800) / 8, row =
// (y + 450) / 8. A coordinate that is not finite or is far outside the
// window gives a value outside the grid (never undefined arithmetic).
int WorldToColumn(float x);
int WorldToRow(float y);
bool IsCellValid(int column, int row);
// Valid and solid; a cell outside the grid counts as empty.
bool IsCellSolid(int column, int row);
void SetCellSolid(int column, int row, bool solid);
float CellCentreX(int column);  // column * 8 - 796
float CellCentreY(int row);     // row * 8 - 446
float RowTop(int row);          // (row + 1) * 8 - 450

// ---------------------------------------------------------- generation --

// Unloads terrainTexture; if "Assets/Terrain.png" can be opened, loads it
// and fills the grid with FillTerrainFromRandom. Otherwise the grid keeps its
// content and no random number is drawn. The caller seeds the shared
// generator first where the world must match the peer's.
void GenerateTerrain();
// The 200 column draws of a generation and the grid they give.
void FillTerrainFromRandom();
// Clears every solid cell of rows 15..69 whose centre lies within radius.
void CarveCrater(float x, float y, float radius);
// The same on another grid (a copy the computer player forecasts on).
void CarveCraterIn(TerrainGrid& grid, float x, float y, float radius);
// A crater at (x, y) of the radius clears the cell (when it is solid): the
// cell's centre lies within the radius and the row is above the bedrock.
bool CraterClearsCell(int column, int row, float x, float y, float radius);

// ------------------------------------------------------------- meshes --

// Columns first..end-1, one textured rectangle per run of solid cells in a
// column; every vertex in the given ARGB colour.
OBMesh BuildTerrainChunk(int firstColumn, int endColumn, uint32_t colour);
// All 20 chunks again with CraterTint.
void RebuildTerrainMeshes();
// The five-puff cloud shape: 15 draws from the shared generator.
OBMesh BuildCloudMesh();
// After a generation: frees the scene, builds the white chunks, the disc,
// the dirt square, the cloud (15 draws), the outline, the marker and loads
// the background.
void BuildBattleScene();
// Frees the chunks and the scene meshes and the background; leaves
// terrainTexture alone.
void FreeBattleScene();
void UnloadTerrainTexture();

// -------------------------------------------------------------- queries --

// The cell containing (x, y) is valid and solid.
bool IsSolidAt(float x, float y);
// The same on another grid.
bool IsSolidInGrid(const TerrainGrid& grid, float x, float y);
// Ground contact, walls and the one-cell step-up of a tank of height size.
void ResolveTankTerrain(float& x, float& y, float& vx, float& vy, bool& onGround, float size);
// Eases tilt (radians) toward the slope under a tank of the given width.
void UpdateTankTilt(float x, float y, float width, bool onGround, float& tilt);
// Left, right and top edges of the window bounce a body back at a fifth of
// its speed; there is no bottom edge.
void ClampToWorldEdges(float& x, float& y, float& vx, float& vy);
// Square bodies (supply box, tank debris) against the 3 x 3 cells around
// them; step is the sub-step in seconds. Returns whether any cell overlapped.
bool ResolveBodyTerrain(float& x, float& y, float& vx, float& vy, float size, float step);
// Moves a falling, tumbling square body (supply box, tank debris) through
// frameTime in sub-steps of at most 0.005 s: gravity while the cell under its
// bottom centre (x, y - bottomOffset) is empty, then ResolveBodyTerrain. A
// body with ground right under it slides with the landing friction. Returns
// whether it touched the ground in any sub-step (an overlap, or resting on it).
bool StepSquareBody(float& x, float& y, float& vx, float& vy, float& rotation, float spin, float size,
                    float bottomOffset);
// Particles: the first overlapping cell of the 3 x 3 decides. Returns
// whether one overlapped.
bool ResolveParticleTerrain(float& x, float& y, float& vx, float& vy, float size);
