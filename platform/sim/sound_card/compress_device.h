#pragma once

#include <android-base/thread_annotations.h>
#include <time.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::sim {

enum class Pacing;

// One compressed-offload playback device of a simulated card (ALSA
// compress API): the client writes encoded bytes into a ring of fragments
// and the simulated DSP consumes them while the stream runs.
//
// Described in the card's XML as <compress device="6"/>.
//
// The blocking calls (wait for room, drain, partial drain) block as on a
// device: until the DSP has consumed what they wait for. A test can hold a
// call (it then blocks even when it could return), see that it is blocked,
// and release it with a chosen result; stopping or closing the stream ends
// every blocked call with -EPIPE. Thread-safe; one client at a time.
class CompressDevice {
 public:
  struct Description {
    int device = 0;
  };

  // What the client opened the device with.
  struct OpenConfig {
    uint32_t fragment_size = 0;
    uint32_t fragments = 0;
    uint32_t codec_id = 0;
    uint32_t ch_in = 0;
    uint32_t ch_out = 0;
    uint32_t sample_rate = 0;
    uint32_t bit_rate = 0;
    std::array<uint32_t, 3> reserved = {};
    uint64_t buffer_bytes() const { return uint64_t{fragment_size} * fragments; }
  };

  struct GaplessMetadata {
    uint32_t encoder_delay = 0;
    uint32_t encoder_padding = 0;
    bool operator==(const GaplessMetadata&) const = default;
  };

  enum class Op {
    kOpen,
    kWrite,
    kStart,
    kStop,
    kPause,
    kResume,
    kDrain,
    kPartialDrain,
    kNextTrack,
    kMetadata,
    kWait,
    kTimestamp,
  };
  // Calls that block.
  enum class Blocking { kWait, kDrain, kPartialDrain };

  CompressDevice(int card, Description description);
  ~CompressDevice();

  int device() const { return description_.device; }
  // "comprC<card>D<device>".
  std::string NodeName() const;

  // --- Test side ---
  // Every byte accepted from the client since open or ClearWritten().
  std::vector<uint8_t> Written() const;
  void ClearWritten();
  // Every gapless metadata set, in order, and the next-track calls.
  std::vector<GaplessMetadata> Metadata() const;
  int NextTrackCount() const;
  // kImmediate (default): a running, unpaused stream consumes at once;
  // kManual: only Consume() moves the DSP.
  void SetPacing(Pacing pacing);
  void Consume(uint64_t bytes);
  // Bytes written but not consumed.
  uint64_t Queued() const;
  // A held call blocks until released, stopped or timed out.
  void Hold(Blocking call, bool hold);
  // True once `count` calls of that kind are blocked (waits up to timeout).
  bool WaitUntilBlocked(Blocking call, std::chrono::milliseconds timeout, int count = 1);
  // Ends one blocked call with `result`; false when none is blocked.
  bool Release(Blocking call, int result = 0);
  // The next call of `op` fails with -error (one shot).
  void FailNext(Op op, int error);
  void SetAvailable(bool available);
  // The frames the DSP reports as rendered (get_tstamp, hpointer time).
  void SetRenderedFrames(uint64_t frames);
  bool IsOpen() const;
  bool IsRunning() const;
  bool IsPaused() const;
  int OpenCount() const;
  std::optional<OpenConfig> open_config() const;

  // --- Driver side (the tinycompress stand-in); negative errno on failure ---
  int Open(const OpenConfig& config);
  void Close();
  // Accepts up to the free room; bytes accepted.
  int Write(const void* data, uint64_t bytes);
  int Start();
  int Stop();
  int Pause();
  int Resume();
  int Drain();
  int PartialDrain();
  int NextTrack();
  int SetMetadata(const GaplessMetadata& metadata);
  // Waits for free room; timeout_ms < 0 waits for ever; -ETIME on time-out.
  int Wait(int timeout_ms);
  int GetAvail(uint64_t* avail_bytes, timespec* tstamp);
  int GetTstamp(uint64_t* frames, uint32_t* sample_rate);

 private:
  struct BlockState {
    bool hold = false;
    int blocked = 0;
    std::vector<int> releases;
  };

  int TakeFailureLocked(Op op) REQUIRES(mutex_);
  void ConsumeLocked() REQUIRES(mutex_);
  uint64_t RoomLocked() const REQUIRES(mutex_);
  template <typename Ready>
  int BlockLocked(std::unique_lock<std::mutex>& lock, Blocking call, Ready ready, int timeout_ms)
      REQUIRES(mutex_);
  void EndBlockedLocked() REQUIRES(mutex_);

  const int card_;
  const Description description_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool available_ GUARDED_BY(mutex_) = true;
  bool manual_ GUARDED_BY(mutex_) = false;
  std::optional<OpenConfig> config_ GUARDED_BY(mutex_);
  int open_count_ GUARDED_BY(mutex_) = 0;
  bool running_ GUARDED_BY(mutex_) = false;
  bool paused_ GUARDED_BY(mutex_) = false;
  uint64_t queued_ GUARDED_BY(mutex_) = 0;
  uint64_t rendered_frames_ GUARDED_BY(mutex_) = 0;
  uint64_t stop_generation_ GUARDED_BY(mutex_) = 0;
  int next_tracks_ GUARDED_BY(mutex_) = 0;
  std::vector<uint8_t> written_ GUARDED_BY(mutex_);
  std::vector<GaplessMetadata> metadata_ GUARDED_BY(mutex_);
  std::vector<std::pair<Op, int>> failures_ GUARDED_BY(mutex_);
  std::map<Blocking, BlockState> blocking_ GUARDED_BY(mutex_);
};

}  // namespace platform::sim
