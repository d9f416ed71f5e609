// The TAS25xx protection tuning file: a header at byte 72 and one block per
// channel. An accepted file has at most two blocks of the header's block
// size, each inside the bytes given.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/device/speaker/calibration_file.h"

using namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data),
                          std::min(size, kTasTuningMaxBytes));
  std::string error;
  std::vector<std::string> warnings;
  const auto tuning = ParseTasTuning(bytes, &error, &warnings);
  if (!tuning.has_value()) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (tuning->channels < 0 || tuning->channels > 2) std::abort();
  if (tuning->blocks.size() != static_cast<size_t>(tuning->channels)) std::abort();
  if (tuning->block_size < 1 || tuning->block_size > kTasMaxBlockBytes) std::abort();
  const std::string_view all(bytes);
  for (std::string_view block : tuning->blocks) {
    if (block.size() != static_cast<size_t>(tuning->block_size)) std::abort();
    if (block.data() < all.data() || block.data() + block.size() > all.data() + all.size()) {
      std::abort();
    }
  }
  return 0;
}
