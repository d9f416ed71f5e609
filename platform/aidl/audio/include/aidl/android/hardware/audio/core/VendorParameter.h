/*
 * Pairs a string key with a type-erased parcelable, so one parameter type can carry values of
 * different vendor-defined types. The holder is created with VINTF stability, the level binder
 * asks of types that cross the framework and vendor boundary. Logging goes through toString, which
 * the stream operator reuses.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcelable_utils.h>

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace aidl::android::hardware::audio::core {

// A vendor-defined parameter: its key and a value held as a parcelable in
// `ext` (for example Boolean or Int).
struct VendorParameter {
  static inline const char* descriptor = "android.hardware.audio.core.VendorParameter";
  // The first field in the comparison and in the text, so parameters sort by id before ext is
  // looked at.
  std::string id;
  ::ndk::AParcelableHolder ext = ::ndk::AParcelableHolder{::ndk::STABILITY_VINTF};

  bool operator==(const VendorParameter&) const = default;
  auto operator<=>(const VendorParameter&) const = default;

  std::string toString() const {
    return std::string("VendorParameter{") + "id: " + ::aidl::audio_internal::ToString(id) +
           ", ext: " + ::aidl::audio_internal::ToString(ext) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const VendorParameter& value) {
  return os << value.toString();
}

}  // namespace aidl::android::hardware::audio::core
