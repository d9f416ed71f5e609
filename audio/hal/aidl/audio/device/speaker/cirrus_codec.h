#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/device/speaker/calibration_file.h"
#include "audio/hal/aidl/audio/device/speaker/cirrus_chip.h"
#include "audio/hal/aidl/audio/device/speaker/cirrus_health.h"
#include "audio/hal/aidl/audio/device/speaker/codec_interface.h"
#include "audio/hal/aidl/audio/device/speaker/health_poller.h"
#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/audio/path_controller.h"
#include "audio/hal/aidl/audio/stream/tinyalsa_pcm_driver_operations.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

// The shared design of the CS35L41 and CS35L43 amplifier codecs: the
// protection firmware is loaded through mixer paths, the stored calibration
// is written to every amplifier ("apply-calibration"), health is polled
// through the chip's health reader while the speaker is enabled
// ("codec-health"), and speaker power is read from the firmware. Runs on the
// speaker's threads and callers (see CodecInterface); no lock of its own.
class CirrusCodec : public CodecInterface {
 public:
  static constexpr int kMaxAmplifiers = 4;

  bool IsCodecReady() override { return IsFirmwareReady(); }
  bool Enable(const std::string& port) override;
  bool Disable(const std::string& port) override;
  void ProcessHealthDataThread(std::mutex& speaker_mutex) override;
  void ExitProcessHealthDataThread(std::mutex& speaker_mutex) override;
  void ApplyCalibrationThread() override;
  bool UpdateAudioMode(AudioMode mode) override;
  // Beyond the four calibration records the count is clamped (an error).
  void UpdateSpeakerCount(int count) override;
  void Dump(const utils::DumpsysInfo& info) override;

  // Test hooks, before the speaker starts the threads.
  void set_intervals(HealthPoller::Intervals intervals) { poller_.set_intervals(intervals); }
  void set_sleep(SleepFunction sleep);

  bool CheckAllSpeakers(const std::string& suffix, int expected);
  bool IsFirmwareReady();
  int speaker_count() const { return speaker_count_; }
  bool calibration_missing() const { return calibration_missing_; }
  CirrusHealth* health() { return health_.get(); }

 protected:
  CirrusCodec(const CirrusChip& chip, utils::mixer::Mixer* mixer, PathController* path_controller,
              int card, metric::AudioMetric* metric, std::unique_ptr<CirrusHealth> health);

  std::string CodecName(int index, int type) const;
  std::string FirmwareName(int index, int type) const;
  // Writes one amplifier's calibration; false when a write failed.
  virtual bool WriteCalibration(int index, const CirrusCalibration& calibration) = 0;
  // Whether the amplifier took its calibration; nullopt when unreadable.
  virtual std::optional<bool> IsCalibrationSet(int index) = 0;
  // CS35L41 stops polling without calibration; CS35L43 polls anyway.
  virtual bool PollWithoutCalibration() const = 0;
  virtual void AfterCalibration() {}
  // Power in dB from a firmware ratio; a ratio of 0 or less (silence or an
  // unreadable value) gives the 0.0 floor instead of -inf or NaN.
  static float PowerDb(double factor, double ratio);

  const CirrusChip& chip_;
  const char* const tag_;
  utils::mixer::Mixer* const mixer_;
  PathController* const path_controller_;
  metric::AudioMetric* const metric_;
  const int card_;
  int speaker_count_ = 2;
  SleepFunction sleep_ = DefaultSleep;
  std::array<CirrusCalibration, kMaxAmplifiers> calibration_{};

 private:
  void LoadFirmware();
  bool ReadCalibrationFile();
  void DumpCalibration(std::ostream& out, int index) const;
  bool IsApplyCalComplete();
  void PollHealth();

  bool calibration_missing_ = false;
  // Set once the records are stored (the dump reads without the speaker mutex).
  std::atomic<bool> calibration_loaded_ = false;
  std::unique_ptr<CirrusHealth> health_;
  std::unique_ptr<TinyalsaPcmDriverOperations> pcm_;
  HealthPoller poller_;
  int audio_mode_ = 0;
  // Guarded by the speaker mutex (written by the health thread, read by Dump
  // under the same mutex from the speaker).
  std::mutex last_mutex_;
  std::optional<SpeakerHealthUnits> last_impedances_;
  std::optional<SpeakerHealthUnits> last_temperatures_;
  std::optional<SpeakerHealthUnits> last_excursions_;
  std::optional<SpeakerHealthUnits> last_heartbeats_;
};

// CS35L41: up to four amplifiers; calibration as four integer controls.
class Cs35l41Codec : public CirrusCodec {
 public:
  Cs35l41Codec(utils::mixer::Mixer* mixer, PathController* path_controller, int card,
               metric::AudioMetric* metric);
  bool EnableHibernate(bool on) override;
  std::vector<float> GetSpeakerPower() override;

 protected:
  bool WriteCalibration(int index, const CirrusCalibration& calibration) override;
  std::optional<bool> IsCalibrationSet(int index) override;
  bool PollWithoutCalibration() const override { return false; }
};

// CS35L43: up to two amplifiers; calibration as the resistance bytes.
class Cs35l43Codec : public CirrusCodec {
 public:
  Cs35l43Codec(utils::mixer::Mixer* mixer, PathController* path_controller, int card,
               metric::AudioMetric* metric, const std::string& args);
  bool EnableHibernate(bool on) override;
  void UpdateSoundCardState(bool online) override;
  bool UpdateRotation(ScreenRotation rotation) override;
  std::vector<float> GetSpeakerPower() override;

 protected:
  bool WriteCalibration(int index, const CirrusCalibration& calibration) override;
  std::optional<bool> IsCalibrationSet(int index) override;
  bool PollWithoutCalibration() const override { return true; }
  void AfterCalibration() override;

 private:
  std::atomic<bool> sound_card_online_ = true;
  std::atomic<int> rotation_ = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
