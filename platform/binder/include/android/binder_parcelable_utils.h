#pragma once

#include <android/binder_status.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace ndk {

enum parcelable_stability_t {
  STABILITY_LOCAL = 0,
  STABILITY_VINTF = 1,
};

// Holds one parcelable of any type (an AIDL ParcelableHolder field, such as
// a vendor parameter's value). The type is told apart by its `descriptor`,
// so getParcelable of another type reports STATUS_BAD_VALUE. Copies share
// the held value, which is never changed in place.
class AParcelableHolder {
 public:
  AParcelableHolder() = default;
  explicit AParcelableHolder(parcelable_stability_t stability) : stability_(stability) {}

  template <typename T>
  binder_status_t setParcelable(const T& parcelable) {
    value_ = std::make_shared<const T>(parcelable);
    descriptor_ = T::descriptor;
    equals_ = [](const void* a, const void* b) {
      return *static_cast<const T*>(a) == *static_cast<const T*>(b);
    };
    to_string_ = [](const void* v) { return static_cast<const T*>(v)->toString(); };
    return STATUS_OK;
  }

  // Empty holder: *ret becomes nullopt and the call succeeds.
  template <typename T>
  binder_status_t getParcelable(std::optional<T>* ret) const {
    if (value_ == nullptr) {
      *ret = std::nullopt;
      return STATUS_OK;
    }
    if (std::strcmp(descriptor_, T::descriptor) != 0) return STATUS_BAD_VALUE;
    *ret = *static_cast<const T*>(value_.get());
    return STATUS_OK;
  }

  void reset() {
    value_.reset();
    descriptor_ = "";
  }
  parcelable_stability_t getStability() const { return stability_; }

  bool operator==(const AParcelableHolder& other) const {
    if (value_ == nullptr || other.value_ == nullptr) return value_ == other.value_;
    return std::strcmp(descriptor_, other.descriptor_) == 0 &&
           equals_(value_.get(), other.value_.get());
  }
  bool operator!=(const AParcelableHolder& other) const { return !(*this == other); }

  std::string toString() const {
    if (value_ == nullptr) return "ParcelableHolder{}";
    return "ParcelableHolder{" + to_string_(value_.get()) + "}";
  }

 private:
  parcelable_stability_t stability_ = STABILITY_LOCAL;
  std::shared_ptr<const void> value_;
  const char* descriptor_ = "";
  bool (*equals_)(const void*, const void*) = nullptr;
  std::string (*to_string_)(const void*) = nullptr;
};

}  // namespace ndk
