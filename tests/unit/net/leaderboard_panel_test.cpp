// The leaderboard panel drawn by the headless engine, checked on its pixels:
// which row is highlighted, the empty notice, and nothing without a font.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "net/leaderboard.h"

namespace {

constexpr int Width = 1600;
constexpr int Height = 900;
// Print y runs from 1 at the top of the window to -1 at the bottom; CountInRow maps it to pixels
// as (1 - y) * 0.5 * Height.
constexpr float Top = 0.5f;    // print y of the title
// At 900 pixels high, one step of 0.1 is 45 pixel rows.
constexpr float Step = 0.1f;   // print units between rows
constexpr float Scale = 0.8f;

// Written once by SetUpTestSuite and read by every test; -1 in font means no font was loaded.
bool engineDrawing = false;
int8_t font = -1;

class LeaderboardPanel : public testing::Test {
protected:
    // Runs once for the whole suite, with a headless 1600x900 window and a fixed frame time; when
    // no GL context can be made, engineDrawing stays false and every test skips.
    static void SetUpTestSuite() {
        OBSysConfig config;
        config.headless = true;
        config.fixedFrameTime = 0.02;
        OBSysConfigure(config);
        engineDrawing = OBSysInit(nullptr, 0, Width, Height, 1, 60, false, nullptr);
        // The first font file that exists is loaded, and the font < 0 check stops later paths from
        // replacing it.
        for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                 "/usr/share/fonts/opentype/league-mono/LeagueMono-Regular.otf"}) {
            if (font < 0 && std::filesystem::exists(path)) {
                font = OBGfxCreateFont(path, 18);
            }
        }
    }
    // The font is destroyed before the engine shuts down, and the rows parsed in SetUp are cleared
    // so they do not remain in the shared leaderboard.
    static void TearDownTestSuite() {
        if (font >= 0) {
            OBGfxDestroyFont(font);
            font = -1;
        }
        OBSysShutdown();
        ClearLeaderboard();
    }

    void SetUp() override {
        if (!engineDrawing || font < 0) {
            GTEST_SKIP() << "no headless GL context or no font";
        }
        // Reloaded before each test because EmptyListShowsTheNotice clears the list: alice becomes
        // row 1 and bob row 2.
        ASSERT_TRUE(ParseLeaderboard("LEADERBOARD_DATA alice:5|bob:3"));
    }

    // Draws the panel on black with a pure red highlight and returns the picture.
    std::vector<uint8_t> Draw(int8_t withFont, const std::string& localName) {
        OBSysReset();
        OBGfxSetBackgroundColor(0, 0, 0);
        OBSysFrameStart();
        // The three colour arguments 1, 0, 0 make the highlight pure red, which the Red test below
        // picks out.
        DrawLeaderboardPanel(withFont, Top, Step, Scale, 1.0f, 0.0f, 0.0f, localName);
        // The pixels are read before the frame ends; the tests expect 3 bytes per pixel.
        std::vector<uint8_t> picture = OBGfxReadPixels();
        OBSysFrameEnd();
        return picture;
    }

    // Pixels of the band above the baseline of row `row` (0 = title) that
    // satisfy `match`.
    template <typename Match>
    static int CountInRow(const std::vector<uint8_t>& picture, int row, Match match) {
        const float baseline = Top - Step * static_cast<float>(row);
        // For the title, Top 0.5 gives (1 - 0.5) * 0.5 * 900 = 225, so the band ends at pixel row
        // 227, two rows below the baseline.
        const int bottom = static_cast<int>((1.0f - baseline) * 0.5f * Height) + 2;
        // The band is about one step tall: 227 - 45 + 2 = 184, so the title is scanned over rows
        // 184 to 227.
        const int top = bottom - static_cast<int>(Step * 0.5f * Height) + 2;
        int count = 0;
        for (int y = top; y <= bottom; ++y) {
            for (int x = 0; x < Width; ++x) {
                // Indexing assumes the rows are stored top first, as the band arithmetic does.
                const size_t at = (static_cast<size_t>(y) * Width + x) * 3;
                count += match(picture[at], picture[at + 1], picture[at + 2]) ? 1 : 0;
            }
        }
        return count;
    }

    static bool Red(int r, int g, int b) { return r > 100 && g < 40 && b < 40; }
    // Matches text drawn in a neutral colour: all three channels within 8 of each other and
    // brighter than the black background.
    static bool Grey(int r, int g, int b) { return r > 60 && std::abs(r - g) < 8 && std::abs(r - b) < 8; }
};

TEST_F(LeaderboardPanel, HighlightsOnlyAnExactNameMatch) {
    const std::vector<uint8_t> own = Draw(font, "bob");
    ASSERT_EQ(own.size(), size_t(Width) * Height * 3);
    EXPECT_GT(CountInRow(own, 0, Red), 0);   // the title is in the highlight colour
    EXPECT_EQ(CountInRow(own, 1, Red), 0);   // alice
    EXPECT_GT(CountInRow(own, 1, Grey), 0);
    // Of the two rows, only bob's is drawn in red, and none of it in grey.
    EXPECT_GT(CountInRow(own, 2, Red), 0);   // bob, highlighted
    EXPECT_EQ(CountInRow(own, 2, Grey), 0);

    // A different case, an empty name and a prefix of "bob" must all leave bob's row
    // unhighlighted.
    for (const char* other : {"Bob", "", "bo"}) {
        SCOPED_TRACE(other);
        const std::vector<uint8_t> picture = Draw(font, other);
        EXPECT_EQ(CountInRow(picture, 2, Red), 0);
        EXPECT_GT(CountInRow(picture, 2, Grey), 0);
    }
}

TEST_F(LeaderboardPanel, EmptyListShowsTheNotice) {
    ClearLeaderboard();
    const std::vector<uint8_t> picture = Draw(font, "bob");
    // With no rows, row 1 holds the grey notice and row 2 stays black.
    EXPECT_GT(CountInRow(picture, 1, Grey), 0);  // "No data yet"
    EXPECT_EQ(CountInRow(picture, 2, Grey), 0);
}

TEST_F(LeaderboardPanel, NothingWithoutAFont) {
    const std::vector<uint8_t> picture = Draw(-1, "bob");
    for (int row = 0; row <= 3; ++row) {
        // With no font, every pixel in the title band and the three row bands must stay pure
        // black.
        EXPECT_EQ(CountInRow(picture, row, [](int r, int g, int b) { return r + g + b > 0; }), 0) << row;
    }
}

}  // namespace
