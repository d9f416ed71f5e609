#pragma once

#include <cstdint>
#include <string>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

// Dumps of the DSP's run-time tuning buffers, built when the feature
// "RuntimeTuningDump" is present and handed to the module.
class RuntimeTuningDump {
 public:
  struct Config {
    std::string name;
    std::string path;
    int32_t rate = 48000;
    // Clears the texts and sets the rate back to 48000.
    void Reset() {
      name.clear();
      path.clear();
      rate = 48000;
    }
  };

  RuntimeTuningDump() {
    playback_.Reset();
    capture_.Reset();
  }

  const Config& playback() const { return playback_; }
  const Config& capture() const { return capture_; }

 private:
  Config playback_;
  Config capture_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
