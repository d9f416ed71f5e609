#define LOG_TAG "velmiraph_image"

#include "scanner/velmiraph/jni/imageutils/image_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "scanner/velmiraph/jni/imageutils/image_kernels.h"

namespace velmiraph {
namespace {

constexpr int kBlurCropSide = 256;
constexpr int kHistogramCropSide = 480;
constexpr float kBlurThreshold = 0.05f;
constexpr int kEdgeThreshold = 11;

// Process-wide working storage (see the header: not reentrant).
int32_t BlurLineBuffer[kBlurCropSide];
// A block is at most 128 x 128; the column steps use the entries after it.
constexpr int kScratchOffset = (kBlurCropSide / 2) * (kBlurCropSide / 2);
int32_t WaveletMatrix[kBlurCropSide * kBlurCropSide];
uint8_t QuantizedCrop[kHistogramCropSide * kHistogramCropSide];
int32_t SignatureHistogram[kSignatureLength];

// One Haar step over n values at stride `step`: averages then differences.
// With an odd n the last value stays where it was.
void HaarStep(int32_t* line, int n, int step) {
  const int pairs = n / 2;
  for (int k = 0; k < pairs; ++k) {
    const int32_t a = (line[2 * k * step] + line[(2 * k + 1) * step]) / 2;
    BlurLineBuffer[k] = a;
    BlurLineBuffer[pairs + k] = line[2 * k * step] - a;
  }
  for (int k = 0; k < 2 * pairs; ++k) line[k * step] = BlurLineBuffer[k];
}

void HaarStepRow(int32_t* matrix, int stride, int row, int n) {
  HaarStep(matrix + row * stride, n, 1);
}

// The column step (the row step down each column) on columns 0..w-1 at once, a row pair at a time,
// through the part of WaveletMatrix past the block (a block uses at most a quarter).
void HaarStepColumns(int32_t* matrix, int stride, int w, int h) {
  const int pairs = h / 2;
  int32_t* scratch = WaveletMatrix + kScratchOffset;
  for (int k = 0; k < pairs; ++k) {
    const int32_t* r0 = matrix + 2 * k * stride;
    const int32_t* r1 = r0 + stride;
    int32_t* a = scratch + k * w;
    int32_t* d = scratch + (pairs + k) * w;
    for (int c = 0; c < w; ++c) {
      const int32_t avg = (r0[c] + r1[c]) / 2;
      a[c] = avg;
      d[c] = r0[c] - avg;
    }
  }
  for (int r = 0; r < 2 * pairs; ++r) {
    std::copy(scratch + r * w, scratch + (r + 1) * w, matrix + r * stride);
  }
}

void HaarStep2D(int32_t* matrix, int stride, int w, int h) {
  for (int row = 0; row < h; ++row) HaarStepRow(matrix, stride, row, w);
  HaarStepColumns(matrix, stride, w, h);
}

// First level straight from the samples; the odd last column of a block
// keeps its sample.
void HaarFirstLevel(const uint8_t* block, int image_stride, int bw, int bh) {
  const int pairs = bw / 2;
  for (int i = 0; i < bh; ++i) {
    const uint8_t* p = block + static_cast<size_t>(i) * image_stride;
    int32_t* row = WaveletMatrix + i * bw;
    for (int k = 0; k < pairs; ++k) {
      const int32_t a = (p[2 * k] + p[2 * k + 1]) >> 1;
      row[k] = a;
      row[pairs + k] = p[2 * k] - a;
    }
    if (bw & 1) row[bw - 1] = p[bw - 1];
  }
  HaarStepColumns(WaveletMatrix, bw, bw, bh);
}

struct Details {
  int32_t r, d, x;
};

Details DetailsAt(int bw, int bh, int level, int y, int x) {
  const int lw = bw >> level;
  const int lh = bh >> level;
  return {WaveletMatrix[y * bw + lw + x], WaveletMatrix[(lh + y) * bw + x],
          WaveletMatrix[(lh + y) * bw + lw + x]};
}

int Magnitude(const Details& t) {
  const int32_t sq = t.r * t.r + t.d * t.d + t.x * t.x;
  return static_cast<int>(std::sqrt(static_cast<double>(sq)));
}

int EdgeMagnitudeAt(int bw, int bh, int level, int row, int column) {
  return Magnitude(DetailsAt(bw, bh, level, row >> level, column >> level));
}

struct WindowMax {
  int magnitude;
  int y;
  int x;
};

WindowMax WindowEdgeMax(int bw, int bh, int level, int y0, int x0, int win) {
  int best_score = -1;
  WindowMax best = {0, y0, x0};
  for (int y = y0; y < y0 + win; ++y) {
    for (int x = x0; x < x0 + win; ++x) {
      const Details t = DetailsAt(bw, bh, level, y, x);
      const int score = std::abs(t.r) + std::abs(t.d) + std::abs(t.x);
      if (score > best_score) {
        best_score = score;
        best = {0, y, x};
      }
    }
  }
  best.magnitude = Magnitude(DetailsAt(bw, bh, level, best.y, best.x));
  return best;
}

float ClassifyWaveletEdges(int bw, int bh) {
  int edge_points = 0;
  int dirac_points = 0;
  for (int level = 3; level >= 1; --level) {
    const int lw = bw >> level;
    const int lh = bh >> level;
    const int win = 16 >> level;
    for (int y0 = 0; y0 + win < lh; y0 += win) {
      for (int x0 = 0; x0 + win < lw; x0 += win) {
        const WindowMax best = WindowEdgeMax(bw, bh, level, y0, x0, win);
        if (best.magnitude < kEdgeThreshold) continue;
        const int row = best.y << level;
        const int column = best.x << level;
        int e[4];
        for (int l = 1; l <= 3; ++l) {
          e[l] = l == level ? best.magnitude : EdgeMagnitudeAt(bw, bh, l, row, column);
        }
        ++edge_points;
        if (e[1] > e[2] && e[2] > e[3]) ++dirac_points;
      }
    }
  }
  if (edge_points == 0) return 0.0f;
  return static_cast<float>(dirac_points) / static_cast<float>(edge_points);
}

float AnalyzeBlurBlock(const uint8_t* block, int image_stride, int bw, int bh) {
  HaarFirstLevel(block, image_stride, bw, bh);
  HaarStep2D(WaveletMatrix, bw, bw / 2, bh / 2);
  HaarStep2D(WaveletMatrix, bw, bw / 4, bh / 4);
  return ClassifyWaveletEdges(bw, bh);
}

// Minimum, mean, maximum and deviation of one group, in single precision.
void FinishGroup(const kernels::Sums& s, int64_t count, float* out) {
  const float n = static_cast<float>(count);
  const float sum = static_cast<float>(s.sum);
  const float mean = sum / n;
  const float variance = (static_cast<float>(s.sum_of_squares) - mean * sum) / n;
  out[0] = static_cast<float>(s.min);
  out[1] = mean;
  out[2] = static_cast<float>(s.max);
  out[3] = std::sqrt(variance);
}

void ComputeLumaStatistics(const uint8_t* luma, int width, int height, float* out) {
  kernels::Sums sums;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  kernels::ActiveKernels().luma_sums(luma, n, &sums);
  FinishGroup(sums, static_cast<int64_t>(n), out);
}

void ComputeGradientStatistics(const uint8_t* luma, int width, int height, float* out) {
  kernels::Sums sums = {255, 0, 0, 0};
  kernels::ActiveKernels().gradient_sums(luma, width, height, &sums);
  FinishGroup(sums, static_cast<int64_t>(width - 1) * (height - 1), out);
}

struct Crop {
  int width;
  int height;
};

Crop CropAndQuantize(const uint8_t* luma, int width, int height) {
  const int cw = std::min(width, kHistogramCropSide);
  const int ch = std::min(height, kHistogramCropSide);
  const int x0 = (width - cw) >> 1;
  const int y0 = (height - ch) >> 1;
  for (int r = 0; r < ch; ++r) {
    kernels::ActiveKernels().quantize(luma + static_cast<size_t>(y0 + r) * width + x0,
                                      QuantizedCrop + r * cw, cw);
  }
  return {cw, ch};
}

}  // namespace

float BlurRatio(const uint8_t* luma, int width, int height) {
  const int cw = std::min(width, kBlurCropSide);
  const int ch = std::min(height, kBlurCropSide);
  const int x0 = (width - cw) >> 1;
  const int y0 = (height - ch) >> 1;
  const int bw = cw >> 1;
  const int bh = ch >> 1;
  const int origins[4][2] = {{x0, y0}, {x0 + bw, y0}, {x0, y0 + bh}, {x0 + bw, y0 + bh}};
  float total = 0.0f;
  for (const auto& origin : origins) {
    const uint8_t* block = luma + static_cast<size_t>(origin[1]) * width + origin[0];
    total += AnalyzeBlurBlock(block, width, bw, bh);
  }
  return 0.25f * total;
}

bool DetectBlur(const uint8_t* luma, int width, int height) {
  return BlurRatio(luma, width, height) < kBlurThreshold;
}

void ComputeImageStatistics(const uint8_t* luma, int width, int height,
                            float out[kStatisticsCount]) {
  ComputeLumaStatistics(luma, width, height, out);
  ComputeGradientStatistics(luma, width, height, out + 4);
}

void ComputeEdgeBitmap(const uint8_t* luma, int width, int height, uint8_t* edges) {
  const kernels::Kernels& k = kernels::ActiveKernels();
  const uint8_t m = k.sobel(luma, width, height, edges);
  if (m > 0) k.stretch(edges, width, height, m);
}

void ComputeBucketDistribution(const uint8_t* luma, int width, int height,
                               int32_t out[kBucketCount]) {
  const Crop crop = CropAndQuantize(luma, width, height);
  std::fill(out, out + kBucketCount, 0);
  const int n = crop.width * crop.height;
  for (int i = 0; i < n; ++i) ++out[QuantizedCrop[i]];
}

const int32_t* ComputeSignature(const uint8_t* luma, int width, int height) {
  const Crop crop = CropAndQuantize(luma, width, height);
  std::fill(std::begin(SignatureHistogram), std::end(SignatureHistogram), 0);
  const int cw = crop.width;
  const kernels::Kernels& k = kernels::ActiveKernels();
  // Four partial histograms keep consecutive increments independent.
  int32_t counts[4][32] = {};
  uint8_t codes[kHistogramCropSide];
  for (int y = 1; y + 1 < crop.height; ++y) {
    const uint8_t* row = QuantizedCrop + y * cw;
    k.signature_codes(row - cw, row, row + cw, cw, codes);
    const int n = cw - 2;
    int x = 0;
    for (; x + 4 <= n; x += 4) {
      ++counts[0][codes[x]];
      ++counts[1][codes[x + 1]];
      ++counts[2][codes[x + 2]];
      ++counts[3][codes[x + 3]];
    }
    for (; x < n; ++x) ++counts[0][codes[x]];
  }
  for (int v = 0; v < 32; ++v) {
    SignatureHistogram[v] = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
  }
  // A crop narrower or lower than 3 has no interior.
  SignatureHistogram[32] = std::max(crop.width - 2, 0) * std::max(crop.height - 2, 0);
  return SignatureHistogram;
}

int32_t DiffSignature(const int32_t* a, const int32_t* b, int n) {
  if (n <= 0 || a[n - 1] == 0) return 0;
  // 64-bit sums: the arrays come from the caller and may hold any values.
  int64_t s = 0;
  for (int k = 0; k < n; ++k) s += std::llabs(static_cast<int64_t>(a[k]) - b[k]);
  const __int128 result = static_cast<__int128>(50) * s / a[n - 1];
  return static_cast<int32_t>(std::clamp<__int128>(result, INT32_MIN, INT32_MAX));
}

}  // namespace velmiraph
