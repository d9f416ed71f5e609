
/*
 * Builds the portable kernel set by compiling the shared loops into their own namespace, then
 * picks the set the processor can run. Callers reach the loops through ActiveKernels.
 */
#include "audio/hal/aidl/audio/stream/processor/pcm_kernels.h"

#define KERNEL_NS baseline
#include "audio/hal/aidl/audio/stream/processor/pcm_kernels_generic.inc"
#undef KERNEL_NS

namespace vendor::zorbel::quenlith::audio::hal::audio::pcm_kernels {

const Kernels& BaselineKernels() {
  static constexpr Kernels kSet = {
      "baseline",
      baseline::GainI16,
      baseline::GainI32,
      baseline::GainF32,
      baseline::RampI16,
      baseline::RampI32,
      baseline::RampF32,
      baseline::DualMonoI16,
      baseline::DualMonoI32,
      baseline::DualMonoF32,
      baseline::DownmixI16,
      baseline::DownmixI32,
      baseline::DownmixF32,
  };
  return kSet;
}

const Kernels& ActiveKernels() {
  // A static local is initialised once, even with concurrent first callers; the widest supported
  // set wins, and baseline always exists, so the pointer is never null.
  static const Kernels* const active = [] {
    if (const Kernels* avx512 = Avx512Kernels()) return avx512;
    const Kernels* avx2 = Avx2Kernels();
    return avx2 != nullptr ? avx2 : &BaselineKernels();
  }();
  return *active;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::pcm_kernels
