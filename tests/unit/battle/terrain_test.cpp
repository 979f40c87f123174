// The landscape: generation from the shared sequence, craters, chunk and
// scene meshes, and the terrain queries every moving body relies on.
#include <cmath>
#include <cstring>
#include <limits>

#include "battle_fixture.h"

using namespace battletest;

namespace {

// Counts solid cells from row 0 upward and stops at the first empty one, so it gives the height of
// the bottom run only: a column solid in rows 0..5 with a gap at row 6 reads 6, whatever lies
// above the gap.
int ColumnHeight(int column) {
    int height = 0;
    while (height < GridRows && IsCellSolid(column, height)) {
        ++height;
    }
    return height;
}

// Compares the two vertex arrays byte for byte, so meshes with the same count still differ if any
// position, colour or texture coordinate differs.
bool SameVertices(OBMesh a, OBMesh b) {
    const auto& va = OBGfxMeshVertices(a);
    const auto& vb = OBGfxMeshVertices(b);
    return va.size() == vb.size() && std::memcmp(va.data(), vb.data(), va.size() * sizeof(OBVertex)) == 0;
}

// Any nonzero byte in the grid counts as one solid cell.
int SolidCells() {
    int count = 0;
    for (uint8_t cell : battle.terrainGrid.cells) {
        count += cell ? 1 : 0;
    }
    return count;
}

// Cells the chunk meshes cover: each six vertices are one rectangle a cell
// wide.
int CellsCovered() {
    float area = 0.0f;
    for (OBMesh chunk : terrainChunkMeshes) {
        const auto& v = OBGfxMeshVertices(chunk);
        for (size_t k = 0; k + 6 <= v.size(); k += 6) {
            // Vertex k is the top left corner, k+1 the bottom left and k+2 the bottom right, so
            // this is width times height; a rectangle four rows high gives 8 × 32 = 256, and
            // dividing by 64 (one 8 × 8 cell) below reads 4 cells.
            area += (v[k + 2].x - v[k].x) * (v[k].y - v[k + 1].y);
        }
    }
    // Rounding absorbs the float error that builds up while summing areas.
    return static_cast<int>(std::lround(area / (CellSize * CellSize)));
}

// Every test starts from ResetBattle's state, and TearDown frees the scene meshes after each test.
class TerrainTest : public ::testing::Test {
protected:
    void SetUp() override { ResetBattle(); }
    void TearDown() override { FreeBattleScene(); }
};

// ------------------------------------------------------------ generation --

TEST_F(TerrainTest, EveryGenerationKeepsBedrockBandAndGentleSlopes) {
    // The seeds run up to 4294967295, the largest 32-bit unsigned value, so seeding is exercised
    // at the top of its range.
    for (unsigned seed : {1u, 2u, 77u, 4242u, 123456789u, 4294967295u}) {
        SCOPED_TRACE(seed);
        RandomSeed(battle.random, seed);
        FillTerrainFromRandom(battle.terrainGrid, battle.random);
        // -1 marks the first column, which has no left neighbour to compare against.
        int previous = -1;
        for (int c = 0; c < GridColumns; ++c) {
            // Because ColumnHeight stops at the first gap, the loop below that checks every row
            // from the height upward also proves each column is one unbroken run from row 0.
            const int height = ColumnHeight(c);
            EXPECT_GE(height, MinSurfaceHeight) << "column " << c;
            EXPECT_LE(height, GridRows - 1) << "column " << c;
            // Solid exactly below the surface: nothing floats above it.
            for (int r = height; r < GridRows; ++r) {
                EXPECT_FALSE(IsCellSolid(c, r)) << "column " << c << " row " << r;
            }
            if (previous >= 0) {
                // Neighbouring surfaces may differ by at most one cell: heights 20, 21, 21, 20
                // pass, but 20 then 22 fails.
                EXPECT_LE(std::abs(height - previous), 1) << "column " << c;
            }
            previous = height;
        }
    }
}

TEST_F(TerrainTest, SameSeedGivesIdenticalGridAndCloudShape) {
    RandomSeed(battle.random, 9001);
    FillTerrainFromRandom(battle.terrainGrid, battle.random);
    OBMesh firstCloud = BuildCloudMesh();
    const TerrainGrid firstGrid = battle.terrainGrid;

    // Overwriting the grid before the second fill makes the comparison prove that generation
    // rewrites every cell rather than leaving the first result in place.
    FlatGround(3);
    RandomSeed(battle.random, 9001);
    FillTerrainFromRandom(battle.terrainGrid, battle.random);
    OBMesh secondCloud = BuildCloudMesh();

    EXPECT_EQ(std::memcmp(&firstGrid, &battle.terrainGrid, sizeof battle.terrainGrid), 0);
    EXPECT_TRUE(SameVertices(firstCloud, secondCloud));

    // A neighbouring seed must give a different grid, so generation really depends on the seed
    // value.
    RandomSeed(battle.random, 9002);
    FillTerrainFromRandom(battle.terrainGrid, battle.random);
    EXPECT_NE(std::memcmp(&firstGrid, &battle.terrainGrid, sizeof battle.terrainGrid), 0);
    OBGfxMeshFree(firstCloud);
    OBGfxMeshFree(secondCloud);
}

// The world both peers play on: after the seed, 200 terrain draws, 15 cloud
// draws, then the two tank positions - and nothing else in between.
TEST_F(TerrainTest, SharedSequenceIsTerrainThenCloudThenTanks) {
    const unsigned seed = 31337;
    // 200 terrain draws plus 15 cloud draws put the two tank draws at indices 215 and 216.
    const std::vector<int> draws = Draws(seed, TerrainGenerationDraws + CloudShapeDraws + 2);
    // Terrain is generated only when Terrain.png is found, as the missing-picture test below
    // shows, so the scratch directory provides it.
    ScratchDirectory scratch({"Terrain.png"});
    masterSeed = static_cast<int32_t>(seed);
    BattleLoad();
    BattleInit();

    // Tank 0 takes draw 215 modulo 800, and tank 1 takes draw 216 modulo 800 shifted down by 800;
    // a draw of 1234 gives 434 for tank 0 or -366 for tank 1, and the sign checks keep the tanks
    // on opposite halves.
    EXPECT_FLOAT_EQ(battle.tanks[0].x, static_cast<float>(draws[215] % 800));
    EXPECT_FLOAT_EQ(battle.tanks[1].x, static_cast<float>(draws[216] % 800 - 800));
    EXPECT_GE(battle.tanks[0].x, 0.0f);
    EXPECT_LT(battle.tanks[1].x, 0.0f);

    // The cloud's first puff comes from draws 200..202.
    const auto& cloud = OBGfxMeshVertices(cloudMesh);
    // Each puff is thirty vertices.
    ASSERT_EQ(cloud.size(), static_cast<size_t>(CloudPuffs * 10 * 3));
    EXPECT_FLOAT_EQ(cloud[0].x, static_cast<float>(draws[200] % 6 - 3));
    EXPECT_FLOAT_EQ(cloud[0].y, static_cast<float>(draws[201] % 4 - 2));
    // The horizontal distance from the first vertex to the second is 19 plus draw 202 modulo 6.
    EXPECT_NEAR(cloud[1].x - cloud[0].x, static_cast<float>(draws[202] % 6 + 19), 1e-4);
    EXPECT_EQ(cloud[0].colour, 0xFF264865u);

    // Regenerating from the seed alone must reproduce the grid the full load left, so nothing in
    // BattleLoad or BattleInit draws before the terrain or changes the grid afterwards.
    const TerrainGrid loaded = battle.terrainGrid;
    RandomSeed(battle.random, seed);
    FillTerrainFromRandom(battle.terrainGrid, battle.random);
    EXPECT_EQ(std::memcmp(&loaded, &battle.terrainGrid, sizeof battle.terrainGrid), 0);

    BattleFree();
    BattleUnload();
}

TEST_F(TerrainTest, MissingTerrainPictureKeepsGridAndDrawsNothing) {
    // An empty scratch directory means the terrain picture cannot be found.
    ScratchDirectory scratch({});
    FlatGround(7);
    const TerrainGrid before = battle.terrainGrid;
    // This is the first draw a fresh seed 55 gives; seeing it next shows GenerateTerrain seeded
    // the generator but drew nothing from it.
    const int firstDraw = Draws(55, 1)[0];
    GenerateTerrain(55);
    EXPECT_EQ(std::memcmp(&before, &battle.terrainGrid, sizeof battle.terrainGrid), 0);
    EXPECT_EQ(RandomNext(battle.random), firstDraw) << "no random number may be drawn";
}

TEST_F(TerrainTest, GenerationWithPictureDrawsExactly200) {
    ScratchDirectory scratch({"Terrain.png"});
    FlatGround(7);
    // This is the 201st draw of seed 56, the one right after the 200 generation draws; getting it
    // next proves exactly 200 were used.
    const int drawAfterTerrain = Draws(56, TerrainGenerationDraws + 1).back();
    GenerateTerrain(56);
    // Column 0 reaching MinSurfaceHeight shows that generation ran.
    EXPECT_GE(ColumnHeight(0), MinSurfaceHeight);
    EXPECT_EQ(RandomNext(battle.random), drawAfterTerrain);
}

// ---------------------------------------------------------------- cells --

TEST_F(TerrainTest, WorldToCellTruncatesTowardZeroAndRejectsNonsense) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x;
        int column;
    };
    // Columns are (x + 800) / 8 truncated toward zero: -803 gives -0.375 and so column 0, while
    // -808.5 gives -1.06 and column -1; 0 gives 100 and 800 gives 200.
    const Case columns[] = {{-800.0f, 0}, {-803.0f, 0}, {-807.9f, 0}, {-808.5f, -1}, {-796.0f, 0},
                            {-792.0f, 1}, {0.0f, 100},  {799.9f, 199}, {800.0f, 200}};
    for (const Case& c : columns) {
        EXPECT_EQ(WorldToColumn(c.x), c.column) << "x = " << c.x;
    }
    // Rows count up from y = -450 in 8-pixel steps: 120 gives 570 / 8 = 71.25 and row 71, and
    // 109.9 gives 69.99 and row 69.
    EXPECT_EQ(WorldToRow(-453.0f), 0);
    EXPECT_EQ(WorldToRow(120.0f), 71);
    EXPECT_EQ(WorldToRow(109.9f), 69);

    // NaN, the infinities and magnitudes beyond the int range must all map outside the grid, never
    // onto a real cell.
    for (float bad : {nan, inf, -inf, 1e30f, -1e30f, 3e9f, -3e9f}) {
        const int column = WorldToColumn(bad);
        const int row = WorldToRow(bad);
        EXPECT_FALSE(column >= 0 && column < GridColumns) << bad;
        EXPECT_FALSE(row >= 0 && row < GridRows) << bad;
    }
}

TEST_F(TerrainTest, SolidQueriesTreatOutsideAsEmpty) {
    // A height of GridRows fills every cell, so each false below can only come from the point
    // lying outside the grid.
    FlatGround(GridRows);
    EXPECT_TRUE(IsSolidAt(-803.0f, -100.0f));  // column 0 by truncation
    // Row 71 lies above the grid, so it reads empty despite the full fill.
    EXPECT_FALSE(IsSolidAt(0.0f, 120.0f));     // row 71
    // -810 gives column -1 and 801 gives column 200, and both must read empty.
    EXPECT_FALSE(IsSolidAt(-810.0f, -100.0f));
    EXPECT_FALSE(IsSolidAt(801.0f, -100.0f));
    EXPECT_FALSE(IsSolidAt(std::nanf(""), 0.0f));
    EXPECT_FALSE(IsSolidAt(0.0f, std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(IsSolidAt(1e30f, -1e30f));
}

// -------------------------------------------------------------- craters --

TEST_F(TerrainTest, HugeCraterSparesOnlyBedrock) {
    RandomSeed(battle.random, 3);
    FillTerrainFromRandom(battle.terrainGrid, battle.random);
    // A radius of 1000 reaches every cell, so only rows below BedrockRows survive; the check also
    // proves that no cell above bedrock stays or becomes solid.
    CarveCrater(0.0f, 0.0f, 1000.0f);
    for (int c = 0; c < GridColumns; ++c) {
        for (int r = 0; r < GridRows; ++r) {
            EXPECT_EQ(IsCellSolid(c, r), r < BedrockRows) << c << "," << r;
        }
    }
}

TEST_F(TerrainTest, CraterClearsCellsOnItsRimAndKeepsTheRest) {
    FlatGround(GridRows);
    // The crater is carved at a cell centre with a radius of one cell width, 8.
    const float x = CellCentreX(100);
    const float y = CellCentreY(30);
    CarveCrater(x, y, 8.0f);
    EXPECT_FALSE(IsCellSolid(100, 30));
    // A centre exactly 8 away is cleared, so the rim counts as inside; the diagonal neighbour at
    // 8√2 ≈ 11.3 and the cell two columns away at 16 remain.
    EXPECT_FALSE(IsCellSolid(101, 30));  // centre exactly 8 away
    EXPECT_FALSE(IsCellSolid(99, 30));
    EXPECT_FALSE(IsCellSolid(100, 31));
    EXPECT_FALSE(IsCellSolid(100, 29));
    EXPECT_TRUE(IsCellSolid(101, 31));   // 11.3 away
    EXPECT_TRUE(IsCellSolid(102, 30));

    const TerrainGrid before = battle.terrainGrid;
    // A NaN centre or a NaN radius must leave every byte of the grid as it was.
    CarveCrater(std::nanf(""), 0.0f, 40.0f);
    CarveCrater(0.0f, 0.0f, std::nanf(""));
    EXPECT_EQ(std::memcmp(&before, &battle.terrainGrid, sizeof battle.terrainGrid), 0);
}

// --------------------------------------------------------------- meshes --

// Each run of solid cells in a column is one rectangle whose texture
// coordinates are those its cells would have one by one: column c spans
// u c/40..(c+1)/40, row r spans v 1-(r+1)/40..1-r/40.
TEST_F(TerrainTest, ChunkMeshHasOneTexturedRectanglePerRunOfSolidCells) {
    // Height 4 fills rows 0..3; with the two holes, columns 10..19 give ten rectangles plus one
    // extra for the split column 12, hence 11 × 6 vertices.
    FlatGround(4);
    SetCellSolid(12, 1, false);  // column 12: rows 0 and 2..3
    SetCellSolid(19, 3, false);  // column 19: rows 0..2
    OBMesh chunk = BuildTerrainChunk(10, 20, 0xFF123456);
    const auto& v = OBGfxMeshVertices(chunk);
    ASSERT_EQ(v.size(), static_cast<size_t>(11 * 6));
    struct Rectangle {
        size_t firstVertex;
        float left, bottom, u, vBottom;  // the corner at the bottom left
        int rows;
    };
    // Column k starts at vertex 6 × (k − 10), plus six more after the split column 12, so column
    // 19 starts at 54 + 6 = 60. Left edges are 8c − 800 and bottoms 8r − 450: column 12, row 2
    // gives -704 and -434, with u = 12/40 = 0.3 and v = 1 − 2/40 = 0.95.
    const Rectangle cases[] = {
        {0, -720.0f, -450.0f, 0.25f, 1.0f, 4},       // column 10, rows 0..3
        {12, -704.0f, -450.0f, 0.3f, 1.0f, 1},       // column 12, row 0
        {18, -704.0f, -434.0f, 0.3f, 0.95f, 2},      // column 12, rows 2..3
        {60, -648.0f, -450.0f, 0.475f, 1.0f, 3},     // column 19, rows 0..2
    };
    for (const Rectangle& c : cases) {
        SCOPED_TRACE(c.firstVertex);
        const float right = c.left + CellSize;
        const float top = c.bottom + c.rows * CellSize;
        const float u1 = c.u + 1.0f / 40.0f;
        const float vTop = c.vBottom - c.rows / 40.0f;
        // Each rectangle is two triangles sharing the top left and bottom right corners: top left,
        // bottom left, bottom right, then top left, bottom right, top right.
        const OBVertex expected[6] = {
            {c.left, top, 0xFF123456, c.u, vTop},         {c.left, c.bottom, 0xFF123456, c.u, c.vBottom},
            {right, c.bottom, 0xFF123456, u1, c.vBottom}, {c.left, top, 0xFF123456, c.u, vTop},
            {right, c.bottom, 0xFF123456, u1, c.vBottom}, {right, top, 0xFF123456, u1, vTop},
        };
        for (int i = 0; i < 6; ++i) {
            const OBVertex& got = v[c.firstVertex + i];
            EXPECT_FLOAT_EQ(got.x, expected[i].x) << i;
            EXPECT_FLOAT_EQ(got.y, expected[i].y) << i;
            EXPECT_EQ(got.colour, expected[i].colour) << i;
            EXPECT_FLOAT_EQ(got.u, expected[i].u) << i;
            EXPECT_FLOAT_EQ(got.v, expected[i].v) << i;
        }
    }
    OBGfxMeshFree(chunk);

    // A range with no solid cells still yields a mesh handle, just with no vertices.
    FlatGround(0);
    OBMesh empty = BuildTerrainChunk(0, 10, 0xFFFFFFFF);
    EXPECT_NE(empty, nullptr);
    EXPECT_TRUE(OBGfxMeshVertices(empty).empty());
    OBGfxMeshFree(empty);
}

TEST_F(TerrainTest, SceneIsWhiteUntilTheFirstCraterTintsEveryChunk) {
    RandomSeed(battle.random, 8);
    FillTerrainFromRandom(battle.terrainGrid, battle.random);
    BuildBattleScene();
    for (OBMesh chunk : terrainChunkMeshes) {
        ASSERT_NE(chunk, nullptr);
        ASSERT_FALSE(OBGfxMeshVertices(chunk).empty());
        // Only the first vertex of each chunk is checked for the fresh colour.
        EXPECT_EQ(OBGfxMeshVertices(chunk).front().colour, FreshTerrainColour);
    }
    EXPECT_EQ(OBGfxMeshVertices(missileDiscMesh).size(), 36u);
    EXPECT_EQ(OBGfxMeshVertices(missileDiscMesh)[0].colour, 0xFFFF0000u);
    EXPECT_EQ(OBGfxMeshVertices(dirtSquareMesh).size(), 6u);
    EXPECT_EQ(OBGfxMeshVertices(outlineSquareMesh).size(), 8u);
    EXPECT_EQ(OBGfxMeshVertices(markerTriangleMesh).size(), 3u);

    const int before = SolidCells();
    // Before any crater, the chunks must cover exactly the solid cells, no more and no fewer.
    EXPECT_EQ(CellsCovered(), before);
    CarveCrater(0.0f, -114.0f, 60.0f);  // at or below the lowest possible surface
    // Carving changes only the grid. The meshes show it after RebuildTerrainMeshes, which also
    // retints every vertex of every chunk, including chunks the crater did not reach.
    RebuildTerrainMeshes();
    for (OBMesh chunk : terrainChunkMeshes) {
        for (const OBVertex& vertex : OBGfxMeshVertices(chunk)) {
            ASSERT_EQ(vertex.colour, CraterTint);
        }
    }
    EXPECT_LT(SolidCells(), before);
    EXPECT_EQ(CellsCovered(), SolidCells());

    // FreeBattleScene must reset each handle to null; TearDown then calls it once more.
    FreeBattleScene();
    for (OBMesh chunk : terrainChunkMeshes) {
        EXPECT_EQ(chunk, nullptr);
    }
    EXPECT_EQ(cloudMesh, nullptr);
    EXPECT_EQ(markerTriangleMesh, nullptr);
}

// ----------------------------------------------------------- tank contact --

TEST_F(TerrainTest, StandingTankLiftsItselfOntoOneCellLedge) {
    // StandingY(42) rests the tank on the reset ground, whose first empty row is 42, as the
    // falling test below confirms.
    float x = 0.0f, y = StandingY(42), vx = 0.0f, vy = 0.0f;
    bool onGround = true;
    // x + 8.5 falls in column 101 (808.5 / 8 = 101.06), just right of the tank's centre column;
    // the tank rises exactly one 8-pixel cell and keeps its x.
    SetCellSolid(WorldToColumn(x + 8.5f), 42, true);
    ResolveTankTerrain(battle.terrainGrid, x, y, vx, vy, onGround, TankHeight);
    EXPECT_FLOAT_EQ(y, StandingY(42) + 8.0f);
    EXPECT_FLOAT_EQ(x, 0.0f);
}

TEST_F(TerrainTest, DrivingTankStepsUpLedgeButStopsAtWall) {
    // A one-cell ledge in the direction of travel is climbed.
    {
        float x = 0.0f, y = StandingY(42), vx = -50.0f, vy = 0.0f;
        bool onGround = true;
        // Moving left, the ledge at x − 8.5 is in column 98 (791.5 / 8) and is climbed without
        // losing speed.
        SetCellSolid(WorldToColumn(x - 8.5f), 42, true);
        ResolveTankTerrain(battle.terrainGrid, x, y, vx, vy, onGround, TankHeight);
        EXPECT_FLOAT_EQ(y, StandingY(42) + 8.0f);
        EXPECT_FLOAT_EQ(vx, -50.0f);
    }
    // A wall three cells high blocks: the tank is put against it.
    struct Case {
        float vx;
        float probe;        // x of the wall side the tank drives into
        float expectedX;
    };
    // Driving right, the wall is column 101, whose left face is at 101 × 8 − 800 = 8, so the tank
    // stops at 8 − 10 = -2. Driving left, the wall is column 98, whose right face is at 99 × 8 −
    // 800 = -8, so it stops at 2.
    const Case cases[] = {{50.0f, 8.5f, 101 * 8 - 800 - 10.0f}, {-50.0f, -8.5f, (98 + 1) * 8 - 800 + 10.0f}};
    for (const Case& c : cases) {
        // Refilling the ground clears the ledge and any earlier wall before each case.
        FlatGround(42);
        float x = 0.0f, y = StandingY(42), vx = c.vx, vy = 0.0f;
        bool onGround = true;
        const int wall = WorldToColumn(x + c.probe);
        // Rows 42 through 45 stack the wall above the one-cell step the tank can climb.
        for (int r = 42; r < 46; ++r) {
            SetCellSolid(wall, r, true);
        }
        ResolveTankTerrain(battle.terrainGrid, x, y, vx, vy, onGround, TankHeight);
        EXPECT_FLOAT_EQ(x, c.expectedX) << c.vx;
        EXPECT_FLOAT_EQ(vx, 0.0f) << c.vx;
    }
}

TEST_F(TerrainTest, FallingTankLandsOnTopOfTheRow) {
    // Starting 3 pixels below its resting height while falling, the tank is lifted to the top of
    // the ground, marked as grounded and stopped.
    float x = 0.0f, y = StandingY(42) - 3.0f, vx = 0.0f, vy = -300.0f;
    bool onGround = false;
    ResolveTankTerrain(battle.terrainGrid, x, y, vx, vy, onGround, TankHeight);
    EXPECT_TRUE(onGround);
    EXPECT_FLOAT_EQ(y, StandingY(42));
    EXPECT_FLOAT_EQ(vy, 0.0f);

    // Over an empty grid nothing catches it and nothing clears the flag.
    FlatGround(0);
    y = -300.0f;
    vy = -300.0f;
    onGround = true;
    ResolveTankTerrain(battle.terrainGrid, x, y, vx, vy, onGround, TankHeight);
    EXPECT_FLOAT_EQ(y, -300.0f);
    EXPECT_TRUE(onGround);

    // Nonsense positions never touch the grid.
    FlatGround(GridRows);
    // A NaN x must leave the grounded flag unset, even with every cell solid.
    float nx = std::nanf(""), ny = 0.0f, nvx = 1.0f, nvy = 0.0f;
    bool nOnGround = false;
    ResolveTankTerrain(battle.terrainGrid, nx, ny, nvx, nvy, nOnGround, TankHeight);
    EXPECT_FALSE(nOnGround);
}

TEST_F(TerrainTest, TiltEasesTowardSlopeAndLevelsOutInTheAir) {
    // x = 10 lies in column 101 (810 / 8), which raises the ground on the tank's right side by one
    // cell.
    SetCellSolid(WorldToColumn(10.0f), 42, true);  // right side one cell higher
    float tilt = 0.0f;
    UpdateTankTilt(battle.terrainGrid, 0.0f, StandingY(42), TankWidth, true, tilt);
    // The target slope is a rise of 8 over 40, and one update moves the tilt 15% of the way there
    // from 0.
    EXPECT_NEAR(tilt, 0.15f * std::atan2(8.0f, 40.0f), 1e-6);

    float airborne = 0.5f;
    UpdateTankTilt(battle.terrainGrid, 0.0f, StandingY(42), TankWidth, false, airborne);
    // In the air the tilt eases 5% toward level: 0.5 × 0.95 = 0.475.
    EXPECT_FLOAT_EQ(airborne, 0.475f);

    // At spawn height the scan starts inside the grid and finds the ground.
    float spawned = 0.3f;
    UpdateTankTilt(battle.terrainGrid, -300.0f, TankSpawnY, TankWidth, true, spawned);
    // On flat ground the target is 0, so 0.3 keeps 85% of itself.
    EXPECT_NEAR(spawned, 0.3f * 0.85f, 1e-6);
}

// ---------------------------------------------------------- other bodies --

TEST_F(TerrainTest, WorldEdgesBounceBackAtAFifth) {
    struct Case {
        float x, y, vx, vy;
        float ex, ey, evx, evy;
    };
    // The side walls at ±800 and the top at 450 clamp the position and reverse the velocity at a
    // fifth: 10 becomes -2, and 30 becomes -6.
    const Case cases[] = {
        {801.0f, 0.0f, 10.0f, 0.0f, 800.0f, 0.0f, -2.0f, 0.0f},
        {-805.0f, 0.0f, -10.0f, 0.0f, -800.0f, 0.0f, 2.0f, 0.0f},
        {0.0f, 460.0f, 0.0f, 30.0f, 0.0f, 450.0f, 0.0f, -6.0f},
        {0.0f, -2000.0f, 0.0f, -30.0f, 0.0f, -2000.0f, 0.0f, -30.0f},  // no bottom edge
    };
    for (const Case& c : cases) {
        float x = c.x, y = c.y, vx = c.vx, vy = c.vy;
        ClampToWorldEdges(x, y, vx, vy);
        EXPECT_FLOAT_EQ(x, c.ex);
        EXPECT_FLOAT_EQ(y, c.ey);
        EXPECT_FLOAT_EQ(vx, c.evx);
        EXPECT_FLOAT_EQ(vy, c.evy);
    }
}

TEST_F(TerrainTest, SquareBodyBouncesWhenFastAndStopsWhenSlow) {
    struct Case {
        float vy;
        float expectedVy;
    };
    // Hitting the ground at -200 reflects at half, to 100, while -50 comes to rest, so the
    // threshold between bouncing and stopping lies between those speeds.
    for (const Case& c : {Case{-200.0f, 100.0f}, Case{-50.0f, 0.0f}}) {
        float x = CellCentreX(100), y = -110.0f, vx = 40.0f, vy = c.vy;
        EXPECT_TRUE(ResolveBodyTerrain(battle.terrainGrid, x, y, vx, vy, 25.0f, 0.005f));
        EXPECT_FLOAT_EQ(vy, c.expectedVy);
        // The centre rests half of the size argument, 12.5, above the top of row 41.
        EXPECT_FLOAT_EQ(y, RowTop(41) + 12.5f);  // resting on the surface
        // Ground contact scales vx by 1 − 2 × 0.005, the last argument, giving 40 × 0.99 = 39.6.
        EXPECT_FLOAT_EQ(vx, 40.0f * (1.0f - 2.0f * 0.005f));  // ground friction
    }
    float x = 0.0f, y = 0.0f, vx = 1.0f, vy = -5.0f;
    // At (0, 0) the body touches nothing, so the call returns false and leaves the velocity alone.
    EXPECT_FALSE(ResolveBodyTerrain(battle.terrainGrid, x, y, vx, vy, 25.0f, 0.005f));
    EXPECT_FLOAT_EQ(vy, -5.0f);
}

TEST_F(TerrainTest, SquareBodyIsPushedOutOfAWallSideways) {
    FlatGround(0);
    for (int r = 20; r < 40; ++r) {
        SetCellSolid(100, r, true);
    }
    // Overlapping the wall's left face by 6.5 pixels, moving right.
    float x = CellCentreX(100) - 10.0f, y = CellCentreY(30), vx = 60.0f, vy = 0.0f;
    EXPECT_TRUE(ResolveBodyTerrain(battle.terrainGrid, x, y, vx, vy, 25.0f, 0.005f));
    // The cell's left face is 4 left of its centre. The body's half width of 12.5 puts its right
    // edge at centre + 2.5, which is 6.5 into the wall; pushing it out leaves the body's centre
    // 16.5 left of the cell centre, with vx reflected at half, from 60 to -30.
    EXPECT_FLOAT_EQ(x, CellCentreX(100) - 16.5f);
    EXPECT_FLOAT_EQ(vx, -30.0f);
}

TEST_F(TerrainTest, ParticleRestsOnGroundWithFriction) {
    // The frame time is passed in explicitly, so the friction expectation below uses the same
    // Frame.
    frameTime = Frame;
    float x = CellCentreX(100), y = RowTop(41) + 1.0f, vx = 100.0f, vy = -40.0f;
    EXPECT_TRUE(ResolveParticleTerrain(battle.terrainGrid, frameTime, x, y, vx, vy, ParticleSize));
    // The particle is lifted to 2 above the surface, and its vertical velocity is reflected at
    // half, from -40 to 20.
    EXPECT_FLOAT_EQ(y, RowTop(41) + 2.0f);
    EXPECT_FLOAT_EQ(vy, 20.0f);
    EXPECT_FLOAT_EQ(vx, 100.0f * (1.0f - 2.0f * Frame));

    float fx = 0.0f, fy = 0.0f, fvx = 3.0f, fvy = -3.0f;
    // At (0, 0) the particle is in the air and reports no contact.
    EXPECT_FALSE(ResolveParticleTerrain(battle.terrainGrid, frameTime, fx, fy, fvx, fvy, ParticleSize));
}

}  // namespace
