#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "android/binder_ibinder.h"

// Test and host-runner hooks into the in-process binder.
namespace platform::binder {

// Instance names in the order they were added.
std::vector<std::string> RegisteredServices();
// Forgets every registered service and the thread-pool record.
void ResetServiceManager();
// Makes AServiceManager_addService fail for this instance name.
void FailAddService(const std::string& instance);
// waitForService/getService give up after this long (default: wait forever).
void SetWaitForServiceTimeoutMs(std::optional<int64_t> timeout_ms);

// Marks the binder dead and calls its death recipients on this thread.
void KillBinder(AIBinder* binder);

struct SchedulerPolicy {
  int policy = -1;
  int priority = 0;
  bool inherit_rt = false;
};
SchedulerPolicy GetSchedulerPolicy(AIBinder* binder);

uint32_t ThreadPoolMaxThreadCount();
// Releases every thread blocked in ABinderProcess_joinThreadPool.
void StopThreadPool();

// Sets the calling uid/pid seen by AIBinder_getCallingUid/Pid on this thread.
class ScopedCallingIdentity {
 public:
  ScopedCallingIdentity(uid_t uid, pid_t pid);
  ~ScopedCallingIdentity();
  ScopedCallingIdentity(const ScopedCallingIdentity&) = delete;
  ScopedCallingIdentity& operator=(const ScopedCallingIdentity&) = delete;

 private:
  std::optional<std::pair<uid_t, pid_t>> previous_;
};

}  // namespace platform::binder
