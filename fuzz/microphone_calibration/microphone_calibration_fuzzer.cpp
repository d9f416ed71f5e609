// The microphone calibration file and the serial number that picks it: a
// file of 1 to 16384 bytes is kept byte for byte, any other size gives
// nothing; the date of a serial number is 0..99.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "audio/hal/aidl/audio/tuner/compensation/microphone_compensation.h"
#include "fuzz/support/fuzz_support.h"

using vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation::MicrophoneCompensation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string serial = input.ConsumeRandomLengthString(8);
  const int32_t date = MicrophoneCompensation::SerialNumberToDate(serial);
  if (date < 0 || date > 99) std::abort();
  if (MicrophoneCompensation::UsesDefaultFile(serial) && (serial.size() < 4 || serial[0] != '4')) {
    std::abort();
  }

  const std::string bytes = input.ConsumeRemainingBytesAsString();
  hal::fuzz::Root().WriteFile(MicrophoneCompensation::kDeviceFile, bytes);
  const auto read = MicrophoneCompensation::ReadTuningFile(MicrophoneCompensation::kDeviceFile);
  const bool kept = !bytes.empty() && bytes.size() <= MicrophoneCompensation::kMaxFileBytes;
  if (read.has_value() != kept) std::abort();
  if (read && std::string(read->begin(), read->end()) != bytes) std::abort();
  return 0;
}
