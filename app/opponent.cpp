/*
 * Maps the CPU levels to their command-line names and on-screen labels, and reads and writes the
 * remembered player-2 choice as one line of its own file. Reading looks for the first "opponent"
 * word and parses the word after it; anything that does not parse yields CpuNone.
 */
#include "app/opponent.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "app/paths.h"
#include "app/settings.h"

int32_t cpuOpponentChoice = CpuNone;
int32_t cpuPlayer1Choice = CpuNone;

namespace {

struct LevelNames {
    const char* name;
    const char* label;
};

// Indexed by CpuLevel; ParseCpuLevel never matches the CpuNone row because it starts at CpuEasy.
constexpr LevelNames Names[CpuLevelCount] = {
    {"player", ""}, {"easy", "EASY"}, {"normal", "NORMAL"}, {"hard", "HARD"},
};

// Out-of-range levels clamp, e.g. 7 reads as hard and -1 as the person row.
const LevelNames& NamesOf(int32_t level) {
    return Names[std::clamp(level, 0, CpuLevelCount - 1)];
}

}  // namespace

bool ParseCpuLevel(const char* text, int32_t* level) {
    if (!text) {
        return false;
    }
    // Starting at CpuEasy keeps "player" from parsing, so CpuNone cannot be named; *level is
    // written only on a match.
    for (int32_t i = CpuEasy; i < CpuLevelCount; ++i) {
        if (std::strcmp(text, Names[i].name) == 0) {
            *level = i;
            return true;
        }
    }
    return false;
}

const char* CpuLevelName(int32_t level) {
    return NamesOf(level).name;
}

const char* CpuLevelLabel(int32_t level) {
    return NamesOf(level).label;
}

std::string OpponentFilePath() {
    return PathBesideSettings(OpponentFileName);
}

std::string OpponentChoiceText(int32_t level) {
    return std::string("opponent ") + CpuLevelName(level) + "\n";
}

// Only the first "opponent" counts: an unknown value after it gives CpuNone without reading
// further, e.g. "opponent fast opponent hard" gives CpuNone.
int32_t ReadOpponentChoiceText(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    std::string value;
    while (in >> word) {
        if (word == "opponent" && in >> value) {
            int32_t level = CpuNone;
            return ParseCpuLevel(value.c_str(), &level) ? level : CpuNone;
        }
    }
    return CpuNone;
}

int32_t LoadOpponentChoice() {
    std::string text;
    const std::string path = OpponentFilePath();
    if (path.empty() || !ReadSettingsFile(path, &text)) {
        return CpuNone;
    }
    return ReadOpponentChoiceText(text);
}

void SaveOpponentChoice(int32_t level) {
    const std::string path = OpponentFilePath();
    if (path.empty() || !PrepareSettingsFolder()) {
        std::printf("[Settings] Cannot save the opponent choice: no folder for it\n");
        return;
    }
    std::string error;
    if (!ReplaceFileWhole(path, OpponentChoiceText(level), &error)) {
        std::printf("[Settings] Cannot save %s: %s\n", path.c_str(), error.c_str());
    }
}
