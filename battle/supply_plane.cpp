#include "battle/supply_plane.h"

#include <algorithm>
#include <cmath>

#include "app/crand.h"
#include "app/shared_assets.h"
#include "battle/battle_state.h"
#include "battle/missile.h"
#include "battle/state_check.h"
#include "battle/terrain.h"
#include "net/messages.h"
#include "net/net_client.h"

SupplyPlane supplyPlane;

namespace {

constexpr float BoxTossVx = 50.0f;         // a released box is tossed up and to the right
constexpr float BoxTossVy = 200.0f;
constexpr float BombSpeed = -500.0f;
constexpr int BombOneIn = 5;               // one drop in five is a bomb
constexpr float OffScreenMargin = 5.0f;

// 2 to 6 seconds: when a pass makes its drop.
float RandomDropDelay() {
    return 2.0f + 4.0f * static_cast<float>(CRand()) / static_cast<float>(CRandMax);
}

bool OnlineHost() {
    return BattleIsOnline() && netClient->isHost.load();
}

// The bomb is a shot of the player whose turn it is. Online that can only be
// the host (the plane flies there): the bomb falls in the host's own turn,
// when no shot is under way and the state check of the last shot is through.
bool BombMayFall() {
    if (!BattleIsOnline()) {
        return true;
    }
    return currentPlayer == localPlayer && !shotInProgress && !StateCheckHoldsTurn();
}

// The kinds a box can hold, indexed by a draw mod 4; never Standard.
constexpr int32_t BoxKinds[4] = {Cluster, Sticky, Airstrike, Bouncing};

}  // namespace

void ResetSupplyPlane() {
    SupplyPlane& plane = supplyPlane;
    plane.active = false;
    plane.targetX = plane.x;
    plane.targetY = PlaneHeight;
    plane.y = PlaneHeight;
    plane.width = 100.0f;
    plane.height = 50.0f;
    plane.speed = PlaneSpeed;
    plane.passStarted = false;
    plane.nextPassTimer = PlanePassInterval;
    plane.planeMesh = unitTexturedQuadMesh;
    plane.boxMesh = unitTexturedQuadMesh;
    plane.box.active = false;
    plane.box.x = plane.box.y = 0.0f;
    plane.box.vx = plane.box.vy = 0.0f;
    plane.box.rotation = 0.0f;
    plane.box.spin = 0.0f;
    plane.box.lifetime = 0.0f;
    plane.dropped = false;
    plane.dropTimer = RandomDropDelay();
}

void DropSupplyBox() {
    SupplyBox& box = supplyPlane.box;
    box.active = true;
    box.kind = BoxKinds[CRand() % 4];
    box.x = supplyPlane.x;
    box.y = supplyPlane.y - BoxDropOffset;
    box.vx = BoxTossVx;
    box.vy = BoxTossVy;
    const float sign = (CRand() % 2 == 1) ? 1.0f : -1.0f;
    box.lifetime = BoxLifetime;
    box.spin = static_cast<float>(CRand() % 6 + 4) * sign;
}

void UpdateSupplyBox() {
    SupplyBox& box = supplyPlane.box;
    if (!box.active) {
        return;
    }
    box.lifetime -= frameTime;
    if (box.lifetime <= 0.0f) {
        box.active = false;
        return;
    }
    ClampToWorldEdges(box.x, box.y, box.vx, box.vy);
    const bool contact =
        StepSquareBody(box.x, box.y, box.vx, box.vy, box.rotation, box.spin, box.size, box.height / 2.0f);
    if (contact) {
        box.spin *= 0.92f;
        if (IsSolidAt(box.x, box.y - box.height / 2.0f)) {
            if (std::fabs(box.vx) < 30.0f) {
                box.vx = 0.0f;
            }
            if (std::fabs(box.vy) < 5.0f) {
                box.vy = 0.0f;
            }
        }
        if (std::fabs(box.spin) < 10.0f) {
            box.spin = 0.0f;
        }
    }
}

void UpdateSupplyPlane() {
    SupplyPlane& plane = supplyPlane;

    // The joiner's plane follows the host's messages; only its box falls here.
    if (BattleIsOnline() && !netClient->isHost.load()) {
        if (plane.box.active) {
            UpdateSupplyBox();
        }
        return;
    }

    UpdateSupplyBox();
    plane.nextPassTimer -= frameTime;

    const float limit = OBGfxGetWindowWidth() / 2.0f + plane.width / 2.0f + OffScreenMargin;

    // Shift and Ctrl pressed while typing in the chat line summon and drop
    // nothing.
    const bool keysFree = !chatOpen;
    if (keysFree && OBInputCheckTriggered(VK_LeftControl) && !plane.active) {
        plane.nextPassTimer = 0.0f;
        plane.box.active = false;
        plane.dropped = false;
        plane.dropTimer = RandomDropDelay();
    }
    if (keysFree && OBInputCheckTriggered(VK_LeftShift) && plane.active && !plane.dropped) {
        DropSupplyBox();
        if (OnlineHost()) {
            SendSupplySpawn(plane.box.x, plane.box.y, plane.box.kind);
        }
        plane.dropped = true;
        plane.dropTimer = RandomDropDelay();
    }

    if (plane.nextPassTimer > 0.0f) {
        return;
    }

    if (!plane.active) {
        plane.movesLeft = (CRand() % 2) == 0;
        plane.passStarted = true;
        plane.x = plane.movesLeft ? limit : -limit;
        plane.active = true;
        plane.dropTimer = RandomDropDelay();
    }

    plane.x += (plane.movesLeft ? -plane.speed : plane.speed) * frameTime;

    plane.dropTimer -= frameTime;
    if (plane.dropTimer <= 0.0f && !plane.dropped) {
        if (CRand() % BombOneIn != 0) {
            DropSupplyBox();
            if (OnlineHost()) {
                SendSupplySpawn(plane.box.x, plane.box.y, plane.box.kind);
            }
        } else if (missiles.empty() && BombMayFall()) {
            // The bomb ends the current turn like a shot once it has exploded.
            missiles.push_back(MakeMissile(plane.x, plane.y - BoxDropOffset, 0.0f, BombSpeed, 0, Standard));
            shotInProgress = true;
            remoteShot = false;
            if (BattleIsOnline()) {
                SendMissileSpawn(plane.x, plane.y - BoxDropOffset, 0.0f, BombSpeed, Standard);
            }
        }
        plane.dropped = true;
    }

    if (plane.x < -limit || plane.x > limit) {
        plane.nextPassTimer = PlanePassInterval;
        plane.active = false;
        plane.dropped = false;
    }
}
