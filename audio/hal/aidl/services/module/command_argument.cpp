// Picks at most one command out of a dump call's argument array. Build tries the positions from
// left to right, looks each up in a fixed table and takes the first whose argument count fits.
// Nothing is copied: names and arguments stay views into the caller's strings.
#define LOG_TAG "ASvc::CommandArgument"

#include "audio/hal/aidl/services/module/command_argument.h"

#include <android-base/logging.h>

#include <algorithm>
#include <cstring>

namespace vendor::zorbel::quenlith::audio::hal::services::module {

namespace {

struct Command {
  int32_t id;
  std::string_view name;
  int32_t argument_count;  // -1: any number
};

constexpr Command kCommands[] = {
    {CommandArgument::kRecord, "record", 2},
    {CommandArgument::kExit, "exit", 0},
    {CommandArgument::kLog, "log", 1},
    {CommandArgument::kTags, "tags", -1},
    {CommandArgument::kUsbForceSampleRate, "usb_force_sample_rate", 1},
    {CommandArgument::kUsbForceChannel, "usb_force_channel", 1},
    {CommandArgument::kUsbForcePcmType, "usb_force_pcm_type", 1},
    {CommandArgument::kDumpFromAudioserver, "dump_from_audioserver", 0},
    {CommandArgument::kGetLatestTolvData, "get_latest_tolv_data", 0},
    {CommandArgument::kSensorMockData, "sensor_mock_data", 2},
};

// A null entry becomes an empty view, which matches no table row. A longer string is cut at the
// limit, and strnlen reads no further than that.
std::string_view View(const char* arg) {
  if (arg == nullptr) return {};
  return std::string_view(arg, strnlen(arg, CommandArgument::kMaxArgumentLength));
}

}  // namespace

std::optional<CommandArgument> CommandArgument::Build(const char** args, int32_t count) {
  if (args == nullptr || count <= 0) return std::nullopt;
  count = std::min(count, kMaxArguments);
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view name = View(args[i]);
    const Command* command = nullptr;
    for (const Command& row : kCommands) {
      if (row.name == name) command = &row;
    }
    if (command == nullptr) {
      LOG(VERBOSE) << __func__ << ": unknown command, skip";
      continue;
    }
    // For {"log", "record", "a", "b"}, "log" wants 1 argument but 3 follow, so it is skipped;
    // "record" wants 2 and 2 follow, so it is taken with "a" and "b".
    const int32_t remaining = count - (i + 1);
    if (command->argument_count == -1) {
      LOG(VERBOSE) << __func__ << ": variable length arguments";
    } else if (command->argument_count != remaining) {
      LOG(VERBOSE) << __func__ << ": wrong arguments count";
      continue;
    }
    CommandArgument result;
    result.id = command->id;
    for (int32_t j = i + 1; j < count; ++j) result.arguments.push_back(View(args[j]));
    return result;
  }
  return std::nullopt;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::module
