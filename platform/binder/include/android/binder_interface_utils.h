#pragma once

#include <array>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#include "android/binder_auto_utils.h"
#include "android/binder_ibinder.h"

namespace ndk {

// Base of every object that is shared through std::shared_ptr and can hand
// out a new reference to itself.
class SharedRefBase {
 public:
  virtual ~SharedRefBase() = default;

  template <class T, class... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    T* object = new T(std::forward<Args>(args)...);
    std::shared_ptr<T> ptr(object);
    object->this_ = ptr;
    return ptr;
  }

  template <class T = SharedRefBase>
  std::shared_ptr<T> ref() {
    return std::static_pointer_cast<T>(this_.lock());
  }
  template <class T = SharedRefBase>
  std::shared_ptr<const T> ref() const {
    return std::static_pointer_cast<const T>(this_.lock());
  }

 private:
  std::weak_ptr<SharedRefBase> this_;
};

// Base of every AIDL interface.
class ICInterface : public SharedRefBase {
 public:
  virtual SpAIBinder asBinder() = 0;
  virtual bool isRemote() = 0;
  virtual binder_status_t dump(int /*fd*/, const char** /*args*/, uint32_t /*numArgs*/) {
    return STATUS_OK;
  }
};

namespace internal {
// Creates (or returns the live) binder of a local object.
AIBinder* BinderForObject(ICInterface* object, const char* descriptor);
// The local object behind a binder when its descriptor matches, else null.
std::shared_ptr<ICInterface> ObjectForBinder(AIBinder* binder, const char* descriptor);
}  // namespace internal

// Local (served) side of interface INTERFACE. INTERFACE::descriptor names it.
template <typename INTERFACE>
class BnCInterface : public INTERFACE {
 public:
  SpAIBinder asBinder() override {
    return SpAIBinder(internal::BinderForObject(this, INTERFACE::descriptor));
  }
  bool isRemote() override { return false; }
};

// The interface behind a binder (calls are direct in-process calls), or null
// when the binder serves another interface.
template <typename INTERFACE>
std::shared_ptr<INTERFACE> interfaceFromBinder(const SpAIBinder& binder) {
  return std::static_pointer_cast<INTERFACE>(
      internal::ObjectForBinder(binder.get(), INTERFACE::descriptor));
}

// Iterates the values of an AIDL enum; each enum provides
// `template <> constexpr inline std::array<E, N> enum_values<E>` in
// ndk::internal.
namespace internal {
template <typename E>
extern const std::array<E, 0> enum_values;
}  // namespace internal

template <typename E>
struct enum_range {
  constexpr auto begin() const { return std::begin(internal::enum_values<E>); }
  constexpr auto end() const { return std::end(internal::enum_values<E>); }
};

}  // namespace ndk
