/*
 * Converts world coordinates to cells of the flat byte grid, builds the grid from the random
 * stream, carves craters, and pushes tanks, square bodies and particles out of solid cells.
 * Position lookups go through WorldToColumn and WorldToRow, whose clamped truncation turns any
 * float, NaN included, into an int that IsCellValid rejects when off the grid, so such cells read
 * as empty. The grid is passed in each time and only generation and craters write it; the resolve
 * functions change only the values handed to them by reference. StepSquareBody repeats gravity,
 * motion and ResolveBodyTerrain in sub-steps.
 */
#include "sim/terrain.h"

#include "sim/digest.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float HalfWorldWidth = WorldHalfWidth;
constexpr float HalfWorldHeight = WorldHalfHeight;
constexpr float CellScale = 0.125f;        // 1 / CellSize
// Cell coordinates beyond this are far outside the grid; they are not
// converted, so the int conversion below is always defined.
constexpr float CellCoordinateLimit = 1.0e8f;
// Far outside any valid index yet with headroom, so the ±1 and ±2 neighbour offsets added to these
// results cannot overflow int.
constexpr int FarBelowGrid = -(1 << 29);
constexpr int FarAboveGrid = 1 << 29;
constexpr float BodyGravity = 980.0f;      // pixels per second squared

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
    // Values in (-1, 0) become 0: x = -803 gives -3 * 0.125 = -0.375, which is column 0.
    return static_cast<int>(value);  // truncation toward zero
}

int ClampColumn(int column) {
    return std::clamp(column, 0, GridColumns - 1);
}

// Height under one column for the tilt: the bottom edge of the first solid
// cell found scanning down from startRow, or fallback when there is none.
float GroundHeightBelow(const TerrainGrid& grid, int column, int startRow, float fallback) {
    if (startRow < 0) {
        return fallback;
    }
    for (int row = startRow; row >= 0; --row) {
        if (IsCellSolid(grid, column, row)) {
            // Row 41 gives 41 * 8 - 450 = -122.
            return row * CellSize - HalfWorldHeight;
        }
    }
    return fallback;
}

}  // namespace

// -------------------------------------------------------- cell arithmetic --
int WorldToColumn(float x) {
    // x = 0 gives 800 * 0.125 = 100; y = 0 gives 56.25, so row 56.
    return CellCoordinate((x + HalfWorldWidth) * CellScale);
}

int WorldToRow(float y) {
    return CellCoordinate((y + HalfWorldHeight) * CellScale);
}

bool IsCellValid(int column, int row) {
    return column >= 0 && column < GridColumns && row >= 0 && row < GridRows;
}

bool IsCellSolid(const TerrainGrid& grid, int column, int row) {
    // Validity is tested first, so the index is computed only for cells inside the grid.
    return IsCellValid(column, row) && grid.cells[row * GridColumns + column] != 0;
}

void SetCellSolid(TerrainGrid& grid, int column, int row, bool solid) {
    if (IsCellValid(column, row)) {
        grid.cells[row * GridColumns + column] = solid ? 1 : 0;
    }
}

float CellCentreX(int column) {
    // 796 is 800 less half a cell, so column 0's centre is -796 and column 199's is 796.
    return static_cast<float>(column * CellSize) - 796.0f;
}

float CellCentreY(int row) {
    return static_cast<float>(row * CellSize) - 446.0f;
}

float RowTop(int row) {
    return static_cast<float>((row + 1) * CellSize) - HalfWorldHeight;
}

void FillTerrainFromRandom(TerrainGrid& grid, RandomStream& random) {
    // One draw per column, matching TerrainGenerationDraws, so the stream advances by the same
    // count for every seed.
    float height = static_cast<float>(MinSurfaceHeight);
    float slope = 0.0f;
    for (int column = 0; column < GridColumns; ++column) {
        // The draw % 5 - 2 is -2..2, so the slope changes by at most 0.4 per column before its
        // clamp.
        slope = slope + static_cast<float>(RandomNext(random) % 5 - 2) * 0.2f;
        slope = std::clamp(slope, -1.0f, 1.0f);
        height = height + slope;
        // At a limit the height is pinned and the slope turned back: a first draw of 0 gives slope
        // -0.4 and height 41.6, so height 42 and slope 0.5.
        if (height < static_cast<float>(MinSurfaceHeight)) {
            height = static_cast<float>(MinSurfaceHeight);
            slope = 0.5f;
        } else if (height > static_cast<float>(GridRows - 1)) {
            height = static_cast<float>(GridRows - 1);
            slope = -0.5f;
        }
        // Height stays in 42..69, so rows 0..41 are always solid and row 69 never is; every cell
        // of the column is written, so no clearing is needed first.
        const int columnHeight = static_cast<int>(height);
        for (int row = 0; row < GridRows; ++row) {
            grid.cells[row * GridColumns + column] = row < columnHeight ? 1 : 0;
        }
    }
}

void CarveCrater(TerrainGrid& grid, float x, float y, float radius) {
    // Only the cells of the crater's bounding square (one more on each side)
    // can lie within the radius; a crater that is not finite looks at all.
    int firstRow = BedrockRows;
    int lastRow = GridRows - 1;
    int firstColumn = 0;
    int lastColumn = GridColumns - 1;
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(radius) && radius >= 0.0f) {
        const auto cellRange = [](float low, float high, int limit, int* first, int* last) {
            // Clamping happens in float before the int conversion, so even a huge finite
            // coordinate converts to a defined value. For x = 0, y = 0, radius 40: rows floor(410
            // / 8) - 1 = 50 to ceil(490 / 8) + 1 = 63, columns 94 to 106.
            const float from = std::clamp(std::floor(low / CellSize) - 1.0f, 0.0f, static_cast<float>(limit));
            const float to = std::clamp(std::ceil(high / CellSize) + 1.0f, 0.0f, static_cast<float>(limit));
            *first = std::max(*first, static_cast<int>(from));
            *last = std::min(*last, static_cast<int>(to));
        };
        // The max and min only narrow the defaults, so firstRow never drops below BedrockRows.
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
    // Inclusive: a centre exactly radius away is cleared; bedrock rows are refused whatever the
    // distance.
    return row >= BedrockRows && dy * dy + dx * dx <= radius * radius;
}

// ---------------------------------------------------------------- queries --

bool IsSolidAt(const TerrainGrid& grid, float x, float y) {
    return IsCellSolid(grid, WorldToColumn(x), WorldToRow(y));
}

uint32_t TerrainDigest(const TerrainGrid& grid) {
    // All 200 * 70 = 14000 cell bytes in index order.
    return DigestBytes(DigestStart, grid.cells, sizeof grid.cells);
}

void ResolveTankTerrain(const TerrainGrid& grid, float& x, float& y, float& vx, float& vy, bool& onGround, float size) {
    const float h = size * 0.5f;
    // Size 20 gives h 10 and inset 8.5, keeping the probes 1.5 px inside the sides.
    const float inset = h - 1.5f;  // horizontal extent either side of the centre

    // Floor: the row under the bottom edge, across the tank's extent.
    const float bottom = y - h;
    // y = -105, h 10: bottom -115 lies in row 41, whose top is -114, so y becomes -104.
    const int floorRow = WorldToRow(bottom);
    if (floorRow >= 0 && floorRow < GridRows) {
        const float top = RowTop(floorRow);
        const int first = std::max(WorldToColumn(x - inset), 0);
        const int last = std::min(WorldToColumn(x + inset), GridColumns - 1);
        for (int c = first; c <= last; ++c) {
            if (IsCellSolid(grid, c, floorRow) && top >= bottom) {
                y = top + h;
                vy = 0.0f;
                // onGround is only ever set here; a false value passed in stays false when no
                // floor cell is found.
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
        if (!IsCellSolid(grid, probeColumn, r)) {
            continue;
        }
        // A ledge is climbable only with two free cells over it, or the grid's top; a single free
        // cell counts as a wall.
        const bool roomAbove = r + 1 < GridRows && !IsCellSolid(grid, probeColumn, r + 1) &&
                               (r + 2 >= GridRows || !IsCellSolid(grid, probeColumn, r + 2));
        if (vy <= 0.0f && roomAbove) {
            // A block one row above the floor raises y by 8.
            y = RowTop(r) + h;  // step up onto the ledge
        } else if (vx > 0.0f) {
            // Pushed back by h, not inset, so the tank's full side touches the column's edge; with
            // vx zero and no room above nothing moves, and only the first solid row is handled.
            x = static_cast<float>(probeColumn * CellSize) - HalfWorldWidth - h;
            vx = 0.0f;
        } else if (vx < 0.0f) {
            x = static_cast<float>((probeColumn + 1) * CellSize) - HalfWorldWidth + h;
            vx = 0.0f;
        }
        break;
    }
}

void UpdateTankTilt(const TerrainGrid& grid, float x, float y, float width, bool onGround, float& tilt) {
    if (!onGround) {
        // Airborne, tilt shrinks by 5% per call toward level.
        tilt = tilt * 0.95f;
        return;
    }
    const float quarter = width / 4.0f;
    const int leftColumn = ClampColumn(WorldToColumn(x - quarter));
    const int rightColumn = ClampColumn(WorldToColumn(x + quarter));
    // A start below the grid, or a column with no solid cell, yields y itself, so two misses give
    // a level target.
    const int startRow = std::min(WorldToRow(y + width / 2.0f), GridRows - 1);
    const float leftHeight = GroundHeightBelow(grid, leftColumn, startRow, y);
    const float rightHeight = GroundHeightBelow(grid, rightColumn, startRow, y);
    // Right side 8 px higher, width 40: atan2(8, 40) ≈ 0.197 rad; each call closes 15% of the gap.
    const float target = std::atan2(rightHeight - leftHeight, width);
    tilt = tilt + (target - tilt) * 0.15f;
}

void ClampToWorldEdges(float& x, float& y, float& vx, float& vy) {
    const float halfWidth = WorldHalfWidth;
    const float halfHeight = WorldHalfHeight;
    if (x > halfWidth) {
        x = halfWidth;
        // vx 100 becomes -20, and x is pinned on the edge itself.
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

bool ResolveBodyTerrain(const TerrainGrid& grid, float& x, float& y, float& vx, float& vy, float size, float step) {
    const int centreColumn = WorldToColumn(x);
    const int centreRow = WorldToRow(y);
    // Sum of the body's and a cell's half sides: size 16 gives 12.
    const float half = size / 2.0f + CellSize / 2.0f;
    bool hit = false;
    bool landed = false;
    // Cells come from the starting centre, but each test uses x and y as already pushed by earlier
    // cells, so one call can resolve several contacts.
    for (int r = centreRow - 1; r <= centreRow + 1; ++r) {
        for (int c = centreColumn - 1; c <= centreColumn + 1; ++c) {
            if (!IsCellSolid(grid, c, r)) {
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
            // Least penetration wins: dx 3, dy 10, half 12 give px 9, py 2, so the body moves up
            // by 2.
            if (py > px) {
                x = dx > 0.0f ? x + px : x - px;
                vx = -vx * 0.5f;
                if (std::fabs(vx) < 3.0f) {
                    vx = 0.0f;
                }
            } else if (dy > 0.0f) {
                y = y + py;
                landed = true;
                // Landing faster than 80 px/s bounces at half speed (vy -200 becomes 100); slower
                // landings stop.
                vy = vy < -80.0f ? -vy * 0.5f : 0.0f;
            } else {
                y = y - py;
                vy = -vy * 0.5f;
            }
        }
    }
    if (landed) {
        // A 0.005 s step keeps 99% of vx; steps of 0.5 s or more stop it.
        vx = vx * std::max(0.0f, 1.0f - 2.0f * step);
    }
    return hit;
}

bool StepSquareBody(const TerrainGrid& grid, float dt, float& x, float& y, float& vx, float& vy, float& rotation,
                    float spin, float size, float bottomOffset) {
    constexpr float SubStep = 0.005f;
    bool touched = false;
    float remaining = dt;
    // dt 0.016 runs steps of 0.005, 0.005, 0.005 and about 0.001; zero, negative or NaN dt runs
    // none and returns false.
    while (remaining > 0.0f) {
        const float step = std::min(remaining, SubStep);
        // The ground test precedes the move, so a resting body gets friction instead of gravity
        // for that sub-step.
        if (IsSolidAt(grid, x, y - bottomOffset)) {
            // Resting on the ground: no fall, the same friction as a landing.
            vx = vx * std::max(0.0f, 1.0f - 2.0f * step);
            touched = true;
        } else {
            vy -= BodyGravity * step;
        }
        x += vx * step;
        y += vy * step;
        rotation += spin * step;
        if (ResolveBodyTerrain(grid, x, y, vx, vy, size, step)) {
            touched = true;
        }
        remaining -= step;
    }
    return touched;
}

bool ResolveParticleTerrain(const TerrainGrid& grid, float dt, float& x, float& y, float& vx, float& vy,
                            float size) {
    const int centreColumn = WorldToColumn(x);
    const int centreRow = WorldToRow(y);
    const float half = size / 2.0f + CellSize / 2.0f;
    for (int r = centreRow - 1; r <= centreRow + 1; ++r) {
        for (int c = centreColumn - 1; c <= centreColumn + 1; ++c) {
            if (!IsCellSolid(grid, c, r)) {
                continue;
            }
            const float dx = x - CellCentreX(c);
            const float dy = y - CellCentreY(r);
            if (!(std::fabs(dx) < half && std::fabs(dy) < half)) {
                continue;
            }
            const float px = half - std::fabs(dx);
            const float py = half - std::fabs(dy);
            // Unlike bodies, vertical hits always bounce at half speed and apply friction on
            // either face, and horizontal speeds have no stop threshold.
            if (py > px) {
                x = dx > 0.0f ? x + px : x - px;
                vx = -vx * 0.5f;
            } else {
                y = dy > 0.0f ? y + py : y - py;
                vy = -vy * 0.5f;
                vx = vx * std::max(0.0f, 1.0f - 2.0f * dt);
            }
            // Only the first overlapping cell, scanning from bottom-left, is resolved per call.
            return true;
        }
    }
    return false;
}

