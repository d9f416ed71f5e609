// The two layouts of the speaker calibration file: CS35L41/CS35L43 records
// of 24 bytes and the TAS25xx header with 12-byte records. A parse that
// succeeds must hold exactly the records the layout and the amplifier
// count allow.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "audio/hal/aidl/audio/device/speaker/calibration_file.h"

using namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int speaker_count = input.ConsumeIntegralInRange<int>(-1, 5);
  const bool whole_file = input.ConsumeBool();
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  // The reader passes at most four records and the file's real size.
  const std::string prefix = bytes.substr(0, 4 * kCirrusRecordBytes);
  const uint64_t file_size = whole_file ? bytes.size() : bytes.size() + kCirrusRecordBytes;

  std::string error;
  if (auto records = ParseCirrusCalibration(prefix, file_size, speaker_count, &error)) {
    if (file_size % kCirrusRecordBytes != 0) std::abort();
    if (static_cast<int>(records->size()) != std::max(speaker_count, 0)) std::abort();
    if (records->size() * kCirrusRecordBytes > prefix.size()) std::abort();
  } else if (error.empty()) {
    std::abort();
  }

  error.clear();
  const std::string tas = bytes.substr(0, kTasHeaderBytes + kTasMaxRecordBytes);
  if (auto records = ParseTasCalibration(tas, speaker_count, &error)) {
    if (tas.size() != kTasHeaderBytes + kTasRecordBytes * records->size()) std::abort();
    if (static_cast<int>(records->size()) != speaker_count) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
