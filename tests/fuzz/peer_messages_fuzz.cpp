// Fuzz target for everything a peer's datagrams reach: the message parsers,
// the receiver's duty and the battle's handlers with the state check. One
// input is a run of lines (split at '\n'), delivered to a joiner's battle as
// one frame's inbox, followed by a few frames of the state check. After every
// input the battle must still hold what no peer may break: finite hit points
// and fuel within their maximum, a blast radius a command can set, a whole
// bedrock, finite positions and a bounded record of reliable identifiers.
// A broken rule aborts with the rule's name.
//
// Built with clang and KRATERRA_LIBFUZZER, this is a libFuzzer target.
// Otherwise main below drives the same entry with a seeded in-process loop
// that mutates well-formed lines:
//
//   fuzz_peer_messages [--seconds N] [--seed S]
//
// and prints the executions per second it reached.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/crand.h"
#include "battle/battle_state.h"
#include "battle/missile.h"
#include "battle/peer_bounds.h"
#include "battle/state_check.h"
#include "battle/tank.h"
#include "battle/terrain.h"
#include "net/messages.h"
#include "net/net_client.h"

namespace {

constexpr int32_t CheckFrames = 4;           // state-check frames after each input
constexpr float CheckFrameSeconds = 0.2f;    // wall-clock seconds each of them counts
constexpr size_t MaxLinesPerInput = 64;

void Broken(const char* rule, const std::string& input) {
    std::fprintf(stderr, "fuzz_peer_messages: broken: %s\ninput:\n%s\n", rule, input.c_str());
    std::abort();
}

// A joiner in a room whose world is built, its tank 1 at -200, the host's
// at 200, the host on turn; the client has no socket, so nothing is sent.
void ResetWorld() {
    static NetClient client;
    netClient = &client;
    client.inRoom.store(true);
    client.isHost.store(false);
    client.worldSynced.store(true);
    {
        std::lock_guard<std::mutex> lock(client.inboxLock);
        client.inbox.clear();
    }
    battle.localPlayer = 1;
    battle.currentPlayer = 0;
    masterSeed = builtSeed = 77;
    RandomSeed(battle.random, 1234);
    FillTerrainFromRandom(battle.terrainGrid, battle.random);
    battle.blastRadius = DefaultBlastRadius;
    remoteMissileQueue.clear();
    battle.missiles.clear();
    battle.shotInProgress = battle.remoteShot = battle.turnChangePending = false;
    battle.pendingTurnPlayer = -1;
    battle.gameStarted = true;
    battle.gameOver = winSent = false;
    frameTime = 0.016f;
    for (int i = 0; i < PlayerCount; ++i) {
        battle.tanks[i] = Tank{};
        battle.tanks[i].alive = true;
        battle.tanks[i].x = battle.tanks[i].targetX = i == 0 ? 200.0f : -200.0f;
        battle.tanks[i].y = battle.tanks[i].targetY = -100.0f;
        battle.tanks[i].playerIndex = i;
    }
    ResetStateCheck();
    ResetPeerMessages();
}

void CheckRules(const std::string& input) {
    for (const Tank& tank : battle.tanks) {
        if (!std::isfinite(tank.hp) || tank.hp < 0.0f || tank.hp > tank.maxHp) {
            Broken("hit points finite and within 0..maximum", input);
        }
        if (!std::isfinite(tank.fuel) || tank.fuel < 0.0f || tank.fuel > tank.maxFuel) {
            Broken("fuel finite and within 0..maximum", input);
        }
        for (float value : {tank.x, tank.y, tank.targetX, tank.targetY, tank.aimAngle}) {
            if (!std::isfinite(value)) {
                Broken("tank positions finite", input);
            }
        }
    }
    if (!(battle.blastRadius >= DefaultBlastRadius && battle.blastRadius <= BigBlastRadius)) {
        Broken("blast radius one a command sets", input);
    }
    for (int32_t i = 0; i < BedrockRows * GridColumns; ++i) {
        if (battle.terrainGrid.cells[i] == 0) {
            Broken("bedrock whole", input);
        }
    }
    if (stateCheck.rowsReceived > static_cast<uint32_t>(GridRows)) {
        Broken("rows counted at most once each", input);
    }
    if (netClient->receivedAckIds.ids.size() > AckIdWindowSize) {
        Broken("reliable identifiers within their window", input);
    }
}

// Every parser on one line: none may read outside it, whatever it holds.
void ParseEverything(const std::string& line) {
    float f[6] = {};
    int32_t i[3] = {};
    uint32_t u[2] = {};
    bool b[3] = {};
    std::string text;
    const char* hex = nullptr;
    ParsePosition(line, &f[0], &f[1], &f[2], &b[0]);
    ParseSeed(line, &u[0]);
    ParseMissileSpawn(line, &f[0], &f[1], &f[2], &f[3], &i[0]);
    ParseTerrain(line, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    ParseTurnChange(line, &i[0], &f[0], &f[1]);
    ParseChat(line, &text);
    ParsePlayerName(line, &text);
    ParseCheat(line, &text, &i[0], &f[0]);
    ParsePlane(line, &f[0], &f[1], &f[2], &b[0], &b[1], &b[2]);
    ParseSupplySpawn(line, &f[0], &f[1], &i[0]);
    ParseSyncCheck(line, &u[0], &u[1], &f[0], &f[1]);
    ParseSyncRowsRequest(line, &u[0]);
    if (ParseSyncRows(line, &u[0], &i[0], &i[1], &hex)) {
        const size_t digits = static_cast<size_t>(i[1]) * SyncRowHexDigits;
        if (hex < line.data() || hex + digits > line.data() + line.size()) {
            Broken("SYNC_ROWS digits inside the line", line);
        }
    }
    CutPeerName(line);
    CutPeerChat(line, 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    ResetWorld();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= input.size() && lines.size() < MaxLinesPerInput) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) {
            end = input.size();
        }
        lines.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    {
        std::lock_guard<std::mutex> lock(netClient->inboxLock);
        for (const std::string& line : lines) {
            ParseEverything(line);
            // A new seed rebuilds the whole scene with its textures: not a
            // peer's field, and outside what this target looks at.
            if (line.rfind("SEED", 0) != 0 && !line.empty()) {
                netClient->inbox.push_back(line);
            }
        }
    }
    ApplyPeerMessages();
    for (int32_t frame = 0; frame < CheckFrames; ++frame) {
        UpdateStateCheck(CheckFrameSeconds);
    }
    CheckRules(input);
    return 0;
}

#ifndef KRATERRA_LIBFUZZER

#include <chrono>
#include <random>

namespace {

// Well-formed lines of every message, honest and hostile, that the loop mutates.
const char* const SeedLines[] = {
    "POS 100.000000 400.000000 0.000000 1",
    "MISSILE_SPAWN 120.000000 600.000000 0.000000 -500.000000 1 ACK_ID:SPAWN_7",
    "MISSILE_SPAWN 120.000000 600.000000 0.000000 -500.000000 4 ACK_ID:SPAWN_8",
    "TERRAIN 12.000000 -80.000000 40.000000 80.000000 100.000000 60.000000 ACK_ID:TERRAIN_8",
    "TERRAIN 0.000000 -100.000000 3e38 80.000000 100.000000 60.000000",
    "TURN_CHANGE 1 100.000000 20.000000 ACK_ID:TURN_12",
    "TURN_CHANGE 1 100.000000 0.000000",
    "TURN_CHANGE 0 3e38 3e38",
    "PLAYER_NAME Red Baron",
    "CHAT good shot",
    "CHEAT_BIGBANG 0 120.000000",
    "CHEAT_HEAL 0 100.000000",
    "CHEAT_FUEL 1 100.000000",
    "PLANE -640.000000 300.000000 150.000000 0 1 1",
    "SUPPLY_SPAWN 20.000000 290.000000 3",
    "SUPPLY_COLLECTED",
    "WIN",
    "SYNC_CHECK 1 2876543210 100.000000 60.000000 ACK_ID:SYNC_14",
    "SYNC_ROWS_REQUEST 1 ACK_ID:SYNC_15",
};

const char* const Numbers[] = {"0",          "-1",          "1",    "2147483647", "2147483640", "-2147483648",
                               "4294967295", "4294967296",  "3e38", "-3e38",      "1e-45",      "nan",
                               "inf",        "216",         "217",  "1e6",        "14",         "70",
                               "56",         "100.000001",  "-0",   "+5",         ""};

// A SYNC_ROWS line of rows first.. with one digit repeated.
std::string RowsLine(std::mt19937& random, int32_t first) {
    const int32_t count = static_cast<int32_t>(random() % SyncRowsPerMessage) + 1;
    const char digits[] = "0f7a";
    return "SYNC_ROWS 1 " + std::to_string(first) + " " + std::to_string(count) + " " +
           std::string(static_cast<size_t>(count) * SyncRowHexDigits, digits[random() % 4]);
}

// Replaces one whitespace-separated word after the keyword with an awkward number.
void SpliceNumber(std::mt19937& random, std::string* line) {
    std::vector<size_t> starts;
    for (size_t i = 1; i < line->size(); ++i) {
        if ((*line)[i - 1] == ' ' && (*line)[i] != ' ') {
            starts.push_back(i);
        }
    }
    if (starts.empty()) {
        return;
    }
    const size_t at = starts[random() % starts.size()];
    size_t end = line->find(' ', at);
    if (end == std::string::npos) {
        end = line->size();
    }
    line->replace(at, end - at, Numbers[random() % (sizeof Numbers / sizeof Numbers[0])]);
}

std::string MakeInput(std::mt19937& random) {
    std::string input;
    const int lines = static_cast<int>(random() % 12) + 1;
    for (int n = 0; n < lines; ++n) {
        std::string line;
        if (random() % 8 == 0) {
            line = RowsLine(random, static_cast<int32_t>(random() % 80));
        } else {
            line = SeedLines[random() % (sizeof SeedLines / sizeof SeedLines[0])];
        }
        const int mutations = static_cast<int>(random() % 4);
        for (int m = 0; m < mutations; ++m) {
            switch (random() % 4) {
            case 0:
                SpliceNumber(random, &line);
                break;
            case 1:
                if (!line.empty()) {
                    line[random() % line.size()] = static_cast<char>(random() % 256);
                }
                break;
            case 2:
                line.resize(random() % (line.size() + 1));
                break;
            default:
                line += " ACK_ID:X" + std::to_string(random() % 64);
                break;
            }
        }
        input += line;
        input += '\n';
    }
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20.0;
    unsigned seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--seed") == 0) {
            seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        }
    }
    // The battle's console lines would drown the figures; they are not looked at here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 2;
    }
    std::mt19937 random(seed);
    const auto start = std::chrono::steady_clock::now();
    uint64_t executions = 0;
    double elapsed = 0.0;
    while (elapsed < seconds) {
        const std::string input = MakeInput(random);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        ++executions;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::fprintf(stderr, "fuzz_peer_messages: %llu executions in %.1f s (%.0f per second), seed %u\n",
                 static_cast<unsigned long long>(executions), elapsed, static_cast<double>(executions) / elapsed,
                 seed);
    return 0;
}

#endif
