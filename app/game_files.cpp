#include "app/game_files.h"

#include <unistd.h>

#include <filesystem>

namespace {

// The font: without it no screen shows a word, so it marks the folder as
// the game's.
constexpr const char* MarkerFile = "buggy-font.ttf";

}  // namespace

const std::string& AssetsFolder() {
    static const std::string folder = "Assets";
    return folder;
}

std::string AssetPath(const char* name) {
    return AssetsFolder() + "/" + name;
}

std::string SettingsFilePath() {
    return AssetPath("Game_Settings.txt");
}

bool AssetsPresent(std::string* lookedFor) {
    const std::string marker = AssetPath(MarkerFile);
    if (access(marker.c_str(), R_OK) == 0) {
        return true;
    }
    if (lookedFor) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(marker, error);
        *lookedFor = error ? marker : absolute.lexically_normal().string();
    }
    return false;
}
