/*
 * Declares the kernel sink together with the unit layout it passes to the device. The public
 * overrides build a Unit and send it through WriteBufferToService, which shares fd_ under mutex_.
 */
#pragma once

#include <android-base/thread_annotations.h>

#include <mutex>

#include "audio/hal/aidl/audio/metric/tolv_data_adapter/tolv_data_adapter.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric::tolvdataadapter {

// The audio metrics kernel device "/dev/vorl": one ioctl per 40-byte unit.
// Atoms have no kernel form. Without the device every write fails.
// Thread-safe: writes are serialised.
class KernelTolvDataAdapter : public TolvDataAdapter {
 public:
  // These values are copied into op_code and reach the device, so they are fixed numbers and must
  // not be renumbered.
  enum class OpCode : uint32_t {
    kSpeakerImpedance = 2,
    kSpeakerTemperature = 3,
    kSpeakerExcursion = 4,
    kSpeakerHeartbeats = 5,
    kOffloadedEffectDuration = 17,
    kThirdPartyEffectStats = 22,
    kAdaptedInfo = 23,
    kSpeakerVersion = 26,
  };
  struct Unit {
    // The zero defaults matter: words a write method does not set are still sent, and go out as 0.
    uint32_t op_code = 0;
    int32_t param = 0;
    int32_t data[8] = {};
  };
  // Two 4-byte fields plus eight 4-byte words make 40 bytes with no padding; adding or resizing a
  // field breaks the build here.
  static_assert(sizeof(Unit) == 40);
  static constexpr unsigned long kWriteRequest = 0xC028ADD0;

  KernelTolvDataAdapter();
  ~KernelTolvDataAdapter() override;

  // Answers true even for null, so an atom is not reported as a failure of this sink.
  bool WriteAtom(const atom::Atom*) override { return true; }
  bool WriteVendorAudioOffloadedEffectStatsDuration(int64_t uuid_msb, int64_t uuid_lsb,
                                                    int32_t active_seconds) override;
  bool WriteVendorAudioThirdPartyEffectStats(VendorAudioThirdPartyEffectStats::InstanceId instance,
                                             int32_t range_index, int32_t duration) override;
  bool WriteAdaptedInfo(const AdaptedInfoAtom& info) override;
  bool WriteVendorSpeakerStatsImpedance(const std::vector<SpeakerHealth::Unit>& units) override;
  bool WriteVendorSpeakerStatsTemperature(const std::vector<SpeakerHealth::Unit>& units) override;
  bool WriteVendorSpeakerStatsHeartbeats(const std::vector<SpeakerHealth::Unit>& units) override;
  bool WriteVendorSpeakerStatsExcursion(const std::vector<SpeakerHealth::Unit>& units) override;
  bool WriteSpeakerVersion(int32_t version) override;

 private:
  bool WriteBufferToService(const Unit& unit);
  // Static because it only builds the unit; it touches neither fd_ nor the mutex.
  static Unit SetSpeakerUnitData(OpCode op_code, const std::vector<SpeakerHealth::Unit>& units);
  bool WriteSpeakerUnits(OpCode op_code, const std::vector<SpeakerHealth::Unit>& units,
                         const char* operation, const char* failure);

  std::mutex mutex_;
  // Stays -1 when the device could not be opened, which is how writes detect its absence.
  int fd_ GUARDED_BY(mutex_) = -1;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric::tolvdataadapter
