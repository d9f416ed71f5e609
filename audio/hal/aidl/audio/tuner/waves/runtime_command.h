#pragma once

#include <cstdint>
#include <string>

#include "audio/hal/aidl/audio/tuner/waves/waves_types.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {

// One runtime tuning request of the vendor audio extension.
struct RuntimeCommand {
  enum Type : int32_t { kCommand = 0, kNotifierOn = 1, kNotifierOff = 2 };
  int32_t type = kCommand;
  InstanceId dsp_instance = InstanceId::kNone;
  std::string waves_data;

  // "dsp_instance=<n>;waves_data=": the head of a read reply.
  std::string ToPrefixString() const;
};

// Parses "dsp_instance=1;waves_data=<text>" or "dsp_instance=4;notifier=1".
// Pieces are separated by ';'; malformed pieces are logged and skipped.
class RuntimeCommandBuilder {
 public:
  explicit RuntimeCommandBuilder(std::string text) : text_(std::move(text)) {}
  RuntimeCommand Build() const;

 private:
  std::string text_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves
