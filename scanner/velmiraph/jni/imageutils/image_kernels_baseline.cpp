/*
 * Builds the generic kernels under the name baseline, lists them in a constant table, and hands
 * callers the table from Avx2Kernels when there is one and the baseline table when that call
 * returns null.
 */
#include "scanner/velmiraph/jni/imageutils/image_kernels.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

#define KERNEL_NS baseline
#include "scanner/velmiraph/jni/imageutils/image_kernels_generic.inc"
#undef KERNEL_NS

namespace velmiraph::kernels {

const Kernels& BaselineKernels() {
  // Filled by position, so the entries must stay in the field order of Kernels.
  static constexpr Kernels kBaseline = {
      "baseline",
      baseline::LumaSums,
      baseline::GradientSums,
      baseline::Sobel,
      baseline::Stretch,
      baseline::Nv21ToArgb,
      baseline::Nv21ToRgb565,
      baseline::Nv21ToArgbHalf,
      baseline::Quantize,
      baseline::SignatureCodes,
      baseline::Downsample2,
      baseline::ArgbRowsToNv21,
      baseline::Rgb565RowsToNv21,
      baseline::DownsamplePow2,
      baseline::Rotate90Bytes,
      baseline::Rotate90Pairs,
      baseline::Reverse8,
      baseline::Reverse16,
      baseline::ReverseCopy8,
      baseline::ReverseCopy16,
  };
  return kBaseline;
}

const Kernels& ActiveKernels() {
  // Chosen once, on the first call; C++ makes this initialisation thread-safe, and later calls
  // reuse the pointer.
  static const Kernels* const active = [] {
    const Kernels* avx2 = Avx2Kernels();
    return avx2 != nullptr ? avx2 : &BaselineKernels();
  }();
  return *active;
}

}  // namespace velmiraph::kernels
