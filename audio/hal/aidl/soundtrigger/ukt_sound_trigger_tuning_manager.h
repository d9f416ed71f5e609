#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ukt_utils/ostrevan_config_parser.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {

// Holds the hotword tuning file, read once at construction, and hands out
// its parameter blobs by tuning type. The blobs point into the file image
// the manager owns. Used under the back end's mutex.
class UktSoundTriggerTuningManager {
 public:
  using TuningData = ::zorbel::audio_utils::OstrevanConfigParser::TuningData;

  // `path` is a device path; "" is a missing file.
  explicit UktSoundTriggerTuningManager(std::string path);

  std::vector<TuningData> GetTuningData(int tuning_type) const;

 private:
  const std::string path_;
  std::vector<uint8_t> image_;
  ::zorbel::audio_utils::OstrevanConfigParser parser_;
  bool loaded_ = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger
