// Turns the configured posture cases into response curves and sends the matching one to the DSP
// while a call plays on the loudspeaker. GetConfig splits the raw scenarios and ParseConfig turns
// them into tuning_data_ and indices_, which must happen before events arrive, since later code
// reads both without changing them. Route, DSP mode, rotation and hinge events each update their
// own field under mutex_ and then call UpdateTuningData, which compares the whole state with the
// cases. Nothing reaches the bridge unless dsp_mode_telephony_ is set, so events outside a call
// are only remembered until UpdateDspMode replays them.
#define LOG_TAG "AHal::TelephonySpeakerCompensation"

#include "audio/hal/aidl/audio/tuner/compensation/telephony_speaker_compensation.h"

#include <android-base/logging.h>
#include <android-base/strings.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "audio/hal/aidl/audio/tuner/tutils/text.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/resources/resources.h"
#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation {

namespace {

constexpr char kLeft[] = "LeftChannel";
constexpr char kRight[] = "RightChannel";
constexpr char kHingeAngle[] = "HingeAngle";
constexpr char kScreenRotation[] = "ScreenRotation";
constexpr char kSpeaker[] = "speaker";
constexpr char kNullSink[] = "null-sink";

std::string MapToString(const std::map<std::string, std::string>& map) {
  std::string text;
  for (const auto& [name, value] : map) text += (text.empty() ? "" : ", ") + name + ": " + value;
  return "{" + text + "}";
}

// "a:1 b:2" into {a: 1, b: 2}; the first of two equal names wins.
std::map<std::string, std::string> SplitItems(const std::string& text) {
  std::map<std::string, std::string> items;
  for (const std::string& item : android::base::Split(text, " ")) {
    // Split yields an empty item for doubled, leading or trailing spaces.
    if (item.empty()) continue;
    const std::vector<std::string> parts = android::base::Split(item, ":");
    // An item without a colon gets an empty value, and anything after a second colon is dropped:
    // "a:1:2" gives {a: 1}.
    items.emplace(parts[0], parts.size() > 1 ? parts[1] : std::string());
  }
  return items;
}

// Accepts the text only if strtof consumes all of it, so "1.5x" is refused. errno must be cleared
// first because strtof sets it on a range error but does not reset it on success. The isfinite
// test is needed because strtof also accepts "inf" and "nan".
std::optional<float> ParseFloat(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string KeysToString(const std::vector<CaseKey>& keys) {
  std::string text;
  for (const CaseKey& key : keys) text += (text.empty() ? "" : ", ") + key.ToString();
  return "Case Keys : {" + text + "}";
}

}  // namespace

std::string CaseConfig::ToString() const {
  return "Outputs: " + MapToString(outputs) + ", Conditions: " + MapToString(conditions);
}

std::string CaseKey::ToString() const {
  std::string list;
  for (int32_t index : indices) list += (list.empty() ? "" : ", ") + std::to_string(index);
  return "Name : " + name + ", Supported Index: {" + list + "}";
}

TelephonySpeakerCompensation::TelephonySpeakerCompensation(
    std::unique_ptr<TelephonySpeakerCompensationTuningBridge> bridge)
    : bridge_(std::move(bridge)) {}

// Each scenario becomes one case, in the order of config.scenarios. Only spaces and colons
// separate here, so commas survive for ParseRule: "HingeAngle:0,90 ScreenRotation:0" gives
// {HingeAngle: "0,90", ScreenRotation: "0"}.
CompensationConfig TelephonySpeakerCompensation::GetConfig(const TunerConfig& config) {
  CompensationConfig result{.name = config.name, .cases = {}};
  for (const auto& [condition, output] : config.scenarios) {
    result.cases.push_back({.outputs = SplitItems(output), .conditions = SplitItems(condition)});
  }
  return result;
}

// Values are stored interleaved, so the lines "1,0" and "0.5,-0.5" give {1, 0, 0.5, -0.5}. Empty
// lines are skipped, but one bad line rejects the whole text. A carriage return before the line
// break also counts as bad, because ParseFloat does not consume it.
std::optional<std::vector<float>> TelephonySpeakerCompensation::ParseQuantity(
    const std::string& text) {
  std::vector<float> values;
  for (const std::string& line : android::base::Split(text, "\n")) {
    if (line.empty()) continue;
    const std::vector<std::string> parts = android::base::Split(line, ",");
    if (parts.size() != 2) {
      LOG(WARNING) << "ParseQuantityFromFile: invalid content " << line;
      return std::nullopt;
    }
    const std::optional<float> real = ParseFloat(parts[0]);
    const std::optional<float> imaginary = ParseFloat(parts[1]);
    if (!real || !imaginary) {
      LOG(WARNING) << "ParseQuantityFromFile: invalid data: real=" << parts[0]
                   << ", imaginary=" << parts[1];
      return std::nullopt;
    }
    values.push_back(*real);
    values.push_back(*imaginary);
  }
  return values;
}

// Requires exactly the left and the right output. Entries are appended in the order of the loop,
// left with type 0 and then right with type 1, whatever the order in the configuration.
bool TelephonySpeakerCompensation::ParseOutput(const CaseConfig& config,
                                               std::vector<CompensationData>* data) {
  for (const char* name : {kLeft, kRight}) {
    if (config.outputs.count(name) == 0) {
      LOG(WARNING) << __func__ << ": output " << name << " is missed.";
      return false;
    }
  }
  if (config.outputs.size() != 2) {
    LOG(WARNING) << __func__ << ": invalid output value size: " << config.outputs.size();
    return false;
  }
  for (const char* name : {kLeft, kRight}) {
    CompensationData entry;
    entry.type = std::string(name) == kLeft ? 0 : 1;
    const std::string& file = config.outputs.at(name);
    const std::string path = utils::Resources::GetFilePath(kResourceFolder, file);
    std::string text;
    std::optional<std::vector<float>> curve;
    if (!path.empty() && platform::ReadPathToString(path, &text)) curve = ParseQuantity(text);
    if (curve.has_value()) {
      entry.data = std::move(*curve);
      entry.file_name = file;
    } else {
      // A curve that can't be found, read or parsed does not fail the case. It is replaced by a
      // flat response, real part 1 and imaginary part 0 in each bin, which makes 2 * 257 = 514
      // floats. file_name is set only for a curve that was parsed, so Dump shows which of the two
      // is in use.
      entry.data.assign(2 * kDefaultCurveBins, 0.0f);
      for (size_t i = 0; i < kDefaultCurveBins; ++i) entry.data[2 * i] = 1.0f;
    }
    data->push_back(std::move(entry));
  }
  return true;
}

// The pointer stays owned by indices_. It remains valid when the vector grows, because the vector
// moves the unique_ptr and not the Index behind it.
Index* TelephonySpeakerCompensation::FindIndex(const std::string& name) const {
  for (const auto& index : indices_) {
    if (index->Match(name)) return index.get();
  }
  return nullptr;
}

// Translates the numbers of one condition into index positions. The numbers are first registered
// with the Index shared by all cases for that name, which is created on first use, and then looked
// up one by one. Registration has to come first, or a new value would have no index to find.
bool TelephonySpeakerCompensation::ParseRule(const std::string& name, const std::string& value,
                                             CaseKey* key) {
  if (name != kHingeAngle && name != kScreenRotation) {
    LOG(WARNING) << __func__ << ": invalid condition name " << name;
    return false;
  }
  std::vector<int32_t> values;
  for (const std::string& token : android::base::Split(value, ",")) {
    const std::optional<int32_t> number = tutils::ParseNumber(token);
    if (!number.has_value()) {
      LOG(WARNING) << __func__ << ": invalid rule data name " << token;
      return false;
    }
    values.push_back(*number);
  }
  if (values.empty()) {
    LOG(WARNING) << __func__ << ": null rule data for name " << name;
    return false;
  }
  Index* index = FindIndex(name);
  if (index == nullptr) {
    if (name == kHingeAngle) {
      indices_.push_back(std::make_unique<HingeAngleIndex>());
    } else {
      indices_.push_back(std::make_unique<ScreenRotationIndex>());
    }
    index = indices_.back().get();
  }
  if (!index->UpdateDecisionRules(values)) {
    LOG(WARNING) << __func__ << ": unsupported rule data for name " << name;
    return false;
  }
  key->name = name;
  for (int32_t number : values) {
    const std::optional<int32_t> found = index->GetIndex({number});
    if (!found.has_value()) {
      LOG(WARNING) << __func__ << ": invalid index by " << number << " for " << name;
      return false;
    }
    // Several numbers may resolve to the same index, as both ends of a hinge range can, and it is
    // kept once. With 0,90 as the first range, 0 and 90 both give 0 and the key holds {0}.
    if (std::find(key->indices.begin(), key->indices.end(), *found) == key->indices.end()) {
      key->indices.push_back(*found);
    }
  }
  if (key->indices.empty()) {
    LOG(WARNING) << __func__ << ": unable to find index in rule data ";
    return false;
  }
  return true;
}

// Cases are appended in configuration order, which is also their priority, since UpdateTuningData
// takes the first match. All cases must have as many conditions as the first one, and a case
// without conditions is refused. The keys follow the sorted order of the conditions map.
bool TelephonySpeakerCompensation::ParseConfig(const CompensationConfig& config) {
  if (config.name != kName || config.cases.empty()) {
    LOG(WARNING) << __func__ << ": invalid config name " << config.name;
    return false;
  }
  const size_t first = config.cases.front().conditions.size();
  for (const CaseConfig& entry : config.cases) {
    if (entry.conditions.size() != first) {
      LOG(WARNING) << __func__ << ": invalid parm size, current:" << first
                   << ", failed: " << entry.conditions.size();
      return false;
    }
    TuningData tuning;
    if (!ParseOutput(entry, &tuning.data)) return false;
    for (const auto& [name, value] : entry.conditions) {
      CaseKey key;
      if (!ParseRule(name, value, &key)) return false;
      tuning.keys.push_back(std::move(key));
    }
    if (tuning.keys.empty() || tuning.data.size() != 2) {
      LOG(WARNING) << __func__ << ": invalid case " << entry.ToString();
      return false;
    }
    tuning_data_.push_back(std::move(tuning));
  }
  return true;
}

// True once ParseRule has created an index for a hinge condition, so the answer is meaningful only
// after ParseConfig.
bool TelephonySpeakerCompensation::IsHingeAngleSupported() const {
  return FindIndex(kHingeAngle) != nullptr;
}

size_t TelephonySpeakerCompensation::case_count() const { return tuning_data_.size(); }
size_t TelephonySpeakerCompensation::index_count() const { return indices_.size(); }

void TelephonySpeakerCompensation::UpdateRouting(
    const std::vector<TelephonyTuner::TelephonyRouteConfig>& removed,
    const std::vector<TelephonyTuner::TelephonyRouteConfig>& added) {
  std::lock_guard lock(mutex_);
  bool updated = false;
  // Other use cases are ignored and never enter routes_.
  auto tracked = [](const std::string& use_case) {
    return use_case == "voice-call-downlink" || use_case == "voip-playback";
  };
  // Removals are handled before additions, so a call that moves a use case from one device to
  // another ends with the new device. A removal naming a device that is no longer the recorded one
  // is ignored, which keeps a late removal from clearing a newer route.
  for (const auto& config : removed) {
    if (!tracked(config.use_case)) continue;
    auto it = routes_.find(config.use_case);
    if (it == routes_.end() || it->second == config.device) {
      routes_[config.use_case].clear();
      updated = true;
    }
  }
  for (const auto& config : added) {
    if (!tracked(config.use_case)) continue;
    auto it = routes_.find(config.use_case);
    if (it != routes_.end() && it->second == config.device) continue;
    routes_[config.use_case] = config.device;
    updated = true;
  }
  if (!updated) return;
  bool speaker = false;
  bool null_sink = false;
  for (const auto& [use_case, device] : routes_) {
    speaker = speaker || device == kSpeaker;
    null_sink = null_sink || device == kNullSink;
  }
  // While a use case sits on the null sink and none is on the speaker, the previous state is kept.
  // A switch from speaker to null-sink and back therefore leaves speaker_routed_ true and sends
  // nothing.
  if (!speaker && null_sink) {
    LOG(DEBUG) << __func__ << ": pass tuning due to middle switching";
    return;
  }
  if (speaker == speaker_routed_) return;
  // Must be set before UpdateTuningData, which reads it to decide between writing a curve and
  // forgetting the current one.
  speaker_routed_ = speaker;
  SetModuleState(speaker, false);
  UpdateTuningData();
}

// Sends the status only in telephony mode and, unless forced, only when it differs from the last
// one sent. A change skipped outside telephony mode is not lost: UpdateDspMode later sends
// speaker_routed_ with force.
void TelephonySpeakerCompensation::SetModuleState(bool on, bool force) {
  if (bridge_ == nullptr || !dsp_mode_telephony_) return;
  if (!force && module_state_applied_ == on) return;
  LOG(DEBUG) << __func__ << ": update " << (on ? "true" : "false");
  bridge_->SetModuleStatus(on);
  module_state_applied_ = on;
}

// Called before and after a mode change. Leaving telephony clears the flag already in the early
// call, so nothing more is sent during the switch. Entering it takes effect only in the late call,
// once the new mode is in place. A change between the two telephony modes sends the state in both
// calls.
void TelephonySpeakerCompensation::UpdateDspMode(DspMode mode, bool is_pre_change) {
  std::lock_guard lock(mutex_);
  const bool telephony = mode == DspMode::kTelephony || mode == DspMode::kTelephonyQuorv3;
  if (is_pre_change) {
    if (!dsp_mode_telephony_) return;
    if (!telephony) {
      dsp_mode_telephony_ = false;
      return;
    }
  } else {
    dsp_mode_telephony_ = telephony;
    if (!telephony) return;
  }
  SetModuleState(speaker_routed_, true);
  // Forgetting the keys makes UpdateTuningData write the curve again even if the posture still
  // selects the same case.
  current_keys_.reset();
  UpdateTuningData();
}

void TelephonySpeakerCompensation::UpdateSoundCardState(bool /*online*/) {
  std::lock_guard lock(mutex_);
  // Either direction of the change blocks sending until UpdateDspMode reports telephony after a
  // change, which then resends module state and curve.
  dsp_mode_telephony_ = false;
}

void TelephonySpeakerCompensation::OnScreenRotationChanged(ScreenRotation rotation) {
  const int32_t value = static_cast<int32_t>(rotation);
  // Enum values 0 to 3 become 0, 90, 180 and 270 degrees; any other value becomes -1.
  const int32_t degrees = value >= 0 && value <= 3 ? 90 * value : -1;
  std::lock_guard lock(mutex_);
  if (degrees == screen_rotation_) return;
  screen_rotation_ = degrees;
  UpdateTuningData();
}

void TelephonySpeakerCompensation::OnSensorValueChanged(int angle) {
  // Readings outside 0..180 are dropped and the last valid angle stays in force.
  if (angle < 0 || angle > 180) return;
  std::lock_guard lock(mutex_);
  if (angle == hinge_angle_) return;
  hinge_angle_ = angle;
  UpdateTuningData();
}

void TelephonySpeakerCompensation::UpdateTuningData() {
  if (bridge_ == nullptr || !dsp_mode_telephony_) return;
  // Off the speaker the current keys are forgotten, so the next speaker route writes its curve
  // even if the posture has not changed.
  if (!speaker_routed_) {
    current_keys_.reset();
    return;
  }
  std::map<std::string, int32_t> requested;
  for (const auto& [name, value] : {std::pair{kHingeAngle, hinge_angle_},
                                    std::pair{kScreenRotation, screen_rotation_}}) {
    if (const Index* index = FindIndex(name)) {
      // A posture value without an index is left out, so a case that names this condition cannot
      // match.
      if (auto found = index->GetIndex({value})) requested[name] = *found;
    }
  }
  if (requested.empty()) return;
  for (const TuningData& tuning : tuning_data_) {
    // Each key of the case must contain the requested index. With {HingeAngle: 0, ScreenRotation:
    // 1} requested, a case with HingeAngle {0} and ScreenRotation {0} fails on the second key. If
    // no case matches, nothing is written and current_keys_ stays as it is.
    const bool matches = std::all_of(tuning.keys.begin(), tuning.keys.end(), [&](const CaseKey& key) {
      auto it = requested.find(key.name);
      return it != requested.end() &&
             std::find(key.indices.begin(), key.indices.end(), it->second) != key.indices.end();
    });
    if (!matches) continue;
    // The first match is applied; it is not resent while it stays current.
    if (current_keys_.has_value() && *current_keys_ == tuning.keys) return;
    if (current_keys_.has_value()) {
      LOG(DEBUG) << __func__ << ": update case keys: previous" << KeysToString(*current_keys_)
                 << " -> " << KeysToString(tuning.keys);
    } else {
      LOG(DEBUG) << __func__ << ": update case keys: " << KeysToString(tuning.keys);
    }
    current_keys_ = tuning.keys;
    bridge_->WriteTuningData(tuning.data);
    return;
  }
}

void TelephonySpeakerCompensation::Dump(const utils::DumpsysInfo& info) const {
  using utils::dumpsys::Dumpsys;
  // Holding the lock for the whole dump keeps posture, route flag and current keys consistent with
  // each other.
  std::lock_guard lock(mutex_);
  Dumpsys(info, LOG_TAG) << "TelephonySpeakerCompensation:";
  const utils::DumpsysInfo deeper = info.Deeper();
  Dumpsys(deeper, LOG_TAG) << "Listener Pointer: " << static_cast<const void*>(this);
  Dumpsys(deeper, LOG_TAG) << "Optional Parameters: hinge angle: " << hinge_angle_
                           << ", screen rotation: " << screen_rotation_;
  Dumpsys(deeper, LOG_TAG) << "Supported Scenario Is Active: "
                           << (speaker_routed_ ? "true" : "false");
  if (current_keys_.has_value()) {
    Dumpsys(deeper, LOG_TAG) << "Previous Case Keys: " << KeysToString(*current_keys_);
  } else {
    Dumpsys(deeper, LOG_TAG) << "Previous Case Keys: Null";
  }
  Dumpsys(deeper, LOG_TAG) << "Parameter Index:";
  for (const auto& index : indices_) Dumpsys(deeper.Deeper(), LOG_TAG) << index->ToString();
  for (const TuningData& tuning : tuning_data_) {
    Dumpsys(deeper, LOG_TAG) << "TuningData:";
    Dumpsys(deeper.Deeper(), LOG_TAG) << "Case Keys [" << KeysToString(tuning.keys) << "]";
    for (const CompensationData& data : tuning.data) {
      Dumpsys(deeper.Deeper(), LOG_TAG) << "Output [FileName: " << data.file_name
                                        << ", Type:" << data.type
                                        << ", Data Size:" << data.data.size() << "]";
    }
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation
