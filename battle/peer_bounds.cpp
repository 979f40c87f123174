/*
 * Keeps one grant, peerTurn, that the message handlers consult. GrantPeerLaunch grows it with each
 * accepted launch, and TakeGrantedCrater and TakeCratersNowGranted spend its crater count.
 * PeerHitPointsAllowed and LandscapeReplacementAllowed measure reports against it. Craters that
 * come before their launch wait in the awaiting array until a later grant covers them, and
 * ResetPeerTurn zeroes all of it.
 */
#include "battle/peer_bounds.h"

#include <algorithm>
#include <cmath>

#include "battle/battle_state.h"
#include "battle/tank.h"

PeerTurn peerTurn;

void ResetPeerTurn() {
    peerTurn = PeerTurn{};
}

// A kind that returns 0 here is refused by GrantPeerLaunch.
int32_t ExplosionsOfLaunch(int32_t type) {
    switch (type) {
    case Standard:
    case Sticky:
    case Airstrike:  // each drop is a launch of its own
        return 1;
    case Cluster:
        return ClusterChildCount;
    case Bouncing:
        return BouncingExplosions;
    default:
        return 0;
    }
}

float DamageOfLaunch(int32_t type) {
    return static_cast<float>(ExplosionsOfLaunch(type)) * MissileDamage(type);
}

bool GrantPeerLaunch(int32_t type, const char** why) {
    PeerTurn& turn = peerTurn;
    if (ExplosionsOfLaunch(type) == 0) {
        *why = "no such missile";
        return false;
    }
    // A second launch passes only when the first and this one are both Airstrike, and only until
    // AirstrikeDrops launches have been taken; a Standard followed by anything is refused.
    if (turn.launches > 0) {
        const bool airstrike = turn.firstType == Airstrike && type == Airstrike;
        if (!airstrike || turn.launches >= AirstrikeDrops) {
            *why = "the turn has had its launch";
            return false;
        }
    } else {
        // The starting hit points are taken at the first launch only, so each drop of an airstrike
        // is measured from the same start.
        turn.firstType = type;
        for (int i = 0; i < PlayerCount; ++i) {
            turn.startHp[i] = battle.tanks[i].hp;
        }
    }
    turn.launches += 1;
    // Grants add up: each airstrike drop adds one crater and one drop's damage.
    turn.cratersGranted += ExplosionsOfLaunch(type);
    turn.damageGranted += DamageOfLaunch(type);
    return true;
}

bool CraterInBounds(float x, float y, float radius) {
    // NaN and infinite values fail isfinite before any range test.
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(radius) && radius >= 0.0f &&
           radius <= MaxCraterRadius && x >= MissileWorldLeft - CraterCentreMargin &&
           x <= MissileWorldRight + CraterCentreMargin && y >= MissileWorldBottom - CraterCentreMargin &&
           y <= MissileWorldTop + CraterCentreMargin;
}

bool TakeGrantedCrater() {
    // This keeps cratersUsed at or below cratersGranted.
    if (peerTurn.cratersUsed >= peerTurn.cratersGranted) {
        return false;
    }
    peerTurn.cratersUsed += 1;
    return true;
}

bool KeepCraterForLaunch(const PeerCrater& crater) {
    PeerTurn& turn = peerTurn;
    if (turn.awaitingCount >= CratersAwaitingLaunchCapacity) {
        return false;
    }
    turn.awaiting[turn.awaitingCount++] = crater;
    return true;
}

int32_t TakeCratersNowGranted(PeerCrater out[CratersAwaitingLaunchCapacity]) {
    PeerTurn& turn = peerTurn;
    int32_t taken = 0;
    // Takes kept craters from the front while the grant lasts. With three kept and two left in the
    // grant, the first two go out, the third moves to slot 0 and awaitingCount becomes 1.
    while (taken < turn.awaitingCount && TakeGrantedCrater()) {
        out[taken] = turn.awaiting[taken];
        ++taken;
    }
    std::copy(turn.awaiting + taken, turn.awaiting + turn.awaitingCount, turn.awaiting);
    turn.awaitingCount -= taken;
    return taken;
}

bool PeerHitPointsAllowed(const float reported[2], const char** why) {
    for (int i = 0; i < PlayerCount; ++i) {
        const Tank& tank = battle.tanks[i];
        const float hp = reported[i] > 0.0f ? reported[i] : 0.0f;
        if (!std::isfinite(hp) || hp > tank.maxHp) {
            *why = "above the maximum";
            return false;
        }
        if (hp > tank.hp + HitPointSlack) {
            *why = "a rise no heal here granted";
            return false;
        }
        // Without a launch this turn nothing may fall; a fall is measured
        // from the turn's start, so that two reports cannot each take the
        // whole grant.
        const float floor = peerTurn.launches > 0 ? peerTurn.startHp[i] - peerTurn.damageGranted : tank.hp;
        // With a start of 100 and a grant of 30, the floor is 70: a report of 69.9 is refused,
        // while 69.9995 passes within the slack.
        if (hp < floor - HitPointSlack) {
            *why = "a fall beyond what the turn's launches can do";
            return false;
        }
    }
    return true;
}

void NoteHealDuringPeerTurn(int32_t player, float hp) {
    if (player >= 0 && player < PlayerCount) {
        // Only ever raises the start, so a heal lowers nothing that was already measured.
        peerTurn.startHp[player] = std::max(peerTurn.startHp[player], hp);
    }
}

bool LandscapeReplacementAllowed(const uint8_t* cells, const char** why) {
    // The first BedrockRows rows of the grid must be solid in every column.
    for (int32_t i = 0; i < BedrockRows * GridColumns; ++i) {
        if (cells[i] == 0) {
            *why = "its bedrock has holes";
            return false;
        }
    }
    int32_t differing = 0;
    for (int32_t i = 0; i < GridRows * GridColumns; ++i) {
        // Counts cells whose solid or empty state differs from this game's grid, whatever their
        // stored values.
        differing += (cells[i] != 0) != (battle.terrainGrid.cells[i] != 0) ? 1 : 0;
    }
    // Two granted craters allow up to 2 * MaxCraterCells differing cells; before any launch the
    // grant is 0, so any difference is refused.
    if (differing > peerTurn.cratersGranted * MaxCraterCells) {
        *why = "more cells differ than the turn's craters can clear";
        return false;
    }
    return true;
}
