// Where the game looks for its assets and keeps its settings: the order of
// the asset folders, the settings file of each kind of folder, and saving
// into a user's folder that does not exist yet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/paths.h"
#include "app/settings.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder made the working directory; everything is undone after.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kraterra_paths_XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        root_ = made;
        previous_ = fs::current_path();
        fs::create_directories(root_ / "cwd");
        fs::current_path(root_ / "cwd");
    }
    void TearDown() override {
        ResetAssetFolder();
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A folder that holds the assets (the file the lookup checks for).
    void MakeAssets(const fs::path& folder) {
        fs::create_directories(folder);
        std::ofstream(folder / "tanks.png") << "png";
    }

    std::string Root() const { return root_.string(); }

    fs::path root_;
    fs::path previous_;
};

TEST_F(PathsTest, AssetPathsFollowTheFolderInUse) {
    struct Case {
        const char* path;
        const char* expected;  // with the folder "/opt/game/share/kraterra/"
    };
    const Case cases[] = {
        {"Assets/tanks.png", "/opt/game/share/kraterra/tanks.png"},
        {"Assets/Audio/BG_Sound.wav", "/opt/game/share/kraterra/Audio/BG_Sound.wav"},
        {"Assets", "Assets"},
        {"other/Assets/x.png", "other/Assets/x.png"},
        {"/abs/Assets/x.png", "/abs/Assets/x.png"},
    };
    EXPECT_EQ(AssetPath("Assets/tanks.png"), "Assets/tanks.png");  // before any lookup
    MakeAssets(root_ / "opt/game/share/kraterra");
    ASSERT_TRUE(FindAssetFolder(Root() + "/opt/game/bin/", nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string expected = c.expected;
        if (expected.rfind("/opt/", 0) == 0) {
            expected = Root() + expected;
        }
        EXPECT_EQ(AssetPath(c.path), expected);
    }
}

TEST_F(PathsTest, TheWorkingDirectoryComesFirstThenTheInstalledFolder) {
    const std::string program = Root() + "/usr/games/bin/";
    std::vector<std::string> looked;

    // Installed: ../share/kraterra next to the program, settings in the
    // user's folder.
    MakeAssets(root_ / "usr/games/share/kraterra");
    setenv("XDG_CONFIG_HOME", (Root() + "/config").c_str(), 1);
    ASSERT_TRUE(FindAssetFolder(program, &looked));
    EXPECT_EQ(AssetFolder(), Root() + "/usr/games/share/kraterra/");
    EXPECT_EQ(SettingsFileInUse(), Root() + "/config/kraterra/Game_Settings.txt");
    ASSERT_GE(looked.size(), 2u);
    EXPECT_EQ(looked[0], "Assets/");
    EXPECT_EQ(looked[1], Root() + "/usr/games/share/kraterra/");

    // An "Assets" folder without the game's files does not count...
    fs::create_directories("Assets");
    ASSERT_TRUE(FindAssetFolder(program, &looked));
    EXPECT_EQ(AssetFolder(), Root() + "/usr/games/share/kraterra/");

    // ...one with them wins, and keeps its settings beside them.
    MakeAssets("Assets");
    ASSERT_TRUE(FindAssetFolder(program, &looked));
    EXPECT_EQ(AssetFolder(), "Assets/");
    EXPECT_EQ(SettingsFileInUse(), "Assets/Game_Settings.txt");
    EXPECT_EQ(AssetPath(SettingsFilePath), "Assets/Game_Settings.txt");
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(PathsTest, SettingsFileOfEachKindOfFolder) {
    struct Case {
        const char* name;
        const char* folder;  // under the scratch root; made when it starts with "made"
        bool installed;
        const char* xdg;     // null: unset
        const char* home;
        const char* expected;  // "" none; "ROOT" stands for the scratch root
    };
    const Case cases[] = {
        {"a folder of one's own", "made/", false, "/x", "/h", "ROOT/made/Game_Settings.txt"},
        {"installed, with XDG_CONFIG_HOME", "made/", true, "/x", "/h", "/x/kraterra/Game_Settings.txt"},
        {"installed, default", "made/", true, nullptr, "/h", "/h/.config/kraterra/Game_Settings.txt"},
        {"installed, relative XDG_CONFIG_HOME ignored", "made/", true, "conf", "/h",
         "/h/.config/kraterra/Game_Settings.txt"},
        {"installed, empty XDG_CONFIG_HOME ignored", "made/", true, "", "/h", "/h/.config/kraterra/Game_Settings.txt"},
        {"a folder that cannot be written", "missing/", false, "/x", "/h", "/x/kraterra/Game_Settings.txt"},
        {"no home at all", "made/", true, nullptr, nullptr, ""},
    };
    fs::create_directories(root_ / "made");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected = c.expected;
        if (expected.rfind("ROOT", 0) == 0) {
            expected = Root() + expected.substr(4);
        }
        EXPECT_EQ(ChooseSettingsPath(Root() + "/" + c.folder, c.installed, c.xdg, c.home), expected);
    }
}

// An installed game saves into a user's folder made on the first save, and
// reads the settings back from there.
TEST_F(PathsTest, SettingsAreSavedIntoANewUserFolder) {
    MakeAssets(root_ / "prefix/share/kraterra");
    setenv("XDG_CONFIG_HOME", (Root() + "/home/.config").c_str(), 1);
    ASSERT_TRUE(FindAssetFolder(Root() + "/prefix/bin/", nullptr));
    unsetenv("XDG_CONFIG_HOME");
    const fs::path file = root_ / "home/.config/kraterra/Game_Settings.txt";
    ASSERT_EQ(SettingsFileInUse(), file.string());

    gameSettings = GameSettings{};
    gameSettings.musicVolume = 0.25f;
    gameSettings.muteAll = true;
    SaveSettings();
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(root_ / "prefix/share/kraterra/Game_Settings.txt"));

    gameSettings = GameSettings{};
    LoadSettings();
    EXPECT_EQ(gameSettings.musicVolume, 0.25f);
    EXPECT_TRUE(gameSettings.muteAll);
    gameSettings = GameSettings{};
}

}  // namespace
