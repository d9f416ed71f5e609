#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::mixer::testing {

// A tinyalsa mixer that also records every successful integer and enum
// write in order, for tests that check the order of control writes.
class RecordingMixer : public TinyalsaMixer {
 public:
  using Write = std::pair<std::string, std::string>;  // control, value

  bool SetIntegerValue(std::string_view name, int value) override {
    const bool ok = TinyalsaMixer::SetIntegerValue(name, value);
    if (ok) Record(name, std::to_string(value));
    return ok;
  }
  bool SetEnumValue(std::string_view name, std::string_view text) override {
    const bool ok = TinyalsaMixer::SetEnumValue(name, text);
    if (ok) Record(name, std::string(text));
    return ok;
  }

  std::vector<Write> Writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  void ClearWrites() {
    std::lock_guard lock(mutex_);
    writes_.clear();
  }

 private:
  void Record(std::string_view name, std::string value) {
    std::lock_guard lock(mutex_);
    writes_.emplace_back(std::string(name), std::move(value));
  }

  mutable std::mutex mutex_;
  std::vector<Write> writes_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::mixer::testing
