// Where the game's files live: the asset folder every picture, sound, font
// and text is read from, and the settings file. Every path the game opens is
// made here.
#pragma once

#include <string>

// The folder of the pictures, sounds, font and texts: "Assets" under the
// working directory.
const std::string& AssetsFolder();

// One file of the asset folder, named relative to it ("buggy-font.ttf",
// "Audio/BG_Sound.wav").
std::string AssetPath(const char* name);

// The player's settings file: "Game_Settings.txt" in the asset folder.
std::string SettingsFilePath();

// True when the asset folder holds the game's files. Otherwise *lookedFor is
// the absolute path of the file that was looked for and is missing.
bool AssetsPresent(std::string* lookedFor);
