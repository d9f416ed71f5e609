// Registers use cases and answers lookups by name or port id. AddUseCase puts each one on the
// heap, owned by a vector, and indexes it in two maps of raw pointers, so the addresses survive
// vector growth and a move of the manager. Lookups return those pointers without passing on
// ownership. IsOpenable combines the open state of two particular use cases.
#define LOG_TAG "AHal::UseCaseManager"

#include "audio/hal/aidl/audio/usecase/use_case_manager.h"

#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::audio {

using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortConfig;

UseCaseManager::UseCaseManager() {
  use_cases_by_name_.max_load_factor(1.0f);
  use_cases_by_id_.max_load_factor(1.0f);
}

// The name map's keys are views into the use case's own port, so an entry must not outlive its use
// case. Both duplicate checks come before the first insertion, and the result is true whenever the
// call returns.
bool UseCaseManager::AddUseCase(AudioPort port) {
  auto use_case = std::make_unique<UseCase>(std::move(port));
  const std::string_view name = use_case->name();
  const int32_t id = use_case->port().id;
  CHECK(use_cases_by_name_.count(name) == 0) << "UseCaseManager has already contained " << name;
  CHECK(use_cases_by_id_.count(id) == 0) << "UseCaseManager has already contained " << id;
  use_cases_by_name_.emplace(name, use_case.get());
  use_cases_by_id_.emplace(id, use_case.get());
  // Has to follow the two emplace calls: after this move use_case is null and get() would store
  // null pointers.
  use_cases_.push_back(std::move(use_case));
  LOG(DEBUG) << __func__ << " add use case " << name;
  return true;
}

UseCase* UseCaseManager::GetUseCase(std::string_view name) const {
  auto it = use_cases_by_name_.find(name);
  if (it == use_cases_by_name_.end()) {
    LOG(ERROR) << __func__ << ": " << name << " not found";
    return nullptr;
  }
  return it->second;
}

UseCase* UseCaseManager::GetUseCase(int id) const {
  auto it = use_cases_by_id_.find(id);
  if (it == use_cases_by_id_.end()) {
    LOG(ERROR) << __func__ << ": " << id << " not found";
    return nullptr;
  }
  return it->second;
}

// An unknown id gives an empty view; otherwise the view is valid as long as the use case exists.
std::string_view UseCaseManager::GetUseCaseName(int id) const {
  auto it = use_cases_by_id_.find(id);
  if (it == use_cases_by_id_.end()) {
    LOG(ERROR) << __func__ << ": " << id << " not found";
    return {};
  }
  return it->second->name();
}

// Returns copies, in the order the use cases were added.
std::vector<AudioPort> UseCaseManager::GetAllUseCasePortDescriptors() const {
  std::vector<AudioPort> ports;
  ports.reserve(use_cases_.size());
  for (const auto& use_case : use_cases_) ports.push_back(use_case->port());
  return ports;
}

bool UseCaseManager::AddStaticPortConfig(AudioPortConfig config) {
  CHECK(config.id == config.portId)
      << "static port config and ID is not the same. Port ID: " << config.portId
      << ", ID = " << config.id;
  static_port_configs_.push_back(std::move(config));
  return true;
}

bool UseCaseManager::IsOpenable(UseCase& use_case) const {
  constexpr std::string_view kCompressOffload = "compress-offload-playback";
  constexpr std::string_view kMmapPcmOffload = "mmap-pcm-offload-playback";
  if (use_case.name() != kCompressOffload && use_case.name() != kMmapPcmOffload) return true;
  // Searches the map directly so that an absent use case is not logged as an error. The exclusion
  // applies only when both are registered.
  auto compress = use_cases_by_name_.find(kCompressOffload);
  auto mmap = use_cases_by_name_.find(kMmapPcmOffload);
  if (compress == use_cases_by_name_.end() || mmap == use_cases_by_name_.end()) return true;
  // Either one being open blocks both. Nothing is reserved here, and SessionHolder::Open does not
  // repeat this check.
  if (compress->second->AnyOfPortConfigOpened() || mmap->second->AnyOfPortConfigOpened()) {
    LOG(ERROR) << __func__
               << ": compress offload playback and MMAP PCM offload can't be opened at the same "
                  "time";
    return false;
  }
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
