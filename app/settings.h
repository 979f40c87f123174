// The player's audio and display preferences and their file.
#pragma once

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

// Defaults (also applies windowed mode) when the file cannot be opened,
// otherwise the lenient read of the file; full screen is not applied then.
void LoadSettings();
// Writes the five lines; a file that cannot be opened is ignored silently.
void SaveSettings();
// The five fields back to their defaults (the settings screen's RESET).
void ResetSettingsToDefaults();

// The reader and writer on text, for tests and the two operations above.
void ReadSettingsText(const char* text, GameSettings* settings);
std::string WriteSettingsText(const GameSettings& settings);
