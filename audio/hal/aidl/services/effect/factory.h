#pragma once

#include <aidl/android/hardware/audio/effect/BnFactory.h>
#include <media/EffectConfig.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/services/effect/external_library.h"
#include "audio/hal/aidl/services/effect/library.h"
#include "audio/hal/aidl/services/effect/offload_library.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"
#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"

namespace vendor::zorbel::quenlith::audio::hal::services::effect {

// The effect factory served as "default": owns the software effect
// libraries and the offload library, lists their descriptors (first library
// to claim an implementation UUID keeps it) and forwards creation and
// destruction to the owner. Initialised once before registration; binder
// threads then only read its tables, so it takes no lock.
class Factory : public ::aidl::android::hardware::audio::effect::BnFactory {
 public:
  using AudioUuid = ::aidl::android::media::audio::common::AudioUuid;
  using Descriptor = ::aidl::android::hardware::audio::effect::Descriptor;
  using IEffect = ::aidl::android::hardware::audio::effect::IEffect;
  using Processing = ::aidl::android::hardware::audio::effect::Processing;

  // The software libraries every device carries.
  static const std::vector<ExternalLibrary::Info>& BuiltInLibraries();

  bool Initialize(utils::ukt::UktTuningCommands& tuning, utils::mixer::Mixer& mixer);
  OffloadLibrary* offload_library() { return offload_library_; }
  audio::metric::AtomReaderInterface* atom_reader() { return offload_library_; }

  ::ndk::ScopedAStatus queryEffects(const std::optional<AudioUuid>& type,
                                    const std::optional<AudioUuid>& implementation,
                                    const std::optional<AudioUuid>& proxy,
                                    std::vector<Descriptor>* descriptors) override;
  ::ndk::ScopedAStatus queryProcessing(const std::optional<Processing::Type>& type,
                                       std::vector<Processing>* processings) override;
  ::ndk::ScopedAStatus createEffect(const AudioUuid& implementation,
                                    std::shared_ptr<IEffect>* effect) override;
  ::ndk::ScopedAStatus destroyEffect(const std::shared_ptr<IEffect>& handle) override;
  binder_status_t dump(int fd, const char** args, uint32_t num_args) override;

  // The effects configuration read by Initialize when present.
  static constexpr std::string_view kConfigPath = "/vendor/etc/audio_effects_config.xml";

  void AddLibrary(std::unique_ptr<Library> library);
  Library* GetLibrary(const AudioUuid& uuid);
  std::optional<Descriptor> FindDescriptorByTypeUuid(const AudioUuid& type) const;
  void Dump(const utils::dumpsys::DumpsysInfo& info);

 private:
  using EffectConfig = ::android::effect::EffectConfig;

  // One library info per configured effect whose library is in the library map.
  std::vector<ExternalLibrary::Info> LoadLibrariesFromXml() const;
  std::vector<Descriptor> GetDescriptorsWithLibraries(
      const std::vector<EffectConfig::EffectLibraries>& list) const;
  void AddProcessingsFromXml();

  std::vector<std::unique_ptr<Library>> libraries_;
  std::vector<Descriptor> descriptors_;
  std::vector<Processing> processings_;
  std::unordered_map<std::string, Library*> uuid_map_;
  OffloadLibrary* offload_library_ = nullptr;
  std::shared_ptr<const EffectConfig> config_;
  std::map<std::string, std::string> library_map_;
  std::map<std::string, EffectConfig::EffectLibraries> effects_map_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::effect
