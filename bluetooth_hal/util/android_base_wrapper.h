#pragma once

#include <cstdint>
#include <string>

namespace bluetooth_hal::util {

// Forwards system-property access to android-base, so tests can substitute
// property values. The process instance comes from GetWrapper();
// SetWrapperForTesting swaps it (nullptr restores the real one).
class AndroidBaseWrapper {
 public:
  static AndroidBaseWrapper& GetWrapper();
  static void SetWrapperForTesting(AndroidBaseWrapper* wrapper);

  virtual ~AndroidBaseWrapper() = default;

  virtual std::string GetProperty(const std::string& key, const std::string& default_value);
  virtual bool GetBoolProperty(const std::string& key, bool default_value);
  virtual bool SetProperty(const std::string& key, const std::string& value);
  // Decimal, or hexadecimal after "0x"/"0X"; leading white space is skipped.
  // Fails with errno EINVAL (sign, trailing text) or ERANGE (above `max`).
  virtual bool ParseUint(const std::string& text, uint8_t* out, uint8_t max);
};

}  // namespace bluetooth_hal::util
