#pragma once

#include <aidl/android/hardware/audio/core/VendorParameter.h>

#include <optional>
#include <string>

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Answers the module's vendor parameters whose keys begin with its prefix.
// Called on binder threads; implementations lock their own state.
class VendorParameterProvider {
 public:
  virtual ~VendorParameterProvider() = default;
  // The key prefix, trailing dot included.
  virtual const std::string& GetPrefix() const = 0;
  // None when the key is not known.
  virtual std::optional<::aidl::android::hardware::audio::core::VendorParameter> GetParameter(
      const std::string& key) = 0;
  // False when the key or the value type is not the provider's.
  virtual bool SetParameter(const ::aidl::android::hardware::audio::core::VendorParameter&) {
    return false;
  }
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
