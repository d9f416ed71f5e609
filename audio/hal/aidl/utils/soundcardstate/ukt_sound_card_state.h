#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"

namespace vendor::zorbel::quenlith::audio::hal::utils {

// Sound-card state fed by the thread "sound-card-poller", which watches the
// card's "/proc/asound/card<N>/ukt_audio_state" file (lowest bit of its first
// byte: 1 online). The constructor starts the notify thread, then the poller,
// and returns once the poller polls or has ended early (no card, no pipe, no
// state file); an ended poller is joined there, so a state kept for the
// whole process holds no finished thread. The destructor stops the poller
// through a pipe and joins it, then stops the notify thread, both before the
// base destructors run.
class UktSoundCardState final : public SoundCardState {
 public:
  static constexpr uint32_t kEndTag = 0x456E6400;
  // A state file that reports readable with no new byte (a plain file) is
  // looked at again after this pause rather than at once.
  static constexpr std::chrono::milliseconds kDefaultRecheckInterval{100};

  explicit UktSoundCardState(int card,
                             std::chrono::milliseconds recheck_interval = kDefaultRecheckInterval);
  ~UktSoundCardState() override;

 private:
  enum class PollerPhase { kStarting, kPolling, kEnded };

  void PollingThreadLoop();
  void SetPollerPhase(PollerPhase phase);

  std::mutex start_mutex_;
  std::condition_variable start_cv_;
  PollerPhase poller_phase_ GUARDED_BY(start_mutex_) = PollerPhase::kStarting;
  const int card_;
  const std::chrono::milliseconds recheck_interval_;
  uint8_t last_state_ = 0;  // poller thread only
  int pipe_read_ = -1;
  int pipe_write_ = -1;
  std::thread poller_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
