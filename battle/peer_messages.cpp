// The online steps of the battle frame that follow the peer: the drain of
// its messages (with the joiner's world build) and the easing of its tank
// and of the joiner's plane.
#include <cmath>

#include "battle/battle_state.h"
#include "battle/supply_plane.h"
#include "battle/tank.h"
#include "net/net_client.h"

namespace {
constexpr float EaseRate = 5.0f;          // share of the remaining distance per second
constexpr float SnapDistance = 80.0f;     // a larger vertical gap (a fall) is taken at once
}  // namespace

// Step 4 of the battle frame, run whenever the network client exists: the
// place where the peer's match messages are drained and applied and the
// joiner builds the world for a received seed. It applies nothing: the
// lines stay in the client's inbox and a joiner keeps its placeholder world.
void ApplyPeerMessages() {}

void EaseRemotePositions() {
    const bool host = netClient && netClient->isHost.load();
    Tank& peer = tanks[host ? 1 : 0];
    const float dy = peer.targetY - peer.y;
    peer.x += (peer.targetX - peer.x) * EaseRate * frameTime;
    peer.y += dy * EaseRate * frameTime;
    if (std::fabs(dy) > SnapDistance) {
        peer.y = peer.targetY;
    }
    if (!host) {
        SupplyPlane& plane = supplyPlane;
        const float reckoned = plane.x + (plane.movesLeft ? -plane.speed : plane.speed) * frameTime;
        plane.x = reckoned + (plane.targetX - reckoned) * EaseRate * frameTime;
    }
}
