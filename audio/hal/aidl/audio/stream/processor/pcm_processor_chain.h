#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/stream/processor/pcm_processor.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// An ordered list of owned processors run on every burst of a PCM driver.
// Every operation but GetMaxBufferSize, ToYaml and Add needs at least one
// processor (a fatal check otherwise). No lock: runs under the driver's.
class PcmProcessorChain {
 public:
  // Appends; the caller sets the chain up again afterwards.
  PcmProcessor* Add(std::unique_ptr<PcmProcessor> processor);
  bool HasProcessor() const { return !processors_.empty(); }
  bool is_set_up() const { return is_set_up_; }
  bool is_playback() const { return is_playback_; }

  // Sets every processor up from the stream-side configuration; answers the
  // configuration the ALSA device must be opened with, or nothing (the
  // set-up flag then keeps its previous value).
  std::optional<AlsaPcmDeviceConfig> SetUp(const AlsaPcmDeviceConfig& config);
  // Runs each processor on the same buffer and frame count; the last one's
  // result.
  int Process(void* buffer, int frames);
  // Stream-side frame size and period size.
  int GetFrameSize() const;
  int GetBulkSize() const;
  // Largest buffer, in bytes, any processor's config needs; 0 when empty.
  int GetMaxBufferSize() const;
  std::string ToYaml() const;

 private:
  const AlsaPcmDeviceConfig& StreamSideConfig() const;

  std::vector<std::unique_ptr<PcmProcessor>> processors_;
  bool is_playback_ = false;
  bool is_set_up_ = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
