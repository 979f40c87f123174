// Two small effect systems of the battle and the tutorial: eight clouds
// drifting across the sky, and a ring of 500 dirt particles thrown up by
// explosions and rocket jumps. Nothing here is shared with the peer.
#pragma once

#include <cstdint>

constexpr int CloudCount = 8;
constexpr int ParticleCount = 500;
constexpr int ParticlesPerBurst = 100;
constexpr float ParticleLife = 5.0f;   // seconds of full opacity at birth
constexpr float ParticleSize = 4.0f;   // pixels
constexpr float CloudWrapX = 950.0f;   // a cloud past this x comes back at -950

struct Cloud {
    float x = 0.0f, y = 0.0f;  // centre, world coordinates
    float speed = 0.0f;        // pixels per second, rightward
    float scaleX = 1.0f, scaleY = 1.0f;  // factors for cloudMesh
};

struct Particle {
    bool active = false;
    float x = 0.0f, y = 0.0f;
    float vx = 0.0f, vy = 0.0f;  // pixels per second
    float life = 0.0f;           // 5 at birth
    float size = ParticleSize;
};

extern Cloud clouds[CloudCount];
extern Particle particlePool[ParticleCount];
extern int32_t nextParticle;  // the slot the next burst starts at

// Seeds the shared generator from the clock and scatters the clouds.
void InitClouds();
void UpdateClouds();
// 100 particles from (x, y), overwriting the oldest slots of the ring.
void SpawnParticleBurst(float x, float y);
void UpdateParticles();
// Every particle inactive at the origin with no velocity or life; next slot 0.
void ClearParticles();
