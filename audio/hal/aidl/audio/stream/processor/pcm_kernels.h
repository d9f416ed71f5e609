#pragma once

#include <cstddef>
#include <cstdint>

// Sample loops behind the PCM processors. Every set gives bit-identical
// results; the active set is chosen once from the processor's features.
namespace vendor::zorbel::quenlith::audio::hal::audio::pcm_kernels {

struct Kernels {
  const char* name;
  // Each sample times `gain`, back to its type truncated toward zero (a
  // 32-bit product of 2^31 or more saturates).
  void (*gain_i16)(int16_t* s, size_t n, float gain);
  void (*gain_i32)(int32_t* s, size_t n, float gain);
  void (*gain_f32)(float* s, size_t n, float gain);
  // A linear ramp: every sample of frame i times g(i), where g(0) = gain and
  // g(i + 1) = g(i) + step in float, one add at a time, converted as above.
  void (*ramp_i16)(int16_t* s, int frames, int channels, float gain, float step);
  void (*ramp_i32)(int32_t* s, int frames, int channels, float gain, float step);
  void (*ramp_f32)(float* s, int frames, int channels, float gain, float step);
  // Stereo frames become the mean of their two samples (each halved first,
  // integers truncated), on both channels.
  void (*dual_mono_i16)(int16_t* s, int frames);
  void (*dual_mono_i32)(int32_t* s, int frames);
  void (*dual_mono_f32)(float* s, int frames);
  // Stereo to mono in place: sample i = (left + right) / 2 of frame i,
  // integers rounded toward zero.
  void (*downmix_i16)(int16_t* s, int frames);
  void (*downmix_i32)(int32_t* s, int frames);
  void (*downmix_f32)(float* s, int frames);
};

const Kernels& BaselineKernels();
// Null when the processor lacks AVX2 and FMA.
const Kernels* Avx2Kernels();
// The AVX2 set with the int16 gain in 512-bit registers; null without
// AVX-512 (F and BW).
const Kernels* Avx512Kernels();
const Kernels& ActiveKernels();

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::pcm_kernels
