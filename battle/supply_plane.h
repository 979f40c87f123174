// The supply plane: every two minutes a pass across the sky that drops one
// supply box (four times in five) or a bomb; the box falls, tumbles, bounces
// and lies for up to 30 seconds.
#pragma once

#include <cstdint>

#include "engine/engine.h"

constexpr float PlanePassInterval = 120.0f;  // seconds between passes
constexpr float PlaneHeight = 300.0f;        // flying height, world y
constexpr float PlaneSpeed = 200.0f;         // pixels per second
constexpr float BoxLifetime = 30.0f;         // seconds a box lies
constexpr float BoxDropOffset = 50.0f;       // box and bomb leave 50 pixels below the plane

struct SupplyBox {
    bool active = false;
    int32_t kind = 2;          // MissileType, 2..5
    float x = 0.0f, y = 0.0f;
    float size = 25.0f;        // collision size and drawn width
    float height = 25.0f;      // drawn height and ground probe
    float vx = 0.0f, vy = 0.0f;  // pixels per second
    float rotation = 0.0f;     // radians
    float spin = 0.0f;         // radians per second
    float lifetime = 0.0f;     // seconds left
};

struct SupplyPlane {
    bool active = false;       // a pass is under way
    float targetX = 0.0f;      // joiner: x last received
    float targetY = PlaneHeight;
    float x = 0.0f;
    float y = PlaneHeight;
    float width = 100.0f, height = 50.0f;
    float speed = PlaneSpeed;
    bool passStarted = false;  // a pass began since the last PLANE message
    bool movesLeft = false;    // this pass flies right to left
    float nextPassTimer = PlanePassInterval;  // seconds until the next pass
    OBMesh planeMesh = nullptr;  // the shared textured quad
    OBMesh boxMesh = nullptr;    // the shared textured quad
    SupplyBox box;
    bool dropped = false;      // this pass has made its drop
    float dropTimer = 0.0f;    // seconds until this pass drops
};

// Reset by the battle Init and the tutorial Init and Free.
extern SupplyPlane supplyPlane;

void ResetSupplyPlane();
// Offline and host: the whole plane and its box. Joiner: the box only.
void UpdateSupplyPlane();
// Releases a box of a random kind (Cluster, Sticky, Airstrike or Bouncing).
void DropSupplyBox();
// Lifetime, edges and the falling, tumbling sub-steps of the box.
void UpdateSupplyBox();
