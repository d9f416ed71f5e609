#pragma once

// Host stand-in of the Android power library's wake-lock calls. The kernel
// wake lock becomes an in-process record that tests can read through
// platform/power/wake_lock_state.h.

#ifdef __cplusplus
extern "C" {
#endif

enum {
  PARTIAL_WAKE_LOCK = 1,
  FULL_WAKE_LOCK = 2,
};

// Holds the named lock; 0 on success, -1 (errno EINVAL) for a bad type or name.
int acquire_wake_lock(int lock, const char* id);
// Releases the named lock; 0 on success, -1 when it was not held.
int release_wake_lock(const char* id);

#ifdef __cplusplus
}
#endif
