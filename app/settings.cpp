#include "app/settings.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "app/paths.h"
#include "engine/engine.h"

GameSettings gameSettings;

const char* const SettingsFilePath = "Assets/Game_Settings.txt";

namespace {

// Reads one value after a key; false ends the reading. A value that cannot be
// read leaves the field at 0 (off for a flag), as the stream extraction does.
bool ReadVolume(std::istream& in, float* field) {
    float value = 0.0f;
    if (!(in >> value)) {
        *field = 0.0f;
        return false;
    }
    *field = value;
    return true;
}

bool ReadFlag(std::istream& in, bool* field) {
    int value = 0;
    if (!(in >> value)) {
        *field = false;
        return false;
    }
    *field = value != 0;
    return true;
}

}  // namespace

void ReadSettingsText(const char* text, GameSettings* settings) {
    std::istringstream in(text ? text : "");
    std::string word;
    while (in >> word) {
        bool more = true;
        if (word == "mastervolume") {
            more = ReadVolume(in, &settings->masterVolume);
        } else if (word == "musicvolume") {
            more = ReadVolume(in, &settings->musicVolume);
        } else if (word == "sfxvolume") {
            more = ReadVolume(in, &settings->sfxVolume);
        } else if (word == "fullscreen") {
            more = ReadFlag(in, &settings->fullscreen);
        } else if (word == "muteall") {
            more = ReadFlag(in, &settings->muteAll);
        }
        if (!more) {
            return;
        }
    }
}

std::string WriteSettingsText(const GameSettings& settings) {
    std::ostringstream out;
    out << "mastervolume " << settings.masterVolume << "\n";
    out << "musicvolume " << settings.musicVolume << "\n";
    out << "sfxvolume " << settings.sfxVolume << "\n";
    out << "fullscreen " << (settings.fullscreen ? 1 : 0) << "\n";
    out << "muteall " << (settings.muteAll ? 1 : 0) << "\n";
    return out.str();
}

void ResetSettingsToDefaults() {
    gameSettings = GameSettings{};
}

void LoadSettings() {
    std::ifstream file(SettingsFileInUse());
    if (!file) {
        ResetSettingsToDefaults();
        OBSysSetFullScreen(false);
        return;
    }
    std::stringstream contents;
    contents << file.rdbuf();
    ReadSettingsText(contents.str().c_str(), &gameSettings);
}

void SaveSettings() {
    if (!PrepareSettingsFolder()) {
        return;
    }
    std::ofstream file(SettingsFileInUse(), std::ios::trunc);
    if (!file) {
        return;
    }
    file << WriteSettingsText(gameSettings);
}
