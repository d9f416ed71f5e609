#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>

#if __has_include(<utils/Errors.h>)
#include <utils/Errors.h>
#else
namespace android {
using status_t = int32_t;
enum : status_t {
  OK = 0,
  NO_ERROR = 0,
  BAD_VALUE = -EINVAL,
  INVALID_OPERATION = -ENOSYS,
  TIMED_OUT = -ETIMEDOUT,
  NO_MEMORY = -ENOMEM,
};
}  // namespace android
#endif

namespace android::hardware {

// A set of 32 event bits in a shared 32-bit word (usually inside a message
// queue's shared memory). wake() sets bits and wakes the waiters; wait()
// returns, and clears, the first of the requested bits it finds set.
// Waiting uses a process-shared futex on the word, so every mapping of the
// same memory (in this or another process) sees the same flag.
// Thread-safe; the flag does not own the word, which must outlive it.
class EventFlag {
 public:
  // Makes a flag over `word`. BAD_VALUE for a null word or result pointer.
  static status_t createEventFlag(std::atomic<uint32_t>* word, EventFlag** flag);
  // Destroys a flag made by createEventFlag and sets the pointer to null.
  static status_t deleteEventFlag(EventFlag** flag);

  // Waits until one of `bitmask`'s bits is set; stores the bits found (and
  // cleared) in `efState`. timeoutNanoSeconds 0 waits forever; otherwise
  // TIMED_OUT when the time passes. Without `retry` a wake-up that finds
  // none of the bits returns -EINTR with efState 0.
  status_t wait(uint32_t bitmask, uint32_t* efState, int64_t timeoutNanoSeconds = 0,
                bool retry = true);
  // Sets the bits and wakes every waiter. BAD_VALUE for an empty mask.
  status_t wake(uint32_t bitmask);

 private:
  explicit EventFlag(std::atomic<uint32_t>* word) : word_(word) {}
  ~EventFlag() = default;

  std::atomic<uint32_t>* word_;
};

}  // namespace android::hardware
