#define LOG_TAG "AUtl::UktSoundCardState"

#include "audio/hal/aidl/utils/soundcardstate/ukt_sound_card_state.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::utils {

namespace {

// Never a state byte the driver writes ('0', '1', 0 or 1).
constexpr uint8_t kSentinel = 0xFF;

// Reads the state byte at offset 0. A byte counts only when one was
// delivered: the read returned 1, or it returned 0 but overwrote the
// sentinel; a stale buffer never yields a state.
bool ReadStateByte(int fd, uint8_t* state) {
  uint8_t buffer = kSentinel;
  const ssize_t result = TEMP_FAILURE_RETRY(pread(fd, &buffer, 1, 0));
  if (result == 1 || (result == 0 && buffer != kSentinel)) {
    *state = buffer;
    return true;
  }
  return false;
}

}  // namespace

UktSoundCardState::UktSoundCardState(int card, std::chrono::milliseconds recheck_interval)
    : SoundCardState(DeferStart{}), card_(card), recheck_interval_(recheck_interval) {
  // The object's type is complete here: the notify thread may call into it.
  Start();
  poller_ = std::thread(&UktSoundCardState::PollingThreadLoop, this);
  bool ended = false;
  {
    std::unique_lock lock(start_mutex_);
    start_cv_.wait(lock, [this]() REQUIRES(start_mutex_) {
      return poller_phase_ != PollerPhase::kStarting;
    });
    ended = poller_phase_ == PollerPhase::kEnded;
  }
  if (ended) poller_.join();
}

void UktSoundCardState::SetPollerPhase(PollerPhase phase) {
  std::lock_guard lock(start_mutex_);
  poller_phase_ = phase;
  start_cv_.notify_all();
}

UktSoundCardState::~UktSoundCardState() {
  const uint32_t tag = kEndTag;
  const ssize_t result =
      pipe_write_ < 0 ? -1 : TEMP_FAILURE_RETRY(write(pipe_write_, &tag, sizeof(tag)));
  if (result < static_cast<ssize_t>(sizeof(tag))) {
    LOG(WARNING) << "~UktSoundCardState: fail to write end tag, expect " << sizeof(tag)
                 << ", got " << result;
  }
  if (poller_.joinable()) poller_.join();
  if (pipe_read_ >= 0) close(pipe_read_);
  if (pipe_write_ >= 0) close(pipe_write_);
  Stop();
}

void UktSoundCardState::PollingThreadLoop() {
  pthread_setname_np(pthread_self(), "sound-card-poller");
  // The stop pipe exists before the constructor returns, so that the
  // destructor can always reach the thread.
  int fds[2] = {-1, -1};
  const bool piped = pipe2(fds, O_CLOEXEC) == 0;
  if (!piped) {
    PLOG(ERROR) << __func__ << ": failed to create command pipe";
    SetPollerPhase(PollerPhase::kEnded);
    return;
  }
  pipe_read_ = fds[0];
  pipe_write_ = fds[1];
  if (card_ < 0) {
    LOG(ERROR) << __func__ << ": invalid sound card " << card_;
    SetPollerPhase(PollerPhase::kEnded);
    return;
  }
  const std::string path = android::base::StringPrintf("/proc/asound/card%d/ukt_audio_state", card_);
  android::base::unique_fd state_fd(platform::OpenPath(path, O_RDONLY | O_CLOEXEC));
  if (state_fd.get() < 0) {
    PLOG(ERROR) << __func__ << ": failed to open " << path;
    SetPollerPhase(PollerPhase::kEnded);
    return;
  }
  uint8_t state = 0;
  if (ReadStateByte(state_fd.get(), &state)) {
    last_state_ = state;
    SignalToClients((state & 1) != 0);
  } else {
    LOG(WARNING) << __func__ << ": failed to initialize the state";
  }

  LOG(INFO) << __func__ << ": start polling thread";
  SetPollerPhase(PollerPhase::kPolling);
  bool running = true;
  bool recheck_pause = false;
  while (running && state_fd.get() >= 0 && pipe_read_ >= 0) {
    pollfd fds_to_poll[2] = {{.fd = state_fd.get(), .events = POLLIN | POLLPRI, .revents = 0},
                             {.fd = pipe_read_, .events = POLLIN, .revents = 0}};
    // After a wake-up without a new byte only the stop pipe is watched for
    // a moment, so a file that always reads as ready does not spin.
    const int ready = recheck_pause
                          ? poll(&fds_to_poll[1], 1, static_cast<int>(recheck_interval_.count()))
                          : poll(fds_to_poll, 2, -1);
    recheck_pause = false;
    if (ready < 0) {
      if (errno != EINTR) PLOG(ERROR) << __func__ << ": failed to poll.";
      continue;
    }
    if (fds_to_poll[0].revents != 0) {
      if (!ReadStateByte(state_fd.get(), &state)) {
        LOG(WARNING) << __func__ << ": failed to read state";
        recheck_pause = true;
      } else if (state != last_state_) {
        last_state_ = state;
        SignalToClients((state & 1) != 0);
      } else {
        recheck_pause = true;
      }
    }
    if (fds_to_poll[1].revents != 0) {
      uint32_t tag = 0;
      const ssize_t result = TEMP_FAILURE_RETRY(read(pipe_read_, &tag, sizeof(tag)));
      if (result != static_cast<ssize_t>(sizeof(tag))) {
        LOG(WARNING) << __func__ << ": failed to read tag from pipe, result " << result;
        if (result == 0) running = false;  // write end closed
      } else if (tag == kEndTag) {
        running = false;
      }
    }
  }
  LOG(INFO) << __func__ << ": stop polling thread";
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
