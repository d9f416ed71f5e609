// Drives the amplifiers by sending parameters to the DSP through the tuning commands and reads
// impedance and temperature back the same way. Constructor arguments choose the protection setting
// and optional default calibration; the calibration thread then loads the calibration file and, if
// the sound card is online, sets up protection. When the card comes back online the same setup is
// sent again, since nothing can be sent while it is offline. Enable selects the modes for the port
// and starts health polling, whose latest results are kept under their own mutex for Dump.
#define LOG_TAG "AHal::Tas25xxCodec"

#include "audio/hal/aidl/audio/device/speaker/tas25xx_codec.h"

#include <android-base/logging.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

namespace {

// Fixed-point scale with 19 fraction bits, 2^19: a raw value of 3145728 stands for 6.0.
constexpr double kQ19 = 524288.0;
constexpr int kParameterProtectionMode = 17;
// The first of the per-channel tuning parameters; LoadBinToUkT adds the channel index to it.
constexpr int kParameterTuningLeft = 18;
constexpr int kParameterCalibration = 20;
constexpr int kParameterImpedance = 21;
constexpr int kParameterTemperature = 22;
constexpr int kParameterDriverMode = 25;
constexpr int32_t kDriverModeTag = 0x20010F0E;
// Indexed by amplifier number, so an index must stay below two.
const char* const kAmplifierNames[] = {"LEFT", "RIGHT"};
constexpr char kDspFailure[] = "failed with block: 16, component id:29";

}  // namespace

// ---------------------------------------------------------------------------
// Health.

#undef LOG_TAG
// LOG picks up the tag where it is used, so the health reader's lines get a tag of their own.
#define LOG_TAG "AHal::Tas25xxHealth"

// Reads one quantity for each amplifier. Impedance and temperature parameters alternate, so the
// step is two: impedance is 21 and 23, temperature 22 and 24 for amplifiers 0 and 1. An amplifier
// that fails is left out and the others are still reported; there is no value only when all of
// them fail.
std::optional<SpeakerHealthUnits> Tas25xxHealth::Read(const char* operation, int first_parameter,
                                                      const char* unit) {
  SpeakerHealthUnits units;
  for (int index = 0; index < Tas25xxCodec::kMaxAmplifiers; ++index) {
    int value = 0;
    if (tuning_ == nullptr ||
        !tuning_->GetParameter(kTasAddress, first_parameter + 2 * index, value)) {
      LOG(ERROR) << operation << ": " << kDspFailure;
      continue;
    }
    const double converted = value / kQ19;
    LOG(INFO) << operation << ": speaker [" << index << "] " << unit << converted
              << (first_parameter == kParameterImpedance ? " Ohms" : " Celsius");
    // Stored in units of 1/100000: 6.0 ohms becomes 600000. A raw 32-bit value is at most 4096 in
    // size after scaling, so the product fits int32_t. The index is stored too, because a failed
    // amplifier leaves a gap.
    units.push_back({index, static_cast<int32_t>(converted * 100000)});
  }
  if (units.empty()) return std::nullopt;
  return units;
}

std::optional<SpeakerHealthUnits> Tas25xxHealth::GetImpedances() {
  return Read("GetImpedances", kParameterImpedance, "impedance: ");
}

std::optional<SpeakerHealthUnits> Tas25xxHealth::GetTemperatures() {
  return Read("GetTemperatures", kParameterTemperature, "temperature: ");
}

// ---------------------------------------------------------------------------
// Codec.

#undef LOG_TAG
// Restored before the constructor, which hands this tag to the poller.
#define LOG_TAG "AHal::Tas25xxCodec"

// Returns the text from the key up to the next space or the end of the arguments:
// "DefaultReValues=6.0,6.1 EnableProtection" gives "6.0,6.1". The search starts one character into
// the value, so a value's first character never ends it. A key at the very end gives an empty
// string, not a missing value.
std::optional<std::string> Tas25xxCodec::FindValue(const std::string& args,
                                                   const std::string& key) {
  const size_t pos = args.find(key);
  if (pos == std::string::npos) return std::nullopt;
  const size_t start = pos + key.size();
  const size_t end = start + 1 < args.size() ? args.find(' ', start + 1) : std::string::npos;
  return args.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

Tas25xxCodec::Tas25xxCodec(utils::ukt::UktTuningCommands* tuning, int card,
                           metric::AudioMetric* metric, const std::string& args)
    : tuning_(tuning), metric_(metric), card_(card), health_(tuning), poller_(LOG_TAG) {
  LOG(INFO) << __func__ << ": Tas25xxCodec";
  LOG(INFO) << __func__ << ": args = " << args;
  // EnableProtection wins if both words are present. With neither, both flags stay false and
  // InitSpeakerProtection sends nothing.
  if (args.find("EnableProtection") != std::string::npos) {
    protection_enabled_ = true;
    LOG(INFO) << __func__ << ": speaker protection is enabled";
  } else if (args.find("DisableProtection") != std::string::npos) {
    protection_disabled_ = true;
    LOG(INFO) << __func__ << ": speaker protection is disabled";
  } else {
    LOG(INFO) << __func__ << ": speaker protection is not assigned";
  }
  double temperature = 25.0;
  if (std::optional<std::string> value = FindValue(args, "DefaultTemperature=")) {
    char* end = nullptr;
    const double parsed = strtod(value->c_str(), &end);
    // Text without a leading number, or an infinite or NaN value, leaves the 25 degrees in place.
    if (end != value->c_str() && std::isfinite(parsed)) temperature = parsed;
    LOG(INFO) << __func__ << ": default temperature is " << temperature;
  }
  if (std::optional<std::string> values = FindValue(args, "DefaultReValues=")) {
    has_default_calibration_ = true;
    std::istringstream items(*values);
    // Uses the count the member starts with, since UpdateSpeakerCount can be called only after
    // construction.
    for (int index = 0; index < speaker_count_ && index < kMaxAmplifiers; ++index) {
      std::string item;
      char* end = nullptr;
      const double ohms = std::getline(items, item, ',') && !item.empty()
                              ? strtod(item.c_str(), &end)
                              : NAN;
      // A missing or empty item arrives as NAN and fails the finite test; an item without a number
      // leaves end at its start. The upper ohm limit still fits the unsigned field, as 4096 *
      // 524288 is 2^31.
      if (end == item.c_str() || !std::isfinite(ohms) || ohms < 0 || ohms > 4096 ||
          temperature < -4096 || temperature > 4096) {
        LOG(WARNING) << __func__ << ": incorrect format for default re value";
        // One bad item gives up the whole set; entries stored before it are not used while this
        // flag is false.
        has_default_calibration_ = false;
        break;
      }
      LOG(INFO) << __func__ << ": default re[" << index << "] is " << ohms;
      // For 6.0 ohms and 25 degrees this stores 3145728 and 13107200. The temperature goes through
      // int32_t because converting a negative double straight to an unsigned type is undefined.
      default_calibration_[index] = {static_cast<uint32_t>(ohms * kQ19),
                                     static_cast<uint32_t>(static_cast<int32_t>(temperature * kQ19)),
                                     1};
    }
    // Puts the defaults in place before the calibration thread has run.
    if (has_default_calibration_) calibration_ = default_calibration_;
  }
  if (metric_ != nullptr) metric_->WriteSpeakerVersion(1);
}

void Tas25xxCodec::UpdateSpeakerCount(int count) {
  // The limit bounds the later loops that index calibration_ by speaker_count_.
  speaker_count_ = ClampSpeakerCount(LOG_TAG, count, kMaxAmplifiers);
}

// Packs one message: the parameter id in bytes 0 to 3, the data size in bytes 4 to 7, both in host
// byte order, then the data. The two-word driver mode thus becomes 16 bytes with id 25 and size 8.
// The size must not be negative, since it is widened to size_t for the allocation.
bool Tas25xxCodec::SendBulk(int32_t parameter, const void* bytes, int32_t size) {
  std::vector<uint8_t> payload(8 + static_cast<size_t>(size));
  memcpy(payload.data(), &parameter, 4);
  memcpy(payload.data() + 4, &size, 4);
  if (size > 0) memcpy(payload.data() + 8, bytes, size);
  if (tuning_ == nullptr || !tuning_->SetParameterBulk(kTasAddress, payload.data(), payload.size())) {
    LOG(ERROR) << "SendBinParameters: " << kDspFailure;
    return false;
  }
  LOG(DEBUG) << "SendBinParameters: success";
  return true;
}

void Tas25xxCodec::SetLibraryMode(int mode) {
  // A request made while offline is dropped, not queued; UpdateSoundCardState runs the protection
  // setup again once the card is back.
  if (!sound_card_online_) {
    LOG(ERROR) << "SetLibraryMode: sound card is offline!";
    return;
  }
  LOG(INFO) << "SetLibraryMode: mode is " << mode;
  if (tuning_ == nullptr || !tuning_->SetParameter(kTasAddress, kParameterProtectionMode, mode)) {
    LOG(ERROR) << "SetLibraryMode: " << kDspFailure;
  }
}

void Tas25xxCodec::SetDriverOpMode(int mode) {
  if (!sound_card_online_) {
    LOG(ERROR) << "SetDriverOpMode: sound card is offline!";
    return;
  }
  LOG(INFO) << "SetDriverOpMode: mode is " << mode;
  // The tag goes in front of the mode as part of the data, in addition to the header that SendBulk
  // writes.
  const int32_t payload[2] = {kDriverModeTag, mode};
  SendBulk(kParameterDriverMode, payload, sizeof(payload));
}

// The earpiece port switches protection off, if it was enabled by the arguments, and leaves the
// driver mode alone. The other ports set driver mode 2 for "speaker-safe" or 3 otherwise, and then
// turn protection on. An offline card is only logged, and polling starts anyway. The caller holds
// the speaker mutex, which SetEnabled needs.
bool Tas25xxCodec::Enable(const std::string& port) {
  if (port == "speaker-earpiece") {
    if (protection_enabled_) {
      LOG(INFO) << __func__ << ": TurnOffSpeakerProtection";
      SetLibraryMode(0);
    }
  } else {
    SetDriverOpMode(port == "speaker-safe" ? 2 : 3);
    if (protection_enabled_) {
      LOG(INFO) << __func__ << ": TurnOnSpeakerProtection";
      SetLibraryMode(2);
    }
  }
  if (!sound_card_online_) LOG(ERROR) << __func__ << ": sound card is offline!";
  poller_.SetEnabled(true);
  return true;
}

bool Tas25xxCodec::Disable(const std::string& /*port*/) {
  // Only health polling stops; the library and driver modes stay as the last Enable set them.
  poller_.SetEnabled(false);
  return true;
}

void Tas25xxCodec::UpdateSoundCardState(bool online) {
  // Only a change from offline to online resends; a repeated online report does nothing more. It
  // must be worked out before the flag is overwritten.
  const bool resend = online && !sound_card_online_;
  LOG(INFO) << __func__ << ": is_online=" << online << " need_to_resend=" << resend;
  // Set before the setup below, whose steps refuse to send while this flag is false.
  sound_card_online_ = online;
  if (resend) InitSpeakerProtection();
}

// Reads, parses and sends the tuning file, one block per channel. An offline card, an unreadable
// file or a refused one gives 0, and InitSpeakerProtection then sends no calibration.
int Tas25xxCodec::LoadBinToUkT() {
  if (!sound_card_online_) {
    LOG(ERROR) << __func__ << ": sound card is offline!";
    return 0;
  }
  std::string bytes;
  uint64_t size = 0;
  const FileRead read = ReadFilePrefix(kTasTuningFile, kTasTuningMaxBytes, &bytes, &size);
  if (read != FileRead::kOk) {
    LOG(INFO) << __func__ << ": unable to open tuning bin file " << kTasTuningFile;
    return 0;
  }
  std::string error;
  std::vector<std::string> warnings;
  const std::optional<TasTuning> tuning = ParseTasTuning(bytes, &error, &warnings);
  // Logged before the result is checked, so the warnings also appear for a file that is refused.
  for (const std::string& warning : warnings) LOG(WARNING) << __func__ << ": " << warning;
  if (!tuning.has_value()) {
    LOG(ERROR) << __func__ << ": " << error << " (" << kTasTuningFile << " refused)";
    return 0;
  }
  LOG(INFO) << __func__ << ": binNumProf=" << tuning->profiles << ", binNumCh=" << tuning->channels
            << ", perProfileDataBytes=" << tuning->per_profile_bytes
            << ", binNumBytesPerProfPerCh=" << tuning->block_size;
  int result = 0;
  for (size_t channel = 0; channel < tuning->blocks.size(); ++channel) {
    // Channel 0 goes to parameter 18 and channel 1 to 19.
    result = SendBulk(kParameterTuningLeft + static_cast<int32_t>(channel),
                      tuning->blocks[channel].data(),
                      static_cast<int32_t>(tuning->blocks[channel].size()))
                 ? 1
                 : 0;
  }
  LOG(DEBUG) << __func__ << ": ret = " << result;
  return result;
}

void Tas25xxCodec::LoadCalibrationDataToUkT() {
  if (!sound_card_online_) {
    LOG(ERROR) << __func__ << ": sound card is offline!";
    return;
  }
  // The missing flag stays true when defaults stand in for the file, so both flags must be tested.
  if (calibration_missing_ && !has_default_calibration_) {
    LOG(INFO) << __func__ << ": there is no calibration data!";
    return;
  }
  // Sends the full set of kMaxAmplifiers records, whatever the speaker count is.
  SendBulk(kParameterCalibration, calibration_.data(),
           static_cast<int32_t>(sizeof(TasCalibration) * kMaxAmplifiers));
}

// Has three outcomes: protection disabled by the arguments sends mode 0, no setting sends nothing,
// and enabled sends mode 2, then the tuning and last the calibration. It runs on the calibration
// thread and on a return of the sound card.
void Tas25xxCodec::InitSpeakerProtection() {
  LOG(INFO) << __func__ << ": InitSpeakerProtection";
  if (protection_disabled_) {
    SetLibraryMode(0);
    return;
  }
  if (!protection_enabled_) return;
  SetLibraryMode(2);
  if (LoadBinToUkT() == 1) LoadCalibrationDataToUkT();
}

// Returns false for a missing, unreadable or refused file and leaves calibration_ untouched, so
// the caller can fall back to the defaults.
bool Tas25xxCodec::ReadCalibrationFile() {
  std::string bytes;
  uint64_t size = 0;
  switch (ReadFilePrefix(kCalibrationFile, kTasHeaderBytes + kTasMaxRecordBytes, &bytes, &size)) {
    case FileRead::kMissing:
      LOG(INFO) << "ApplyCalibrationThread: calibration file " << kCalibrationFile
                << " is not found";
      return false;
    case FileRead::kError:
      LOG(ERROR) << "ApplyCalibrationThread: read calibration header failed! err = -1 ("
                 << kCalibrationFile << ")";
      return false;
    case FileRead::kOk:
      break;
  }
  std::string error;
  const auto records = ParseTasCalibration(bytes, speaker_count_, &error);
  if (!records.has_value()) {
    LOG(ERROR) << "ApplyCalibrationThread: " << error << " (" << kCalibrationFile << " refused)";
    return false;
  }
  // Bounded by both sizes; entries without a record in the file keep their earlier values.
  for (size_t i = 0; i < records->size() && i < calibration_.size(); ++i) {
    calibration_[i] = (*records)[i];
  }
  return true;
}

// Settles the calibration values before protection is set up, because the setup sends them. File
// values win over the defaults from the arguments. With the card offline the setup is skipped here
// and UpdateSoundCardState does it later.
void Tas25xxCodec::ApplyCalibrationThread() {
  LOG(INFO) << __func__ << ": Start";
  calibration_missing_ = !ReadCalibrationFile();
  bool have = !calibration_missing_;
  if (calibration_missing_ && has_default_calibration_) {
    LOG(INFO) << __func__ << ": using default calibration data";
    calibration_ = default_calibration_;
    have = true;
  }
  if (have) {
    for (int index = 0; index < speaker_count_; ++index) {
      const TasCalibration& c = calibration_[index];
      // The temperature is stored unsigned but holds a signed value, hence the cast when it is
      // printed: ffb00000 is -5242880, which is -10 degrees.
      LOG(INFO) << __func__ << ": Dump calibration data ***(Hex)***:\n  amp_index: " << index
                << " Tas25xxCodec amp " << kAmplifierNames[index] << "\n  cal_re: " << Hex(c.re)
                << " (" << c.re / kQ19 << " ohm)\n  cal_temp: " << Hex(c.temperature) << " ("
                << static_cast<int32_t>(c.temperature) / kQ19 << " celsius)\n  cal_done: "
                << Hex(c.done) << "\n";
    }
  }
  if (sound_card_online_) InitSpeakerProtection();
  health_.Initialize();
}

// Runs on the health thread with the speaker mutex released. The DSP is read before last_mutex_ is
// taken, so Dump does not wait for those reads.
void Tas25xxCodec::PollHealth() {
  std::optional<SpeakerHealthUnits> impedances = health_.GetImpedances();
  std::optional<SpeakerHealthUnits> temperatures = health_.GetTemperatures();
  // The metrics are written only as a pair, and before the values are moved away below.
  if (metric_ != nullptr && impedances && temperatures) {
    metric_->WriteSpeakerImpedance(*impedances);
    metric_->WriteSpeakerTemperature(*temperatures);
  }
  std::lock_guard lock(last_mutex_);
  // Replaced even when a reading failed, so Dump then reports no data instead of an old value.
  last_impedances_ = std::move(impedances);
  last_temperatures_ = std::move(temperatures);
}

void Tas25xxCodec::ProcessHealthDataThread(std::mutex& speaker_mutex) {
  // The ready callback accepts every poll; a failed reading shows up as a missing value in
  // PollHealth instead.
  poller_.Run(
      speaker_mutex, [] { return true; }, [this] { PollHealth(); },
      "amp is turned off, skip to provide health data");
}

void Tas25xxCodec::ExitProcessHealthDataThread(std::mutex& speaker_mutex) {
  poller_.Exit(speaker_mutex);
}

void Tas25xxCodec::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, LOG_TAG) << "Tas25xxCodec aidl module dump ===";
  const utils::DumpsysInfo deeper = info.Deeper();
  utils::Dumpsys(deeper, LOG_TAG) << "speaker count is " << speaker_count_;
  // The same test that decides whether LoadCalibrationDataToUkT has anything to send.
  if (calibration_missing_ && !has_default_calibration_) {
    utils::Dumpsys(deeper, LOG_TAG) << "No calibration data";
  } else {
    utils::Dumpsys(deeper, LOG_TAG) << "Dump calibration data ***(Hex)***:";
    const utils::DumpsysInfo data = deeper.Deeper();
    utils::Dumpsys(data, LOG_TAG) << "No calibration data_ = " << calibration_missing_;
    utils::Dumpsys(data, LOG_TAG) << "has_default_calibration_data_ = "
                                  << has_default_calibration_;
    for (int index = 0; index < speaker_count_; ++index) {
      const TasCalibration& c = calibration_[index];
      utils::Dumpsys(data, LOG_TAG) << "Dump calibration data ***(Hex)***:";
      utils::Dumpsys(data, LOG_TAG) << "  amp_index: " << index << " Tas25xxCodec amp "
                                    << kAmplifierNames[index];
      utils::Dumpsys(data, LOG_TAG) << "  cal_re: " << Hex(c.re) << " (" << c.re / kQ19
                                    << " ohms)";
      utils::Dumpsys(data, LOG_TAG) << "  cal_temp: " << Hex(c.temperature) << " ("
                                    << static_cast<int32_t>(c.temperature) / kQ19
                                    << " celsius)";
      utils::Dumpsys(data, LOG_TAG) << "  cal_done: " << Hex(c.done);
    }
  }
  utils::Dumpsys(deeper, LOG_TAG) << "Dump flag:";
  utils::Dumpsys(deeper.Deeper(), LOG_TAG)
      << "Speaker protection is " << (protection_enabled_ ? "Enabled" : "Disabled");
  utils::Dumpsys(deeper, LOG_TAG) << "Dump Speaker Health Data:";
  // Guards the results of the last poll while they are printed; Dump starts no new measurement.
  std::lock_guard lock(last_mutex_);
  if (last_impedances_.has_value()) {
    // Dividing by 100000 undoes the scaling from Read: 600000 prints as 6 ohms.
    for (const auto& unit : *last_impedances_) {
      utils::Dumpsys(deeper.Deeper(), LOG_TAG)
          << "Index: " << unit.index << " Impedance: " << unit.value / 100000.0 << " ohms";
    }
  } else {
    utils::Dumpsys(deeper.Deeper(), LOG_TAG) << "NO Speaker Impedance Data";
  }
  if (last_temperatures_.has_value()) {
    for (const auto& unit : *last_temperatures_) {
      utils::Dumpsys(deeper.Deeper(), LOG_TAG)
          << "Index: " << unit.index << " Temperature: " << unit.value / 100000.0 << " celsius";
    }
  } else {
    utils::Dumpsys(deeper.Deeper(), LOG_TAG) << "NO Speaker Temperature Data";
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
