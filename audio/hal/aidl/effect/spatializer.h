#pragma once

#include <cstdint>
#include <vector>

#include "audio/hal/aidl/effect/offload_effect.h"
#include "audio/hal/aidl/effect/spatializer_processor.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

// The offloaded spatializer: keeps the framework's settings (vendor
// extension records), picks the output device, the spatialization mode and
// whether to spatialize, and packs a 60-byte block for its processor.
class Spatializer : public OffloadEffect {
 public:
  static constexpr char kOffloadPlaybackUseCase[] = "spatializer-offload-playback";
  static constexpr char kSpeakerProperty[] = "persist.vendor.audio.spatializer.speaker_enabled";
  // The largest GetSpecific answer.
  static constexpr size_t kMaxRecordSize = 64;

  static const Descriptor& GetDescriptor();
  Spatializer() : OffloadEffect("Sonmera Spatializer Library", GetDescriptor()) {}

  bool Initialize() override;
  bool SetSpecific(const Parameter::Specific& specific) override;
  std::optional<Parameter::Specific> GetSpecific(const Parameter::Id& id) override;
  const void* PackParameters() override;
  bool FillQueueDescriptors(
      ::aidl::android::hardware::audio::effect::IEffect::OpenEffectReturn* reply) override;
  void OnUseCaseStatusChanged(const std::string& use_case, bool active) override;
  void OnDspModeChanged(audio::tuner::DspMode mode) override;
  void Dump(const utils::dumpsys::DumpsysInfo& info) const override;

  void set_spatializer_processor(SpatializerProcessor* processor) { processor_ = processor; }
  const AudioDeviceDescription& selected_device() const { return selected_device_; }

  // Channels of a track channel mask: index masks (top bits 2) and position
  // masks (top bits 0); 0 for anything else.
  static int32_t TrackChannelCount(uint32_t mask);

 private:
  SpatializerParameter block_;
  AudioDeviceDescription selected_device_;
  std::vector<uint32_t> track_masks_;
  SpatializerProcessor* processor_ = nullptr;  // owned by the base
};

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
