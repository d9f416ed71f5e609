#pragma once

#include <aidl/android/media/audio/common/PcmType.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Test tones for the host framework: a sine generator in the stream's
// sample format, decoding of interleaved PCM back to float samples, and an
// estimate of a signal's dominant frequency. Plain functions and a small
// value class; no threads, no global state.
namespace host::framework {

// Sample formats a stream or a WAV file may carry, interleaved, little
// endian.
enum class SampleFormat {
  kInt16,
  kInt24Packed,  // 3 bytes per sample
  kQ8_24,        // 24 significant bits in a 32-bit container
  kInt32,
  kFloat32,
};

int BytesPerSample(SampleFormat format);
const char* ToString(SampleFormat format);
// None for PCM types without an interleaved sample layout (DEFAULT).
std::optional<SampleFormat> SampleFormatFromPcmType(
    ::aidl::android::media::audio::common::PcmType type);

// A sine of `hz` at `amplitude` (full scale 1.0) on every channel. Keeps its
// phase between calls, so a tone made burst by burst equals the tone made at
// once.
class SineGenerator {
 public:
  SineGenerator(double hz, int rate, int channels, SampleFormat format, double amplitude = 0.5);

  // Appends `frames` frames to `out`.
  void Generate(size_t frames, std::vector<uint8_t>* out);
  int frame_size() const { return channels_ * BytesPerSample(format_); }

 private:
  const double step_;  // radians per frame
  const int channels_;
  const SampleFormat format_;
  const double amplitude_;
  uint64_t frame_ = 0;
};

// `frames` frames of a sine from phase 0.
std::vector<uint8_t> SineFrames(double hz, size_t frames, int rate, int channels,
                                SampleFormat format, double amplitude = 0.5);

// Samples of one channel of interleaved frames, scaled to [-1, 1]. A partial
// frame at the end is ignored; a channel out of range gives no samples.
std::vector<float> ChannelSamples(const uint8_t* data, size_t bytes, int channels,
                                  SampleFormat format, int channel = 0);

// The frequency (Hz) of the strongest spectral peak of `samples` taken at
// `rate`, the DC component excluded. The spectrum is computed with a
// resolution of at most kMaxBinHz (short inputs are zero-padded) and the peak
// is interpolated between bins. None for no samples, a rate below 1, or a
// signal without any AC energy.
inline constexpr double kMaxBinHz = 10.0;

// The level (dB of full-scale amplitude) of the `hz` component of
// `samples` taken at `rate`; -200 for no samples or no such component.
double ToneLevelDb(const std::vector<float>& samples, double hz, int rate);
std::optional<double> DominantFrequency(const std::vector<float>& samples, int rate);

}  // namespace host::framework
