#pragma once

#include <android-base/thread_annotations.h>

#include <mutex>
#include <string>
#include <unordered_set>

#include "audio/hal/aidl/audio/path_controller.h"

struct audio_route;

namespace vendor::zorbel::quenlith::audio::hal::audio {

// PathController over the audio-route library. Owns the route handle; one
// mutex serialises every operation and library call. Remembers the paths it
// applied so that applying one again leaves the mixer alone.
class AudioRoutePathController : public PathController {
 public:
  // `mixer_paths_file` is a device path; may be empty (every Reset fails).
  explicit AudioRoutePathController(std::string mixer_paths_file);
  ~AudioRoutePathController() override;
  AudioRoutePathController(const AudioRoutePathController&) = delete;
  AudioRoutePathController& operator=(const AudioRoutePathController&) = delete;

  void Dump(const utils::DumpsysInfo& info) override;
  bool Reset(int card) override;
  bool SupportsPath(const std::string& name) override;
  bool ApplyPath(const std::string& name) override;
  bool ResetPath(const std::string& name) override;
  bool ResetAllPaths() override;

  int card() const;

 private:
  int card_number_ GUARDED_BY(mutex_) = -1;
  const std::string mixer_paths_file_;
  struct audio_route* route_ GUARDED_BY(mutex_) = nullptr;
  mutable std::mutex mutex_;
  std::unordered_set<std::string> applied_paths_ GUARDED_BY(mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
