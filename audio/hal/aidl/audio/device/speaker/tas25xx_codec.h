#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/device/speaker/calibration_file.h"
#include "audio/hal/aidl/audio/device/speaker/codec_interface.h"
#include "audio/hal/aidl/audio/device/speaker/health_poller.h"
#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

// DSP address of the TAS25xx protection: block 16, component 29, output.
inline constexpr utils::ukt::UktTuningCommands::Address kTasAddress{
    16, 29, utils::ukt::UktTuningCommands::Direction::kOutput};

// Impedance and temperature of the two TAS25xx amplifiers, read from the
// DSP. Runs on the codec's health thread.
class Tas25xxHealth : public SpeakerHealthInterface {
 public:
  explicit Tas25xxHealth(utils::ukt::UktTuningCommands* tuning) : tuning_(tuning) {}
  bool Initialize() override {
    initialized_ = true;
    return true;
  }
  bool IsInitialized() override { return initialized_; }
  std::optional<SpeakerHealthUnits> GetImpedances() override;
  std::optional<SpeakerHealthUnits> GetTemperatures() override;
  std::optional<SpeakerHealthUnits> GetExcursions() override { return std::nullopt; }
  std::optional<SpeakerHealthUnits> GetHeartBeats() override { return std::nullopt; }

 private:
  std::optional<SpeakerHealthUnits> Read(const char* operation, int first_parameter,
                                         const char* unit);

  std::atomic<bool> initialized_ = false;
  utils::ukt::UktTuningCommands* const tuning_;
};

// The TAS25xx amplifier codec: the protection algorithm runs on the UKT
// DSP, so the codec sends the driver mode of the enabled port, switches
// the protection library, downloads the tuning file and the calibration
// and polls impedance and temperature, all at {16, 29, output}. Runs on the
// speaker's threads and callers (see CodecInterface); the sound-card state
// may also arrive on the sound-card notifier's thread.
class Tas25xxCodec : public CodecInterface {
 public:
  static constexpr int kMaxAmplifiers = 2;

  Tas25xxCodec(utils::ukt::UktTuningCommands* tuning, int card, metric::AudioMetric* metric,
               const std::string& args);

  bool Enable(const std::string& port) override;
  bool Disable(const std::string& port) override;
  void UpdateSoundCardState(bool online) override;
  void ProcessHealthDataThread(std::mutex& speaker_mutex) override;
  void ExitProcessHealthDataThread(std::mutex& speaker_mutex) override;
  void ApplyCalibrationThread() override;
  void UpdateSpeakerCount(int count) override;
  void Dump(const utils::DumpsysInfo& info) override;

  void set_intervals(HealthPoller::Intervals intervals) { poller_.set_intervals(intervals); }
  bool calibration_missing() const { return calibration_missing_; }
  bool has_default_calibration() const { return has_default_calibration_; }
  const std::array<TasCalibration, kMaxAmplifiers>& calibration() const { return calibration_; }

  // The value after `key` up to the next blank, or none.
  static std::optional<std::string> FindValue(const std::string& args, const std::string& key);

 private:
  void SetLibraryMode(int mode);
  void SetDriverOpMode(int mode);
  void InitSpeakerProtection();
  int LoadBinToUkT();
  void LoadCalibrationDataToUkT();
  bool SendBulk(int32_t parameter, const void* bytes, int32_t size);
  bool ReadCalibrationFile();
  void PollHealth();

  utils::ukt::UktTuningCommands* const tuning_;
  metric::AudioMetric* const metric_;
  const int card_;
  int speaker_count_ = 2;
  std::atomic<bool> sound_card_online_ = true;
  bool calibration_missing_ = true;
  bool has_default_calibration_ = false;
  std::array<TasCalibration, kMaxAmplifiers> calibration_{};
  std::array<TasCalibration, kMaxAmplifiers> default_calibration_{};
  bool protection_enabled_ = false;
  bool protection_disabled_ = false;
  Tas25xxHealth health_;
  HealthPoller poller_;
  std::mutex last_mutex_;
  std::optional<SpeakerHealthUnits> last_impedances_;
  std::optional<SpeakerHealthUnits> last_temperatures_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
