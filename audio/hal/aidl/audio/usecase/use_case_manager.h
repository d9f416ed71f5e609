#pragma once

#include <aidl/android/media/audio/common/AudioPort.h>
#include <aidl/android/media/audio/common/AudioPortConfig.h>

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audio/hal/aidl/audio/usecase/use_case.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Owns every use case and finds them by name or port id; also carries the
// static port configurations of the internal voice-call ports. Filled once
// on the start-up thread and read without locks afterwards (each use case
// locks its own state). Duplicate names or ids and a static configuration
// whose id differs from its port id stop the process.
class UseCaseManager {
 public:
  UseCaseManager();
  UseCaseManager(UseCaseManager&&) = default;
  UseCaseManager& operator=(UseCaseManager&&) = default;

  bool AddUseCase(::aidl::android::media::audio::common::AudioPort port);
  UseCase* GetUseCase(std::string_view name) const;
  UseCase* GetUseCase(int id) const;
  std::string_view GetUseCaseName(int id) const;
  std::vector<::aidl::android::media::audio::common::AudioPort> GetAllUseCasePortDescriptors()
      const;
  bool AddStaticPortConfig(::aidl::android::media::audio::common::AudioPortConfig config);
  const std::vector<::aidl::android::media::audio::common::AudioPortConfig>& static_port_configs()
      const {
    return static_port_configs_;
  }
  // Compressed offload and MMAP PCM offload playback exclude each other and
  // themselves; every other use case is always openable.
  bool IsOpenable(UseCase& use_case) const;

 private:
  std::vector<std::unique_ptr<UseCase>> use_cases_;
  std::unordered_map<std::string_view, UseCase*> use_cases_by_name_;
  std::unordered_map<int32_t, UseCase*> use_cases_by_id_;
  std::vector<::aidl::android::media::audio::common::AudioPortConfig> static_port_configs_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
