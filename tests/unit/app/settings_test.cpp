/*
 * Tests the settings text reader and writer and the load and save of the shared gameSettings
 * record through Assets/Game_Settings.txt. The reader is lenient, as the table shows: words are
 * split on any whitespace and unknown words are skipped. A value that does not parse becomes 0, a
 * later key overrides an earlier one, and volumes are not clamped. The writer always emits five
 * "key value" lines. The file tests run in a fresh scratch directory and reset gameSettings
 * afterwards, because LoadSettings and SaveSettings use the process's working directory and the
 * global record.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/settings.h"

namespace {

// Every field differs from the defaults (1, 0.5, 0.5, off, off), so a case shows exactly which
// fields the reader wrote and which it left alone.
GameSettings NonDefault() {
    GameSettings s;
    s.masterVolume = 0.7f;
    s.musicVolume = 0.3f;
    s.sfxVolume = 0.9f;
    s.fullscreen = true;
    s.muteAll = true;
    return s;
}

}  // namespace

TEST(SettingsReader, LenientReadingTable) {
    struct Case {
        const char* name;
        const char* text;
        GameSettings expected;
    };
    // Each expected value starts from NonDefault because every read starts from it too, so keys
    // absent from the text keep these values.
    GameSettings onlyMusic = NonDefault();
    onlyMusic.musicVolume = 0.25f;

    GameSettings badSfx = NonDefault();
    badSfx.masterVolume = 0.8f;
    badSfx.musicVolume = 0.4f;
    badSfx.sfxVolume = 0.0f;  // the unreadable value becomes 0, the rest keep theirs

    // The text has no line breaks, so keys and values only need whitespace between them;
    // fullscreen is already true here, so 2 must read as on.
    GameSettings flagTwo = NonDefault();
    flagTwo.fullscreen = true;
    flagTwo.muteAll = false;

    GameSettings loud = NonDefault();
    loud.masterVolume = 1.5f;  // not clamped

    // sfxvolume appears twice with "bogus 7" skipped in between; the second value, 0.2, is the one
    // that stays.
    GameSettings lastWins = NonDefault();
    lastWins.sfxVolume = 0.2f;

    GameSettings trailingKey = NonDefault();
    trailingKey.musicVolume = 0.0f;  // a key that is the last word reads as 0

    const Case cases[] = {
        {"only one key", "musicvolume 0.25\n", onlyMusic},
        {"value that is not a number",
         "mastervolume 0.8\nmusicvolume 0.4\nsfxvolume loud\nfullscreen 0\nmuteall 0\n", badSfx},
        {"any non-zero flag is on", "fullscreen 2 muteall 0", flagTwo},
        {"volume above one", "mastervolume 1.5", loud},
        {"repeated key, unknown words skipped", "sfxvolume 0.6 bogus 7 sfxvolume 0.2", lastWins},
        {"key as the last word", "musicvolume", trailingKey},
        {"empty file", "", NonDefault()},
    };
    for (const Case& c : cases) {
        // A fresh NonDefault record for every case, so one case's result cannot leak into the
        // next.
        GameSettings s = NonDefault();
        ReadSettingsText(c.text, &s);
        EXPECT_FLOAT_EQ(s.masterVolume, c.expected.masterVolume) << c.name;
        EXPECT_FLOAT_EQ(s.musicVolume, c.expected.musicVolume) << c.name;
        EXPECT_FLOAT_EQ(s.sfxVolume, c.expected.sfxVolume) << c.name;
        EXPECT_EQ(s.fullscreen, c.expected.fullscreen) << c.name;
        EXPECT_EQ(s.muteAll, c.expected.muteAll) << c.name;
    }
}

// The defaults plus fullscreen print volumes the way a default stream does: 1.0 as "1" and 0.5 as
// "0.5", with flags as 1 or 0.
TEST(SettingsWriter, WritesFiveLinesInTheDefaultStreamFormat) {
    GameSettings s;
    s.fullscreen = true;
    EXPECT_EQ(WriteSettingsText(s),
              "mastervolume 1\nmusicvolume 0.5\nsfxvolume 0.5\nfullscreen 1\nmuteall 0\n");
    // Six significant digits: 0.123456789 rounds to 0.123457 in the written line.
    s.masterVolume = 0.123456789f;
    EXPECT_NE(WriteSettingsText(s).find("mastervolume 0.123457\n"), std::string::npos);
}

// The file round trip happens in a scratch directory holding an Assets folder.
class SettingsFile : public ::testing::Test {
protected:
    // The directory name joins the random seed and the test name, so other runs and tests do not
    // share it; remove_all clears anything left from an earlier run, and Assets must exist for the
    // file path to open.
    void SetUp() override {
        previous = std::filesystem::current_path();
        dir = std::filesystem::temp_directory_path() /
              ("kraterra-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "Assets");
        std::filesystem::current_path(dir);
    }
    // The old working directory is restored before the scratch folder is removed, and gameSettings
    // goes back to defaults so later tests do not inherit a loaded record.
    void TearDown() override {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(dir);
        gameSettings = GameSettings{};
    }
    std::filesystem::path previous;
    std::filesystem::path dir;
};

// With no file, LoadSettings overwrites the NonDefault record with the defaults rather than
// leaving it as it was.
TEST_F(SettingsFile, MissingFileGivesDefaultsAndSaveCreatesIt) {
    gameSettings = NonDefault();
    LoadSettings();
    EXPECT_FLOAT_EQ(gameSettings.masterVolume, 1.0f);
    EXPECT_FLOAT_EQ(gameSettings.musicVolume, 0.5f);
    EXPECT_FLOAT_EQ(gameSettings.sfxVolume, 0.5f);
    EXPECT_FALSE(gameSettings.fullscreen);
    EXPECT_FALSE(gameSettings.muteAll);

    gameSettings.musicVolume = 0.35f;
    gameSettings.fullscreen = true;
    SaveSettings();
    // Resetting to defaults before the second load proves that 0.35 and fullscreen come back from
    // the saved file.
    gameSettings = GameSettings{};
    LoadSettings();
    EXPECT_FLOAT_EQ(gameSettings.musicVolume, 0.35f);
    EXPECT_TRUE(gameSettings.fullscreen);
}

// A flag of 2 reads as on and is saved back in the writer's 1/0 form.
TEST_F(SettingsFile, FlagTwoIsWrittenBackAsOne) {
    std::ofstream("Assets/Game_Settings.txt") << "fullscreen 2\n";
    gameSettings = GameSettings{};
    LoadSettings();
    SaveSettings();
    std::ifstream in("Assets/Game_Settings.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("fullscreen 1\n"), std::string::npos);
}

// With the Assets folder gone the save cannot open its file; it creates nothing and leaves the
// in-memory values as they were.
TEST_F(SettingsFile, UnwritableFileIsIgnored) {
    std::filesystem::remove_all("Assets");  // no folder: the file cannot be opened
    gameSettings = NonDefault();
    SaveSettings();
    EXPECT_FALSE(std::filesystem::exists("Assets/Game_Settings.txt"));
    EXPECT_FLOAT_EQ(gameSettings.masterVolume, 0.7f);
}

// Only a regular file is read: a named pipe with no writer, a folder or a
// device in the file's place gives the defaults at once instead of holding
// the start, and a save replaces the odd entry with a real file.
TEST_F(SettingsFile, OnlyRegularFilesAreRead) {
    const char* path = "Assets/Game_Settings.txt";
    struct Case {
        const char* name;
        void (*make)(const char*);
    };
    // The pipe is made with mkfifo; the device case is a symlink to /dev/zero, so the entry
    // resolves to a character device.
    const Case cases[] = {
        {"named pipe", [](const char* p) { ASSERT_EQ(mkfifo(p, 0644), 0); }},
        {"folder", [](const char* p) { std::filesystem::create_directory(p); }},
        {"device", [](const char* p) { std::filesystem::create_symlink("/dev/zero", p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's entry, since mkfifo fails if the path already exists.
        std::filesystem::remove_all(path);
        c.make(path);
        // A sentinel: a rejected file must leave the output string as it was.
        std::string text = "untouched";
        EXPECT_FALSE(ReadSettingsFile(path, &text));
        EXPECT_EQ(text, "untouched");
        gameSettings = NonDefault();
        LoadSettings();
        EXPECT_FLOAT_EQ(gameSettings.masterVolume, 1.0f) << "the defaults";
    }
    // After the loop gameSettings holds the defaults from the last load; a save over a fresh pipe
    // must leave a regular file containing the new music volume.
    std::filesystem::remove_all(path);
    ASSERT_EQ(mkfifo(path, 0644), 0);
    gameSettings.musicVolume = 0.25f;
    SaveSettings();
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    std::string text;
    ASSERT_TRUE(ReadSettingsFile(path, &text));
    EXPECT_NE(text.find("musicvolume 0.25\n"), std::string::npos);
}
