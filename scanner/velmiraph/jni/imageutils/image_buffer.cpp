/*
 * Holds a plane of 8-bit samples and shrinks one such plane into another by box averaging.
 * DownsampleAveraged hands the whole blocks to a vector kernel when the factor is a power of two
 * up to 128 and to a plain loop otherwise, then fills the blocks cut by the right or bottom edge
 * through BlockMean. The destination has to be sized with DownsampledSize beforehand, because its
 * own width and height decide which cut blocks are written.
 */
#include "scanner/velmiraph/jni/imageutils/image_buffer.h"

#include <algorithm>
#include <bit>

#include "scanner/velmiraph/jni/imageutils/image_kernels.h"

namespace velmiraph {

ImageBuffer::ImageBuffer(uint8_t* data, int width, int height, int stride, bool owns_data)
    : max_x_(width - 1),
      max_y_(height - 1),
      count_(static_cast<int>(static_cast<int64_t>(width) * height)),
      data_(data),
      owns_data_(owns_data),
      width_(width),
      height_(height),
      stride_(stride) {}

ImageBuffer::~ImageBuffer() {
  if (owns_data_) delete[] data_;
  data_ = nullptr;
}

int DownsampledSize(int size, int factor) {
  // The 64-bit sum keeps sizes near the int limit from overflowing. Size 5 with factor 2 gives (4
  // + 2) / 2 = 3, and size 0 gives 0.
  return static_cast<int>((static_cast<int64_t>(size) - 1 + factor) / factor);
}

namespace {

// Mean of the samples of block (ox, oy) that lie inside the source.
uint8_t BlockMean(const ImageBuffer& src, int factor, int ox, int oy) {
  const int64_t x0 = static_cast<int64_t>(ox) * factor;
  const int64_t y0 = static_cast<int64_t>(oy) * factor;
  const int64_t x1 = std::min<int64_t>(x0 + factor, src.width());
  const int64_t y1 = std::min<int64_t>(y0 + factor, src.height());
  int64_t sum = 0;
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* row = src.data() + y * src.stride();
    for (int64_t x = x0; x < x1; ++x) sum += row[x];
  }
  // The divisor counts the samples summed, so the block must start inside the source or it could
  // be zero.
  return static_cast<uint8_t>(sum / ((x1 - x0) * (y1 - y0)));
}

}  // namespace

void DownsampleAveraged(const ImageBuffer& dst, const ImageBuffer& src, int factor) {
  const int full_w = src.width() / factor;
  const int full_h = src.height() / factor;
  const int shift = std::countr_zero(static_cast<unsigned>(factor));
  // This kernel takes no source stride, so a padded plane goes to the next branch.
  if (factor == 2 && src.stride() == src.width()) {
    kernels::ActiveKernels().downsample2(src.data(), src.width(), src.height(), dst.data(),
                                         dst.stride());
  } else if (factor == (1 << shift) && factor <= 128) {
    kernels::ActiveKernels().downsample_pow2(src.data(), static_cast<size_t>(src.stride()),
                                             src.width(), src.height(), shift, dst.data(),
                                             static_cast<size_t>(dst.stride()));
  } else {
    const int64_t area = static_cast<int64_t>(factor) * factor;
    for (int oy = 0; oy < full_h; ++oy) {
      uint8_t* out = dst.data() + static_cast<int64_t>(oy) * dst.stride();
      const uint8_t* top = src.data() + static_cast<int64_t>(oy) * factor * src.stride();
      for (int ox = 0; ox < full_w; ++ox) {
        int64_t sum = 0;
        for (int r = 0; r < factor; ++r) {
          const uint8_t* p =
              top + static_cast<int64_t>(r) * src.stride() + static_cast<int64_t>(ox) * factor;
          for (int c = 0; c < factor; ++c) sum += p[c];
        }
        out[ox] = static_cast<uint8_t>(sum / area);
      }
    }
  }
  // Blocks cut by the right or bottom edge.
  for (int oy = 0; oy < dst.height(); ++oy) {
    uint8_t* out = dst.data() + static_cast<int64_t>(oy) * dst.stride();
    // For a 5 x 5 source and factor 2, rows 0 and 1 lack just column 2, while row 2 is cut along
    // its whole length and starts at 0.
    const int first = oy < full_h ? full_w : 0;
    for (int ox = first; ox < dst.width(); ++ox) out[ox] = BlockMean(src, factor, ox, oy);
  }
}

}  // namespace velmiraph
