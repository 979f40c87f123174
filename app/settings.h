// The player's audio and display preferences and their file.
#pragma once

#include <cstddef>
#include <string>

// Process-wide; read from and written to the settings file (app/paths.h:
// "Assets/Game_Settings.txt" in the asset folder, or in the user's folder).
struct GameSettings {
    float masterVolume = 1.0f;  // multiplies both other volumes
    float musicVolume = 0.5f;   // background music
    float sfxVolume = 0.5f;     // sound effects and the tank-engine loop
    bool fullscreen = false;
    bool muteAll = false;       // every volume becomes 0
};

extern GameSettings gameSettings;

extern const char* const SettingsFilePath;  // "Assets/Game_Settings.txt": its name in the asset folder

// Bytes of the settings file that are read; the five lines take about 80, and
// the rest of a larger file is ignored, so any file is read at once.
constexpr size_t SettingsReadLimit = 64 * 1024;

// Defaults (also applies windowed mode) when the file cannot be read,
// otherwise the lenient read of the file; full screen is not applied then.
void LoadSettings();
// Writes the five lines. The file is replaced whole or not at all: the lines
// go to a new file in the same folder, which then takes the settings file's
// name, so a save cut short leaves the previous file as it was. A file that
// cannot be written leaves the values in memory and one console line.
void SaveSettings();
// The five fields back to their defaults (the settings screen's RESET).
void ResetSettingsToDefaults();

// The reader and writer on text, for tests and the two operations above.
void ReadSettingsText(const char* text, GameSettings* settings);
std::string WriteSettingsText(const GameSettings& settings);

// Replaces the file at path with contents through a temporary file in the
// same folder and a rename. False (with *error set) when the file could not
// be replaced; the old file is then untouched.
bool ReplaceFileWhole(const std::string& path, const std::string& contents, std::string* error);
// At most SettingsReadLimit bytes of the file; a word cut by the limit is
// dropped. False when the file cannot be opened or read, or is not a regular
// file (a named pipe or a device in its place would hold the start).
bool ReadSettingsFile(const std::string& path, std::string* text);
// A file of the player's in the folder of the settings file in use; empty
// when there is no settings file.
std::string PathBesideSettings(const char* fileName);
