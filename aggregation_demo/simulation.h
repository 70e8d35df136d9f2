// Diffusion-limited aggregation on a cubic lattice: grows the cluster that the
// demo plays back. Pure computation: allocations, srand/rand and sqrt only;
// no window, OpenGL or other platform header is included here or in the
// source, so the growth runs and is tested without any of them.
#pragma once

constexpr int ParticleCount = 20000;  // walkers launched, particles recorded
constexpr int LatticeSize = 110;      // cells per axis, indices 0..109
constexpr int LatticeCentre = 55;     // seed index on every axis; world 0
constexpr float CellSpacing = 0.6f;   // world distance between neighbours
// Distance at which a particle has faded out completely (exactly 33.0f).
constexpr float FadeRadius = CellSpacing * static_cast<float>(LatticeCentre);

// Seven parallel arrays of ParticleCount floats; entry k is the k-th walker to
// freeze. Null until GrowCluster allocates them; the frame renderer reads
// them, ReleaseParticleArrays frees them.
struct ParticleArraysRecord {
  float* X;  // world position
  float* Y;
  float* Z;
  float* R;  // colour, 0..1
  float* G;
  float* B;
  float* A;  // alpha, 0..1
};
extern ParticleArraysRecord ParticleArrays;

struct ParticleColour {
  float R, G, B, A;
};

// Colour and alpha of a particle frozen at world position (x, y, z): faded
// linearly from (0.2, 0, 0.5, 1) at the origin to (1, 1, 1, 0) at FadeRadius.
ParticleColour ParticleColourAt(float x, float y, float z);

// World coordinate of lattice index i on any axis: (i - 55) * 0.6 in floats.
float LatticeToWorld(int index);

// Seeds rand with 0 and grows the whole 20,000-particle cluster into
// ParticleArrays. Blocks until done. Its working storage (the lattice's stop
// marks, a step table) is freed before it returns, so a run keeps nothing but
// the arrays.
void GrowCluster();

// Frees the seven arrays (X, Y, Z, R, G, B, A in that order) and nulls them.
void ReleaseParticleArrays();
