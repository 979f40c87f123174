/*
 * Keeps one process-wide pair of paths, the asset folder and the settings file, which start at the
 * working directory's "Assets/" and change only when FindAssetFolder finds a candidate holding the
 * marker file. AssetPath rewrites "Assets/..." names against the chosen folder. ChooseSettingsPath
 * picks where the settings live from writability and the environment, and PrepareSettingsFolder
 * makes that folder before a save. FilesHelpText runs the same search for its report but restores
 * the pair afterwards.
 */
#include "app/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* AssetsPrefix = "Assets/";
// A folder holds the assets when it has this file (always generated).
constexpr const char* MarkerFile = "tanks.png";
constexpr const char* SettingsFileName = "Game_Settings.txt";

// Chosen at start-up; the defaults are the working directory's.
struct GamePaths {
    std::string assetFolder = AssetsPrefix;
    std::string settingsPath = std::string(AssetsPrefix) + SettingsFileName;
};

GamePaths paths;

// ../share/kraterra/ next to the executable, without the "..".
std::string InstalledFolder(const std::string& programFolder) {
    // For "/usr/bin/" the joined path is "/usr/bin/../share/kraterra/", which lexically_normal
    // turns into "/usr/share/kraterra/" without touching the disk; the empty last part keeps the
    // trailing slash that file names are appended to.
    const std::filesystem::path folder = std::filesystem::path(programFolder) / ".." / "share" / "kraterra" / "";
    return folder.lexically_normal().string();
}

// The folder must end in "/" because the marker name is appended as text, and only a regular file
// there counts.
bool Holds(const std::string& folder) {
    struct stat info = {};
    return stat((folder + MarkerFile).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Only an absolute XDG_CONFIG_HOME counts; a relative one is ignored, as
// the base-directory convention says.
bool UsableBase(const char* value) {
    return value && value[0] == '/';
}

}  // namespace

const std::string& AssetFolder() {
    return paths.assetFolder;
}

std::string AssetPath(const char* assetsPath) {
    const size_t prefix = std::strlen(AssetsPrefix);
    // A null name gives an empty string and a name outside "Assets/" is returned unchanged;
    // otherwise the prefix is swapped, so "Assets/Audio/x.wav" with folder "/usr/share/kraterra/"
    // becomes "/usr/share/kraterra/Audio/x.wav".
    if (!assetsPath || std::strncmp(assetsPath, AssetsPrefix, prefix) != 0) {
        return assetsPath ? assetsPath : "";
    }
    return paths.assetFolder + (assetsPath + prefix);
}

void ResetAssetFolder() {
    paths = GamePaths{};
}

std::vector<std::string> AssetFolderCandidates(const std::string& programFolder) {
    // The working directory comes first, so a run from the build folder wins over an installed
    // copy; the installed folder is left out when the executable's folder is unknown.
    std::vector<std::string> folders = {AssetsPrefix};
    if (!programFolder.empty()) {
        folders.push_back(InstalledFolder(programFolder));
    }
#ifdef KRATERRA_BUILD_ASSETS
    folders.push_back(KRATERRA_BUILD_ASSETS);
#endif
    return folders;
}

bool FindAssetFolder(const std::string& programFolder, std::vector<std::string>* looked) {
    const std::vector<std::string> folders = AssetFolderCandidates(programFolder);
    if (looked) {
        *looked = folders;
    }
    for (const std::string& folder : folders) {
        if (Holds(folder)) {
            // Installed means the hit equals the folder next to the executable, compared as
            // strings, which keeps the settings out of that folder. With no hit, paths stays as it
            // was.
            const bool installed = !programFolder.empty() && folder == InstalledFolder(programFolder);
            paths.assetFolder = folder;
            paths.settingsPath =
                ChooseSettingsPath(folder, installed, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
            return true;
        }
    }
    return false;
}

std::string ChooseSettingsPath(const std::string& assetFolder, bool installed, const char* xdgConfigHome,
                               const char* home) {
    // An installed or unwritable asset folder falls through to the XDG base, then to HOME: HOME
    // "/home/a" gives "/home/a/.config/kraterra/Game_Settings.txt".
    if (!installed && access(assetFolder.c_str(), W_OK) == 0) {
        return assetFolder + SettingsFileName;
    }
    if (UsableBase(xdgConfigHome)) {
        return std::string(xdgConfigHome) + "/kraterra/" + SettingsFileName;
    }
    if (UsableBase(home)) {
        return std::string(home) + "/.config/kraterra/" + SettingsFileName;
    }
    return "";
}

std::string FilesHelpText(const std::string& programFolder) {
    std::string text =
        "\n"
        "Files:\n"
        "  The assets are read from the first of these folders that holds them: Assets/\n"
        "  in the working directory, ../share/kraterra/ next to the program, the build\n"
        "  tree's Assets/. The settings are kept in Game_Settings.txt in that folder when\n"
        "  it can be written, otherwise in $XDG_CONFIG_HOME/kraterra/Game_Settings.txt\n"
        "  (default ~/.config/kraterra/Game_Settings.txt). The opponent chosen in the menu\n"
        "  is kept beside them, in Game_Opponent.txt.\n"
        "\n";
    std::vector<std::string> looked;
    // FindAssetFolder changes the global paths, so they are saved here and put back after the
    // report.
    const GamePaths before = paths;
    if (FindAssetFolder(programFolder, &looked)) {
        const std::string& settings = paths.settingsPath;
        text += "On this machine: assets in " + paths.assetFolder + ", settings in " +
                (settings.empty() ? std::string("none (no home folder)") : settings) + "\n";
    } else {
        text += "On this machine: no assets found\n";
    }
    paths = before;
    return text;
}

const std::string& SettingsFileInUse() {
    return paths.settingsPath;
}

bool PrepareSettingsFolder() {
    if (paths.settingsPath.empty()) {
        return false;
    }
    // A prefix test: a settings file inside the asset folder needs no folder made.
    if (paths.settingsPath.rfind(paths.assetFolder, 0) == 0) {
        return true;
    }
    const std::filesystem::path folder = std::filesystem::path(paths.settingsPath).parent_path();
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return true;
    }
    // create_directories also makes missing parents; the settings folder itself is then set to
    // 0700, and true is returned even if that fails because error is not read again. An existing
    // folder keeps its mode.
    std::filesystem::create_directories(folder, error);
    if (error) {
        return false;
    }
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    return true;
}
