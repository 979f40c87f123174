// The remembered opponent of START GAME: its one-line file beside the
// settings file, read leniently, written whole, the settings left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/opponent.h"
#include "app/paths.h"
#include "app/settings.h"
#include "unit/scratch_assets.h"

namespace {

std::string ReadWhole(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(OpponentChoice, TextRoundTripAndLenientReading) {
    for (int32_t level : {CpuNone, CpuEasy, CpuNormal, CpuHard}) {
        EXPECT_EQ(ReadOpponentChoiceText(OpponentChoiceText(level)), level) << OpponentChoiceText(level);
    }
    EXPECT_EQ(OpponentChoiceText(CpuHard), "opponent hard\n");
    EXPECT_EQ(OpponentChoiceText(CpuNone), "opponent player\n");
    struct Case {
        const char* text;
        int32_t level;
    };
    const Case cases[] = {
        {"", CpuNone},
        {"opponent", CpuNone},
        {"opponent medium\n", CpuNone},
        {"opponent HARD\n", CpuNone},
        {"  opponent   normal  ", CpuNormal},
        {"# a note\nopponent easy\nmore words", CpuEasy},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadOpponentChoiceText(c.text), c.level) << "'" << c.text << "'";
    }
}

// The file round trip happens in a scratch directory holding an Assets folder.
class OpponentFile : public ::testing::Test {
protected:
    ScratchAssetsFolder scratch_;
};

TEST_F(OpponentFile, LivesBesideTheSettingsFileWhichKeepsItsFiveLines) {
    EXPECT_EQ(OpponentFilePath(), "Assets/Game_Opponent.txt");
    EXPECT_EQ(LoadOpponentChoice(), CpuNone);  // no file: the hot seat

    std::ofstream("Assets/Game_Settings.txt") << WriteSettingsText(GameSettings{});
    const std::string settingsBefore = ReadWhole("Assets/Game_Settings.txt");
    SaveOpponentChoice(CpuHard);
    EXPECT_EQ(ReadWhole("Assets/Game_Opponent.txt"), "opponent hard\n");
    EXPECT_EQ(LoadOpponentChoice(), CpuHard);
    SaveOpponentChoice(CpuNone);
    EXPECT_EQ(LoadOpponentChoice(), CpuNone);
    EXPECT_EQ(ReadWhole("Assets/Game_Settings.txt"), settingsBefore);
    // Nothing but the two files: the temporary file was renamed over the choice.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator("Assets")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2);
}

TEST_F(OpponentFile, AnUnwritableFolderLeavesTheChoiceInMemoryOnly) {
    std::filesystem::remove_all("Assets");
    testing::internal::CaptureStdout();
    SaveOpponentChoice(CpuEasy);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists("Assets/Game_Opponent.txt"));
    EXPECT_NE(log.find("[Settings] Cannot save"), std::string::npos) << log;
    EXPECT_EQ(LoadOpponentChoice(), CpuNone);
}

}  // namespace
