#include "battle/state_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "battle/battle_state.h"
#include "battle/peer_bounds.h"
#include "battle/tank.h"
#include "battle/terrain.h"
#include "net/messages.h"
#include "net/net_client.h"
#include "sim/digest.h"

StateCheck stateCheck;

namespace {

constexpr float PixelLimit = 1.0e6f;  // positions beyond this many pixels count as this many

int32_t Pixel(float value) {
    const float bounded = std::isfinite(value) ? std::clamp(value, -PixelLimit, PixelLimit) : 0.0f;
    return static_cast<int32_t>(std::floor(bounded + 0.5f));
}

// x0, y0, x1, y1: each tank where its owner last reported it. This game's own
// tank as its POS carries it (the peer reads the same digits), the peer's
// tank where its last POS put it.
void ReportedPixels(int32_t out[4]) {
    const int peer = 1 - (battle.localPlayer == 1 ? 1 : 0);
    for (int i = 0; i < PlayerCount; ++i) {
        const Tank& tank = battle.tanks[i];
        const float x = i == peer ? tank.targetX : WireRoundTrip(tank.x);
        const float y = i == peer ? tank.targetY : WireRoundTrip(tank.y);
        out[2 * i] = Pixel(x);
        out[2 * i + 1] = Pixel(y);
    }
}

// Hit points as received are never negative; -0 and 0 hash alike.
float ReceivedHp(float hp) {
    return hp > 0.0f ? hp : 0.0f;
}

int HexValue(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    return digit - 'A' + 10;
}

void EndHold() {
    stateCheck.holding = false;
    stateCheck.awaitingRows = false;
}

void CompareWithShooter(uint32_t shot, uint32_t sum, float hp0, float hp1);
void AwaitShooterSum(uint32_t shot, uint32_t sum, float hp0, float hp1);
void ReplaceLandscapeAndCompare(uint32_t shot);

}  // namespace

uint32_t SharedStateChecksum() {
    uint32_t sum = TerrainDigest(battle.terrainGrid);
    for (const Tank& tank : battle.tanks) {
        const float hp = ReceivedHp(tank.hp);
        uint32_t bits = 0;
        std::memcpy(&bits, &hp, sizeof(bits));
        sum = DigestBytes(sum, &bits, sizeof(bits));
    }
    int32_t pixels[4];
    ReportedPixels(pixels);
    return DigestBytes(sum, pixels, sizeof(pixels));
}

void ResetStateCheck() {
    stateCheck = StateCheck{};
    ResetPeerTurn();
}

void StartStateCheckAfterLocalShot() {
    // The peer holds the hit points as the TURN_CHANGE text carried them;
    // this game keeps the same values so that the sums can agree.
    for (Tank& tank : battle.tanks) {
        tank.hp = ReceivedHp(WireRoundTrip(tank.hp));
    }
    // The peer's turn starts: nothing of it is granted yet.
    ResetPeerTurn();
    stateCheck.shotsEnded += 1;
    stateCheck.sendPending = true;
    stateCheck.sendWait = 0.0f;
    stateCheck.sendWaitSim = 0.0f;
    stateCheck.stillFor = 0.0f;
    stateCheck.stillSim = 0.0f;
    ReportedPixels(stateCheck.lastPixels);
}

void NoteRemoteShotEnded() {
    StateCheck& check = stateCheck;
    check.shotsEnded += 1;
    check.holding = true;
    check.holdFor = 0.0f;
    check.holdSim = 0.0f;
    check.awaitingRows = false;
    check.graceValid = false;
    if (check.earlyValid && check.earlyShot == check.shotsEnded) {
        check.earlyValid = false;
        AwaitShooterSum(check.earlyShot, check.earlySum, check.earlyHp[0], check.earlyHp[1]);
    }
}

bool StateCheckHoldsTurn() {
    return stateCheck.holding;
}

void UpdateStateCheck(float elapsed) {
    StateCheck& check = stateCheck;
    if (battle.gameOver) {
        // A decided battle has no turn left to protect, and the periodic
        // positions the sum covers are no longer sent.
        check.sendPending = false;
        check.earlyValid = false;
        check.graceValid = false;
        EndHold();
        return;
    }
    if (check.graceValid) {
        check.graceFor += elapsed;
        check.graceSim += frameTime;
        if (SharedStateChecksum() == check.graceSum) {
            check.graceValid = false;
            EndHold();
            std::printf("[Sync] State matches after shot %u: %u\n", static_cast<unsigned>(check.shotsEnded),
                        static_cast<unsigned>(check.graceSum));
        } else if (check.graceFor >= StateCheckPositionGrace && check.graceSim >= StateCheckPositionGrace) {
            check.graceValid = false;
            CompareWithShooter(check.shotsEnded, check.graceSum, check.graceHp[0], check.graceHp[1]);
        }
    }
    if (check.sendPending) {
        check.sendWait += elapsed;
        check.sendWaitSim += frameTime;
        int32_t pixels[4];
        ReportedPixels(pixels);
        if (std::memcmp(pixels, check.lastPixels, sizeof(pixels)) == 0) {
            check.stillFor += elapsed;
            check.stillSim += frameTime;
        } else {
            check.stillFor = 0.0f;
            check.stillSim = 0.0f;
            std::memcpy(check.lastPixels, pixels, sizeof(pixels));
        }
        // The peer has this shot's craters and turn change once they are
        // acknowledged (or given up, which the check then finds).
        const bool delivered = PendingReliableCount("TERRAIN_") == 0 && PendingReliableCount("TURN_") == 0;
        const bool settled = check.stillFor >= StateCheckSettleSeconds && check.stillSim >= StateCheckSettleSeconds;
        const bool waitedLongest =
            check.sendWait >= StateCheckSendWaitLimit && check.sendWaitSim >= StateCheckSendWaitLimit;
        if ((delivered && settled) || waitedLongest) {
            check.sendPending = false;
            const uint32_t sum = SharedStateChecksum();
            SendSyncCheck(check.shotsEnded, sum, battle.tanks[0].hp, battle.tanks[1].hp);
            std::printf("[Sync] State sum after shot %u: %u\n", static_cast<unsigned>(check.shotsEnded),
                        static_cast<unsigned>(sum));
        }
    }
    // A sum being compared ends the hold itself, within the grace.
    if (check.holding && !check.graceValid) {
        check.holdFor += elapsed;
        check.holdSim += frameTime;
        if (check.holdFor >= StateCheckHoldLimit && check.holdSim >= StateCheckHoldLimit) {
            EndHold();
            std::printf("[Sync] No state check from the peer after shot %u; play goes on.\n",
                        static_cast<unsigned>(check.shotsEnded));
        }
    }
}

namespace {

// Compares this game's state after the shooter's shot with the shooter's sum;
// on a mismatch takes its hit points and, if the landscape differs too, asks
// for its grid.
void CompareWithShooter(uint32_t shot, uint32_t sum, float hp0, float hp1) {
    StateCheck& check = stateCheck;
    const uint32_t ours = SharedStateChecksum();
    if (ours == sum) {
        EndHold();
        std::printf("[Sync] State matches after shot %u: %u\n", static_cast<unsigned>(shot),
                    static_cast<unsigned>(sum));
        return;
    }
    std::printf("[Sync] State mismatch after shot %u: ours %u, shooter's %u\n", static_cast<unsigned>(shot),
                static_cast<unsigned>(ours), static_cast<unsigned>(sum));
    const float reported[2] = {hp0, hp1};
    const char* why = "";
    if (PeerHitPointsAllowed(reported, &why)) {
        battle.tanks[0].hp = ReceivedHp(hp0);
        battle.tanks[1].hp = ReceivedHp(hp1);
        if (SharedStateChecksum() == sum) {
            EndHold();
            std::printf("[Sync] Hit points taken from the shooter; state matches.\n");
            return;
        }
    } else {
        std::printf("[Sync] Shooter's hit points refused after shot %u (%s): P0=%g P1=%g\n",
                    static_cast<unsigned>(shot), why, static_cast<double>(hp0), static_cast<double>(hp1));
    }
    check.shooterSum = sum;
    check.awaitingRows = true;
    check.rowsReceived = 0;
    std::fill(std::begin(check.rowSeen), std::end(check.rowSeen), false);
    SendSyncRowsRequest(shot);
}

// Equal sums end the hold at once; a differing one is compared again each
// frame for the grace time before it is taken as a mismatch.
void AwaitShooterSum(uint32_t shot, uint32_t sum, float hp0, float hp1) {
    StateCheck& check = stateCheck;
    if (SharedStateChecksum() == sum) {
        EndHold();
        std::printf("[Sync] State matches after shot %u: %u\n", static_cast<unsigned>(shot),
                    static_cast<unsigned>(sum));
        return;
    }
    check.graceValid = true;
    check.graceSum = sum;
    check.graceHp[0] = hp0;
    check.graceHp[1] = hp1;
    check.graceFor = 0.0f;
    check.graceSim = 0.0f;
}

}  // namespace

bool ApplySyncCheckLine(const std::string& line) {
    uint32_t shot = 0, sum = 0;
    float hp0 = 0.0f, hp1 = 0.0f;
    if (!ParseSyncCheck(line, &shot, &sum, &hp0, &hp1)) {
        return false;
    }
    StateCheck& check = stateCheck;
    if (battle.gameOver) {
        std::printf("[Sync] State check for shot %u ignored: the battle is decided\n", static_cast<unsigned>(shot));
        return true;
    }
    if (!check.holding && shot == check.shotsEnded + 1) {
        // The shot's TURN_CHANGE is still on its way here.
        check.earlyValid = true;
        check.earlyShot = shot;
        check.earlySum = sum;
        check.earlyHp[0] = hp0;
        check.earlyHp[1] = hp1;
        std::printf("[Sync] State check for shot %u kept until that shot ends here\n", static_cast<unsigned>(shot));
        return true;
    }
    // Compared only while the player waits: afterwards this game's state has
    // moved on from the shot the sum describes.
    if (!check.holding || check.awaitingRows || check.graceValid || shot != check.shotsEnded) {
        std::printf("[Sync] State check for shot %u ignored (this game is at shot %u)\n",
                    static_cast<unsigned>(shot), static_cast<unsigned>(check.shotsEnded));
        return true;
    }
    AwaitShooterSum(shot, sum, hp0, hp1);
    return true;
}

bool ApplySyncRowsRequestLine(const std::string& line) {
    uint32_t shot = 0;
    if (!ParseSyncRowsRequest(line, &shot)) {
        return false;
    }
    if (shot != stateCheck.shotsEnded) {
        std::printf("[Sync] Landscape request for shot %u ignored (this game is at shot %u)\n",
                    static_cast<unsigned>(shot), static_cast<unsigned>(stateCheck.shotsEnded));
        return true;
    }
    for (int32_t first = 0; first < GridRows; first += SyncRowsPerMessage) {
        SendSyncRows(shot, battle.terrainGrid.cells, GridColumns, first,
                     std::min(SyncRowsPerMessage, GridRows - first));
    }
    std::printf("[Sync] Landscape sent to the peer for shot %u\n", static_cast<unsigned>(shot));
    return true;
}

bool ApplySyncRowsLine(const std::string& line) {
    uint32_t shot = 0;
    int32_t first = 0, count = 0;
    const char* hex = nullptr;
    if (!ParseSyncRows(line, &shot, &first, &count, &hex)) {
        return false;
    }
    StateCheck& check = stateCheck;
    // first and count come from the peer: compared without an addition that
    // could overflow (the parser keeps count within 1..SyncRowsPerMessage).
    if (first < 0 || count < 1 || first > GridRows - count) {
        std::printf("[Sync] Landscape rows %d+%d from the peer refused: the grid has %d rows\n",
                    static_cast<int>(first), static_cast<int>(count), GridRows);
        return true;
    }
    if (!check.awaitingRows || shot != check.shotsEnded) {
        return true;
    }
    for (int32_t row = first; row < first + count; ++row) {
        uint8_t* cells = check.rowsIn + static_cast<size_t>(row) * GridColumns;
        for (int32_t digit = 0; digit < SyncRowHexDigits; ++digit) {
            const int value = HexValue(*hex++);
            for (int bit = 0; bit < 4; ++bit) {
                cells[digit * 4 + bit] = static_cast<uint8_t>((value >> (3 - bit)) & 1);
            }
        }
        if (!check.rowSeen[row]) {
            check.rowSeen[row] = true;
            check.rowsReceived += 1;
        }
    }
    if (check.rowsReceived >= static_cast<uint32_t>(GridRows)) {
        ReplaceLandscapeAndCompare(shot);
    }
    return true;
}

namespace {

// Every row of the shooter's grid is here: it replaces this game's when the
// peer's turn can explain it, and the state is compared with the shooter's
// sum once more before play goes on.
void ReplaceLandscapeAndCompare(uint32_t shot) {
    StateCheck& check = stateCheck;
    EndHold();
    const char* why = "";
    if (!LandscapeReplacementAllowed(check.rowsIn, &why)) {
        std::printf("[Sync] Landscape from the peer refused after shot %u: %s\n", static_cast<unsigned>(shot), why);
        return;
    }
    std::memcpy(battle.terrainGrid.cells, check.rowsIn, sizeof(battle.terrainGrid.cells));
    RebuildTerrainMeshes();
    const uint32_t now = SharedStateChecksum();
    std::printf("[Sync] Landscape repaired from the shooter's after shot %u: sum now %u\n",
                static_cast<unsigned>(shot), static_cast<unsigned>(now));
    if (now == check.shooterSum) {
        std::printf("[Sync] State matches after shot %u: %u\n", static_cast<unsigned>(shot),
                    static_cast<unsigned>(now));
    } else {
        std::printf("[Sync] State still differs after shot %u: ours %u, shooter's %u; play goes on\n",
                    static_cast<unsigned>(shot), static_cast<unsigned>(now),
                    static_cast<unsigned>(check.shooterSum));
    }
}

}  // namespace
