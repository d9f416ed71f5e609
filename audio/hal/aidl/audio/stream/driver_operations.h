#pragma once

#include <cstdint>
#include <string>

#include "audio/hal/aidl/audio/stream/yaml_printable.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// The driver behind one stream. Data operations answer a byte count or a
// negative errno; a negative size asks to drop |size| bytes (pace the caller
// without touching the hardware). Control operations answer bool. Which
// thread calls what is up to the owner; implementations say whether they
// lock.
class DriverOperations : public utils::Dumpable, public YamlPrintable {
 public:
  ~DriverOperations() override = default;

  void Dump(const utils::DumpsysInfo& /*info*/) override {}
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  virtual int Write(uint8_t* /*buffer*/, int /*size*/) { return 0; }
  virtual int Read(uint8_t* /*buffer*/, int /*size*/) { return 0; }
  // Presentation (playback) or capture position and its CLOCK_MONOTONIC time.
  virtual bool GetPosition(int64_t& frames, int64_t& time_ns) = 0;
  // Frames per burst.
  virtual int GetBulkSize() = 0;
  // Bytes per frame on the stream side.
  virtual int GetFrameSize() = 0;
  virtual void SetLatency(int /*ms*/) {}
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
