// Adds up how many milliseconds each instance spent in each tenth of the volume range.
// UpdateTuningConfig opens a timed interval for an instance and closes it whenever the volume
// moves to another tenth; ResetTuningConfig closes the last one. Closed intervals are added to the
// records, which the caller reads and then empties with Clear. An interval still running is
// therefore absent from the records.
#define LOG_TAG "AHal::ThirdPartyEffectVorl"

#include "audio/hal/aidl/audio/tuner/waves/third_party_effect_audio_metric.h"

#include <android-base/logging.h>

#include <algorithm>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {

std::string ThirdPartyEffectVORL::Data::ToString() const {
  static constexpr const char* kNames[] = {"Other", "Speaker", "USB", "BtA2dp", "BtLe"};
  std::string text = "instance id = ";
  // A metric instance outside 0 to 4 is printed as its number instead of indexing past the names.
  text += instance >= 0 && instance < 5 ? kNames[instance] : std::to_string(instance);
  text += ", active_ms_in_vol_range = {";
  for (int32_t ms : active_ms) text += std::to_string(ms) + ",";
  return text + "}";
}

int ThirdPartyEffectVORL::RangeIndex(float volume) {
  // Written as a negated range test so that NaN, which fails both comparisons, also gives -1.
  if (!(volume >= 0.0f && volume <= 1.0f)) return -1;
  // 1.0 * 10 would give 10, one past the last slot, so full volume shares slot 9 with values from
  // 0.9 up. A volume of 0.35 falls into slot 3.
  if (volume == 1.0f) return 9;
  return static_cast<int>(volume * 10);
}

void ThirdPartyEffectVORL::UpdateTuningConfig(InstanceId instance, float volume, bool bypass) {
  if (bypass) return;
  auto it = std::find_if(configs_.begin(), configs_.end(),
                         [instance](const auto& entry) { return entry.first == instance; });
  if (it == configs_.end()) {
    configs_.emplace_back(instance, TuningConfig{volume, utils::Timer(clock_)});
    configs_.back().second.timer.Start();
    return;
  }
  TuningConfig& config = it->second;
  if (config.volume == volume) return;
  if (!config.timer.IsStarted()) {
    LOG(ERROR) << __func__ << ": invalid timer state";
    return;
  }
  const int old_index = RangeIndex(config.volume);
  const int new_index = RangeIndex(volume);
  if (old_index == -1 || new_index == -1) {
    LOG(ERROR) << __func__ << ": invalid volume range index " << old_index << " , " << new_index;
    return;
  }
  // A move within one tenth, such as 0.31 to 0.38, leaves the timer running and only stores the
  // new volume. From 0.38 to 0.42 the elapsed time is booked to slot 3 and timing restarts for
  // slot 4.
  if (old_index != new_index) {
    config.timer.Stop();
    UpdateVORLData(instance, old_index, config.timer.GetElapsedMs());
    config.timer.Start();
  }
  config.volume = volume;
}

void ThirdPartyEffectVORL::ResetTuningConfig(InstanceId instance) {
  auto it = std::find_if(configs_.begin(), configs_.end(),
                         [instance](const auto& entry) { return entry.first == instance; });
  // An instance without an open interval has nothing to book, so repeated resets are harmless.
  if (it == configs_.end()) return;
  const int index = RangeIndex(it->second.volume);
  if (index == -1) {
    LOG(ERROR) << __func__ << ": invalid volume range index " << index;
    return;
  }
  it->second.timer.Stop();
  UpdateVORLData(instance, index, it->second.timer.GetElapsedMs());
  configs_.erase(it);
}

void ThirdPartyEffectVORL::UpdateVORLData(InstanceId instance, int index, int64_t milliseconds) {
  // Metric numbering differs from the tuner's instance ids: USB is instance 4 but metric 2.
  int32_t metric_instance = 0;
  if (instance == InstanceId::kLoudspeaker) {
    metric_instance = 1;
  } else if (instance == InstanceId::kUsb) {
    metric_instance = 2;
  } else {
    LOG(ERROR) << __func__ << ": invalid vorl instance id. module instance id is Invalid";
    return;
  }
  auto it = std::find_if(records_.begin(), records_.end(), [metric_instance](const Data& data) {
    return data.instance == metric_instance;
  });
  if (it == records_.end()) {
    records_.push_back(Data{.instance = metric_instance, .active_ms = {}});
    // push_back may move the vector's storage, so the iterator is taken again after it.
    it = records_.end() - 1;
  }
  // Callers pass an index from RangeIndex after ruling out -1, which keeps it within 0 to 9.
  it->active_ms[index] += static_cast<int32_t>(milliseconds);
  LOG(DEBUG) << __func__ << ": update volume index[" << index << "] duration " << milliseconds
             << " ms.";
}

void ThirdPartyEffectVORL::Clear() {
  records_.clear();
  configs_.clear();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves
