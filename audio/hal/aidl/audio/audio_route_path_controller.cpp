// Applies and resets named mixer paths through the audio-route library. Reset() has to succeed
// first, because it creates the handle the other operations need; without one they return false.
// The set of applied paths follows the library's successes and decides whether ApplyPath() has
// anything to do. Every method takes the same mutex, so handle and set change together.
#define LOG_TAG "AHal::AudioRoutePathController"

#include "audio/hal/aidl/audio/audio_route_path_controller.h"

#include <android-base/logging.h>
#include <audio_route/audio_route.h>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

namespace {
const char* ToText(bool value) { return value ? "true" : "false"; }
}  // namespace

AudioRoutePathController::AudioRoutePathController(std::string mixer_paths_file)
    : mixer_paths_file_(std::move(mixer_paths_file)) {}

AudioRoutePathController::~AudioRoutePathController() {
  std::lock_guard lock(mutex_);
  if (route_ != nullptr) audio_route_free(route_);
}

int AudioRoutePathController::card() const {
  std::lock_guard lock(mutex_);
  return card_number_;
}

bool AudioRoutePathController::Reset(int card) {
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": card_number " << card << " xml_file_path " << mixer_paths_file_;
  // Checked before anything is touched, so a negative card leaves the old handle and its applied
  // paths in use.
  if (card < 0) {
    LOG(ERROR) << __func__ << ": card number " << card << " < 0";
    return false;
  }
  // The old handle must be freed here, as the assignment below would otherwise leak it.
  if (route_ != nullptr) {
    audio_route_free(route_);
    route_ = nullptr;
  }
  card_number_ = card;
  route_ = audio_route_init(static_cast<unsigned>(card), mixer_paths_file_.c_str());
  // The names belonged to the old handle. If they stayed, ApplyPath() would skip those paths on
  // the new card.
  applied_paths_.clear();
  if (route_ == nullptr) {
    LOG(ERROR) << __func__ << ": mixer paths " << mixer_paths_file_
               << " refused, no path can be applied";
    return false;
  }
  return true;
}

bool AudioRoutePathController::SupportsPath(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (route_ == nullptr) return false;
  return audio_route_supports_path(route_, name.c_str()) == 0;
}

bool AudioRoutePathController::ApplyPath(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (route_ == nullptr) return false;
  // A repeat counts as success but does not reach the library. The name has to leave the set,
  // through a reset, before the path can be applied again.
  if (applied_paths_.count(name) != 0) {
    LOG(WARNING) << __func__ << ": path " << name << " has already applied!";
    return true;
  }
  const bool ok = audio_route_apply_and_update_path(route_, name.c_str()) == 0;
  LOG(INFO) << __func__ << ": " << name << ": " << ToText(ok);
  // A failed path is not remembered, so the next call tries it again.
  if (ok) applied_paths_.insert(name);
  return ok;
}

bool AudioRoutePathController::ResetPath(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (route_ == nullptr) return false;
  // The set is not consulted first, so a path that was never applied here is passed to the library
  // too.
  const bool ok = audio_route_reset_and_update_path(route_, name.c_str()) == 0;
  LOG(INFO) << __func__ << ": " << name << ": " << ToText(ok);
  if (ok) applied_paths_.erase(name);
  return ok;
}

bool AudioRoutePathController::ResetAllPaths() {
  std::lock_guard lock(mutex_);
  if (route_ == nullptr) return false;
  audio_route_reset(route_);
  applied_paths_.clear();
  return true;
}

void AudioRoutePathController::Dump(const utils::DumpsysInfo& info) {
  std::lock_guard lock(mutex_);
  utils::dumpsys::Dumpsys(info, LOG_TAG) << "Path controller applied paths:";
  const utils::DumpsysInfo deeper = info.Deeper(4);
  // The set is unordered, so the paths may be listed in a different order from the one they were
  // applied in.
  for (const auto& path : applied_paths_) utils::dumpsys::Dumpsys(deeper, LOG_TAG) << path;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
