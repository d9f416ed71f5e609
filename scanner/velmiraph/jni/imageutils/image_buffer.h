#pragma once

#include <cstdint>

namespace velmiraph {

// A plane of 8-bit samples. It frees its data (allocated with new[]) when
// destroyed only if it owns it, and then forgets the pointer; buffers laid
// over caller memory never own it. Not copyable.
class ImageBuffer {
 public:
  ImageBuffer(uint8_t* data, int width, int height, int stride, bool owns_data);
  ~ImageBuffer();
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;

  uint8_t* data() const { return data_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }

 private:
  int max_x_;
  int max_y_;
  int count_;
  uint8_t* data_;
  bool owns_data_;
  int width_;
  int height_;
  int stride_;
};

// Output size of a downsampling by `factor` (> 0): ceil(size / factor).
int DownsampledSize(int size, int factor);

// Box average: each destination sample is the truncated mean of its factor x
// factor source block; a block cut by the source's right or bottom edge
// averages only the samples inside. The destination is
// DownsampledSize(width) x DownsampledSize(height). factor > 0.
void DownsampleAveraged(const ImageBuffer& dst, const ImageBuffer& src, int factor);

}  // namespace velmiraph
