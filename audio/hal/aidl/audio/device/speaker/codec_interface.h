#pragma once

#include <aidl/android/media/audio/common/AudioMode.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/metric/atom/atom.h"
#include "audio/hal/aidl/audio/metric/tolv_data_adapter/tolv_data_adapter.h"
#include "audio/hal/aidl/audio/state/device_state.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

using ::aidl::android::media::audio::common::AudioMode;
using SpeakerHealthUnits = std::vector<metric::SpeakerHealth::Unit>;

// One speaker amplifier codec, owned by the speaker device. Enable, Disable,
// UpdateAudioMode and the calibration thread run under the speaker mutex;
// the health thread takes that mutex itself (ProcessHealthDataThread) and
// releases it while it reads; the other operations come without it.
class CodecInterface {
 public:
  virtual ~CodecInterface() = default;
  virtual bool IsCodecReady() { return true; }
  virtual bool Enable(const std::string& port) = 0;
  virtual bool Disable(const std::string& port) = 0;
  virtual void UpdateSoundCardState(bool /*online*/) {}
  // Body of the "codec-health" thread; returns after ExitProcessHealthDataThread.
  virtual void ProcessHealthDataThread(std::mutex& speaker_mutex) = 0;
  virtual void ExitProcessHealthDataThread(std::mutex& speaker_mutex) = 0;
  // Body of the "apply-calibration" thread, run once with the speaker mutex held.
  virtual void ApplyCalibrationThread() = 0;
  virtual void ExitApplyCalibrationThread() {}
  virtual bool EnableHibernate(bool /*on*/) { return true; }
  virtual bool UpdateRotation(ScreenRotation /*rotation*/) { return true; }
  virtual bool UpdateAudioMode(AudioMode /*mode*/) { return true; }
  virtual void UpdateSpeakerCount(int count) = 0;
  // Estimated output power per amplifier.
  virtual std::vector<float> GetSpeakerPower() { return {}; }
  virtual void Dump(const utils::DumpsysInfo& info) = 0;
};

// Reads one amplifier family's health values; no value when nothing was
// measured. Runs on the codec's health thread (and its calibration thread
// for Initialize); takes no lock.
class SpeakerHealthInterface {
 public:
  virtual ~SpeakerHealthInterface() = default;
  virtual bool Initialize() = 0;
  virtual bool IsInitialized() = 0;
  virtual std::optional<SpeakerHealthUnits> GetImpedances() = 0;
  virtual std::optional<SpeakerHealthUnits> GetTemperatures() = 0;
  virtual std::optional<SpeakerHealthUnits> GetExcursions() = 0;
  virtual std::optional<SpeakerHealthUnits> GetHeartBeats() = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
