/*
 * Builds and owns the battle screen's landscape and scene resources, and forwards the grid queries
 * to the battle's own terrain grid. GenerateTerrain seeds the battle's stream and fills the grid
 * only when the terrain picture opens. BuildBattleScene then frees the old scene and builds white
 * chunk meshes and the fixed shapes; after a crater, RebuildTerrainMeshes rebuilds only the
 * chunks, with CraterTint. All handles go through helpers that null them once freed, so freeing
 * twice or freeing handles never built does nothing.
 */
#include "battle/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/paths.h"
#include "battle/battle_state.h"

OBTexture terrainTexture = nullptr;
OBMesh terrainChunkMeshes[TerrainChunkCount] = {};
OBMesh missileDiscMesh = nullptr;
OBMesh dirtSquareMesh = nullptr;
OBMesh cloudMesh = nullptr;
OBMesh outlineSquareMesh = nullptr;
OBMesh markerTriangleMesh = nullptr;
OBTexture backgroundTexture = nullptr;

namespace {

constexpr float HalfWorldWidth = WorldHalfWidth;
constexpr float HalfWorldHeight = WorldHalfHeight;
constexpr float Pi = 3.14159265f;
constexpr float DegreesToRadians = Pi / 180.0f;

constexpr uint32_t MissileDiscColour = 0xFFFF0000;
constexpr uint32_t DirtColour = 0xFF964C1B;
constexpr uint32_t CloudColour = 0xFF264865;
constexpr uint32_t White = 0xFFFFFFFF;

// Nulling the handle lets a later free, or a rebuild that frees first, skip it.
void FreeMesh(OBMesh& mesh) {
    if (mesh) {
        OBGfxMeshFree(mesh);
        mesh = nullptr;
    }
}

void FreeTexture(OBTexture& texture) {
    if (texture) {
        OBGfxTextureUnload(texture);
        texture = nullptr;
    }
}

// Twelve 30-degree wedges around the origin, radius 10; the last wedge ends at 360 degrees and
// closes the disc.
OBMesh BuildMissileDisc() {
    OBGfxMeshStart();
    for (int k = 0; k < 12; ++k) {
        const float a0 = 30.0f * k * DegreesToRadians;
        const float a1 = 30.0f * (k + 1) * DegreesToRadians;
        OBGfxTriAdd(0.0f, 0.0f, MissileDiscColour, 0.0f, 0.0f,
                    10.0f * std::cos(a0), 10.0f * std::sin(a0), MissileDiscColour, 0.0f, 0.0f,
                    10.0f * std::cos(a1), 10.0f * std::sin(a1), MissileDiscColour, 0.0f, 0.0f);
    }
    return OBGfxMeshEnd();
}

// Two triangles share the diagonal (-0.5,0.5)-(0.5,-0.5); v is 0 along the top edge and 1 along
// the bottom.
OBMesh BuildDirtSquare() {
    OBGfxMeshStart();
    OBGfxTriAdd(-0.5f, 0.5f, DirtColour, 0.0f, 0.0f,
                -0.5f, -0.5f, DirtColour, 0.0f, 1.0f,
                0.5f, -0.5f, DirtColour, 1.0f, 1.0f);
    OBGfxTriAdd(-0.5f, 0.5f, DirtColour, 0.0f, 0.0f,
                0.5f, -0.5f, DirtColour, 1.0f, 1.0f,
                0.5f, 0.5f, DirtColour, 1.0f, 0.0f);
    return OBGfxMeshEnd();
}

// Eight vertices and no triangles, each pair one edge; (i + 1) % 4 joins the last corner back to
// the first.
OBMesh BuildOutlineSquare() {
    const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    OBGfxMeshStart();
    for (int i = 0; i < 4; ++i) {
        const float* from = corners[i];
        const float* to = corners[(i + 1) % 4];
        OBGfxVertexAdd(from[0], from[1], White, 0.0f, 0.0f);
        OBGfxVertexAdd(to[0], to[1], White, 0.0f, 0.0f);
    }
    return OBGfxMeshEnd();
}

OBMesh BuildMarkerTriangle() {
    OBGfxMeshStart();
    OBGfxTriAdd(-0.5f, -0.5f, White, 0.0f, 0.0f,
                0.5f, -0.5f, White, 0.0f, 0.0f,
                0.0f, 0.5f, White, 0.0f, 0.0f);
    return OBGfxMeshEnd();
}

}  // namespace

// ------------------------------------------------------------- generation --

void UnloadTerrainTexture() {
    FreeTexture(terrainTexture);
}

void GenerateTerrain(unsigned seed) {
    // Seeding comes first, so the stream restarts even when the picture is missing and the grid is
    // left as it was.
    RandomSeed(battle.random, seed);
    UnloadTerrainTexture();
    // Opened only to test that it exists; on failure terrainTexture stays null, since it was
    // unloaded just above.
    std::FILE* file = std::fopen(AssetPath(TerrainTexturePath).c_str(), "rb");
    if (!file) {
        return;
    }
    std::fclose(file);
    terrainTexture = OBGfxTextureLoad(AssetPath(TerrainTexturePath).c_str());
    FillTerrainFromRandom(battle.terrainGrid, battle.random);
}

// ------------------------------------------------------ the battle's grid --

bool IsSolidAt(float x, float y) {
    return IsSolidAt(battle.terrainGrid, x, y);
}

bool IsCellSolid(int column, int row) {
    return IsCellSolid(battle.terrainGrid, column, row);
}

void SetCellSolid(int column, int row, bool solid) {
    SetCellSolid(battle.terrainGrid, column, row, solid);
}

void CarveCrater(float x, float y, float radius) {
    CarveCrater(battle.terrainGrid, x, y, radius);
}

// ----------------------------------------------------------------- meshes --

// One textured rectangle per run of solid cells in a column: the texture
// coordinates grow with the position, so a run draws exactly as its cells
// would one by one, from a fraction of the vertices.
OBMesh BuildTerrainChunk(int firstColumn, int endColumn, uint32_t colour) {
    // Clamping keeps a range past the grid's edges inside it: columns 195..205 become 195..200,
    // with 200 columns in all (20 chunks of 10).
    firstColumn = std::max(firstColumn, 0);
    endColumn = std::min(endColumn, GridColumns);
    OBGfxMeshStart();
    for (int c = firstColumn; c < endColumn; ++c) {
        // Cells are row-major, index r * GridColumns + c, and row 0 is the bottom of the world.
        const float left = static_cast<float>(c * CellSize) - HalfWorldWidth;
        const float right = left + CellSize;
        // One column spans 1/40 of u; v runs 1 - row/40, so row 0 maps to v 1 and row 40 to v 0.
        const float u0 = c / 40.0f;
        const float u1 = (c + 1) / 40.0f;
        int r = 0;
        // Run scan: with rows 0..4 and 7 solid, the first run ends with r = 5 and gives rows 0..4,
        // the second gives row 7 alone.
        while (r < GridRows) {
            if (!battle.terrainGrid.cells[r * GridColumns + c]) {
                ++r;
                continue;
            }
            const int firstRow = r;
            while (r < GridRows && battle.terrainGrid.cells[r * GridColumns + c]) {
                ++r;
            }
            const float bottom = static_cast<float>(firstRow * CellSize) - HalfWorldHeight;
            const float top = static_cast<float>(r * CellSize) - HalfWorldHeight;
            // r is one past the run's last solid row, so it marks the run's upper edge for both
            // the position and v.
            const float vTop = 1.0f - r / 40.0f;
            const float vBottom = 1.0f - firstRow / 40.0f;
            OBGfxTriAdd(left, top, colour, u0, vTop,
                        left, bottom, colour, u0, vBottom,
                        right, bottom, colour, u1, vBottom);
            OBGfxTriAdd(left, top, colour, u0, vTop,
                        right, bottom, colour, u1, vBottom,
                        right, top, colour, u1, vTop);
        }
    }
    return OBGfxMeshEnd();
}

void RebuildTerrainMeshes() {
    for (int i = 0; i < TerrainChunkCount; ++i) {
        FreeMesh(terrainChunkMeshes[i]);
        // Chunk i covers columns 10i..10i+9; each old mesh is freed just before its replacement is
        // built.
        terrainChunkMeshes[i] = BuildTerrainChunk(ChunkColumns * i, ChunkColumns * i + ChunkColumns, CraterTint);
    }
}

OBMesh BuildCloudMesh() {
    CloudPuff puffs[CloudPuffs];
    // The shape takes draws from the battle's stream, so when this runs relative to other draws
    // decides the cloud.
    DrawCloudShape(battle, puffs);
    OBGfxMeshStart();
    for (const CloudPuff& puff : puffs) {
        const float cx = puff.x;
        const float cy = puff.y;
        const float r = puff.radius;
        for (int j = 0; j < 10; ++j) {
            const float a0 = 36.0f * j * DegreesToRadians;
            const float a1 = 36.0f * (j + 1) * DegreesToRadians;
            OBGfxTriAdd(cx, cy, CloudColour, 0.0f, 0.0f,
                        cx + r * std::cos(a0), cy + r * std::sin(a0), CloudColour, 0.0f, 0.0f,
                        cx + r * std::cos(a1), cy + r * std::sin(a1), CloudColour, 0.0f, 0.0f);
        }
    }
    return OBGfxMeshEnd();
}

void BuildBattleScene() {
    // Freeing first releases the previous scene's handles; terrainTexture is not among them and
    // stays loaded.
    FreeBattleScene();
    for (int i = 0; i < TerrainChunkCount; ++i) {
        terrainChunkMeshes[i] =
            BuildTerrainChunk(ChunkColumns * i, ChunkColumns * i + ChunkColumns, FreshTerrainColour);
    }
    missileDiscMesh = BuildMissileDisc();
    dirtSquareMesh = BuildDirtSquare();
    cloudMesh = BuildCloudMesh();
    outlineSquareMesh = BuildOutlineSquare();
    markerTriangleMesh = BuildMarkerTriangle();
    // The result is stored as returned; a failed load leaves the handle null.
    backgroundTexture = OBGfxTextureLoad(AssetPath(BackgroundTexturePath).c_str());
}

void FreeBattleScene() {
    for (OBMesh& chunk : terrainChunkMeshes) {
        FreeMesh(chunk);
    }
    FreeMesh(cloudMesh);
    FreeMesh(outlineSquareMesh);
    FreeMesh(missileDiscMesh);
    FreeMesh(dirtSquareMesh);
    FreeTexture(backgroundTexture);
    FreeMesh(markerTriangleMesh);
}

