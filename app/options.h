// Command-line options of the game.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine.h"

struct LaunchOptions {
    int32_t startState = 0;     // GameStateId the program begins in
    bool seedGiven = false;     // --seed: single-player battles use this master seed
    uint32_t seed = 0;
    std::string serverHost;     // --server: relay server host; empty = environment or 127.0.0.1
    bool cpuGiven = false;      // --cpu: player 2's level was named on the command line
    int32_t cpuLevel = 0;       // --cpu: CpuLevel of player 2 in single-player battles
    int32_t cpu1Level = 0;      // --cpu1: CpuLevel of player 1 (0 = a person)
};

extern LaunchOptions launchOptions;

enum class ParseResult { Run, ShowHelp, ShowVersion, Error };

// Fills options and the engine configuration from argv. On Error, *error holds
// one line naming the problem.
ParseResult ParseLaunchOptions(int argc, const char* const* argv, LaunchOptions* options, OBSysConfig* config,
                               std::string* error);

// The text --help prints.
const char* UsageText();
// The line --version prints: "kraterra VERSION".
const char* VersionText();
