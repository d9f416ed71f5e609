// Maps hinge angles and screen rotations to small indices, numbered in the order their rules were
// added. UpdateDecisionRules() must accept a rule before GetIndex() can find it. Entries are never
// removed or reordered here, so an index once given stays valid.
#define LOG_TAG "AHal::CompensationIndex"

#include "audio/hal/aidl/audio/tuner/compensation/index.h"

#include <android-base/logging.h>

#include <algorithm>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation {

bool HingeAngleIndex::UpdateDecisionRules(const std::vector<int32_t>& values) {
  if (values.size() != 2) {
    LOG(WARNING) << __func__ << ": invalid data size " << values.size();
    return false;
  }
  const int32_t min = values[0];
  const int32_t max = values[1];
  // Requires 0 <= min < max <= 180, so 0 ~ 180 passes and 90 ~ 90 fails.
  if (min < 0 || min >= max || max > 180) {
    LOG(WARNING) << __func__ << ": invalid range " << min << " ~ " << max;
    return false;
  }
  // An exact repeat still succeeds but keeps its old index.
  if (std::find(ranges_.begin(), ranges_.end(), std::pair{min, max}) == ranges_.end()) {
    ranges_.emplace_back(min, max);
  }
  return true;
}

std::optional<int32_t> HingeAngleIndex::GetIndex(const std::vector<int32_t>& values) const {
  if (values.size() != 1) return std::nullopt;
  for (size_t i = 0; i < ranges_.size(); ++i) {
    // Both ends count and the first match wins: with 0 ~ 90 and 90 ~ 180, the angle 90 gives index
    // 0.
    if (ranges_[i].first <= values[0] && values[0] <= ranges_[i].second) {
      return static_cast<int32_t>(i);
    }
  }
  return std::nullopt;
}

std::string HingeAngleIndex::ToString() const {
  std::string text = "HingeAngle: {";
  for (size_t i = 0; i < ranges_.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(i) + ": " + std::to_string(ranges_[i].first) +
            " ~ " + std::to_string(ranges_[i].second);
  }
  return text + "}";
}

bool ScreenRotationIndex::UpdateDecisionRules(const std::vector<int32_t>& values) {
  if (values.empty()) {
    LOG(WARNING) << __func__ << ": invalid input.";
    return false;
  }
  // All values are checked before any is stored, so {0, 45} fails without adding 0.
  for (int32_t value : values) {
    if (value != 0 && value != 90 && value != 180 && value != 270) {
      LOG(WARNING) << __func__ << ": invalid value found " << value;
      return false;
    }
  }
  for (int32_t value : values) {
    // Known values keep their index: with the counter at 0, {90, 0, 90} gives 90 index 0 and 0
    // index 1.
    if (indices_.count(value) == 0) indices_[value] = next_index_++;
  }
  return true;
}

std::optional<int32_t> ScreenRotationIndex::GetIndex(const std::vector<int32_t>& values) const {
  if (values.size() != 1) return std::nullopt;
  auto it = indices_.find(values[0]);
  if (it == indices_.end()) return std::nullopt;
  return it->second;
}

std::string ScreenRotationIndex::ToString() const {
  std::string text = "ScreenRotation: {";
  bool first = true;
  for (const auto& [degrees, index] : indices_) {
    text += (first ? "" : ", ") + std::to_string(degrees) + ": " + std::to_string(index);
    first = false;
  }
  return text + "}";
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation
