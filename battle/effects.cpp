/*
 * Keeps the cloud and dirt-particle state the battle draws and advances it by frameTime each
 * frame. Clouds drift right and wrap to the left edge. A burst writes into the particle ring from
 * nextParticle onward. UpdateParticles integrates each active particle under gravity in short
 * sub-steps, lets ResolveParticleTerrain push it against the terrain grid, and fades it faster
 * after it has touched ground than while it flies. ClearParticles empties the ring.
 */
#include "battle/effects.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "app/crand.h"
#include "battle/battle_state.h"
#include "battle/missile.h"
#include "battle/terrain.h"
#include "engine/engine.h"

Cloud clouds[CloudCount];
Particle particlePool[ParticleCount];
int32_t nextParticle = 0;

namespace {
constexpr float SubStep = 0.005f;            // seconds, the longest integration step
constexpr float AirFadeRate = 0.2f;          // life per second in the air
constexpr float GroundFadeScale = 3.0f;      // life per second on the ground, times a random 0..1
constexpr float BurstSpread = 1.8849554f * 0.1f;  // radians either side of straight up, times 2
constexpr float BurstSpeed = 400.0f;
constexpr float HalfPi = 1.57079633f;
}  // namespace

void InitClouds() {
    // Reseeds CRand from the wall clock, so the cloud layout differs from run to run, and every
    // later CRand draw follows from this seed.
    CRandSeed(static_cast<unsigned>(std::time(nullptr)));
    for (Cloud& cloud : clouds) {
        cloud.x = static_cast<float>(CRand() % 1600 - 800);
        cloud.y = static_cast<float>(CRand() % 190 + 275);
        cloud.speed = static_cast<float>(CRand() % 20 + 5);
        cloud.scaleX = static_cast<float>(CRand() % 100) / 50.0f + 1.4f;
        cloud.scaleY = static_cast<float>(CRand() % 50) / 200.0f + 1.7f;
    }
}

void UpdateClouds() {
    for (Cloud& cloud : clouds) {
        cloud.x += cloud.speed * frameTime;
        // The wrap jumps straight to the far edge instead of keeping the overshoot, so a cloud at
        // 952 comes back at exactly -950.
        if (cloud.x > CloudWrapX) {
            cloud.x = -CloudWrapX;
        }
    }
}

void SpawnParticleBurst(float x, float y) {
    for (int i = 0; i < ParticlesPerBurst; ++i) {
        // The slot is taken whether or not it is still active; its size is left as it was.
        Particle& particle = particlePool[nextParticle];
        particle.active = true;
        particle.x = x;
        particle.y = y;
        const float r1 = OBRandFloat();
        const float r2 = OBRandFloat();
        // BurstSpread is about 0.188, so the angle is within about 0.094 radians of straight up.
        // Horizontal speed is stretched tenfold and vertical speed doubled. With r1 = 0 and r2 =
        // 1, the angle is 1.4766, so vx is about 376 and vy about 796 pixels per second.
        const float angle = HalfPi + (r1 - 0.5f) * BurstSpread;
        const float speed = BurstSpeed * r2;
        particle.vx = 10.0f * speed * std::cos(angle);
        particle.vy = 2.0f * speed * std::sin(angle);
        particle.life = ParticleLife;
        nextParticle = (nextParticle + 1) % ParticleCount;
    }
}

void UpdateParticles() {
    for (Particle& particle : particlePool) {
        if (!particle.active) {
            continue;
        }
        // Contact in any one sub-step counts as ground contact for the whole frame's fade.
        bool touched = false;
        float remaining = frameTime;
        // Steps are at most SubStep long: a 0.016-second frame runs as 0.005, 0.005, 0.005 and
        // then 0.001.
        while (remaining > 0.0f) {
            const float step = std::min(remaining, SubStep);
            particle.vy -= Gravity * step;
            particle.x += particle.vx * step;
            particle.y += particle.vy * step;
            if (ResolveParticleTerrain(battle.terrainGrid, frameTime, particle.x, particle.y, particle.vx,
                                       particle.vy, particle.size)) {
                touched = true;
            }
            remaining -= step;
        }
        // In the air, life 5 lasts 25 seconds. On the ground the rate is drawn anew each frame,
        // between 0 and 3 per second.
        const float rate = touched ? GroundFadeScale * OBRandFloat() : AirFadeRate;
        particle.life -= rate * frameTime;
        if (particle.life <= 0.0f) {
            particle.active = false;
        }
    }
}

void ClearParticles() {
    for (Particle& particle : particlePool) {
        particle.active = false;
        particle.x = particle.y = 0.0f;
        particle.vx = particle.vy = 0.0f;
        particle.life = 0.0f;
    }
    nextParticle = 0;
}
