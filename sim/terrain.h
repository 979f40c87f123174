// The destructible landscape as a value: a grid of 8 x 8 pixel cells, row 0
// at the bottom of the world, generated from a random stream so two games
// seeded alike build the same one, and the queries through which every
// moving body meets the ground. Nothing here draws; the meshes are built
// from a grid elsewhere.
#pragma once

#include <cstdint>

#include "sim/random.h"

constexpr int GridColumns = 200;
constexpr int GridRows = 70;
constexpr int CellSize = 8;           // pixels per cell side
constexpr int BedrockRows = 15;       // rows 0..14 are never carved
constexpr int MinSurfaceHeight = 42;  // rows 0..41 are always solid after a generation
constexpr int TerrainGenerationDraws = GridColumns;  // one draw per column
constexpr float WorldHalfWidth = 800.0f;   // the grid's left edge is at x = -800, the window's too
constexpr float WorldHalfHeight = 450.0f;  // its bottom edge at y = -450

// Cell bytes, row by row (index = row * GridColumns + column): 1 solid, 0
// empty. Changed only by generations, craters and a peer's repair.
struct TerrainGrid {
    uint8_t cells[GridRows * GridColumns];
};

// ------------------------------------------------------- cell arithmetic --

// World to cell, truncating toward zero: column = (x + 800) / 8, row =
// (y + 450) / 8. A coordinate that is not finite or is far outside the
// window gives a value outside the grid (never undefined arithmetic).
int WorldToColumn(float x);
int WorldToRow(float y);
bool IsCellValid(int column, int row);
// Valid and solid; a cell outside the grid counts as empty.
bool IsCellSolid(const TerrainGrid& grid, int column, int row);
void SetCellSolid(TerrainGrid& grid, int column, int row, bool solid);
float CellCentreX(int column);  // column * 8 - 796
float CellCentreY(int row);     // row * 8 - 446
float RowTop(int row);          // (row + 1) * 8 - 450

// ---------------------------------------------------------- generation --

// The 200 column draws of a generation and the grid they give.
void FillTerrainFromRandom(TerrainGrid& grid, RandomStream& random);
// Clears every solid cell of rows 15..69 whose centre lies within radius.
void CarveCrater(TerrainGrid& grid, float x, float y, float radius);
// A crater at (x, y) of the radius clears the cell (when it is solid): the
// cell's centre lies within the radius and the row is above the bedrock.
bool CraterClearsCell(int column, int row, float x, float y, float radius);
// The digest (sim/digest.h) of the cells: the landscape's digest, printed
// and compared.
uint32_t TerrainDigest(const TerrainGrid& grid);

// -------------------------------------------------------------- queries --

// The cell containing (x, y) is valid and solid.
bool IsSolidAt(const TerrainGrid& grid, float x, float y);
// Ground contact, walls and the one-cell step-up of a tank of height size.
void ResolveTankTerrain(const TerrainGrid& grid, float& x, float& y, float& vx, float& vy, bool& onGround,
                        float size);
// Eases tilt (radians) toward the slope under a tank of the given width.
void UpdateTankTilt(const TerrainGrid& grid, float x, float y, float width, bool onGround, float& tilt);
// Left, right and top edges of the world bounce a body back at a fifth of
// its speed; there is no bottom edge.
void ClampToWorldEdges(float& x, float& y, float& vx, float& vy);
// Square bodies (supply box, tank debris) against the 3 x 3 cells around
// them; step is the sub-step in seconds. Returns whether any cell overlapped.
bool ResolveBodyTerrain(const TerrainGrid& grid, float& x, float& y, float& vx, float& vy, float size, float step);
// Moves a falling, tumbling square body (supply box, tank debris) through dt
// seconds in sub-steps of at most 0.005 s: gravity while the cell under its
// bottom centre (x, y - bottomOffset) is empty, then ResolveBodyTerrain. A
// body with ground right under it slides with the landing friction. Returns
// whether it touched the ground in any sub-step (an overlap, or resting on it).
bool StepSquareBody(const TerrainGrid& grid, float dt, float& x, float& y, float& vx, float& vy, float& rotation,
                    float spin, float size, float bottomOffset);
// Particles: the first overlapping cell of the 3 x 3 decides; dt is the
// step's seconds (the landing friction). Returns whether one overlapped.
bool ResolveParticleTerrain(const TerrainGrid& grid, float dt, float& x, float& y, float& vx, float& vy,
                            float size);
