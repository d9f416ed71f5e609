/*
 * Declares the tinyalsa implementation of the mixer interface, which owns one handle together with
 * the number of the card it belongs to. Both change together under the mutex, and copying is
 * disabled because two owners would close the same handle twice.
 */
#pragma once

#include <android-base/thread_annotations.h>

#include <mutex>

#include "audio/hal/aidl/utils/mixer/mixer.h"

// Declared in the global namespace, where tinyalsa defines them, so that users of this header need
// not include tinyalsa's own.
struct mixer;
struct mixer_ctl;

namespace vendor::zorbel::quenlith::audio::hal::utils::mixer {

// Mixer over tinyalsa. Thread-safe; Open() on an open mixer closes it first.
class TinyalsaMixer : public Mixer {
 public:
  TinyalsaMixer() = default;
  ~TinyalsaMixer() override;
  TinyalsaMixer(const TinyalsaMixer&) = delete;
  TinyalsaMixer& operator=(const TinyalsaMixer&) = delete;

  bool Open(int card) override;
  void Close() override;
  bool IsOpen() const override;
  std::optional<std::string> GetName() const override;
  bool HasControl(std::string_view name) const override;
  std::optional<int> GetNumValues(std::string_view name) const override;
  std::optional<int> GetIntegerValue(std::string_view name) const override;
  bool SetIntegerValue(std::string_view name, int value) override;
  std::optional<std::vector<int>> GetIntegerArray(std::string_view name) const override;
  bool SetIntegerArray(std::string_view name, const std::vector<int>& values) override;
  bool SetEnumValue(std::string_view name, std::string_view text) override;
  std::optional<std::string> GetEnumValue(std::string_view name) const override;
  bool GetByteArray(std::string_view name, void* buffer, size_t count) const override;
  bool SetByteArray(std::string_view name, const void* bytes, size_t count) override;
  bool UpdateControls() override;

  int card() const;

 private:
  // REQUIRES lets Clang's thread safety analysis flag a call made without the lock.
  mixer_ctl* FindLocked(std::string_view name, const char* caller) const REQUIRES(mutex_);

  mutable std::mutex mutex_;
  // The struct keyword is needed: within this namespace the plain name mixer finds the namespace,
  // not tinyalsa's type.
  struct mixer* mixer_ GUARDED_BY(mutex_) = nullptr;
  // -1 whenever mixer_ is null.
  int card_ GUARDED_BY(mutex_) = -1;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::mixer
