/*
 * Defines the binary block for the DSP and the effect class that fills it. The plain structs fix
 * the layout, and static assertions stop the build if a size or offset moves. The class holds this
 * block beside mirrors in AIDL types, so queries can return values the block stores only in
 * clamped form.
 */
#pragma once

#include <aidl/android/hardware/audio/effect/DynamicsProcessing.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "audio/hal/aidl/effect/offload_effect.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

// The block the DSP's dynamics processing takes (little-endian, no gaps).
namespace dynamicsprocessing {
constexpr int32_t kChannels = 2;
constexpr int32_t kBands = 32;
// The source file fills these structs by position, so reordering fields of the same type would
// still compile but mix up the values.
struct ArchitectureSettings {
  int32_t variant;
  float preferred_frame_duration_ms;
  int32_t pre_eq_in_use, pre_eq_band_count, mbc_in_use, mbc_band_count, post_eq_in_use,
      post_eq_band_count, limiter_in_use;
};
struct StageSettings {
  int32_t in_use, enable, band_count;
};
struct EqualizerBandSettings {
  int32_t enable;
  float cutoff_frequency, gain;
};
struct MbcBandSettings {
  int32_t enable;
  float cutoff_frequency, attach_time_ms, release_time_ms, ratio, threshold, knee_width,
      noise_gate_threshold, expander_ratio, pre_gain, post_gain;
};
struct LimiterSettings {
  int32_t in_use, enable, link_group;
  float attach_time_ms, release_time_ms, ratio, threshold, post_gain;
};
// Offsets add up from 4-byte fields: 4 + 12 + 32 * 12 = 400 for mbc, plus 12 + 32 * 44 = 1820 for
// post_eq, plus 12 + 384 = 2216 for the limiter, whose 32 bytes give 2248.
struct ChannelSettings {
  float input_gain;
  StageSettings pre_eq;
  EqualizerBandSettings pre_eq_bands[kBands];
  StageSettings mbc;
  MbcBandSettings mbc_bands[kBands];
  StageSettings post_eq;
  EqualizerBandSettings post_eq_bands[kBands];
  LimiterSettings limiter;
};
struct Block {
  int32_t enable;
  ArchitectureSettings architecture;
  ChannelSettings channels[kChannels];
};
static_assert(sizeof(ArchitectureSettings) == 36);
static_assert(sizeof(MbcBandSettings) == 44);
static_assert(sizeof(LimiterSettings) == 32);
static_assert(sizeof(ChannelSettings) == 2248);
static_assert(offsetof(ChannelSettings, mbc) == 400);
static_assert(offsetof(ChannelSettings, post_eq) == 1820);
static_assert(offsetof(ChannelSettings, limiter) == 2216);
static_assert(offsetof(Block, channels) == 40);
// 4 bytes of enable, 36 of architecture and 2 * 2248 of channels.
static_assert(sizeof(Block) == 4536);
}  // namespace dynamicsprocessing

// Offloaded dynamics processing: validates the framework's settings, keeps
// them for queries and packs a clamped 4536-byte block for the DSP.
class DynamicsProcessing : public OffloadEffect {
 public:
  using Aidl = ::aidl::android::hardware::audio::effect::DynamicsProcessing;

  static const Descriptor& GetDescriptor();
  DynamicsProcessing() : OffloadEffect("Dynamics Processing Effect", GetDescriptor()) {}

  bool Initialize() override;
  bool SetSpecific(const Parameter::Specific& specific) override;
  std::optional<Parameter::Specific> GetSpecific(const Parameter::Id& id) override;
  const void* PackParameters() override;

 private:
  using Channels = std::array<Aidl::ChannelConfig, dynamicsprocessing::kChannels>;
  template <typename T>
  using Bands = std::array<std::array<T, dynamicsprocessing::kBands>, dynamicsprocessing::kChannels>;

  // Must succeed before Apply is called, which uses channel and band numbers as array indexes
  // directly.
  bool IndexesValid(const Aidl& dp) const;
  bool Apply(const Aidl& dp);
  void PropagateArchitecture();

  dynamicsprocessing::Block block_{};
  // From here on come the mirrors, indexed by channel and then band; Apply must update them
  // together with block_.
  Aidl::EngineArchitecture architecture_;
  Channels pre_eq_, post_eq_, mbc_;
  Bands<Aidl::EqBandConfig> pre_eq_bands_, post_eq_bands_;
  Bands<Aidl::MbcBandConfig> mbc_bands_;
  std::array<Aidl::LimiterConfig, dynamicsprocessing::kChannels> limiters_;
  std::array<Aidl::InputGain, dynamicsprocessing::kChannels> input_gains_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
