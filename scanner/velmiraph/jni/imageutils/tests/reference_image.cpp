/*
 * Computes expected results for the image routines with plain loops over row-major byte planes.
 * BlurRatio averages four wavelet scores from Block, Statistics passes both its scans to Finish,
 * and Buckets and Signature start from the same Crop. The decoders convert pixels through Colour,
 * while the encoders feed Encode in row order, which its chroma accumulation depends on. No state
 * survives a call: functions that modify a frame take it by value and return the copy.
 */
#include "scanner/velmiraph/jni/imageutils/tests/reference_image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velmiraph::reference {
namespace {

// Holds one block row-major; all transform levels are written back into it, with the averages
// shrinking toward the top-left.
struct Wavelet {
  std::vector<int32_t> m;
  int bw, bh;
  int32_t& at(int y, int x) { return m[y * bw + x]; }
};

// One in-place averaging step. Values are copied first because the same cells receive the output:
// averages go to the first half, first-minus-average to the second, so 10, 5 becomes 7 and 3. With
// an odd count the last cell keeps its value.
void Step(std::vector<int32_t*> line) {
  const size_t n = line.size();
  std::vector<int32_t> vals;
  for (int32_t* p : line) vals.push_back(*p);
  const size_t half = n / 2;
  for (size_t k = 0; k < half; ++k) {
    // Division truncates toward zero, and inputs can be negative: -3 / 2 gives -1, where a right
    // shift would give -2.
    const int32_t a = (vals[2 * k] + vals[2 * k + 1]) / 2;
    *line[k] = a;
    *line[half + k] = vals[2 * k] - a;
  }
}

int Mag(int32_t r, int32_t d, int32_t x) {
  return static_cast<int>(std::sqrt(static_cast<double>(r * r + d * d + x * x)));
}

// Returns the share of detected edges whose strength falls steadily from the finest level to the
// coarsest, using a three-level wavelet transform of the block.
float Block(const Plane& p, int stride, int x0, int y0, int bw, int bh) {
  Wavelet m{std::vector<int32_t>(std::max(bw * bh, 1) + bw + 1), bw, bh};
  for (int i = 0; i < bh; ++i) {
    const int n = bw / 2;
    for (int k = 0; k < n; ++k) {
      const int a =
          (p[(y0 + i) * stride + x0 + 2 * k] + p[(y0 + i) * stride + x0 + 2 * k + 1]) >> 1;
      m.at(i, k) = a;
      m.at(i, n + k) = p[(y0 + i) * stride + x0 + 2 * k] - a;
    }
    // An odd width leaves one pixel without a partner; it is stored unchanged in the last column.
    if (bw % 2) m.at(i, bw - 1) = p[(y0 + i) * stride + x0 + bw - 1];
  }
  auto column = [&](int c, int rows) {
    std::vector<int32_t*> line;
    for (int r = 0; r < rows; ++r) line.push_back(&m.at(r, c));
    Step(line);
  };
  auto row = [&](int r, int cols) {
    std::vector<int32_t*> line;
    for (int c = 0; c < cols; ++c) line.push_back(&m.at(r, c));
    Step(line);
  };
  // Completes level one, whose row half was done while loading pixels. The loop below then
  // transforms only the averages, rows before columns; swapping them could change the truncated
  // results.
  for (int c = 0; c < bw; ++c) column(c, bh);
  for (int level = 1; level <= 2; ++level) {
    const int w = bw >> level, h = bh >> level;
    for (int r = 0; r < h; ++r) row(r, w);
    for (int c = 0; c < w; ++c) column(c, h);
  }
  auto coeffs = [&](int L, int y, int x, int32_t* r, int32_t* d, int32_t* dx) {
    const int lw = bw >> L, lh = bh >> L;
    *r = m.at(y, lw + x);
    *d = m.at(lh + y, x);
    *dx = m.at(lh + y, lw + x);
  };
  int edges = 0, dirac = 0;
  for (int L = 3; L >= 1; --L) {
    // The window spans 16 by 16 block pixels at each level: 2, 4 and 8 coefficients a side for
    // levels 3, 2 and 1.
    const int lw = bw >> L, lh = bh >> L, win = 16 >> L;
    // The strict comparison skips a window ending exactly at the band edge: with lh 16 and win 2,
    // the last start is 12.
    for (int wy = 0; wy + win < lh; wy += win) {
      for (int wx = 0; wx + win < lw; wx += win) {
        int best = -1, by = 0, bx = 0;
        for (int y = wy; y < wy + win; ++y) {
          for (int x = wx; x < wx + win; ++x) {
            int32_t r, d, dx;
            coeffs(L, y, x, &r, &d, &dx);
            const int score = std::abs(r) + std::abs(d) + std::abs(dx);
            // On equal scores the first position in row order wins, which decides where the other
            // levels are sampled.
            if (score > best) {
              best = score;
              by = y;
              bx = x;
            }
          }
        }
        int32_t r, d, dx;
        coeffs(L, by, bx, &r, &d, &dx);
        const int e = Mag(r, d, dx);
        // Mag truncates, so a strength of 10.9 is still dropped here.
        if (e < 11) continue;
        int mags[4];
        for (int l = 1; l <= 3; ++l) {
          if (l == L) {
            mags[l] = e;
          } else {
            // Scales the position to block pixels and back down to level l: by = 5 at level 3
            // becomes 40, then row 20 at level 1.
            coeffs(l, (by << L) >> l, (bx << L) >> l, &r, &d, &dx);
            mags[l] = Mag(r, d, dx);
          }
        }
        ++edges;
        if (mags[1] > mags[2] && mags[2] > mags[3]) ++dirac;
      }
    }
  }
  return edges == 0 ? 0.0f : static_cast<float>(dirac) / static_cast<float>(edges);
}

// Writes minimum, mean, maximum and standard deviation, in that order. The variance is computed in
// float from the sums, so regrouping the operations can change the last bits.
void Finish(int64_t mn, int64_t mx, int32_t sum, int64_t sq, int64_t count, float* out) {
  const float mean = static_cast<float>(sum) / static_cast<float>(count);
  const float var =
      (static_cast<float>(sq) - mean * static_cast<float>(sum)) / static_cast<float>(count);
  out[0] = static_cast<float>(mn);
  out[1] = mean;
  out[2] = static_cast<float>(mx);
  out[3] = std::sqrt(var);
}

// Takes the centred area of at most 480 by 480 and reduces bytes to 0..15, the range Buckets and
// Signature use as indices. A width of 640 starts at column 80.
Plane Crop(const Plane& p, int w, int h, int* cw, int* ch) {
  *cw = std::min(w, 480);
  *ch = std::min(h, 480);
  const int x0 = (w - *cw) >> 1, y0 = (h - *ch) >> 1;
  Plane q;
  for (int r = 0; r < *ch; ++r)
    for (int c = 0; c < *cw; ++c) q.push_back(p[(y0 + r) * w + x0 + c] >> 4);
  return q;
}

// Fixed-point conversion giving 18-bit channels, with the 8-bit value in bits 10 to 17. Luma up to
// 16 yields c = 0; luma 235 with neutral chroma gives 261048, which is 254 after the shift by 10.
void Colour(int y, int v, int u, int* r, int* g, int* b) {
  const int c = 1192 * std::max(y, 16) - 19072;
  v -= 128;
  u -= 128;
  *r = std::clamp(c + 1634 * v, 0, 262143);
  *g = std::clamp(c - 833 * v - 400 * u, 0, 262143);
  *b = std::clamp(c + 2066 * u, 0, 262143);
}

uint32_t Argb(int r, int g, int b) {
  return 0xFF000000u | ((r << 6) & 0x00FF0000) | ((g >> 2) & 0x0000FF00) | (b >> 10);
}

// Adds one pixel to the frame. Its chroma share is shifted by 10 instead of 8, a quarter weight,
// and four offsets of 32 make 128; white therefore gives luma 235 and chroma 128, 128.
void Encode(int i, int j, int w, int h, int r, int g, int b, Plane& f) {
  f[j * w + i] = static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
  const int k = ((w + 1) / 2) * (j / 2) + i / 2;
  uint8_t* pair = &f[w * h + 2 * k];
  // The top-left pixel of a 2 by 2 group clears the pair, so it must be visited before the other
  // three.
  if (i % 2 == 0 && j % 2 == 0) pair[0] = pair[1] = 0;
  pair[0] = static_cast<uint8_t>(pair[0] + ((112 * r - 94 * g - 18 * b + 128) >> 10) + 32);
  pair[1] = static_cast<uint8_t>(pair[1] + ((-38 * r - 74 * g + 112 * b + 128) >> 10) + 32);
}

// Chroma dimensions round up: a 3 by 3 frame takes 9 + 2 * 2 * 2 = 17 bytes.
size_t FrameSize(int w, int h) {
  return static_cast<size_t>(w) * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

}  // namespace

// Splits the centred area of at most 256 by 256 into quadrants; one without edges adds 0 but still
// counts as a quarter.
float BlurRatio(const Plane& p, int w, int h) {
  const int cw = std::min(w, 256), ch = std::min(h, 256);
  const int x0 = (w - cw) >> 1, y0 = (h - ch) >> 1;
  const int bw = cw >> 1, bh = ch >> 1;
  float r1 = Block(p, w, x0, y0, bw, bh);
  float r2 = Block(p, w, x0 + bw, y0, bw, bh);
  float r3 = Block(p, w, x0, y0 + bh, bw, bh);
  float r4 = Block(p, w, x0 + bw, y0 + bh, bw, bh);
  return 0.25f * (r1 + r2 + r3 + r4);
}

std::array<float, 8> Statistics(const Plane& p, int w, int h) {
  std::array<float, 8> out;
  // Sums in 32 bits, squares in 64. The library sums in 64 bits so that large
  // bright frames do not wrap; the two agree on the frames compared here.
  int64_t mn = 255, mx = 0, sq = 0;
  int32_t sum = 0;
  for (int i = 0; i < w * h; ++i) {
    mn = std::min<int64_t>(mn, p[i]);
    mx = std::max<int64_t>(mx, p[i]);
    sum += p[i];
    sq += p[i] * p[i];
  }
  Finish(mn, mx, sum, sq, static_cast<int64_t>(w) * h, out.data());
  mn = 255, mx = 0, sum = 0, sq = 0;
  // Second scan: each pixel's absolute differences from its upper and left neighbours are summed,
  // so the first row and column have no value and the count is (w - 1) * (h - 1).
  for (int y = 1; y <= h - 1; ++y) {
    for (int x = 0; x <= w - 2; ++x) {
      const int g = std::abs(p[(y - 1) * w + x + 1] - p[y * w + x + 1]) +
                    std::abs(p[y * w + x] - p[y * w + x + 1]);
      mn = std::min<int64_t>(mn, g);
      mx = std::max<int64_t>(mx, g);
      sum += g;
      sq += g * g;
    }
  }
  Finish(mn, mx, sum, sq, static_cast<int64_t>(w - 1) * (h - 1), out.data() + 4);
  return out;
}

// Border pixels are never written and keep what the caller passed in q.
Plane EdgeBitmap(const Plane& p, int w, int h, Plane q) {
  auto P = [&](int y, int x) { return static_cast<int>(p[y * w + x]); };
  unsigned m = 0;
  for (int y = 1; y <= h - 2; ++y) {
    for (int x = 1; x <= w - 2; ++x) {
      const int gx = (P(y - 1, x + 1) + 2 * P(y, x + 1) + P(y + 1, x + 1)) -
                     (P(y - 1, x - 1) + 2 * P(y, x - 1) + P(y + 1, x - 1));
      const int gy = (P(y + 1, x - 1) + 2 * P(y + 1, x) + P(y + 1, x + 1)) -
                     (P(y - 1, x - 1) + 2 * P(y - 1, x) + P(y - 1, x + 1));
      // Either gradient reaches at most 4 * 255 = 1020, so the shift by 2 makes it fit a byte.
      const unsigned v = static_cast<unsigned>(std::max(std::abs(gx), std::abs(gy))) >> 2;
      q[y * w + x] = static_cast<uint8_t>(v);
      m = std::max(m, v);
    }
  }
  // Stretches contrast so that a quarter of the maximum already saturates: with m = 100, 25
  // becomes 255 and 10 becomes 102. A flat image has m = 0 and skips the division.
  if (m > 0) {
    for (int y = 1; y <= h - 2; ++y)
      for (int x = 1; x <= w - 2; ++x)
        q[y * w + x] = static_cast<uint8_t>(std::min(255u, (1020u * q[y * w + x]) / m));
  }
  return q;
}

std::array<int32_t, 16> Buckets(const Plane& p, int w, int h) {
  int cw, ch;
  const Plane q = Crop(p, w, h, &cw, &ch);
  std::array<int32_t, 16> out{};
  for (uint8_t v : q) ++out[v];
  return out;
}

std::array<int32_t, 33> Signature(const Plane& p, int w, int h) {
  int cw, ch;
  const Plane q = Crop(p, w, h, &cw, &ch);
  std::array<int32_t, 33> out{};
  for (int y = 1; y <= ch - 2; ++y) {
    for (int x = 1; x <= cw - 2; ++x) {
      const int v = q[y * cw + x];
      const bool uniform = q[y * cw + x - 1] == v && q[y * cw + x + 1] == v &&
                           q[(y - 1) * cw + x] == v && q[(y + 1) * cw + x] == v;
      // Pixels equal to their four neighbours use slots 16 to 31, others 0 to 15: a uniform 5
      // counts in slot 21. Slot 32 holds the interior pixel count.
      ++out[uniform ? 16 + v : v];
    }
  }
  out[32] = (cw - 2) * (ch - 2);
  return out;
}

std::vector<uint32_t> Nv21ToArgb(const Plane& f, int w, int h, int stride) {
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      // Clearing the low bit lets two columns share a pair, V first: columns 6 and 7 both read
      // offsets 6 and 7.
      const int v = f[w * h + (j >> 1) * stride + (i & ~1)];
      const int u = f[w * h + (j >> 1) * stride + (i & ~1) + 1];
      int r, g, b;
      Colour(f[j * w + i], v, u, &r, &g, &b);
      out[j * w + i] = Argb(r, g, b);
    }
  }
  return out;
}

// Averages four luma samples per output pixel and uses their common chroma pair; an odd last row
// or column is dropped, so 5 by 5 yields 2 by 2.
std::vector<uint32_t> Nv21ToArgbHalf(const Plane& f, int w, int h, int stride) {
  std::vector<uint32_t> out;
  for (int r = 0; r < h / 2; ++r) {
    for (int c = 0; c < w / 2; ++c) {
      const int y = (f[2 * r * w + 2 * c] + f[2 * r * w + 2 * c + 1] + f[(2 * r + 1) * w + 2 * c] +
                     f[(2 * r + 1) * w + 2 * c + 1]) >>
                    2;
      int rr, gg, bb;
      Colour(y, f[w * h + r * stride + 2 * c], f[w * h + r * stride + 2 * c + 1], &rr, &gg, &bb);
      out.push_back(Argb(rr, gg, bb));
    }
  }
  return out;
}

Plane Nv21ToRgb565(const Plane& f, int w, int h, int stride) {
  Plane out;
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      int r, g, b;
      Colour(f[j * w + i], f[w * h + (j >> 1) * stride + (i & ~1)],
             f[w * h + (j >> 1) * stride + (i & ~1) + 1], &r, &g, &b);
      // Keeps the top 5, 6 and 5 bits of the 18-bit channels; the low byte is stored first.
      const int v = ((r >> 2) & 0xF800) | ((g >> 7) & 0x07E0) | (b >> 13);
      out.push_back(static_cast<uint8_t>(v & 0xFF));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  return out;
}

Plane ArgbToNv21(const std::vector<uint32_t>& argb, int w, int h) {
  Plane f(FrameSize(w, h), 0xAA);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const uint32_t p = argb[j * w + i];
      Encode(i, j, w, h, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, f);
    }
  }
  return f;
}

Plane Rgb565ToNv21(const Plane& in, int w, int h) {
  Plane f(FrameSize(w, h), 0xAA);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const int p = in[2 * (j * w + i)] | (in[2 * (j * w + i) + 1] << 8);
      const int r5 = p >> 11, g6 = (p >> 5) & 0x3F, b5 = p & 0x1F;
      // Repeating the high bits in the low ones maps full scale to full scale: 31 becomes 248 | 7
      // = 255.
      Encode(i, j, w, h, (r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2), f);
    }
  }
  return f;
}

// Handles 0, 90 clockwise and 180; another rotation returns out unchanged.
Plane Rotate(int rotation, int w, int h, const Plane& in, Plane out) {
  const int w2 = w / 2, h2 = h / 2;
  if (rotation == 0) {
    std::copy(in.begin(), in.begin() + (3 * w * h) / 2, out.begin());
  } else if (rotation == 90) {
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) out[c * h + (h - 1 - r)] = in[r * w + c];
    for (int rr = 0; rr < h2; ++rr) {
      for (int cc = 0; cc < w2; ++cc) {
        // Output chroma rows are 2 * h2 bytes long, and pairs move whole so V stays ahead of U.
        const int o = w * h + cc * 2 * h2 + 2 * (h2 - 1 - rr);
        out[o] = in[w * h + rr * w + 2 * cc];
        out[o + 1] = in[w * h + rr * w + 2 * cc + 1];
      }
    }
  } else if (rotation == 180) {
    // Reversing the linear order flips rows and columns together.
    for (int k = 0; k < w * h; ++k) out[w * h - 1 - k] = in[k];
    for (int k = 0; k < h2 * w2; ++k) {
      out[w * h + 2 * (h2 * w2 - 1 - k)] = in[w * h + 2 * k];
      out[w * h + 2 * (h2 * w2 - 1 - k) + 1] = in[w * h + 2 * k + 1];
    }
  }
  return out;
}

Plane Mirror(int w, int h, Plane f) {
  for (int j = 0; j < h; ++j)
    for (int k = 0; k < w / 2; ++k) std::swap(f[j * w + k], f[j * w + w - 1 - k]);
  for (int r = 0; r < h / 2; ++r) {
    // A row has w / 2 pairs, so w / 4 swaps suffice; with w = 6 the middle pair stays put.
    for (int k = 0; k < w / 4; ++k) {
      const int a = w * h + r * w + 2 * k, b = w * h + r * w + 2 * (w / 2 - 1 - k);
      std::swap(f[a], f[b]);
      std::swap(f[a + 1], f[b + 1]);
    }
  }
  return f;
}

// Output size rounds up, so width 5 with f = 2 gives 3 columns. Edge cells average only pixels
// inside the image; each has at least one, which keeps n above zero.
Plane Downsample(const Plane& in, int w, int h, int f) {
  const int ow = (w - 1 + f) / f, oh = (h - 1 + f) / f;
  Plane out(static_cast<size_t>(ow) * oh);
  for (int oy = 0; oy < oh; ++oy) {
    for (int ox = 0; ox < ow; ++ox) {
      int s = 0, n = 0;
      for (int r = 0; r < f; ++r) {
        for (int c = 0; c < f; ++c) {
          const int y = oy * f + r, x = ox * f + c;
          if (y < h && x < w) {
            s += in[y * w + x];
            ++n;
          }
        }
      }
      out[oy * ow + ox] = static_cast<uint8_t>(s / n);
    }
  }
  return out;
}

}  // namespace velmiraph::reference
