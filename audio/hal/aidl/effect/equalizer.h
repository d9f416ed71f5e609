/*
 * Keeps the equaliser's state as a preset number beside the block that is sent, with the levels as
 * the part that takes effect.
 */
#pragma once

#include <array>
#include <cstdint>

#include "audio/hal/aidl/effect/offload_effect.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

// Five-band equaliser on the UKT DSP; packs {enable, five levels in mB}.
class Equalizer : public OffloadEffect {
 public:
  static constexpr int32_t kBandCount = 5;
  static constexpr int32_t kPresetCount = 10;
  // One past the last table index, 9. Set when bands are changed singly; SetSpecific refuses it as
  // a request.
  static constexpr int32_t kCustomPreset = 10;
  static constexpr int32_t kMinLevel = -1500;
  static constexpr int32_t kMaxLevel = 1500;
  // Six int32 fields without padding, 4 + 5 * 4 = 24 bytes; the assertion below guards that
  // layout.
  struct Block {
    int32_t enable = 0;
    int32_t levels[kBandCount] = {};
  };
  static_assert(sizeof(Block) == 24);

  static const Descriptor& GetDescriptor();
  Equalizer() : OffloadEffect("Equalizer Effect", GetDescriptor()) {}

  bool Initialize() override;
  bool SetSpecific(const Parameter::Specific& specific) override;
  std::optional<Parameter::Specific> GetSpecific(const Parameter::Id& id) override;
  const void* PackParameters() override;
  void Dump(const utils::dumpsys::DumpsysInfo& info) const override;

 private:
  int32_t preset_ = 0;
  Block block_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
