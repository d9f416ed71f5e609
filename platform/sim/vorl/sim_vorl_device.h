#pragma once

#include <android-base/thread_annotations.h>
#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/vorl/vorl_uapi.h"

namespace platform::sim {

// The simulated audio metrics device. While alive it owns the node
// "/dev/vorl" under the current path root and records every unit written
// to it through platform::vorl::Ioctl(). Other requests, or requests on
// other descriptors, fail with ENOTTY. Thread-safe; one instance at a time.
class SimVorlDevice {
 public:
  SimVorlDevice();
  ~SimVorlDevice();
  SimVorlDevice(const SimVorlDevice&) = delete;
  SimVorlDevice& operator=(const SimVorlDevice&) = delete;

  // The next `count` writes fail with `err` and are not recorded.
  void FailWrites(int err, int count = 1);
  // Units received, in order.
  std::vector<vorl_unit> Units() const;

 private:
  int Handle(int fd, unsigned long request, void* arg);

  mutable std::mutex mutex_;
  ino_t node_ = 0;
  std::string host_path_;
  std::vector<vorl_unit> units_ GUARDED_BY(mutex_);
  int fail_err_ GUARDED_BY(mutex_) = 0;
  int fail_count_ GUARDED_BY(mutex_) = 0;
};

}  // namespace platform::sim
