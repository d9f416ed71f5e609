#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/hal/aidl/services/effect/library.h"

namespace vendor::zorbel::quenlith::audio::hal::services::effect {

// A software effect library loaded from "/vendor/lib64/soundfx/<name>"; its
// effects are created and destroyed through its three entry points. The
// library stays loaded for the life of this object.
class ExternalLibrary : public Library {
 public:
  using CreateFunction = int32_t (*)(const AudioUuid*, std::shared_ptr<IEffect>*);
  using DestroyFunction = int32_t (*)(const std::shared_ptr<IEffect>&);
  using QueryFunction = int32_t (*)(const AudioUuid*, Descriptor*);

  // The recipe of one library: file name and (implementation, proxy) texts.
  struct Info {
    std::string name;
    std::vector<std::pair<std::string, std::optional<std::string>>> uuids;
  };

  ExternalLibrary(std::string name,
                  std::vector<std::pair<AudioUuid, std::optional<AudioUuid>>> uuids);
  ~ExternalLibrary() override;

  void Dump(const utils::dumpsys::DumpsysInfo& info) override;
  bool Initialize() override;
  std::shared_ptr<IEffect> CreateEffect(const AudioUuid& uuid) override;
  bool DestroyEffect(std::shared_ptr<IEffect> effect) override;
  const std::vector<Descriptor>& GetDescriptors() const override { return descriptors_; }

 private:
  const std::string file_name_;
  const std::vector<std::pair<AudioUuid, std::optional<AudioUuid>>> uuids_;
  void* handle_ = nullptr;
  CreateFunction create_ = nullptr;
  DestroyFunction destroy_ = nullptr;
  QueryFunction query_ = nullptr;
  std::vector<Descriptor> descriptors_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::effect
