#define LOG_TAG "EventFlag"

#include "fmq/EventFlag.h"

#include <android-base/logging.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace android::hardware {
namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

// Shared (not private) futexes: two mappings of one memory region have
// different addresses but must meet on the same word.
int FutexWaitUntil(std::atomic<uint32_t>* word, uint32_t expected, const timespec* deadline) {
  return static_cast<int>(syscall(SYS_futex, reinterpret_cast<uint32_t*>(word),
                                  FUTEX_WAIT_BITSET, expected, deadline, nullptr,
                                  FUTEX_BITSET_MATCH_ANY));
}

void FutexWakeAll(std::atomic<uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

timespec DeadlineAfter(int64_t nanos) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t total = static_cast<int64_t>(now.tv_nsec) + nanos % 1000000000;
  timespec deadline{};
  deadline.tv_sec = now.tv_sec + static_cast<time_t>(nanos / 1000000000 + total / 1000000000);
  deadline.tv_nsec = static_cast<long>(total % 1000000000);
  return deadline;
}

}  // namespace

status_t EventFlag::createEventFlag(std::atomic<uint32_t>* word, EventFlag** flag) {
  if (word == nullptr || flag == nullptr) {
    LOG(ERROR) << __func__ << ": null word or flag pointer";
    return BAD_VALUE;
  }
  *flag = new EventFlag(word);
  return OK;
}

status_t EventFlag::deleteEventFlag(EventFlag** flag) {
  if (flag == nullptr || *flag == nullptr) return BAD_VALUE;
  delete *flag;
  *flag = nullptr;
  return OK;
}

status_t EventFlag::wait(uint32_t bitmask, uint32_t* efState, int64_t timeoutNanoSeconds,
                         bool retry) {
  if (bitmask == 0 || efState == nullptr || timeoutNanoSeconds < 0) {
    LOG(ERROR) << __func__ << ": bad arguments, bitmask " << bitmask;
    return BAD_VALUE;
  }
  *efState = 0;
  timespec deadline{};
  const bool timed = timeoutNanoSeconds > 0;
  if (timed) deadline = DeadlineAfter(timeoutNanoSeconds);
  while (true) {
    const uint32_t old = word_->fetch_and(~bitmask, std::memory_order_acq_rel);
    if ((old & bitmask) != 0) {
      *efState = old & bitmask;
      return OK;
    }
    // None of our bits: sleep while the word still holds what we saw.
    if (FutexWaitUntil(word_, old, timed ? &deadline : nullptr) == -1) {
      if (errno == ETIMEDOUT) {
        // A wake may have landed just before the time-out.
        const uint32_t last = word_->fetch_and(~bitmask, std::memory_order_acq_rel);
        *efState = last & bitmask;
        return *efState != 0 ? OK : TIMED_OUT;
      }
      if (errno != EAGAIN && errno != EINTR) {
        PLOG(ERROR) << __func__ << ": futex wait failed";
        return -errno;
      }
    }
    if (!retry) {
      const uint32_t now = word_->fetch_and(~bitmask, std::memory_order_acq_rel);
      *efState = now & bitmask;
      return *efState != 0 ? OK : -EINTR;
    }
  }
}

status_t EventFlag::wake(uint32_t bitmask) {
  if (bitmask == 0) {
    LOG(ERROR) << __func__ << ": empty bitmask";
    return BAD_VALUE;
  }
  const uint32_t old = word_->fetch_or(bitmask, std::memory_order_acq_rel);
  // When every bit was already set no waiter can be asleep on them: a
  // waiter clears its bits before it sleeps, and a change of the word
  // between its check and its sleep makes the sleep return at once.
  if ((old & bitmask) != bitmask) FutexWakeAll(word_);
  return OK;
}

}  // namespace android::hardware
