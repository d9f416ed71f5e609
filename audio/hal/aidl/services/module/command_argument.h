#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::services::module {

// One command of the module's dump arguments: the row of the command table
// and its arguments, as views into the caller's argument array (each at
// most 128 characters). Only valid while that array is.
struct CommandArgument {
  enum Id : int32_t {
    kRecord = 0,
    kExit = 1,
    kLog = 2,
    kTags = 3,
    kUsbForceSampleRate = 4,
    kUsbForceChannel = 5,
    kUsbForcePcmType = 6,
    kDumpFromAudioserver = 7,
    kGetLatestTolvData = 8,
    kSensorMockData = 9,
  };
  static constexpr int32_t kMaxArguments = 16;
  static constexpr size_t kMaxArgumentLength = 128;

  // The first command of the first 16 arguments whose argument count fits
  // what follows it exactly (any number for "tags"); none otherwise.
  static std::optional<CommandArgument> Build(const char** args, int32_t count);

  int32_t id = -1;
  std::vector<std::string_view> arguments;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::module
