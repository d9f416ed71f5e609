#pragma once

#include <cstdint>

#include "audio/hal/aidl/effect/offload_effect.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

// Bass boost on the UKT DSP; packs {enable, strength in per mille}. Off on
// the built-in speaker, a car kit over SCO and an A2DP speaker.
class BassBoost : public OffloadEffect {
 public:
  struct Block {
    int32_t enable = 0;
    int32_t strength = 0;
  };
  static_assert(sizeof(Block) == 8);

  static const Descriptor& GetDescriptor();
  BassBoost() : OffloadEffect("Bass Boost Effect", GetDescriptor()) {}

  bool Initialize() override;
  bool SetSpecific(const Parameter::Specific& specific) override;
  std::optional<Parameter::Specific> GetSpecific(const Parameter::Id& id) override;
  const void* PackParameters() override;
  void Dump(const utils::dumpsys::DumpsysInfo& info) const override;

 private:
  Block block_;
};

// Virtualizer on the UKT DSP; packs {enable, strength in per mille}.
class Virtualizer : public OffloadEffect {
 public:
  using Block = BassBoost::Block;

  static const Descriptor& GetDescriptor();
  static bool IsSupportedDevice(const AudioDeviceDescription& device);
  Virtualizer() : OffloadEffect("Virtualizer Effect", GetDescriptor()) {}

  bool Initialize() override;
  bool SetSpecific(const Parameter::Specific& specific) override;
  std::optional<Parameter::Specific> GetSpecific(const Parameter::Id& id) override;
  const void* PackParameters() override;
  void Dump(const utils::dumpsys::DumpsysInfo& info) const override;

 private:
  bool forced_ = false;
  AudioDeviceDescription forced_device_;
  Block block_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
