#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder_platform.h>
#include <android/binder_interface_utils.h>
#include <sched.h>

#include <memory>
#include <utility>

namespace vendor::zorbel::quenlith::audio::hal::utils {

// A served object and a strong reference to its binder. Empty until a
// served object is stored; moving transfers both.
template <typename T>
struct InterfaceHolder {
  std::shared_ptr<T> object;
  ::ndk::SpAIBinder binder;

  InterfaceHolder() = default;
  InterfaceHolder(std::shared_ptr<T> served, ::ndk::SpAIBinder served_binder)
      : object(std::move(served)), binder(std::move(served_binder)) {}
  InterfaceHolder(InterfaceHolder&&) noexcept = default;
  InterfaceHolder& operator=(InterfaceHolder&& other) noexcept {
    object = std::move(other.object);
    binder = std::move(other.binder);
    return *this;
  }
  InterfaceHolder(const InterfaceHolder&) = delete;
  InterfaceHolder& operator=(const InterfaceHolder&) = delete;

  T* get() const { return object.get(); }
  explicit operator bool() const { return object != nullptr; }
};

// Every binder the service serves runs at least at SCHED_NORMAL, priority
// -16, and inherits real-time priority from its callers.
inline void SetServedSchedulingPolicy(AIBinder* binder) {
  constexpr int kMinPriority = -16;
  // SCHED_NORMAL is glibc's SCHED_OTHER.
  AIBinder_setMinSchedulerPolicy(binder, SCHED_OTHER, kMinPriority);
  AIBinder_setInheritRt(binder, true);
}

// Holds an already-created served object after giving its binder the
// scheduling policy.
template <typename T>
InterfaceHolder<T> HoldServedObject(std::shared_ptr<T> object) {
  ::ndk::SpAIBinder binder = object->asBinder();
  SetServedSchedulingPolicy(binder.get());
  return InterfaceHolder<T>(std::move(object), std::move(binder));
}

// Creates a served object (ndk::SharedRefBase::make) and holds it.
template <typename T, typename... Args>
InterfaceHolder<T> MakeServedObject(Args&&... args) {
  return HoldServedObject(::ndk::SharedRefBase::make<T>(std::forward<Args>(args)...));
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
