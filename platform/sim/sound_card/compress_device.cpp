// Simulates the state machine of a compressed playback stream with one mutex, one condition
// variable and a queued byte count. Open() must succeed before the other driver calls are
// accepted; Write() then adds to the queue, which empties at once while running in immediate
// pacing or through Consume() in manual pacing. Wait() and the two drains share BlockLocked(),
// which sleeps until its condition holds, a test releases it, the stream ends or time runs out.
// State changes that can unblock a call signal the condition variable, and failures queued by a
// test are used up by the matching driver call.
#define LOG_TAG "SimSoundCard"

#include "platform/sim/sound_card/compress_device.h"

#include <errno.h>

#include <algorithm>
#include <cstdlib>

#include "platform/sim/sound_card/sound_card.h"

namespace platform::sim {

CompressDevice::CompressDevice(int card, Description description)
    : card_(card), description_(description) {}

CompressDevice::~CompressDevice() { Close(); }

std::string CompressDevice::NodeName() const {
  return "comprC" + std::to_string(card_) + "D" + std::to_string(description_.device);
}

std::vector<uint8_t> CompressDevice::Written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

void CompressDevice::ClearWritten() {
  std::lock_guard lock(mutex_);
  written_.clear();
}

std::vector<CompressDevice::GaplessMetadata> CompressDevice::Metadata() const {
  std::lock_guard lock(mutex_);
  return metadata_;
}

int CompressDevice::NextTrackCount() const {
  std::lock_guard lock(mutex_);
  return next_tracks_;
}

void CompressDevice::SetPacing(Pacing pacing) {
  std::lock_guard lock(mutex_);
  manual_ = pacing == Pacing::kManual;
  // Going back to immediate pacing empties the queue right here if the stream is running and not
  // paused, so a blocked drain can finish without another write.
  ConsumeLocked();
}

void CompressDevice::Consume(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  // The clamp keeps the unsigned count from wrapping: with 100 bytes queued, Consume(150) leaves
  // 0.
  queued_ -= std::min(queued_, bytes);
  changed_.notify_all();
}

uint64_t CompressDevice::Queued() const {
  std::lock_guard lock(mutex_);
  return queued_;
}

void CompressDevice::Hold(Blocking call, bool hold) {
  std::lock_guard lock(mutex_);
  blocking_[call].hold = hold;
  // Dropping a hold does not end the call by itself; the wake-up makes it test its own condition
  // again.
  changed_.notify_all();
}

bool CompressDevice::WaitUntilBlocked(Blocking call, std::chrono::milliseconds timeout, int count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&]() REQUIRES(mutex_) {
    const BlockState& state = blocking_[call];
    // A released call stays in the blocked count until its thread wakes up, so pending releases
    // are subtracted: 2 blocked with 1 release pending counts as 1.
    return state.blocked - static_cast<int>(state.releases.size()) >= count;
  });
}

bool CompressDevice::Release(Blocking call, int result) {
  std::lock_guard lock(mutex_);
  BlockState& state = blocking_[call];
  // Refusing a release beyond the number of blocked calls keeps a result from being left over and
  // ending some later call.
  if (state.blocked <= static_cast<int>(state.releases.size())) return false;
  state.releases.push_back(result);
  changed_.notify_all();
  return true;
}

void CompressDevice::FailNext(Op op, int error) {
  std::lock_guard lock(mutex_);
  failures_.emplace_back(op, error);
}

void CompressDevice::SetAvailable(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

void CompressDevice::SetRenderedFrames(uint64_t frames) {
  std::lock_guard lock(mutex_);
  rendered_frames_ = frames;
}

bool CompressDevice::IsOpen() const {
  std::lock_guard lock(mutex_);
  return config_.has_value();
}

bool CompressDevice::IsRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool CompressDevice::IsPaused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

int CompressDevice::OpenCount() const {
  std::lock_guard lock(mutex_);
  return open_count_;
}

std::optional<CompressDevice::OpenConfig> CompressDevice::open_config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

int CompressDevice::TakeFailureLocked(Op op) {
  // Takes the oldest failure queued for this operation and leaves those for other operations in
  // place, so tests can queue several in advance.
  auto it = std::find_if(failures_.begin(), failures_.end(),
                         [op](const auto& f) { return f.first == op; });
  if (it == failures_.end()) return 0;
  int error = it->second;
  failures_.erase(it);
  // Either sign may be queued: EIO and -EIO both come back as -EIO. A queued 0 is used up and lets
  // the call go on normally.
  return -std::abs(error);
}

void CompressDevice::ConsumeLocked() {
  // Paused or manually paced streams keep their queue. The signal below is sent in every case,
  // because callers rely on it to announce their own state change.
  if (!manual_ && running_ && !paused_) queued_ = 0;
  changed_.notify_all();
}

uint64_t CompressDevice::RoomLocked() const {
  if (!config_) return 0;
  const uint64_t buffer = config_->buffer_bytes();
  return queued_ >= buffer ? 0 : buffer - queued_;
}

template <typename Ready>
int CompressDevice::BlockLocked(std::unique_lock<std::mutex>& lock, Blocking call, Ready ready,
                                int timeout_ms) {
  // The reference stays valid while the wait drops the lock, since std::map does not move its
  // entries when others are added.
  BlockState& state = blocking_[call];
  ++state.blocked;
  changed_.notify_all();
  // Comparing generations, not the running flag, lets a waiter notice a stop even if the stream
  // was started again before its thread woke up.
  const uint64_t generation = stop_generation_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int result = 0;
  while (true) {
    // A release is looked at first, so the result chosen by the test wins over a hold, a stop and
    // a condition that is already met.
    if (!state.releases.empty()) {
      result = state.releases.front();
      state.releases.erase(state.releases.begin());
      break;
    }
    if (stop_generation_ != generation || !config_) {
      result = -EPIPE;
      break;
    }
    // If the condition already holds and the call is not held, it returns 0 without sleeping.
    if (!state.hold && ready()) break;
    if (timeout_ms < 0) {
      changed_.wait(lock);
    } else if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
               state.releases.empty()) {
      // The condition is tested once more at the deadline, so room that appeared at the last
      // moment still counts as success; a held call reports -ETIME.
      result = !state.hold && ready() ? 0 : -ETIME;
      break;
    }
  }
  --state.blocked;
  changed_.notify_all();
  return result;
}

void CompressDevice::EndBlockedLocked() {
  ++stop_generation_;
  changed_.notify_all();
}

int CompressDevice::Open(const OpenConfig& config) {
  std::lock_guard lock(mutex_);
  // An injected open failure is taken only after these two checks, so it stays queued while the
  // device is unavailable or busy.
  if (!available_) return -ENODEV;
  if (config_) return -EBUSY;
  if (int error = TakeFailureLocked(Op::kOpen)) return error;
  if (config.fragment_size == 0 || config.fragments == 0) return -EINVAL;
  config_ = config;
  ++open_count_;
  running_ = paused_ = false;
  queued_ = 0;
  // The written bytes start afresh with each successful open, while metadata, the next-track count
  // and the rendered frames carry over.
  written_.clear();
  return 0;
}

void CompressDevice::Close() {
  std::lock_guard lock(mutex_);
  // Closing twice is harmless. The written bytes are kept, so a test can still read them after the
  // client has closed.
  config_.reset();
  running_ = paused_ = false;
  queued_ = 0;
  EndBlockedLocked();
}

int CompressDevice::Write(const void* data, uint64_t bytes) {
  std::lock_guard lock(mutex_);
  if (!config_) return -EBADFD;
  if (int error = TakeFailureLocked(Op::kWrite)) return error;
  // Writes can be short: with a 4096-byte buffer and 4000 bytes queued, a write of 200 takes 96
  // and returns 96. A full buffer returns 0 and does not block; the client calls Wait() for room.
  const uint64_t taken = std::min(bytes, RoomLocked());
  const auto* from = static_cast<const uint8_t*>(data);
  written_.insert(written_.end(), from, from + taken);
  queued_ += taken;
  ConsumeLocked();
  return static_cast<int>(taken);
}

int CompressDevice::Start() {
  std::lock_guard lock(mutex_);
  if (!config_) return -EBADFD;
  if (int error = TakeFailureLocked(Op::kStart)) return error;
  running_ = true;
  paused_ = false;
  // Data written before the start is consumed here in immediate pacing.
  ConsumeLocked();
  return 0;
}

int CompressDevice::Stop() {
  std::lock_guard lock(mutex_);
  if (!config_) return -EBADFD;
  if (int error = TakeFailureLocked(Op::kStop)) return error;
  running_ = paused_ = false;
  // Stopping discards what is queued, while a drain waits for it to be consumed.
  queued_ = 0;
  EndBlockedLocked();
  return 0;
}

int CompressDevice::Pause() {
  std::lock_guard lock(mutex_);
  if (!config_ || !running_) return -EPERM;
  if (int error = TakeFailureLocked(Op::kPause)) return error;
  paused_ = true;
  changed_.notify_all();
  return 0;
}

int CompressDevice::Resume() {
  std::lock_guard lock(mutex_);
  if (!config_ || !running_ || !paused_) return -EPERM;
  if (int error = TakeFailureLocked(Op::kResume)) return error;
  paused_ = false;
  ConsumeLocked();
  return 0;
}

int CompressDevice::Drain() {
  std::unique_lock lock(mutex_);
  if (!config_ || !running_) return -EPIPE;
  if (int error = TakeFailureLocked(Op::kDrain)) return error;
  // No timeout applies, so in manual pacing another thread must consume, release or stop. The
  // stream is still marked running afterwards.
  return BlockLocked(lock, Blocking::kDrain, [this]() REQUIRES(mutex_) { return queued_ == 0; }, -1);
}

int CompressDevice::PartialDrain() {
  std::unique_lock lock(mutex_);
  if (!config_ || !running_) return -EPIPE;
  if (int error = TakeFailureLocked(Op::kPartialDrain)) return error;
  return BlockLocked(lock, Blocking::kPartialDrain,
                     [this]() REQUIRES(mutex_) { return queued_ == 0; }, -1);
}

int CompressDevice::NextTrack() {
  std::lock_guard lock(mutex_);
  if (!config_ || !running_) return -EPERM;
  if (int error = TakeFailureLocked(Op::kNextTrack)) return error;
  ++next_tracks_;
  return 0;
}

int CompressDevice::SetMetadata(const GaplessMetadata& metadata) {
  std::lock_guard lock(mutex_);
  if (!config_) return -EBADFD;
  if (int error = TakeFailureLocked(Op::kMetadata)) return error;
  metadata_.push_back(metadata);
  return 0;
}

int CompressDevice::Wait(int timeout_ms) {
  std::unique_lock lock(mutex_);
  if (!config_) return -EBADFD;
  if (int error = TakeFailureLocked(Op::kWait)) return error;
  // One free byte is enough to end the wait.
  return BlockLocked(lock, Blocking::kWait, [this]() REQUIRES(mutex_) { return RoomLocked() > 0; },
                     timeout_ms);
}

int CompressDevice::GetAvail(uint64_t* avail_bytes, timespec* tstamp) {
  std::lock_guard lock(mutex_);
  if (!config_) return -EBADFD;
  // GetAvail() and GetTstamp() draw on the same queued failures, so the first of them to be called
  // takes the next one.
  if (int error = TakeFailureLocked(Op::kTimestamp)) return error;
  if (avail_bytes != nullptr) *avail_bytes = RoomLocked();
  if (tstamp != nullptr) {
    const uint64_t rate = config_->sample_rate;
    // For example, 72000 frames at 48000 Hz give 1500000000 ns, split below into 1 s and 500000000
    // ns. A zero rate gives time zero and avoids the division.
    const uint64_t ns = rate == 0 ? 0 : rendered_frames_ * 1000000000ULL / rate;
    tstamp->tv_sec = static_cast<time_t>(ns / 1000000000ULL);
    tstamp->tv_nsec = static_cast<long>(ns % 1000000000ULL);
  }
  return 0;
}

int CompressDevice::GetTstamp(uint64_t* frames, uint32_t* sample_rate) {
  std::lock_guard lock(mutex_);
  if (!config_) return -EBADFD;
  if (int error = TakeFailureLocked(Op::kTimestamp)) return error;
  if (frames != nullptr) *frames = rendered_frames_;
  if (sample_rate != nullptr) *sample_rate = config_->sample_rate;
  return 0;
}

}  // namespace platform::sim
