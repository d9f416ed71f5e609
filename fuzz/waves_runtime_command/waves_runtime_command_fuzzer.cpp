// Runtime tuning commands of the vendor audio extension: the command type
// and instance take only their defined values, the Waves data is a piece of
// the text without ';', and the read reply head has its fixed shape.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/hal/aidl/audio/tuner/waves/runtime_command.h"

using vendor::zorbel::quenlith::audio::hal::audio::tuner::InstanceId;
using vendor::zorbel::quenlith::audio::hal::audio::tuner::waves::RuntimeCommand;
using vendor::zorbel::quenlith::audio::hal::audio::tuner::waves::RuntimeCommandBuilder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const RuntimeCommand command = RuntimeCommandBuilder(text).Build();
  if (command.type < 0 || command.type > 2) std::abort();
  const auto instance = static_cast<int32_t>(command.dsp_instance);
  if (instance != 0 && instance != 1 && instance != 4) std::abort();
  if (command.waves_data.find(';') != std::string::npos) std::abort();
  if (text.find(command.waves_data) == std::string::npos) std::abort();
  if (text.find("waves_data") == std::string::npos && !command.waves_data.empty()) std::abort();
  if (command.ToPrefixString() != "dsp_instance=" + std::to_string(instance) + ";waves_data=") {
    std::abort();
  }
  return 0;
}
