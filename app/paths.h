// Where the game finds its files and keeps the player's settings.
//
// The assets are looked for, in this order, in
//   1. "Assets/" in the working directory (a game started in its build folder),
//   2. "../share/kraterra/" next to the executable (an installed game),
//   3. the build tree's "Assets/" (a game started from elsewhere),
// and the first folder that holds them is used for the whole run. Code names
// an asset by its path under "Assets/" ("Assets/tanks.png") and opens
// AssetPath of it.
//
// The settings file is "Game_Settings.txt" in that folder when the folder can
// be written and is not an installed game's; otherwise it is
// $XDG_CONFIG_HOME/kraterra/Game_Settings.txt, by default
// ~/.config/kraterra/Game_Settings.txt. (An installed game never writes
// into its own folder, even when run by a user who could.)
#pragma once

#include <string>
#include <vector>

// The asset folder in use, ending in "/"; "Assets/" until FindAssetFolder
// has chosen another.
const std::string& AssetFolder();

// The path to open for an asset named by its path under "Assets/"; other
// paths are returned as they are.
std::string AssetPath(const char* assetsPath);

// Looks for the assets in the folders above and uses the first that holds
// them. programFolder: the executable's folder, ending in "/" (empty when
// unknown). Returns false when none holds them; *looked lists the folders
// tried, in order.
bool FindAssetFolder(const std::string& programFolder, std::vector<std::string>* looked);

// Back to "Assets/" in the working directory and its settings file (tests).
void ResetAssetFolder();

// The folders FindAssetFolder tries, in order (for --help and messages).
std::vector<std::string> AssetFolderCandidates(const std::string& programFolder);

// The settings file for an asset folder (installed: found next to the
// executable), from the environment given (XDG_CONFIG_HOME and HOME); empty
// when there is nowhere to keep it.
std::string ChooseSettingsPath(const std::string& assetFolder, bool installed, const char* xdgConfigHome,
                               const char* home);

// The settings file in use: "Assets/Game_Settings.txt" until FindAssetFolder
// has run, then ChooseSettingsPath of the folder it chose.
const std::string& SettingsFileInUse();

// The end of --help: where the assets are looked for and where the settings
// are kept, in general and on this machine (the line starting "On this
// machine:").
std::string FilesHelpText(const std::string& programFolder);

// Before a save: makes the folder of the settings file in use when it is in
// the user's folder (mode 0700, with its parents); an asset folder is never
// made. False when there is no settings file or its folder cannot be made.
bool PrepareSettingsFolder();
