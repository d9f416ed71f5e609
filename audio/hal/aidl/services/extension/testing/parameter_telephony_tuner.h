/*
 * Keeps boolean parameters in a plain map so that tests can preset answers and inspect what was
 * written.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "audio/hal/aidl/audio/tuner/testing/fake_telephony_tuner.h"

namespace vendor::zorbel::quenlith::audio::hal::services::extension::testing {

// A telephony tuner with a table of boolean parameters.
class ParameterTelephonyTuner : public audio::tuner::testing::FakeTelephonyTuner {
 public:
  std::optional<bool> GetParameter(std::string_view key) override {
    auto it = parameters.find(std::string(key));
    // An absent key gives nullopt, not false, so callers can tell no answer from a stored false.
    if (it == parameters.end()) return std::nullopt;
    return it->second;
  }
  void SetParameter(std::string_view key, bool value) override {
    parameters[std::string(key)] = value;
  }
  std::map<std::string, bool> parameters;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension::testing
