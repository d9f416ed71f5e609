/*
 * Makes sine tones as interleaved PCM bytes, decodes such bytes to floats and measures the result.
 * PutSample and GetSample are a pair and must use the same scale for each format, or decoded
 * levels would shift. SineGenerator writes through the first, and its frame count is the only
 * state that changes; ChannelSamples picks one channel through the second. DominantFrequency
 * searches a windowed FFT for the strongest bin, while ToneLevelDb measures one known frequency
 * without an FFT.
 */
#include "host/framework/tone.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

namespace host::framework {

namespace {

using ::aidl::android::media::audio::common::PcmType;

// Longest input the frequency estimate looks at (about 5 s at 48 kHz).
constexpr size_t kMaxAnalysedSamples = size_t{1} << 18;

int32_t Clamp(double value, double low, double high) {
  // Limits before rounding, so the result fits the integer. The 32-bit limits are exact in a
  // double, which they would not be in a float.
  return static_cast<int32_t>(std::lround(std::clamp(value, low, high)));
}

// Full scale is a power of two, so 1.0 lands one above the int16 maximum and is clamped to 32767,
// while -1.0 fits as -32768. memcpy is used because `out` need not be aligned.
void PutSample(double x, SampleFormat format, uint8_t* out) {
  switch (format) {
    case SampleFormat::kInt16: {
      const int16_t v = static_cast<int16_t>(Clamp(x * 32768.0, -32768.0, 32767.0));
      memcpy(out, &v, sizeof(v));
      break;
    }
    case SampleFormat::kInt24Packed: {
      const int32_t v = Clamp(x * 8388608.0, -8388608.0, 8388607.0);
      // Stored low byte first: -2 becomes FE FF FF.
      out[0] = static_cast<uint8_t>(v & 0xff);
      out[1] = static_cast<uint8_t>((v >> 8) & 0xff);
      out[2] = static_cast<uint8_t>((v >> 16) & 0xff);
      break;
    }
    case SampleFormat::kQ8_24: {
      // 1.0 is 2^24 here, which leaves headroom: values up to nearly 128 are kept, not clamped at
      // full scale.
      const int32_t v = Clamp(x * 16777216.0, -2147483648.0, 2147483647.0);
      memcpy(out, &v, sizeof(v));
      break;
    }
    case SampleFormat::kInt32: {
      const int32_t v = Clamp(x * 2147483648.0, -2147483648.0, 2147483647.0);
      memcpy(out, &v, sizeof(v));
      break;
    }
    case SampleFormat::kFloat32: {
      // Floats are not clamped, so an amplitude above 1.0 passes through.
      const float v = static_cast<float>(x);
      memcpy(out, &v, sizeof(v));
      break;
    }
  }
}

float GetSample(const uint8_t* in, SampleFormat format) {
  switch (format) {
    case SampleFormat::kInt16: {
      int16_t v;
      memcpy(&v, in, sizeof(v));
      return static_cast<float>(v / 32768.0);
    }
    case SampleFormat::kInt24Packed: {
      int32_t v = in[0] | (in[1] << 8) | (in[2] << 16);
      // Extends the sign of the 24-bit value by hand: FF FF FF reads as 16777215, and less
      // 16777216 that is -1.
      if (v & 0x800000) v -= 0x1000000;
      return static_cast<float>(v / 8388608.0);
    }
    case SampleFormat::kQ8_24: {
      int32_t v;
      memcpy(&v, in, sizeof(v));
      return static_cast<float>(v / 16777216.0);
    }
    case SampleFormat::kInt32: {
      int32_t v;
      memcpy(&v, in, sizeof(v));
      return static_cast<float>(v / 2147483648.0);
    }
    case SampleFormat::kFloat32: {
      float v;
      memcpy(&v, in, sizeof(v));
      return v;
    }
  }
  // Reached only for a value outside the enum.
  return 0;
}

// In-place iterative radix-2 FFT; `data.size()` is a power of two.
void Fft(std::vector<std::complex<double>>& data) {
  const size_t n = data.size();
  // Reorders the data by bit-reversed index, as the passes below need. `j` counts up from the top
  // bit: with n = 8 it runs 0, 4, 2, 6, 1, 5, 3, 7. The test i < j swaps each pair once; without
  // it a second swap would undo the first.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  // Each pass joins neighbouring blocks of len / 2 into blocks of len, until one block spans the
  // whole input.
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> unit(std::cos(angle), std::sin(angle));
    for (size_t start = 0; start < n; start += len) {
      std::complex<double> w(1.0, 0.0);
      for (size_t k = 0; k < len / 2; ++k) {
        // Both inputs are read before either slot is overwritten, since the transform works in
        // place.
        const std::complex<double> even = data[start + k];
        const std::complex<double> odd = data[start + k + len / 2] * w;
        data[start + k] = even + odd;
        data[start + k + len / 2] = even - odd;
        w *= unit;
      }
    }
  }
}

}  // namespace

int BytesPerSample(SampleFormat format) {
  switch (format) {
    case SampleFormat::kInt16:
      return 2;
    case SampleFormat::kInt24Packed:
      return 3;
    // Equal in size but not interchangeable: the scales are 2^24, 2^31 and 1.0.
    case SampleFormat::kQ8_24:
    case SampleFormat::kInt32:
    case SampleFormat::kFloat32:
      return 4;
  }
  return 0;
}

const char* ToString(SampleFormat format) {
  switch (format) {
    case SampleFormat::kInt16:
      return "int16";
    case SampleFormat::kInt24Packed:
      return "int24-packed";
    case SampleFormat::kQ8_24:
      return "q8.24";
    case SampleFormat::kInt32:
      return "int32";
    case SampleFormat::kFloat32:
      return "float32";
  }
  return "unknown";
}

std::optional<SampleFormat> SampleFormatFromPcmType(PcmType type) {
  switch (type) {
    case PcmType::INT_16_BIT:
      return SampleFormat::kInt16;
    case PcmType::INT_32_BIT:
      return SampleFormat::kInt32;
    case PcmType::FIXED_Q_8_24:
      return SampleFormat::kQ8_24;
    case PcmType::FLOAT_32_BIT:
      return SampleFormat::kFloat32;
    case PcmType::INT_24_BIT:
      return SampleFormat::kInt24Packed;
    default:
      return std::nullopt;
  }
}

// A rate below 1 gives a step of 0 and so silence, and a negative channel count becomes 0, for
// which no bytes are made. At 1 kHz and 48 kHz the step is 2 * pi / 48, so frame 12 is the peak.
SineGenerator::SineGenerator(double hz, int rate, int channels, SampleFormat format,
                             double amplitude)
    : step_(rate > 0 ? 2.0 * std::numbers::pi * hz / rate : 0.0),
      channels_(std::max(channels, 0)),
      format_(format),
      amplitude_(amplitude) {}

void SineGenerator::Generate(size_t frames, std::vector<uint8_t>* out) {
  const int sample_bytes = BytesPerSample(format_);
  size_t pos = out->size();
  // Grows the buffer once, before pointers into it are formed. Existing content stays, and writing
  // starts at the old end.
  out->resize(pos + frames * frame_size());
  for (size_t i = 0; i < frames; ++i, ++frame_) {
    // The phase is taken from the frame count, not accumulated, so it does
    // not drift over long tones.
    const double x = amplitude_ * std::sin(step_ * static_cast<double>(frame_));
    for (int c = 0; c < channels_; ++c, pos += sample_bytes)
      PutSample(x, format_, out->data() + pos);
  }
}

std::vector<uint8_t> SineFrames(double hz, size_t frames, int rate, int channels,
                                SampleFormat format, double amplitude) {
  std::vector<uint8_t> out;
  SineGenerator(hz, rate, channels, format, amplitude).Generate(frames, &out);
  return out;
}

std::vector<float> ChannelSamples(const uint8_t* data, size_t bytes, int channels,
                                  SampleFormat format, int channel) {
  std::vector<float> samples;
  // Also ensures at least one channel, so that the division by the frame size below is not by
  // zero.
  if (channels < 1 || channel < 0 || channel >= channels || data == nullptr) return samples;
  const size_t sample_bytes = BytesPerSample(format);
  const size_t frame_bytes = sample_bytes * channels;
  const size_t frames = bytes / frame_bytes;
  samples.reserve(frames);
  for (size_t i = 0; i < frames; ++i) {
    // Skips whole frames, then channels: sample 1 of frame 2 in int16 stereo is at byte 2 * 4 + 1
    // * 2 = 10.
    samples.push_back(GetSample(data + i * frame_bytes + channel * sample_bytes, format));
  }
  return samples;
}

std::optional<double> DominantFrequency(const std::vector<float>& samples, int rate) {
  if (samples.empty() || rate < 1) return std::nullopt;
  // Longer input is cut: only its first 262144 samples are looked at.
  const size_t count = std::min(samples.size(), kMaxAnalysedSamples);
  // Enough bins for the wanted resolution; zero padding makes up the rest.
  const size_t min_size = std::max<size_t>(count, static_cast<size_t>(std::ceil(rate / kMaxBinHz)));
  // Rounds up to the power of two that Fft() needs: 960 samples at 48 kHz ask for 4800 points and
  // get 8192. Starting at 2 ensures there is a bin above DC to search.
  size_t size = 2;
  while (size < min_size) size <<= 1;

  // The mean has to go before the window is applied, which would otherwise smear DC into the
  // lowest bins, where skipping bin 0 does not help.
  double mean = 0;
  for (size_t i = 0; i < count; ++i) mean += samples[i];
  mean /= static_cast<double>(count);

  std::vector<std::complex<double>> spectrum(size);
  for (size_t i = 0; i < count; ++i) {
    // Hann window against leakage from the cut ends.
    const double window =
        count > 1 ? 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (count - 1)) : 1.0;
    // Entries from `count` on stay zero; they are the padding.
    spectrum[i] = (samples[i] - mean) * window;
  }
  Fft(spectrum);

  // For real input the upper half mirrors the lower, so bins 0 to the Nyquist bin `half` are
  // enough.
  const size_t half = size / 2;
  std::vector<double> magnitude(half + 1);
  for (size_t k = 0; k <= half; ++k) magnitude[k] = std::abs(spectrum[k]);
  // Starts at bin 1 to leave out DC. The threshold below scales with `count` because magnitudes
  // grow with the number of samples.
  const auto peak = std::max_element(magnitude.begin() + 1, magnitude.end());
  // Rounding residue only: no tone at all.
  if (*peak <= 1e-9 * static_cast<double>(count)) return std::nullopt;
  const size_t k = static_cast<size_t>(peak - magnitude.begin());

  // Parabola through the peak and its neighbours.
  double offset = 0;
  // The Nyquist bin has no right neighbour, so a peak there keeps offset 0.
  if (k > 0 && k < half) {
    const double left = magnitude[k - 1], centre = magnitude[k], right = magnitude[k + 1];
    const double denominator = left - 2 * centre + right;
    // Moves towards the larger neighbour: magnitudes 1, 4, 3 give 0.5 * (1 - 3) / -4 = 0.25 of a
    // bin.
    if (denominator != 0) offset = 0.5 * (left - right) / denominator;
  }
  // Bin 170.67 of 8192 at 48 kHz, for example, is 1000 Hz.
  return (static_cast<double>(k) + offset) * rate / static_cast<double>(size);
}

double ToneLevelDb(const std::vector<float>& samples, double hz, int rate) {
  if (samples.empty() || rate < 1) return -200;
  // Goertzel at `hz`: the amplitude of that one frequency.
  const double w = 2 * std::numbers::pi * hz / rate;
  const double coefficient = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  // Uses each sample as it is, with no window and no mean removed, so other tones can leak in when
  // the input is not a whole number of their cycles.
  for (float x : samples) {
    const double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  // A sine of amplitude A over N samples sums to about A * N / 2, hence the factor 2 / N: 0.5
  // comes out as 0.5, or -6 dB. Rounding can push the power just below zero, which the square root
  // must not see.
  const double amplitude = 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
  // The logarithm of 0 is not finite, so silence gets the fixed floor.
  return amplitude > 0 ? 20 * std::log10(amplitude) : -200;
}

}  // namespace host::framework
