#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "audio/hal/aidl/audio/device/speaker/cirrus_chip.h"
#include "audio/hal/aidl/audio/device/speaker/codec_interface.h"
#include "audio/hal/aidl/audio/device/speaker/health_poller.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

// Health reader of the Cirrus amplifiers: temperature, excursion and
// heartbeat from the protection firmware's controls (the chips differ in
// the controls and in how impedance is measured). The control map is
// filled once by the first successful PrepareAllControls. Runs on the
// codec's threads; no lock of its own.
class CirrusHealth : public SpeakerHealthInterface {
 public:
  struct Control {
    bool codec;  // codec control, else firmware control
    int type;
  };

  // `prepared` lists the controls to check per amplifier, in order.
  CirrusHealth(const CirrusChip& chip, utils::mixer::Mixer& mixer, int speaker_count,
               std::vector<Control> prepared, int temperature_type, int excursion_type,
               int heartbeat_type);

  bool Initialize() override { return PrepareAllControls(); }
  bool IsInitialized() override { return true; }
  std::optional<SpeakerHealthUnits> GetTemperatures() override;
  std::optional<SpeakerHealthUnits> GetExcursions() override;
  std::optional<SpeakerHealthUnits> GetHeartBeats() override;

  bool PrepareAllControls();
  bool IsSpeakerReady(int index);
  void set_sleep(SleepFunction sleep) { sleep_ = std::move(sleep); }

 protected:
  static int Key(int index, const Control& control) {
    return index | (control.type << 4) | (control.codec ? 0x10000 : 0);
  }
  // The prepared name of a control, "" when it was not prepared.
  std::string ControlName(int index, Control control) const;
  // Reads one firmware value per ready amplifier and converts it.
  std::optional<SpeakerHealthUnits> ReadAll(const char* operation, int type,
                                            const std::function<int32_t(int32_t, const std::string&)>& unit);
  // Hook after a heartbeat read (CS35L41 diagnostics for a zero heartbeat).
  virtual void OnHeartbeat(int /*index*/, int32_t /*value*/) {}

  const CirrusChip& chip_;
  const char* const tag_;
  utils::mixer::Mixer& mixer_;
  const int speaker_count_;
  SleepFunction sleep_ = DefaultSleep;

 private:
  bool PrepareControl(int index, Control control);

  const std::vector<Control> prepared_controls_;
  const int temperature_type_;
  const int excursion_type_;
  const int heartbeat_type_;
  bool prepared_ = false;
  std::unordered_map<int, std::string> controls_;
};

// CS35L41: impedance from the firmware's real-time log (five rounds, the
// sort-and-pick rule of PickImpedance).
class Cs35l41Health : public CirrusHealth {
 public:
  Cs35l41Health(utils::mixer::Mixer& mixer, int speaker_count);
  std::optional<SpeakerHealthUnits> GetImpedances() override;

  // One amplifier's five round values (ohm x 100000): sorted, the middle
  // one unless zeros push the pick up, then down past 100-ohm rounds.
  // None when every round is 0.
  static std::optional<int32_t> PickImpedance(std::vector<uint32_t> rounds);
  // A round's impedance in ohm from the log's raw value and peaks.
  static double ClassifyImpedance(uint32_t raw, uint32_t voltage_peak, uint32_t current_peak);

 protected:
  void OnHeartbeat(int index, int32_t value) override;

 private:
  std::optional<uint32_t> MeasureRound(int index);
};

// CS35L43: impedance read once from "5f210 RE_AFTER_TR_RES".
class Cs35l43Health : public CirrusHealth {
 public:
  Cs35l43Health(utils::mixer::Mixer& mixer, int speaker_count);
  std::optional<SpeakerHealthUnits> GetImpedances() override;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
