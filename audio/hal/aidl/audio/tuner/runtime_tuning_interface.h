#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

// Told by a tuner whose run-time tuning changed.
class RuntimeTuningListener {
 public:
  virtual ~RuntimeTuningListener() = default;
  virtual void OnTuningChanged(std::vector<uint8_t> tuning) = 0;
};

// A tuner whose DSP tuning buffers the vendor audio extension reads and
// writes at run time; called on binder threads.
class RuntimeTuningInterface {
 public:
  virtual ~RuntimeTuningInterface() = default;
  virtual bool WriteBuffer(const void* request, size_t size) = 0;
  // `reply_size`: room on entry, bytes written on return.
  virtual bool WriteReadBuffer(const void* request, size_t size, void* reply,
                               size_t& reply_size) = 0;
  // Tells the tuners apart towards the extension.
  virtual int32_t TuningId() const = 0;
  virtual void ResetNotifier() = 0;
  virtual bool ShouldNotify() const = 0;
  virtual void set_listeners(std::vector<RuntimeTuningListener*> listeners) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
