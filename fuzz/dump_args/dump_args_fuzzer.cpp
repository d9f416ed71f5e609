// The module's dump arguments (what `dumpsys` passes in): the command found is
// the one a plain model finds, its arguments are views of at most 128
// characters, and a "tags" filter then decides which sections a wrapped dump
// text reaches, losing no character of the text.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/services/module/command_argument.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace {

using vendor::zorbel::quenlith::audio::hal::services::module::CommandArgument;
using vendor::zorbel::quenlith::audio::hal::utils::DumpsysInfo;
using vendor::zorbel::quenlith::audio::hal::utils::dumpsys::Dumpsys;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Name and argument count (-1: any) of each command, in table order.
struct Row {
  std::string_view name;
  int id;
  int count;
};
constexpr Row kRows[] = {
    {"record", 0, 2},  {"exit", 1, 0}, {"log", 2, 1}, {"tags", 3, -1},
    {"usb_force_sample_rate", 4, 1}, {"usb_force_channel", 5, 1},
    {"usb_force_pcm_type", 6, 1}, {"dump_from_audioserver", 7, 0},
    {"get_latest_tolv_data", 8, 0}, {"sensor_mock_data", 9, 2},
};

std::string_view Cut(const std::string& arg) {
  return std::string_view(arg.c_str(), std::min<size_t>(std::strlen(arg.c_str()), 128));
}

int ModelCommand(const std::vector<std::string>& args, size_t* first_argument) {
  const size_t count = std::min<size_t>(args.size(), 16);
  for (size_t i = 0; i < count; ++i) {
    for (const Row& row : kRows) {
      if (Cut(args[i]) != row.name) continue;
      if (row.count >= 0 && static_cast<size_t>(row.count) != count - i - 1) continue;
      *first_argument = i + 1;
      return row.id;
    }
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> args(input.ConsumeIntegralInRange<size_t>(0, 20));
  for (std::string& arg : args) arg = input.ConsumeRandomLengthString(300);
  const std::string section = input.ConsumeRandomLengthString(40);
  const std::string text = input.ConsumeRemainingBytesAsString();

  std::vector<const char*> pointers;
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  const auto command = CommandArgument::Build(pointers.data(), static_cast<int32_t>(args.size()));

  size_t first = 0;
  const int expected = ModelCommand(args, &first);
  Check(command.has_value() == (expected >= 0));
  if (!command.has_value()) return 0;
  Check(command->id == expected);
  const size_t count = std::min<size_t>(args.size(), 16);
  Check(command->arguments.size() == count - first);
  for (size_t i = 0; i < command->arguments.size(); ++i) {
    Check(command->arguments[i] == Cut(args[first + i]));
  }
  if (command->id != CommandArgument::kTags) return 0;

  // The filter passes a section when an entry is a prefix of its name.
  std::stringbuf out;
  DumpsysInfo info;
  info.buffer = &out;
  info.filter = command->arguments;
  bool passes = info.filter.empty() || section.empty();
  for (std::string_view entry : info.filter) passes = passes || section.starts_with(entry);
  Dumpsys::Split(info, text, section.c_str(), "> ");
  const std::string written = out.str();
  if (!passes || section.find('\0') != std::string::npos) return 0;
  if (text.find('\n') != std::string::npos) return 0;
  // Lines: "> ", four more spaces after the first, a piece of the text.
  std::string joined;
  std::istringstream lines(written);
  std::string line;
  bool first_line = true;
  while (std::getline(lines, line)) {
    const std::string lead = first_line ? "> " : ">     ";
    Check(line.compare(0, lead.size(), lead) == 0);
    Check(line.size() - lead.size() <= 153);
    joined += line.substr(lead.size());
    first_line = false;
  }
  Check(joined == text);
  return 0;
}
