/*
 * Brings up the CS35L41 and CS35L43 speaker amplifiers: loads their protection firmware, writes
 * stored calibration, polls their health and computes output power. The CirrusCodec base does the
 * common work from a CirrusChip table, while the two subclasses decide how a calibration is
 * written and confirmed. ApplyCalibrationThread runs the start-up sequence, in which the firmware
 * must be loaded and the mixer controls refreshed before calibration is written and a stream is
 * played. ProcessHealthDataThread repeats PollHealth, whose latest results are shared with Dump
 * under last_mutex_. The speaker count bounds the amplifier loops, so it has to be set before the
 * sequence starts.
 */
#include "audio/hal/aidl/audio/device/speaker/cirrus_codec.h"

#include <android-base/logging.h>

#include <cmath>
#include <sstream>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

namespace {

// The calibration stream needs both paths: they are applied in this order and reset in the
// opposite one.
constexpr char kSpeakerPath[] = "speaker";
constexpr char kCalibrationPlaybackPath[] = "deep-buffer-playback-0 -> speaker";
constexpr int kCalibrationPcmDevice = 5;


}  // namespace

// The health reader may be null, as it is when the subclasses get no mixer; the code that uses it
// tests for that. The poller logs under the codec's tag, not the health tag.
CirrusCodec::CirrusCodec(const CirrusChip& chip, utils::mixer::Mixer* mixer,
                         PathController* path_controller, int card, metric::AudioMetric* metric,
                         std::unique_ptr<CirrusHealth> health)
    : chip_(chip),
      tag_(chip.codec_tag),
      mixer_(mixer),
      path_controller_(path_controller),
      metric_(metric),
      card_(card),
      health_(std::move(health)),
      poller_(chip.codec_tag) {
  poller_.set_intervals({std::chrono::seconds(108000), std::chrono::seconds(2),
                         std::chrono::seconds(10)});
}

// The codec takes its copy before the function is moved on, so that codec and health reader wait
// through the same one and a test can replace both at once.
void CirrusCodec::set_sleep(SleepFunction sleep) {
  sleep_ = sleep;
  if (health_ != nullptr) health_->set_sleep(std::move(sleep));
}

std::string CirrusCodec::CodecName(int index, int type) const {
  return CodecControlName(chip_, tag_, index, type);
}

std::string CirrusCodec::FirmwareName(int index, int type) const {
  return FirmwareControlName(chip_, tag_, index, type);
}

// The count stored here bounds the loops over amplifiers, including those that index calibration_,
// which is why it is clamped against kMaxAmplifiers first.
void CirrusCodec::UpdateSpeakerCount(int count) {
  speaker_count_ = ClampSpeakerCount(tag_, count, kMaxAmplifiers);
}

// Touches no mixer control: enabling and disabling just tell the poller whether the speaker is in
// use, whatever the port.
bool CirrusCodec::Enable(const std::string& /*port*/) {
  poller_.SetEnabled(true);
  return true;
}

bool CirrusCodec::Disable(const std::string& /*port*/) {
  poller_.SetEnabled(false);
  return true;
}

bool CirrusCodec::UpdateAudioMode(AudioMode mode) {
  audio_mode_ = static_cast<int>(mode);
  return true;
}

// True when the control reads the expected value on each amplifier, with the name built as prefix
// plus suffix, such as "R PCM Source" for index 1. A control that cannot be read ends the check at
// once, whereas a wrong value lets the loop go on so that the other amplifiers are logged too.
// With a speaker count of 0 nothing is tested and the result is true.
bool CirrusCodec::CheckAllSpeakers(const std::string& suffix, int expected) {
  bool all = true;
  for (int index = 0; index < speaker_count_; ++index) {
    // An index beyond the chip's table has no control: not as expected.
    const std::string name =
        index < static_cast<int>(chip_.prefixes.size()) ? chip_.prefixes[index] + suffix : "";
    if (name.empty()) {
      CHIP_LOG(tag_, ERROR) << "CheckAllSpeakers: invalid speaker index " << index;
      return false;
    }
    // A null mixer is treated like a missing control, so callers need no test of their own.
    const std::optional<int> value = mixer_ != nullptr ? mixer_->GetIntegerValue(name)
                                                       : std::nullopt;
    if (!value.has_value()) {
      CHIP_LOG(tag_, ERROR) << "CheckAllSpeakers: can not find control " << name;
      return false;
    }
    CHIP_LOG(tag_, DEBUG) << "CheckAllSpeakers: get ctl [" << name << "] = " << *value
                          << ", expects " << expected;
    if (*value != expected) all = false;
  }
  return all;
}

// Ready means that the chip's cal_r_type control can be read and is still 0 on each amplifier. A
// control that cannot be found therefore counts as not ready.
bool CirrusCodec::IsFirmwareReady() {
  return CheckAllSpeakers(std::string("DSP1 Protection ") +
                              chip_.firmware_controls[chip_.cal_r_type],
                          0);
}

// Applies the start path and then the end path, unless the boot control already reads 1 on the
// amplifiers. If the start path fails, the end path is not tried. No result is returned; the
// caller finds out through IsFirmwareReady. A speaker count of 0 passes the boot check and so
// skips the load.
void CirrusCodec::LoadFirmware() {
  if (CheckAllSpeakers(chip_.booted_control, 1)) {
    CHIP_LOG(tag_, INFO) << "LoadFirmware: the firmware has already loaded";
    return;
  }
  for (const char* path : {chip_.load_start_path, chip_.load_end_path}) {
    if (path_controller_ == nullptr || !path_controller_->ApplyPath(path)) {
      CHIP_LOG(tag_, ERROR) << "LoadFirmware: fail to apply path " << path;
      return;
    }
  }
}

// Fills calibration_ from the file and returns false if the file is missing, unreadable or refused
// by the parser. The read limit covers kMaxAmplifiers records, while the parser takes just the
// first speaker_count_ of them.
bool CirrusCodec::ReadCalibrationFile() {
  std::string bytes;
  uint64_t size = 0;
  switch (ReadFilePrefix(kCalibrationFile, kMaxAmplifiers * kCirrusRecordBytes, &bytes, &size)) {
    case FileRead::kMissing:
      CHIP_LOG(tag_, INFO) << "ApplyCalibrationThread: calibration file " << kCalibrationFile
                           << " is not found";
      return false;
    case FileRead::kError:
      CHIP_LOG(tag_, ERROR) << "ApplyCalibrationThread: fseek error (" << kCalibrationFile << ")";
      return false;
    case FileRead::kOk:
      break;
  }
  std::string error;
  const auto records = ParseCirrusCalibration(bytes, size, speaker_count_, &error);
  if (!records.has_value()) {
    CHIP_LOG(tag_, ERROR) << "ApplyCalibrationThread: " << error << " (" << kCalibrationFile
                          << " refused)";
    return false;
  }
  // Reached only after a successful parse, which guarantees speaker_count_ records; a refused file
  // leaves the earlier contents of calibration_ alone.
  for (int index = 0; index < speaker_count_; ++index) calibration_[index] = (*records)[index];
  return true;
}

// Writes one amplifier's record as several lines of text, used for the log and, split up again,
// for Dump. An index without a prefix in the chip's table is printed with an empty one instead of
// reading past the table.
void CirrusCodec::DumpCalibration(std::ostream& out, int index) const {
  const CirrusCalibration& c = calibration_[index];
  out << "amp_index: " << index << " " << chip_.class_name << " amp "
      << (index < static_cast<int>(chip_.prefixes.size()) ? chip_.prefixes[index] : "")
      << "\n  cal_r: " << Hex(c.cal_r) << " (" << ConvertResistance(c.cal_r) << " ohm)"
      << "\n  cal_status: " << Hex(c.cal_status) << "\n  cal_checksum: " << Hex(c.cal_checksum)
      << "\n  cal_ambient: " << Hex(c.cal_ambient) << "\n  amp_pcm_gain: " << Hex(c.amp_pcm_gain)
      << "\n  digital_pcm_gain: " << Hex(c.digital_pcm_gain);
}

// Polls until each amplifier confirms its calibration, for at most 20 rounds of 10 ms, so about
// 200 ms of waiting. It runs while the calibration stream plays. Each round asks all amplifiers
// again, since one confirmation must hold together with the others.
bool CirrusCodec::IsApplyCalComplete() {
  for (int round = 0; round < 20; ++round) {
    sleep_(std::chrono::milliseconds(10));
    // Without a calibration from the file, polling goes on just for a chip whose
    // PollWithoutCalibration allows it. No speakers also ends the wait, as an empty loop would
    // otherwise count as complete.
    if (speaker_count_ < 1 || (calibration_missing_ && !PollWithoutCalibration())) return false;
    bool complete = true;
    for (int index = 0; index < speaker_count_; ++index) {
      const std::optional<bool> set = IsCalibrationSet(index);
      // A control that cannot be read counts as not yet set, so it is tried again in the next
      // round.
      if (!set.value_or(false)) complete = false;
    }
    if (complete) return true;
  }
  return false;
}

// Runs the whole start-up once: load firmware, refresh the mixer, write calibration, play a short
// stream while the amplifiers take it over, then undo the routing. Most failures are logged and
// the sequence goes on, so that the paths applied for the stream are still reset; a missing mixer
// or a failed control update ends it before any of that.
void CirrusCodec::ApplyCalibrationThread() {
  CHIP_LOG(tag_, INFO) << "ApplyCalibrationThread: Start";
  LoadFirmware();
  if (!IsFirmwareReady()) {
    // Firmware that is not ready gets one pause of 100 ms; the sequence continues whatever the
    // second check finds.
    sleep_(std::chrono::milliseconds(100));
    IsFirmwareReady();
  }
  // The refresh follows the firmware load so that later lookups use the updated controls.
  // Returning here also protects the subclasses, whose WriteCalibration and IsCalibrationSet use
  // mixer_ without a null test.
  if (mixer_ == nullptr || !mixer_->UpdateControls()) {
    CHIP_LOG(tag_, ERROR) << "ApplyCalibrationThread: failed to update mixer controls";
    return;
  }
  if (path_controller_ != nullptr) path_controller_->Reset(card_);

  // A refused or unreadable file counts as missing too. The first flag steers IsApplyCalComplete,
  // the second tells Dump whether there are values to show.
  calibration_missing_ = !ReadCalibrationFile();
  calibration_loaded_ = !calibration_missing_;
  if (!calibration_missing_) {
    for (int index = 0; index < speaker_count_; ++index) {
      std::ostringstream text;
      DumpCalibration(text, index);
      CHIP_LOG(tag_, INFO) << "ApplyCalibrationThread: Dump calibration data ***(Hex)***:\n  "
                           << text.str();
    }
    for (int index = 0; index < speaker_count_; ++index) {
      // A failed write is logged per amplifier and does not keep the others from getting their
      // values.
      if (!WriteCalibration(index, calibration_[index])) {
        CHIP_LOG(tag_, ERROR) << "ApplyCalibrationThread: set calibration failed for speaker#"
                              << index;
      }
    }
  }

  // At 48000 frames per second a period of 480 frames lasts 10 ms, and four periods make a buffer
  // of 40 ms.
  const AlsaPcmDeviceConfig config{.direction = true,
                                   .pcm_device = kCalibrationPcmDevice,
                                   .channels = 2,
                                   .rate = 48000,
                                   .period_size = 480,
                                   .period_count = 4,
                                   .pcm_type = PcmType::INT_16_BIT};
  // Destroys a stream from an earlier run before the new one is constructed; plain assignment
  // would build the new object while the old one still exists.
  pcm_.reset();
  pcm_ = std::make_unique<TinyalsaPcmDriverOperations>(card_, config, false);
  for (const char* path : {kSpeakerPath, kCalibrationPlaybackPath}) {
    if (path_controller_ == nullptr || !path_controller_->ApplyPath(path)) {
      CHIP_LOG(tag_, ERROR) << "ApplyCalibrationThread: fail to apply path " << path;
    }
  }
  if (!pcm_->Start()) {
    CHIP_LOG(tag_, ERROR) << "ApplyCalibrationThread: pcm start failed";
  } else {
    // The outcome does not change what follows: confirmed or timed out, the stream is stopped and
    // the paths are reset.
    IsApplyCalComplete();
  }
  if (!pcm_->Stop()) CHIP_LOG(tag_, ERROR) << "ApplyCalibrationThread: pcm stop failed";
  // Undoes the routing in reverse order, playback first and the speaker last.
  for (const char* path : {kCalibrationPlaybackPath, kSpeakerPath}) {
    if (path_controller_ == nullptr || !path_controller_->ResetPath(path)) {
      CHIP_LOG(tag_, ERROR) << "ApplyCalibrationThread: fail to reset path " << path;
    }
  }
  // The chip's own follow-up runs after the routing is undone; the CS35L43 applies its init path
  // here.
  AfterCalibration();
  // Readiness is checked afresh, as the health controls are prepared only when the firmware is
  // ready by now.
  if (IsFirmwareReady() && health_ != nullptr) health_->PrepareAllControls();
  CHIP_LOG(tag_, INFO) << "ApplyCalibrationThread: Exit";
}

// Reads the four health lists, reports them and keeps them for Dump. It uses health_ without a
// null test, which holds because ProcessHealthDataThread returns early when there is none.
void CirrusCodec::PollHealth() {
  std::optional<SpeakerHealthUnits> impedances = health_->GetImpedances();
  std::optional<SpeakerHealthUnits> temperatures = health_->GetTemperatures();
  std::optional<SpeakerHealthUnits> excursions = health_->GetExcursions();
  std::optional<SpeakerHealthUnits> heartbeats = health_->GetHeartBeats();
  // Metrics are written only as a full set; if one list is missing, the other three are not
  // reported either.
  if (metric_ != nullptr && impedances && temperatures && excursions && heartbeats) {
    // Each list goes to the metric of its own kind.
    metric_->WriteSpeakerImpedance(*impedances);
    metric_->WriteSpeakerTemperature(*temperatures);
    metric_->WriteSpeakerHeartbeats(*heartbeats);
    metric_->WriteSpeakerExcursion(*excursions);
  }
  // Taken after the mixer reads and metric writes, so that a concurrent Dump waits just for the
  // moves. Missing lists are stored as well, and Dump then shows no data instead of older values.
  std::lock_guard lock(last_mutex_);
  last_impedances_ = std::move(impedances);
  last_temperatures_ = std::move(temperatures);
  last_excursions_ = std::move(excursions);
  last_heartbeats_ = std::move(heartbeats);
}

// Hands the poller a precondition and the work: the "PCM Source" control must read
// pcm_source_ready on the amplifiers, 1 for the CS35L41 and 9 for the CS35L43. Without a health
// reader it returns at once.
void CirrusCodec::ProcessHealthDataThread(std::mutex& speaker_mutex) {
  if (health_ == nullptr) return;
  poller_.Run(
      speaker_mutex, [this] { return CheckAllSpeakers("PCM Source", chip_.pcm_source_ready); },
      [this] { PollHealth(); }, "skip health data provide");
}

void CirrusCodec::ExitProcessHealthDataThread(std::mutex& speaker_mutex) {
  poller_.Exit(speaker_mutex);
}

// Computes factor times log10 of the ratio, so factor 10 and ratio 1000 give 30. Zero and negative
// ratios have no usable logarithm and give 0; the negated comparison catches NaN as well.
float CirrusCodec::PowerDb(double factor, double ratio) {
  if (!(ratio > 0)) return 0.0f;
  return static_cast<float>(factor * std::log10(ratio));
}

// Prints the codec controls, the calibration and the last health data, each nested level through
// Deeper. Controls are read live from the mixer, while health values come from the last poll, so a
// dump starts no health reading.
void CirrusCodec::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, tag_) << chip_.class_name << " aidl module dump ===";
  const utils::DumpsysInfo deeper = info.Deeper();
  utils::Dumpsys(deeper, tag_) << "speaker count is " << speaker_count_;
  for (int index = 0; index < speaker_count_; ++index) {
    for (int type = 0; type < static_cast<int>(chip_.codec_controls.size()); ++type) {
      const std::string name = CodecName(index, type);
      const std::optional<int> value =
          mixer_ != nullptr ? mixer_->GetIntegerValue(name) : std::nullopt;
      if (value.has_value()) {
        utils::Dumpsys(deeper, tag_) << "[" << name << "]=" << *value;
      } else {
        utils::Dumpsys(deeper, tag_) << "[" << name << "] no value";
      }
    }
  }
  if (calibration_loaded_ && speaker_count_ > 0) {
    utils::Dumpsys(deeper, tag_) << "Dump calibration data ***(Hex)***:";
    for (int index = 0; index < speaker_count_; ++index) {
      std::ostringstream text;
      DumpCalibration(text, index);
      // The record is split again so that each line goes out through its own Dumpsys and carries
      // the indentation.
      std::istringstream lines(text.str());
      for (std::string line; std::getline(lines, line);) {
        utils::Dumpsys(deeper.Deeper(), tag_) << line;
      }
    }
  } else {
    utils::Dumpsys(deeper, tag_) << "No calibration data";
  }
  utils::Dumpsys(deeper, tag_) << "Last speaker health data:";
  const utils::DumpsysInfo data = deeper.Deeper();
  // Held to the end of the function because the rows below refer to the shared lists instead of
  // copying them.
  std::lock_guard lock(last_mutex_);
  // Ties one health list to its texts; scaled marks the lists whose values are stored as
  // hundred-thousandths.
  struct Row {
    const std::optional<SpeakerHealthUnits>& units;
    const char* label;
    const char* unit;
    const char* none;
    bool scaled;
  };
  for (const Row& row : {Row{last_impedances_, " Impedance: ", " ohms", "No impedance data", true},
                         Row{last_temperatures_, " Max temperatures: ", " C",
                             "No max temperatures data", true},
                         Row{last_excursions_, " Max excurtions: ", " mm",
                             "No max excurtions data", true},
                         Row{last_heartbeats_, " Heartbeats: ", "", "No heartbeats data", false}}) {
    if (!row.units.has_value()) {
      utils::Dumpsys(data, tag_) << row.none;
      continue;
    }
    for (const metric::SpeakerHealth::Unit& unit : *row.units) {
      utils::Dumpsys out(data, tag_);
      out << "Index: " << unit.index << row.label;
      if (row.scaled) {
        // A stored 785000 is printed as 7.85; heartbeats are plain counts and skip the division.
        out << unit.value / 100000.0;
      } else {
        out << unit.value;
      }
      out << row.unit;
    }
  }
}

// ---------------------------------------------------------------------------
// CS35L41.

Cs35l41Codec::Cs35l41Codec(utils::mixer::Mixer* mixer, PathController* path_controller, int card,
                           metric::AudioMetric* metric)
    : CirrusCodec(Cs35l41Chip(), mixer, path_controller, card, metric,
                  mixer != nullptr ? std::make_unique<Cs35l41Health>(*mixer, 2) : nullptr) {
  CHIP_LOG(tag_, INFO) << "Cs35l41Codec: Cs35l41Codec";
  if (metric_ != nullptr) metric_->WriteSpeakerVersion(1);
}

// Writes four words of the record, each to its own integer control, and tries the rest after a
// failure; the result is true only if all four succeed. The two gain words are not written.
bool Cs35l41Codec::WriteCalibration(int index, const CirrusCalibration& calibration) {
  bool ok = true;
  const std::pair<int, uint32_t> writes[] = {{kCs35l41CalR, calibration.cal_r},
                                             {kCs35l41CalStatus, calibration.cal_status},
                                             {kCs35l41CalChecksum, calibration.cal_checksum},
                                             {kCs35l41CalAmbient, calibration.cal_ambient}};
  for (const auto& [type, word] : writes) {
    const std::string name = FirmwareName(index, type);
    // The firmware expects big-endian values, so a cal_r of 8192 (0x00002000) goes out as
    // 0x00200000, which is 2097152.
    const int32_t value = static_cast<int32_t>(SwapBytes(word));
    if (name.empty() || !mixer_->SetIntegerValue(name, value)) {
      CHIP_LOG(tag_, ERROR) << "SetSpeaker: can not find control " << name;
      ok = false;
      continue;
    }
    CHIP_LOG(tag_, DEBUG) << "SetSpeaker: set ctl [" << name << "] = " << value;
  }
  return ok;
}

// The amplifier confirms through its CAL_SET_STATUS control, where 2 and 3 both count as set. An
// empty result means that the control could not be read, which IsApplyCalComplete treats as not
// set.
std::optional<bool> Cs35l41Codec::IsCalibrationSet(int index) {
  const std::string name = FirmwareName(index, kCs35l41CalSetStatus);
  const std::optional<int> value = mixer_->GetIntegerValue(name);
  if (!value.has_value()) {
    CHIP_LOG(tag_, ERROR) << "IsApplyCalComplete: can not find control " << name;
    return std::nullopt;
  }
  CHIP_LOG(tag_, INFO) << "IsApplyCalComplete: get ctl [" << name << "] = " << *value;
  return *value == 2 || *value == 3;
}

// Writes the wake control of each amplifier, 1 for on and 0 for off. One failure makes the result
// false but does not stop the loop, so the remaining amplifiers still get the new state.
bool Cs35l41Codec::EnableHibernate(bool on) {
  CHIP_LOG(tag_, INFO) << "EnableHibernate: EnableHibernate " << (on ? "on" : "off");
  bool ok = true;
  for (int index = 0; index < speaker_count_; ++index) {
    const std::string name = CodecName(index, kCs35l41HibernateWake);
    if (name.empty() || mixer_ == nullptr || !mixer_->SetIntegerValue(name, on ? 1 : 0)) {
      CHIP_LOG(tag_, ERROR) << "EnableHibernate: can not find control " << name;
      ok = false;
      continue;
    }
    CHIP_LOG(tag_, DEBUG) << "EnableHibernate: set ctl [" << name << "] = " << (on ? 1 : 0);
  }
  return ok;
}

// Gives one value per amplifier in index order, or an empty list when the speaker count is outside
// 1 to 4, the number of prefixes this chip has.
std::vector<float> Cs35l41Codec::GetSpeakerPower() {
  if (speaker_count_ < 1 || speaker_count_ > 4) {
    CHIP_LOG(tag_, ERROR) << "GetSpeakerPower: Invalid spaker number " << speaker_count_;
    return {};
  }
  std::vector<float> powers;
  for (int index = 0; index < speaker_count_; ++index) {
    const std::string name = FirmwareName(index, kCs35l41SpkOutputPower);
    const std::optional<int32_t> raw =
        mixer_ != nullptr ? GetMixerArrayValue(*mixer_, name, tag_) : std::nullopt;
    if (!raw.has_value()) {
      CHIP_LOG(tag_, ERROR) << "GetSpeakerPower: control not found";
      // The placeholder keeps later values at the position of their amplifier index.
      powers.push_back(0.0f);
      continue;
    }
    // The raw value is a fraction of 2^23. A raw 8388608 is 1.0, the ratio becomes 667188900 and
    // the result is about 44.1; a raw 0 gives 0 through the guard in PowerDb.
    const float power = PowerDb(5.0, (*raw / 8388608.0) * 667.1889 / 1e-6);
    CHIP_LOG(tag_, DEBUG) << "GetSpeakerPower: get ctl [" << name << "] = " << *raw
                          << " convert to " << power;
    powers.push_back(power);
  }
  return powers;
}

// ---------------------------------------------------------------------------
// CS35L43.

Cs35l43Codec::Cs35l43Codec(utils::mixer::Mixer* mixer, PathController* path_controller, int card,
                           metric::AudioMetric* metric, const std::string& args)
    : CirrusCodec(Cs35l43Chip(), mixer, path_controller, card, metric,
                  mixer != nullptr ? std::make_unique<Cs35l43Health>(*mixer, 2) : nullptr) {
  CHIP_LOG(tag_, INFO) << "Cs35l43Codec: Cs35l43Codec";
  CHIP_LOG(tag_, INFO) << "Cs35l43Codec: args = " << args;
  if (metric_ != nullptr) metric_->WriteSpeakerVersion(1);
}

// This chip takes only cal_r, as a byte control. After the swap a little-endian host stores 8192
// as the bytes 00 00 20 00, the order in which GetMixerArrayValue reads such controls back.
bool Cs35l43Codec::WriteCalibration(int index, const CirrusCalibration& calibration) {
  const std::string name = FirmwareName(index, kCs35l43CalRSel);
  const uint32_t big_endian = SwapBytes(calibration.cal_r);
  if (name.empty() || !mixer_->SetByteArray(name, &big_endian, sizeof(big_endian))) {
    CHIP_LOG(tag_, ERROR) << "SetSpeakerIntToBytes: can not find control " << name;
    return false;
  }
  CHIP_LOG(tag_, DEBUG) << "SetSpeakerIntToBytes: set ctl [" << name << "] = " << calibration.cal_r;
  return true;
}

// Confirms by comparison: CAL_R_INIT must read back the cal_r held in calibration_, where the
// CS35L41 reports a status instead. The comparison is unsigned, so a value with the top bit set
// still matches.
std::optional<bool> Cs35l43Codec::IsCalibrationSet(int index) {
  const std::string name = FirmwareName(index, kCs35l43CalRInit);
  const std::optional<int32_t> value = GetMixerArrayValue(*mixer_, name, tag_);
  if (!value.has_value()) {
    CHIP_LOG(tag_, ERROR) << "IsApplyCalComplete: can not find control " << name;
    return std::nullopt;
  }
  CHIP_LOG(tag_, INFO) << "IsApplyCalComplete: get ctl [" << name << "] = " << *value
                       << " expected value = " << calibration_[index].cal_r;
  return static_cast<uint32_t>(*value) == calibration_[index].cal_r;
}

// Called near the end of ApplyCalibrationThread, after the calibration paths are reset. The init
// path is applied only once the firmware is ready; a failure is logged and does not stop the
// caller.
void Cs35l43Codec::AfterCalibration() {
  if (!IsFirmwareReady()) return;
  if (CheckAllSpeakers(chip_.booted_control, 1)) {
    CHIP_LOG(tag_, INFO) << "InitControlAfterFirmwareReady: the firmware has already loaded";
  }
  if (path_controller_ == nullptr ||
      !path_controller_->ApplyPath("cs35l43-init-after-firmware-loaded")) {
    CHIP_LOG(tag_, ERROR)
        << "InitControlAfterFirmwareReady: fail to apply path cs35l43-init-after-firmware-loaded";
  }
}

// The control table of this chip has no hibernate entry, so the request is logged and reported as
// done.
bool Cs35l43Codec::EnableHibernate(bool on) {
  CHIP_LOG(tag_, INFO) << "EnableHibernate: EnableHibernate " << (on ? "on" : "off");
  return true;
}

void Cs35l43Codec::UpdateSoundCardState(bool online) {
  // Compares with the previous state, so it must be worked out before sound_card_online_ is
  // overwritten; it is true only on a change from offline to online.
  const bool resend = online && !sound_card_online_;
  CHIP_LOG(tag_, INFO) << "UpdateSoundCardState: is_online=" << online
                       << " need_to_resend=" << resend;
  sound_card_online_ = online;
}

bool Cs35l43Codec::UpdateRotation(ScreenRotation rotation) {
  rotation_ = static_cast<int>(rotation);
  return true;
}

// Combines two controls per amplifier, a scale and an estimate, where the CS35L41 needs one. The
// count is limited to 2, the number of prefixes in this chip's table.
std::vector<float> Cs35l43Codec::GetSpeakerPower() {
  if (speaker_count_ < 1 || speaker_count_ > 2) {
    CHIP_LOG(tag_, ERROR) << "GetSpeakerPower: Invalid spaker number " << speaker_count_;
    return {};
  }
  std::vector<float> powers;
  for (int index = 0; index < speaker_count_; ++index) {
    const std::string scale_name = FirmwareName(index, kCs35l43PwrScale);
    const std::string estimate_name = FirmwareName(index, kCs35l43PwrEst);
    const std::optional<int32_t> scale =
        mixer_ != nullptr ? GetMixerArrayValue(*mixer_, scale_name, tag_) : std::nullopt;
    const std::optional<int32_t> estimate =
        mixer_ != nullptr ? GetMixerArrayValue(*mixer_, estimate_name, tag_) : std::nullopt;
    // Both values are needed for the product; if either is missing, the amplifier gets 0 so that
    // later entries keep their index.
    if (!scale.has_value() || !estimate.has_value()) {
      CHIP_LOG(tag_, ERROR) << "GetSpeakerPower: control not found "
                            << (scale.has_value() ? estimate_name : scale_name);
      powers.push_back(0.0f);
      continue;
    }
    // The scale is a fraction of 2^18 and the estimate one of 2^19. With 262144 and 524288 both
    // are 1.0, the ratio is 1e9 and the result is 90.
    const float power = PowerDb(10.0, (*scale / 262144.0) * (*estimate / 524288.0) / 1e-9);
    CHIP_LOG(tag_, DEBUG) << "GetSpeakerPower: get ctl [" << estimate_name << "] = " << *estimate
                          << " convert to " << power;
    powers.push_back(power);
  }
  return powers;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
