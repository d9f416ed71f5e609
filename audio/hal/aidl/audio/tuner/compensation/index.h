#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation {

// Classifies one posture value (a hinge angle, a screen rotation) into the
// index of the rule that holds it. Rules are registered at configuration
// time; used under the owner's lock.
class Index {
 public:
  virtual ~Index() = default;
  virtual bool Match(const std::string& name) const = 0;
  virtual bool UpdateDecisionRules(const std::vector<int32_t>& values) = 0;
  virtual std::optional<int32_t> GetIndex(const std::vector<int32_t>& values) const = 0;
  virtual std::string ToString() const = 0;
};

// Ranges [min, max] of hinge angles (0..180), both ends inclusive; the
// index is the position of the first range that holds the angle.
class HingeAngleIndex : public Index {
 public:
  bool Match(const std::string& name) const override { return name == "HingeAngle"; }
  bool UpdateDecisionRules(const std::vector<int32_t>& values) override;
  std::optional<int32_t> GetIndex(const std::vector<int32_t>& values) const override;
  std::string ToString() const override;

 private:
  std::vector<std::pair<int32_t, int32_t>> ranges_;
};

// Screen rotations in degrees (0, 90, 180, 270), indexed in order of
// registration.
class ScreenRotationIndex : public Index {
 public:
  bool Match(const std::string& name) const override { return name == "ScreenRotation"; }
  bool UpdateDecisionRules(const std::vector<int32_t>& values) override;
  std::optional<int32_t> GetIndex(const std::vector<int32_t>& values) const override;
  std::string ToString() const override;

 private:
  std::map<int32_t, int32_t> indices_;
  int32_t next_index_ = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation
