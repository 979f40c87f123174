// What an online peer's reports may claim. The peer decides its own launches;
// every launch this game accepts grants what a real one can do (its
// explosions, each with a crater and some damage), and the craters and hit
// points the peer reports after it are held to that grant. A report beyond it
// is logged ("[Sync] ...") and not applied.
//
// The grant covers one turn of the peer: it starts empty when this game's own
// shot ends (and with every battle), and grows with each launch of the peer.
// A turn holds one launch, or the drops of one airstrike.
#pragma once

#include <cstdint>

#include "battle/missile.h"
#include "battle/terrain.h"

// The widest crater a blast makes: a sticky bomb's with the widened blast.
constexpr float MaxCraterRadius = BigBlastRadius * StickyCraterScale;  // pixels
// Grid cells one such crater can clear, with a cell of margin all round.
constexpr int32_t MaxCraterCells =
    static_cast<int32_t>(3.1416f * (MaxCraterRadius / CellSize + 1.0f) * (MaxCraterRadius / CellSize + 1.0f)) + 1;
// Explosions happen inside the missiles' world, at most one frame's flight
// beyond it; this much margin is more than a frame's flight.
constexpr float CraterCentreMargin = MaxCraterRadius;  // pixels
// Hit points travel with six decimals: a value this much above the one held
// is the same value (the maximum itself is never exceeded).
constexpr float HitPointSlack = 0.001f;
// Craters of the peer kept while the launch that grants them is still on its
// way (a lost copy is repeated after the crater's first copy came).
constexpr int32_t CratersAwaitingLaunchCapacity = 8;

// A crater of the peer as its TERRAIN reported it.
struct PeerCrater {
    float x, y;    // centre, world pixels
    float radius;  // pixels
};

// The peer's current turn; reset by ResetPeerTurn.
struct PeerTurn {
    int32_t launches = 0;       // launches accepted this turn
    int32_t firstType = 0;      // MissileType of the first; 0 before it
    int32_t cratersGranted = 0; // explosions the launches can make
    int32_t cratersUsed = 0;    // craters applied so far
    float damageGranted = 0.0f; // hit points a tank can lose to the launches
    float startHp[2] = {};      // both tanks' hit points when the first launch came (raised by a heal)
    // Craters that came before the launch granting them, oldest first.
    PeerCrater awaiting[CratersAwaitingLaunchCapacity] = {};
    int32_t awaitingCount = 0;
    // Hit points of a turn change that came before any launch of the turn
    // (a lost launch is repeated after it): checked again when one comes.
    bool hpAwaiting = false;
    float awaitingHp[2] = {};
};

extern PeerTurn peerTurn;

// Empties the grant: at the start of a battle and when this game's own shot ends.
void ResetPeerTurn();

// Explosions one launch of a kind can make, and the damage it can do to one
// tank (every explosion at full strength); 0 for a kind that does not exist.
int32_t ExplosionsOfLaunch(int32_t type);
float DamageOfLaunch(int32_t type);

// A launch of the peer: true (and granted) when the turn may hold it; false
// with *why set otherwise.
bool GrantPeerLaunch(int32_t type, const char** why);

// A crater of the peer within the bounds any blast keeps (finite, radius 0 to
// MaxCraterRadius, centre inside the world with CraterCentreMargin).
bool CraterInBounds(float x, float y, float radius);
// True when the grant has a crater left; counts it.
bool TakeGrantedCrater();
// Keeps a crater the grant has no room for yet; false when the turn already
// keeps CratersAwaitingLaunchCapacity of them.
bool KeepCraterForLaunch(const PeerCrater& crater);
// The kept craters a grant now covers, oldest first, counted and no longer
// kept; returns how many were written to out.
int32_t TakeCratersNowGranted(PeerCrater out[CratersAwaitingLaunchCapacity]);

// Hit points of both tanks as the peer reports them (negative counts as 0):
// true when each is at most the tank's maximum, no higher than this game
// holds, and no lower than the turn's grant allows. False with *why set.
bool PeerHitPointsAllowed(const float reported[2], const char** why);

// A heal this game applied: the turn's start is raised to it, so the damage
// after it is measured from the healed value.
void NoteHealDuringPeerTurn(int32_t player, float hp);

// A landscape from the peer in place of this game's: false with *why set when
// its bedrock is not whole, or when it differs from this game's in more
// cells than the turn's craters can clear.
bool LandscapeReplacementAllowed(const uint8_t* cells, const char** why);
