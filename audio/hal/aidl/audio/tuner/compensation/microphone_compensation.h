#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/tuner/tuning_adapters.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation {

// The factory calibration of the microphones: read once at construction
// (the device's own file, or the shipped default for serial numbers whose
// calibration is unusable) and written to the DSP's microphone-compensation
// module each time the sound card comes online, then the module is switched
// on. The data never changes after construction, so the sound-card notify
// thread and the dump may call without a lock.
class MicrophoneCompensation : public utils::SoundCardStateListener, public utils::Dumpable {
 public:
  static constexpr char kSerialNumberProperty[] = "vendor.audio_hal.device.serialno";
  static constexpr char kDeviceFile[] = "/mnt/vendor/persist/audio/mic_compensation.bin";
  static constexpr char kResourceFolder[] = "compensation";
  static constexpr char kDefaultFile[] = "default_mic_compensation.bin";
  static constexpr int64_t kMaxFileBytes = 16384;

  explicit MicrophoneCompensation(std::unique_ptr<MicrophoneCompensationAdapter> adapter);
  ~MicrophoneCompensation() override = default;

  void OnSoundCardStateChanged(bool online) override;
  void Dump(const utils::DumpsysInfo& info) override;

  int32_t tuning_data_size() const { return static_cast<int32_t>(tuning_data_.size()); }

  // Characters three and four of the serial number as a decimal number; 0
  // when there are fewer than four characters or either is no digit.
  static int32_t SerialNumberToDate(std::string_view serial);
  // Serial numbers 4419..4430, 4501..4531 and 4601..4616 ship an unusable
  // calibration.
  static bool UsesDefaultFile(std::string_view serial);
  // The whole file at `device_path` when it holds 1 to kMaxFileBytes bytes
  // and is read completely; nothing otherwise.
  static std::optional<std::vector<uint8_t>> ReadTuningFile(const std::string& device_path);

 private:
  void UpdateTuning();

  const std::unique_ptr<MicrophoneCompensationAdapter> adapter_;
  std::vector<uint8_t> tuning_data_;  // empty: the DSP's defaults
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation
