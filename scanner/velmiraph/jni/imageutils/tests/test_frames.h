/*
 * Builds input planes for image tests: random bytes, a constant value, or a synthetic scene. The
 * seeded generators use raw std::mt19937 output, so equal arguments reproduce equal bytes.
 */
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace velmiraph::testing {

inline std::vector<uint8_t> NoiseBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

inline std::vector<uint8_t> FlatPlane(int w, int h, uint8_t value) {
  return std::vector<uint8_t>(static_cast<size_t>(w) * h, value);
}

// A photograph-like plane: smooth shading with a few hard-edged rectangles
// and fine dots, so every analysis path sees edges of several kinds.
inline std::vector<uint8_t> ScenePlane(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> p(static_cast<size_t>(w) * h);
  // The shading wraps at 256, so row 0 drops from 255 to 0 at column 256.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x + 2 * y) & 0xFF);
  // The size checks avoid a modulo by zero on empty planes. Rectangles are at least one pixel wide
  // and high, and are clipped to the plane.
  for (int k = 0; k < 12 && w > 0 && h > 0; ++k) {
    const int x0 = static_cast<int>(rng() % w), y0 = static_cast<int>(rng() % h);
    const int x1 = std::min(w, x0 + 1 + static_cast<int>(rng() % (w / 3 + 1)));
    const int y1 = std::min(h, y0 + 1 + static_cast<int>(rng() % (h / 3 + 1)));
    const uint8_t v = static_cast<uint8_t>(rng());
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) p[static_cast<size_t>(y) * w + x] = v;
  }
  // One dot is drawn per 50 pixels; smaller planes get none.
  for (int k = 0; k < w * h / 50; ++k) p[rng() % p.size()] = static_cast<uint8_t>(rng());
  return p;
}

}  // namespace velmiraph::testing
