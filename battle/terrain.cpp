#include "battle/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/crand.h"
#include "app/paths.h"
#include "battle/battle_state.h"

TerrainGrid terrainGrid = {};

OBTexture terrainTexture = nullptr;
OBMesh terrainChunkMeshes[TerrainChunkCount] = {};
OBMesh missileDiscMesh = nullptr;
OBMesh dirtSquareMesh = nullptr;
OBMesh cloudMesh = nullptr;
OBMesh outlineSquareMesh = nullptr;
OBMesh markerTriangleMesh = nullptr;
OBTexture backgroundTexture = nullptr;

namespace {

constexpr float HalfWorldWidth = 800.0f;   // the grid's left edge is at x = -800
constexpr float HalfWorldHeight = 450.0f;  // its bottom edge at y = -450
constexpr float CellScale = 0.125f;        // 1 / CellSize
// Cell coordinates beyond this are far outside the grid; they are not
// converted, so the int conversion below is always defined.
constexpr float CellCoordinateLimit = 1.0e8f;
constexpr int FarBelowGrid = -(1 << 29);
constexpr int FarAboveGrid = 1 << 29;

constexpr float Pi = 3.14159265f;
constexpr float DegreesToRadians = Pi / 180.0f;

constexpr uint32_t MissileDiscColour = 0xFFFF0000;
constexpr uint32_t DirtColour = 0xFF964C1B;
constexpr uint32_t CloudColour = 0xFF264865;
constexpr uint32_t White = 0xFFFFFFFF;

int CellCoordinate(float value) {
    if (std::isnan(value)) {
        return FarBelowGrid;
    }
    if (value >= CellCoordinateLimit) {
        return FarAboveGrid;
    }
    if (value <= -CellCoordinateLimit) {
        return FarBelowGrid;
    }
    return static_cast<int>(value);  // truncation toward zero
}

int ClampColumn(int column) {
    return std::clamp(column, 0, GridColumns - 1);
}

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

// Height under one column for the tilt: the bottom edge of the first solid
// cell found scanning down from startRow, or fallback when there is none.
float GroundHeightBelow(int column, int startRow, float fallback) {
    if (startRow < 0) {
        return fallback;
    }
    for (int row = startRow; row >= 0; --row) {
        if (IsCellSolid(column, row)) {
            return row * CellSize - HalfWorldHeight;
        }
    }
    return fallback;
}

}  // namespace

// -------------------------------------------------------- cell arithmetic --

int WorldToColumn(float x) {
    return CellCoordinate((x + HalfWorldWidth) * CellScale);
}

int WorldToRow(float y) {
    return CellCoordinate((y + HalfWorldHeight) * CellScale);
}

bool IsCellValid(int column, int row) {
    return column >= 0 && column < GridColumns && row >= 0 && row < GridRows;
}

bool IsCellSolid(int column, int row) {
    return IsCellValid(column, row) && terrainGrid.cells[row * GridColumns + column] != 0;
}

void SetCellSolid(int column, int row, bool solid) {
    if (IsCellValid(column, row)) {
        terrainGrid.cells[row * GridColumns + column] = solid ? 1 : 0;
    }
}

float CellCentreX(int column) {
    return static_cast<float>(column * CellSize) - 796.0f;
}

float CellCentreY(int row) {
    return static_cast<float>(row * CellSize) - 446.0f;
}

float RowTop(int row) {
    return static_cast<float>((row + 1) * CellSize) - HalfWorldHeight;
}

// ------------------------------------------------------------- generation --

void UnloadTerrainTexture() {
    FreeTexture(terrainTexture);
}

void GenerateTerrain() {
    UnloadTerrainTexture();
    std::FILE* file = std::fopen(AssetPath(TerrainTexturePath).c_str(), "rb");
    if (!file) {
        return;
    }
    std::fclose(file);
    terrainTexture = OBGfxTextureLoad(AssetPath(TerrainTexturePath).c_str());
    FillTerrainFromRandom();
}

void FillTerrainFromRandom() {
    float height = static_cast<float>(MinSurfaceHeight);
    float slope = 0.0f;
    for (int column = 0; column < GridColumns; ++column) {
        slope = slope + static_cast<float>(CRand() % 5 - 2) * 0.2f;
        slope = std::clamp(slope, -1.0f, 1.0f);
        height = height + slope;
        if (height < static_cast<float>(MinSurfaceHeight)) {
            height = static_cast<float>(MinSurfaceHeight);
            slope = 0.5f;
        } else if (height > static_cast<float>(GridRows - 1)) {
            height = static_cast<float>(GridRows - 1);
            slope = -0.5f;
        }
        const int columnHeight = static_cast<int>(height);
        for (int row = 0; row < GridRows; ++row) {
            terrainGrid.cells[row * GridColumns + column] = row < columnHeight ? 1 : 0;
        }
    }
}

void CarveCrater(float x, float y, float radius) {
    CarveCraterIn(terrainGrid, x, y, radius);
}

void CarveCraterIn(TerrainGrid& grid, float x, float y, float radius) {
    // Only the cells of the crater's bounding square (one more on each side)
    // can lie within the radius; a crater that is not finite looks at all.
    int firstRow = BedrockRows;
    int lastRow = GridRows - 1;
    int firstColumn = 0;
    int lastColumn = GridColumns - 1;
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(radius) && radius >= 0.0f) {
        const auto cellRange = [](float low, float high, int limit, int* first, int* last) {
            const float from = std::clamp(std::floor(low / CellSize) - 1.0f, 0.0f, static_cast<float>(limit));
            const float to = std::clamp(std::ceil(high / CellSize) + 1.0f, 0.0f, static_cast<float>(limit));
            *first = std::max(*first, static_cast<int>(from));
            *last = std::min(*last, static_cast<int>(to));
        };
        cellRange(y - radius + HalfWorldHeight, y + radius + HalfWorldHeight, GridRows - 1, &firstRow, &lastRow);
        cellRange(x - radius + HalfWorldWidth, x + radius + HalfWorldWidth, GridColumns - 1, &firstColumn,
                  &lastColumn);
    }
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            uint8_t& cell = grid.cells[row * GridColumns + column];
            if (cell && CraterClearsCell(column, row, x, y, radius)) {
                cell = 0;
            }
        }
    }
}

bool CraterClearsCell(int column, int row, float x, float y, float radius) {
    const float dy = CellCentreY(row) - y;
    const float dx = CellCentreX(column) - x;
    return row >= BedrockRows && dy * dy + dx * dx <= radius * radius;
}

// ----------------------------------------------------------------- meshes --

// One textured rectangle per run of solid cells in a column: the texture
// coordinates grow with the position, so a run draws exactly as its cells
// would one by one, from a fraction of the vertices.
OBMesh BuildTerrainChunk(int firstColumn, int endColumn, uint32_t colour) {
    firstColumn = std::max(firstColumn, 0);
    endColumn = std::min(endColumn, GridColumns);
    OBGfxMeshStart();
    for (int c = firstColumn; c < endColumn; ++c) {
        const float left = static_cast<float>(c * CellSize) - HalfWorldWidth;
        const float right = left + CellSize;
        const float u0 = c / 40.0f;
        const float u1 = (c + 1) / 40.0f;
        int r = 0;
        while (r < GridRows) {
            if (!terrainGrid.cells[r * GridColumns + c]) {
                ++r;
                continue;
            }
            const int firstRow = r;
            while (r < GridRows && terrainGrid.cells[r * GridColumns + c]) {
                ++r;
            }
            const float bottom = static_cast<float>(firstRow * CellSize) - HalfWorldHeight;
            const float top = static_cast<float>(r * CellSize) - HalfWorldHeight;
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
        terrainChunkMeshes[i] = BuildTerrainChunk(ChunkColumns * i, ChunkColumns * i + ChunkColumns, CraterTint);
    }
}

OBMesh BuildCloudMesh() {
    // Offsets of the five puffs, each varied by the draws below.
    struct PuffBase {
        int x, y, radius;
    };
    static const PuffBase bases[CloudPuffs] = {
        {-3, -2, 19}, {-28, -7, 13}, {22, -7, 13}, {-16, 8, 10}, {10, 8, 10},
    };
    OBGfxMeshStart();
    for (const PuffBase& base : bases) {
        const float cx = static_cast<float>(CRand() % 6 + base.x);
        const float cy = static_cast<float>(CRand() % 4 + base.y);
        const float r = static_cast<float>(CRand() % 6 + base.radius);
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

// ---------------------------------------------------------------- queries --

bool IsSolidAt(float x, float y) {
    return IsCellSolid(WorldToColumn(x), WorldToRow(y));
}

bool IsSolidInGrid(const TerrainGrid& grid, float x, float y) {
    const int column = WorldToColumn(x);
    const int row = WorldToRow(y);
    return IsCellValid(column, row) && grid.cells[row * GridColumns + column] != 0;
}

void ResolveTankTerrain(float& x, float& y, float& vx, float& vy, bool& onGround, float size) {
    const float h = size * 0.5f;
    const float inset = h - 1.5f;  // horizontal extent either side of the centre

    // Floor: the row under the bottom edge, across the tank's extent.
    const float bottom = y - h;
    const int floorRow = WorldToRow(bottom);
    if (floorRow >= 0 && floorRow < GridRows) {
        const float top = RowTop(floorRow);
        const int first = std::max(WorldToColumn(x - inset), 0);
        const int last = std::min(WorldToColumn(x + inset), GridColumns - 1);
        for (int c = first; c <= last; ++c) {
            if (IsCellSolid(c, floorRow) && top >= bottom) {
                y = top + h;
                vy = 0.0f;
                onGround = true;
                break;
            }
        }
    }

    // Walls, probing the side the tank moves to (the right when standing).
    const int probeColumn = WorldToColumn(vx >= 0.0f ? x + inset : x - inset);
    if (probeColumn < 0 || probeColumn >= GridColumns) {
        return;
    }
    const int firstRow = std::max(WorldToRow(y - h), 0);
    const int lastRow = std::min(WorldToRow(y + h), GridRows - 1);
    for (int r = firstRow; r <= lastRow; ++r) {
        if (!IsCellSolid(probeColumn, r)) {
            continue;
        }
        const bool roomAbove = r + 1 < GridRows && !IsCellSolid(probeColumn, r + 1) &&
                               (r + 2 >= GridRows || !IsCellSolid(probeColumn, r + 2));
        if (vy <= 0.0f && roomAbove) {
            y = RowTop(r) + h;  // step up onto the ledge
        } else if (vx > 0.0f) {
            x = static_cast<float>(probeColumn * CellSize) - HalfWorldWidth - h;
            vx = 0.0f;
        } else if (vx < 0.0f) {
            x = static_cast<float>((probeColumn + 1) * CellSize) - HalfWorldWidth + h;
            vx = 0.0f;
        }
        break;
    }
}

void UpdateTankTilt(float x, float y, float width, bool onGround, float& tilt) {
    if (!onGround) {
        tilt = tilt * 0.95f;
        return;
    }
    const float quarter = width / 4.0f;
    const int leftColumn = ClampColumn(WorldToColumn(x - quarter));
    const int rightColumn = ClampColumn(WorldToColumn(x + quarter));
    const int startRow = std::min(WorldToRow(y + width / 2.0f), GridRows - 1);
    const float leftHeight = GroundHeightBelow(leftColumn, startRow, y);
    const float rightHeight = GroundHeightBelow(rightColumn, startRow, y);
    const float target = std::atan2(rightHeight - leftHeight, width);
    tilt = tilt + (target - tilt) * 0.15f;
}

void ClampToWorldEdges(float& x, float& y, float& vx, float& vy) {
    const float halfWidth = OBGfxGetWindowWidth() / 2.0f;
    const float halfHeight = OBGfxGetWindowHeight() / 2.0f;
    if (x > halfWidth) {
        x = halfWidth;
        vx = vx * -0.2f;
    } else if (x < -halfWidth) {
        x = -halfWidth;
        vx = vx * -0.2f;
    }
    if (y > halfHeight) {
        y = halfHeight;
        vy = vy * -0.2f;
    }
}

bool ResolveBodyTerrain(float& x, float& y, float& vx, float& vy, float size, float step) {
    const int centreColumn = WorldToColumn(x);
    const int centreRow = WorldToRow(y);
    const float half = size / 2.0f + CellSize / 2.0f;
    bool hit = false;
    bool landed = false;
    for (int r = centreRow - 1; r <= centreRow + 1; ++r) {
        for (int c = centreColumn - 1; c <= centreColumn + 1; ++c) {
            if (!IsCellSolid(c, r)) {
                continue;
            }
            const float dx = x - CellCentreX(c);
            const float dy = y - CellCentreY(r);
            const float px = half - std::fabs(dx);
            const float py = half - std::fabs(dy);
            if (!(px > 0.0f && py > 0.0f)) {
                continue;
            }
            hit = true;
            if (py > px) {
                x = dx > 0.0f ? x + px : x - px;
                vx = -vx * 0.5f;
                if (std::fabs(vx) < 3.0f) {
                    vx = 0.0f;
                }
            } else if (dy > 0.0f) {
                y = y + py;
                landed = true;
                vy = vy < -80.0f ? -vy * 0.5f : 0.0f;
            } else {
                y = y - py;
                vy = -vy * 0.5f;
            }
        }
    }
    if (landed) {
        vx = vx * std::max(0.0f, 1.0f - 2.0f * step);
    }
    return hit;
}

bool StepSquareBody(float& x, float& y, float& vx, float& vy, float& rotation, float spin, float size,
                    float bottomOffset) {
    constexpr float SubStep = 0.005f;
    bool touched = false;
    float remaining = frameTime;
    while (remaining > 0.0f) {
        const float step = std::min(remaining, SubStep);
        if (IsSolidAt(x, y - bottomOffset)) {
            // Resting on the ground: no fall, the same friction as a landing.
            vx = vx * std::max(0.0f, 1.0f - 2.0f * step);
            touched = true;
        } else {
            vy -= 980.0f * step;
        }
        x += vx * step;
        y += vy * step;
        rotation += spin * step;
        if (ResolveBodyTerrain(x, y, vx, vy, size, step)) {
            touched = true;
        }
        remaining -= step;
    }
    return touched;
}

bool ResolveParticleTerrain(float& x, float& y, float& vx, float& vy, float size) {
    const int centreColumn = WorldToColumn(x);
    const int centreRow = WorldToRow(y);
    const float half = size / 2.0f + CellSize / 2.0f;
    for (int r = centreRow - 1; r <= centreRow + 1; ++r) {
        for (int c = centreColumn - 1; c <= centreColumn + 1; ++c) {
            if (!IsCellSolid(c, r)) {
                continue;
            }
            const float dx = x - CellCentreX(c);
            const float dy = y - CellCentreY(r);
            if (!(std::fabs(dx) < half && std::fabs(dy) < half)) {
                continue;
            }
            const float px = half - std::fabs(dx);
            const float py = half - std::fabs(dy);
            if (py > px) {
                x = dx > 0.0f ? x + px : x - px;
                vx = -vx * 0.5f;
            } else {
                y = dy > 0.0f ? y + py : y - py;
                vy = -vy * 0.5f;
                vx = vx * std::max(0.0f, 1.0f - 2.0f * frameTime);
            }
            return true;
        }
    }
    return false;
}
