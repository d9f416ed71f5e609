/*
 * Stands in for the property store with two containers under one mutex: the current values, which
 * reads consult, and a log of writes in call order. Code under test reaches it through the process
 * wrapper, while the test seeds values with Preset() and later checks Writes(). Construct it
 * before the code under test reads its properties.
 */
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bluetooth_hal/util/android_base_wrapper.h"

namespace bluetooth_hal::util::testing {

// Properties kept in a map, installed as the process wrapper for the fake's
// lifetime. Records every SetProperty call.
class FakeAndroidBaseWrapper : public AndroidBaseWrapper {
 public:
  FakeAndroidBaseWrapper() { AndroidBaseWrapper::SetWrapperForTesting(this); }
  ~FakeAndroidBaseWrapper() override { AndroidBaseWrapper::SetWrapperForTesting(nullptr); }

  std::string GetProperty(const std::string& key, const std::string& default_value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = properties_.find(key);
    return it == properties_.end() ? default_value : it->second;
  }
  bool GetBoolProperty(const std::string& key, bool default_value) override {
    // GetProperty() locks mutex_ itself, so this method must not hold it: std::mutex is not
    // recursive and a second lock on the same thread would deadlock.
    const std::string value = GetProperty(key, "");
    if (value == "1" || value == "y" || value == "yes" || value == "on" || value == "true") {
      return true;
    }
    if (value == "0" || value == "n" || value == "no" || value == "off" || value == "false") {
      return false;
    }
    // Text outside both lists, such as "TRUE" or "2", yields the default, because the comparison
    // is case-sensitive.
    return default_value;
  }
  bool SetProperty(const std::string& key, const std::string& value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    properties_[key] = value;
    // Repeated writes are all kept: setting a key to "1" and then "0" leaves two log entries but
    // one current value.
    writes_.emplace_back(key, value);
    return true;
  }

  // Sets a property without recording it as a write.
  void Preset(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    properties_[key] = value;
  }
  // Returns a copy, so a test can inspect it while other threads go on writing.
  std::vector<std::pair<std::string, std::string>> Writes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> properties_;
  std::vector<std::pair<std::string, std::string>> writes_;
};

}  // namespace bluetooth_hal::util::testing
