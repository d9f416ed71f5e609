// The DSP's MEL reports as the sound-dose bridge reads them from its
// channel device: every parsed report must lie inside the bytes read and
// carry at most 120 values.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/hal/aidl/audio/sound_dose/ukt/mel_report.h"

using vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt::kMaxMelValues;
using vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt::kMelGetValueLength;
using vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt::kMelMalformedError;
using vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt::kMelReadSize;
using vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt::kMelTriggerLength;
using vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt::ParseMelReports;
using vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt::RawMelReport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One read takes at most 512 bytes; keep them in a buffer of that size so
  // that an over-read shows.
  if (size > kMelReadSize) size = kMelReadSize;
  std::vector<uint8_t> bytes(data, data + size);
  std::vector<RawMelReport> reports;
  const int result = ParseMelReports(bytes.data(), bytes.size(), &reports);
  if (result != 0 && result != kMelMalformedError) std::abort();
  size_t consumed = 0;
  for (const RawMelReport& report : reports) {
    consumed += report.is_trigger ? kMelTriggerLength : kMelGetValueLength;
    if (report.values.size() > kMaxMelValues) std::abort();
    if (report.is_trigger && !report.values.empty()) std::abort();
  }
  if (consumed > size) std::abort();
  return 0;
}
