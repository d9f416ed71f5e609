/*
 * Test helpers for both ends of a recognition: one builds the model a client loads, the other
 * collects the events that come back. The callback appends each event with its model handle under
 * a mutex and wakes waiters, so a test can block in WaitFor and then read copies of the lists.
 * Events are never removed, so counts run from the callback's construction.
 */
#pragma once

#include <aidl/android/hardware/soundtrigger3/BnSoundTriggerHwCallback.h>
#include <aidl/android/media/soundtrigger/SoundModel.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger::testing {

// The framework's model callback: keeps every recognition it is handed.
class FakeSoundTriggerCallback
    : public ::aidl::android::hardware::soundtrigger3::BnSoundTriggerHwCallback {
 public:
  using PhraseRecognitionEvent = ::aidl::android::media::soundtrigger::PhraseRecognitionEvent;
  using RecognitionEvent = ::aidl::android::media::soundtrigger::RecognitionEvent;

  ::ndk::ScopedAStatus modelUnloaded(int32_t) override { return ::ndk::ScopedAStatus::ok(); }
  ::ndk::ScopedAStatus phraseRecognitionCallback(int32_t model,
                                                 const PhraseRecognitionEvent& event) override {
    std::lock_guard lock(mutex_);
    // Phrase and generic events go to separate lists, which lets a test tell which of the two
    // callbacks the HAL chose; their order relative to each other is not kept.
    phrase_events_.emplace_back(model, event);
    cv_.notify_all();
    return ::ndk::ScopedAStatus::ok();
  }
  ::ndk::ScopedAStatus recognitionCallback(int32_t model, const RecognitionEvent& event) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(model, event);
    cv_.notify_all();
    return ::ndk::ScopedAStatus::ok();
  }

  std::vector<std::pair<int32_t, PhraseRecognitionEvent>> phrase_events() const {
    std::lock_guard lock(mutex_);
    return phrase_events_;
  }
  std::vector<std::pair<int32_t, RecognitionEvent>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until `count` recognitions of either kind arrived.
  bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    // The predicate is checked before sleeping, so events that arrived earlier count and cannot be
    // missed. To wait for a second event pass 2, not 1. The result is false if the timeout ends
    // with too few.
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout,
                        [&] { return phrase_events_.size() + events_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<int32_t, PhraseRecognitionEvent>> phrase_events_;
  std::vector<std::pair<int32_t, RecognitionEvent>> events_;
};

// A model whose bytes the HAL reads from a pipe (`data_size` may claim more
// than `bytes` holds).
inline ::aidl::android::media::soundtrigger::SoundModel MakeSoundModel(
    ::aidl::android::media::soundtrigger::SoundModelType type, const std::vector<uint8_t>& bytes,
    std::string vendor_uuid, int32_t data_size = -1) {
  ::aidl::android::media::soundtrigger::SoundModel model;
  model.type = type;
  // The last digit is the byte count modulo 10, so models of 3 and 13 bytes get the same uuid.
  model.uuid = "7d2b3a1c-0000-4000-8000-00000000000" + std::to_string(bytes.size() % 10);
  model.vendorUuid = std::move(vendor_uuid);
  // Only a negative size means "use the real one"; 0 is passed on as a claim of no data. With 3
  // bytes and a claim of 8, a reader meets the end of the pipe after 3.
  model.dataSize = data_size < 0 ? static_cast<int32_t>(bytes.size()) : data_size;
  int fds[2];
  // The bytes are written before anyone can read, so they must fit the pipe's capacity or the
  // write blocks. A pipe drains as it is read, so each model can be loaded once.
  if (pipe(fds) == 0) {
    // Small models fit the pipe; the write end closes so reads end there.
    if (!bytes.empty() && write(fds[1], bytes.data(), bytes.size()) < 0) {
      close(fds[0]);
      fds[0] = -1;
    }
    // While a write end stays open, a reader that wants more bytes than were written would block
    // instead of seeing the end.
    close(fds[1]);
    model.data.set(fds[0]);
  }
  return model;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger::testing
