#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>

#include "platform/sim/codec/ondrila_uapi.h"

namespace platform::sim {

// Makes a memfd-backed stand-in for a dma-buf of `size` bytes.
android::base::unique_fd MakeDmaBuf(size_t size, const char* name = "dmabuf");
// Inode number of the file behind `fd` (0 on error): a dma-buf's identity.
ino_t DmaBufId(int fd);

// The simulated codec device. While alive it owns the node "/dev/ondrila"
// under the current path root and answers every request that reaches
// platform::ondrila::Ioctl() on a descriptor of that node. Requests on other
// descriptors fail with ENOTTY. Thread-safe; one instance at a time.
class SimOndrilaDevice {
 public:
  struct Mapping {
    ino_t dmabuf;
    uint32_t iova;
    uint32_t offset;
    uint32_t size;
    uint32_t flag;
  };
  struct Sync {
    ino_t dmabuf;
    uint32_t offset;
    uint32_t size;
    uint64_t flags;
  };

  SimOndrilaDevice();
  ~SimOndrilaDevice();
  SimOndrilaDevice(const SimOndrilaDevice&) = delete;
  SimOndrilaDevice& operator=(const SimOndrilaDevice&) = delete;

  // The next `count` requests with this code fail with `err`.
  void FailRequest(unsigned long request, int err, int count = 1);
  // Values returned by the cache-info request.
  void SetCacheInfo(uint32_t first, uint32_t second);
  // Answer of the padding query (value0) and the result field it reports.
  void SetPaddingAnswer(uint32_t value, uint32_t result = 0);
  // Result field reported for the AFBC configuration.
  void SetAfbcResult(uint32_t result);
  // Return value of the next process requests (0: success).
  void SetProcessResult(int result);

  std::vector<Mapping> Mappings() const;  // currently mapped
  int MapCount() const;                   // successful map requests
  int UnmapCount() const;                 // successful unmap requests
  std::vector<Sync> Syncs() const;
  std::vector<std::string> Jobs() const;  // bytes of each process request
  std::optional<uint32_t> FrameRate() const;
  std::optional<olra_frmsize_req> FrameSize() const;
  bool Secure() const;
  bool Afbc() const;
  // Every request code received, in order.
  std::vector<unsigned long> Requests() const;

 private:
  int Handle(int fd, unsigned long request, unsigned long arg);
  int HandleLocked(unsigned long request, unsigned long arg) REQUIRES(mutex_);

  mutable std::mutex mutex_;
  ino_t node_ = 0;
  std::string hostPath_;
  std::map<unsigned long, std::pair<int, int>> failures_ GUARDED_BY(mutex_);
  uint32_t cacheFirst_ GUARDED_BY(mutex_) = 0;
  uint32_t cacheSecond_ GUARDED_BY(mutex_) = 0;
  uint32_t padding_ GUARDED_BY(mutex_) = 0;
  uint32_t paddingResult_ GUARDED_BY(mutex_) = 0;
  uint32_t afbcResult_ GUARDED_BY(mutex_) = 0;
  int processResult_ GUARDED_BY(mutex_) = 0;
  std::vector<Mapping> mappings_ GUARDED_BY(mutex_);
  int mapCount_ GUARDED_BY(mutex_) = 0;
  int unmapCount_ GUARDED_BY(mutex_) = 0;
  std::vector<Sync> syncs_ GUARDED_BY(mutex_);
  std::vector<std::string> jobs_ GUARDED_BY(mutex_);
  std::optional<uint32_t> frameRate_ GUARDED_BY(mutex_);
  std::optional<olra_frmsize_req> frameSize_ GUARDED_BY(mutex_);
  bool secure_ GUARDED_BY(mutex_) = false;
  bool afbc_ GUARDED_BY(mutex_) = false;
  std::vector<unsigned long> requests_ GUARDED_BY(mutex_);
};

}  // namespace platform::sim
