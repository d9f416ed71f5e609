// Turns one semicolon-separated text into a RuntimeCommand and builds the head of a reply from
// such a command. Build walks the pieces from left to right and writes into a command that starts
// with the defaults, so a later valid piece overrides an earlier one with the same key. In a
// well-formed pair, a key it does not know is ignored without a log entry.
#define LOG_TAG "AHal::WavesRuntimeCommand"

#include "audio/hal/aidl/audio/tuner/waves/runtime_command.h"

#include <android-base/logging.h>
#include <android-base/parseint.h>

#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/tuner/tutils/text.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {

namespace {

constexpr std::string_view kWavesData = "waves_data";

// Decimal, or hexadecimal after "0x"/"0X", after leading white space; the
// whole text must be used and fit in 32 bits.
std::optional<int32_t> ParseNumber(const std::string& text) {
  // Text of white space only leaves an empty remainder, which is no number; "  0x4" gives 4.
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  int32_t value = 0;
  if (!android::base::ParseInt(text.substr(start), &value)) return std::nullopt;
  return value;
}

}  // namespace

std::string RuntimeCommand::ToPrefixString() const {
  return "dsp_instance=" + std::to_string(static_cast<int32_t>(dsp_instance)) + ";waves_data=";
}

RuntimeCommand RuntimeCommandBuilder::Build() const {
  RuntimeCommand command;
  for (const std::string& piece : tutils::SplitNonEmpty(text_, ";")) {
    // Tested before the split at '=', so the data may itself hold '=': "waves_data=a=b" has at 0
    // and data 11, which gives "a=b".
    if (const size_t at = piece.find(kWavesData); at != std::string::npos) {
      // Everything after "waves_data" and its '='; nothing when the piece ends early.
      const size_t data = at + kWavesData.size() + 1;
      command.waves_data = data < piece.size() ? piece.substr(data) : std::string();
      continue;
    }
    const std::vector<std::string> pair = tutils::SplitNonEmpty(piece, "=");
    if (pair.size() != 2) {
      LOG(WARNING) << __func__ << ": invalid parameter " << piece;
      continue;
    }
    const std::string& key = pair[0];
    const std::string& value = pair[1];
    if (key == "notifier") {
      const std::optional<int32_t> number = ParseNumber(value);
      if (!number.has_value()) {
        LOG(WARNING) << __func__ << ": invalid notifier value type:" << value;
      } else if (*number == 0) {
        // The numbers in the text and in the enum differ: 0 in the text becomes kNotifierOff,
        // which is 2.
        command.type = RuntimeCommand::kNotifierOff;
      } else if (*number == 1) {
        command.type = RuntimeCommand::kNotifierOn;
      } else {
        LOG(WARNING) << __func__ << ": invalid notifier value:" << *number;
      }
    } else if (key == "dsp_instance") {
      const std::optional<int32_t> number = ParseNumber(value);
      // Text that is no number keeps the instance read so far, while a number other than 1 or 4
      // resets it: after "dsp_instance=4", "dsp_instance=x" leaves 4 and "dsp_instance=2" gives
      // kNone.
      if (!number.has_value()) {
        LOG(WARNING) << __func__ << ": invalid dsp instance :" << value;
      } else if (*number == 1 || *number == 4) {
        command.dsp_instance = static_cast<InstanceId>(*number);
      } else {
        command.dsp_instance = InstanceId::kNone;
        LOG(WARNING) << __func__ << ": invalid instance id";
      }
    }
  }
  return command;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves
