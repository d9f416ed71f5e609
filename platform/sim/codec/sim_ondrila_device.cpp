// Simulates the codec's character device inside the process. The constructor creates a plain file
// as the device node and installs a handler that receives the codec requests; Handle accepts those
// whose descriptor refers to that file, logs them and applies injected failures, and HandleLocked
// then carries out the request. Buffers are memfds identified by inode, and mappings get addresses
// from a simulated I/O space. One mutex guards the settings and the records, and the getters
// return copies, so tests can look while requests are running.
#define LOG_TAG "SimOndrila"

#include "platform/sim/codec/sim_ondrila_device.h"

#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <android-base/logging.h>

#include "platform/paths/path_resolver.h"

namespace platform::sim {
namespace {

constexpr uint64_t kIovaBase = 0x10000000;
constexpr uint64_t kIovaEnd = 0xFFFFF000;

}  // namespace

// The file size set here is what a later map request is checked against. On failure the result
// holds no descriptor.
android::base::unique_fd MakeDmaBuf(size_t size, const char* name) {
  android::base::unique_fd fd(memfd_create(name, MFD_CLOEXEC));
  if (fd.get() < 0 || ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
    PLOG(ERROR) << __func__ << ": cannot make dma-buf of " << size << " bytes";
    return {};
  }
  return fd;
}

// Duplicates of a descriptor share the inode, so a buffer mapped through one descriptor can be
// unmapped through another. 0 means that the descriptor could not be examined.
ino_t DmaBufId(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  return st.st_ino;
}

SimOndrilaDevice::SimOndrilaDevice() {
  hostPath_ = platform::ResolvePath("/dev/ondrila");
  CHECK(!hostPath_.empty());
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(hostPath_).parent_path(), ec);
  CHECK(platform::WriteStringToPath("/dev/ondrila", "")) << "cannot create /dev/ondrila";
  struct stat st;
  CHECK_EQ(stat(hostPath_.c_str(), &st), 0);
  // The inode must be known before the handler goes in, because Handle recognises the device by it
  // and not by path or descriptor number.
  node_ = st.st_ino;
  platform::ondrila::SetIoctlHandler(
      [this](int fd, unsigned long request, unsigned long arg) {
        return Handle(fd, request, arg);
      });
}

SimOndrilaDevice::~SimOndrilaDevice() {
  // The handler holds a pointer to this object, so it is removed before anything else is torn
  // down.
  platform::ondrila::SetIoctlHandler(nullptr);
  unlink(hostPath_.c_str());
}

// A new call for the same request replaces the earlier error and count. A count of 0 or less
// injects nothing.
void SimOndrilaDevice::FailRequest(unsigned long request, int err, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_[request] = {err, count};
}
void SimOndrilaDevice::SetCacheInfo(uint32_t first, uint32_t second) {
  std::lock_guard<std::mutex> lock(mutex_);
  cacheFirst_ = first;
  cacheSecond_ = second;
}
void SimOndrilaDevice::SetPaddingAnswer(uint32_t value, uint32_t result) {
  std::lock_guard<std::mutex> lock(mutex_);
  padding_ = value;
  paddingResult_ = result;
}
void SimOndrilaDevice::SetAfbcResult(uint32_t result) {
  std::lock_guard<std::mutex> lock(mutex_);
  afbcResult_ = result;
}
void SimOndrilaDevice::SetProcessResult(int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  processResult_ = result;
}

std::vector<SimOndrilaDevice::Mapping> SimOndrilaDevice::Mappings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mappings_;
}
int SimOndrilaDevice::MapCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mapCount_;
}
int SimOndrilaDevice::UnmapCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unmapCount_;
}
std::vector<SimOndrilaDevice::Sync> SimOndrilaDevice::Syncs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return syncs_;
}
std::vector<std::string> SimOndrilaDevice::Jobs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_;
}
std::optional<uint32_t> SimOndrilaDevice::FrameRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frameRate_;
}
std::optional<olra_frmsize_req> SimOndrilaDevice::FrameSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frameSize_;
}
bool SimOndrilaDevice::Secure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return secure_;
}
bool SimOndrilaDevice::Afbc() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return afbc_;
}
std::vector<unsigned long> SimOndrilaDevice::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int SimOndrilaDevice::Handle(int fd, unsigned long request, unsigned long arg) {
  struct stat st;
  // Descriptors of other files get ENOTTY, as from a driver that does not know the request, and
  // are not logged.
  if (fstat(fd, &st) != 0 || st.st_ino != node_) {
    errno = ENOTTY;
    return -1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(request);
  auto failure = failures_.find(request);
  if (failure != failures_.end() && failure->second.second > 0) {
    int err = failure->second.first;
    // With a count of 2, two requests fail and the entry is erased on the second, so the third is
    // carried out. A failed request is logged but changes nothing else.
    if (--failure->second.second == 0) failures_.erase(failure);
    errno = err;
    return -1;
  }
  return HandleLocked(request, arg);
}

// The caller must hold mutex_. Depending on the request, arg is either the address of a structure
// or the value itself.
int SimOndrilaDevice::HandleLocked(unsigned long request, unsigned long arg) {
  void* payload = reinterpret_cast<void*>(arg);
  switch (request) {
    case OLRA_IOCX_PROCESS: {
      auto* req = static_cast<olra_process_req*>(payload);
      uint64_t job = req->job;
      uint32_t size = req->job_size;
      // The descriptor's bytes are copied, since the caller may reuse its memory once the request
      // returns.
      jobs_.emplace_back(reinterpret_cast<const char*>(job), size);
      return processResult_;
    }
    case OLRA_IOCX_MAP: {
      auto* req = static_cast<olra_map_req*>(payload);
      struct stat st;
      // The sum is made in 64 bits: offset 0xFFFFF000 plus size 0x2000 would wrap to 0x1000 in 32
      // bits and pass for a small range.
      if (fstat(static_cast<int>(req->fd), &st) != 0 || req->size == 0 ||
          uint64_t(req->offset) + req->size > uint64_t(st.st_size)) {
        errno = EINVAL;
        return -1;
      }
      // First free page-aligned range of the I/O address space.
      uint64_t size = (uint64_t(req->size) + 0xFFF) & ~uint64_t(0xFFF);
      // The gap search needs the mappings in address order, while mappings_ keeps the order of
      // arrival. Example: with 0x1800 bytes mapped at 0x10000000, a request for 0x1000 does not
      // fit below, so the candidate moves to the mapping's end rounded up, 0x10002000.
      std::vector<Mapping> byAddress = mappings_;
      std::sort(byAddress.begin(), byAddress.end(),
                [](const Mapping& a, const Mapping& b) { return a.iova < b.iova; });
      uint64_t candidate = kIovaBase;
      for (const Mapping& m : byAddress) {
        if (candidate + size <= m.iova) break;
        candidate = std::max<uint64_t>(candidate, (uint64_t(m.iova) + m.size + 0xFFF) & ~uint64_t(0xFFF));
      }
      if (candidate + size > kIovaEnd) {
        errno = ENOMEM;
        return -1;
      }
      req->iova = static_cast<uint32_t>(candidate);
      // The exact size is stored, not the rounded one, because an unmap request has to match it.
      mappings_.push_back({st.st_ino, req->iova, req->offset, req->size, req->flag});
      ++mapCount_;
      return 0;
    }
    case OLRA_IOCX_UNMAP: {
      auto* req = static_cast<olra_map_req*>(payload);
      ino_t id = DmaBufId(static_cast<int>(req->fd));
      for (auto it = mappings_.begin(); it != mappings_.end(); ++it) {
        // The device address is not compared. If the same range was mapped twice, each request
        // removes one mapping, the oldest first.
        if (it->dmabuf == id && it->offset == req->offset && it->size == req->size &&
            it->flag == req->flag) {
          mappings_.erase(it);
          ++unmapCount_;
          return 0;
        }
      }
      errno = EINVAL;
      return -1;
    }
    case OLRA_IOCX_CONFIG_FRMRATE:
      // The frame rate travels in arg itself, so it must not be dereferenced.
      frameRate_ = static_cast<uint32_t>(arg);
      return 0;
    case OLRA_IOCX_CONFIG_FRMSIZE:
      frameSize_ = *static_cast<olra_frmsize_req*>(payload);
      return 0;
    case OLRA_IOCX_GET_CACHE_INFO: {
      auto* req = static_cast<olra_cache_info_req*>(payload);
      req->first = cacheFirst_;
      req->second = cacheSecond_;
      return 0;
    }
    case OLRA_IOCX_CONFIG_SECURE:
      // Secure mode can only be switched on; a request with any other value fails and leaves the
      // setting alone.
      if (arg != 1) {
        errno = EINVAL;
        return -1;
      }
      secure_ = true;
      return 0;
    case OLRA_IOCX_DMA_SYNC: {
      auto* req = static_cast<olra_dma_sync_req*>(payload);
      struct stat st;
      if (fstat(static_cast<int>(req->fd), &st) != 0) {
        errno = EBADF;
        return -1;
      }
      syncs_.push_back({st.st_ino, req->offset, req->size, req->flags});
      return 0;
    }
    case OLRA_IOCX_MISC: {
      auto* req = static_cast<olra_misc_req*>(payload);
      if (req->command == OLRA_MISC_GET_PADDING) {
        req->value0 = padding_;
        req->result = paddingResult_;
      } else if (req->command == OLRA_MISC_CONFIG_AFBC) {
        // AFBC counts as on only if the device is set to accept it and value0 is 1. A refused
        // request therefore also clears an earlier success.
        afbc_ = afbcResult_ == 0 && req->value0 == 1;
        req->result = afbcResult_;
      } else {
        // An unknown command is reported in the result field while the call itself returns 0, so
        // callers have to check both.
        req->result = 1;
      }
      return 0;
    }
    default:
      errno = ENOTTY;
      return -1;
  }
}

}  // namespace platform::sim
