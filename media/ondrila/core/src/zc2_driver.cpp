// Talks to the codec device through ioctls on one descriptor, opened in the constructor and closed
// in the destructor. Most methods fill a request struct on the stack, pass its address and read
// any answer back from the same struct. Performance hints only warn when they fail, whereas job
// submission and secure setup return the ioctl result. A separate helper converts colour values
// and does not touch the device.
#define LOG_TAG "ZC2_MemAsic"
#define ATRACE_TAG ATRACE_TAG_VIDEO

#include "media/ondrila/core/src/zc2_driver.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
#include <utils/Trace.h>

#include "platform/paths/path_resolver.h"
#include "platform/sim/codec/ondrila_uapi.h"
#include "platform/zc2_utils/zc2_log.h"

namespace {

constexpr const char* kDevicePath = "/dev/ondrila";

// An ioctl argument is an unsigned long, so struct addresses are converted here; the struct must
// stay alive until the call returns.
unsigned long Arg(void* payload) { return reinterpret_cast<unsigned long>(payload); }

}  // namespace

ZC2Driver::ZC2Driver() {
  mFd = platform::OpenPath(kDevicePath, O_RDWR | O_CLOEXEC);
  // A failed open does not stop construction: the object exists with a negative descriptor, which
  // callers can detect through getFd().
  if (mFd < 0) ZC2_LOGE("Error opening %s: %s", kDevicePath, strerror(errno));
}

ZC2Driver::~ZC2Driver() {
  if (mFd >= 0) close(mFd);
  mFd = -1;
}

int ZC2Driver::run(void* job, uint32_t size) {
  ATRACE_NAME("run");
  // The job address travels as a 64-bit integer inside the request, so the job memory must stay
  // valid during the ioctl.
  olra_process_req req{reinterpret_cast<uint64_t>(job), size, 0};
  ATRACE_BEGIN("OLRA_IOCX_PROCESS");
  int ret = platform::ondrila::Ioctl(mFd, OLRA_IOCX_PROCESS, Arg(&req));
  // ATRACE_BEGIN has no scope of its own, so this END must be reached on every path; ATRACE_NAME
  // closes itself when the function returns.
  ATRACE_END();
  if (ret != 0) ZC2_LOGE("Error in OLRA_IOCX_PROCESS: %d", ret);
  return ret;
}

void ZC2Driver::configureFrameRate(uint32_t fps) {
  ZC2_LOGD("Set framerate to: %u", fps);
  ATRACE_NAME("OLRA_IOCX_CONFIG_FRMRATE");
  // The rate itself is the argument, not the address of a struct.
  int ret = platform::ondrila::Ioctl(mFd, OLRA_IOCX_CONFIG_FRMRATE, fps);
  if (ret != 0) {
    ZC2_LOGW("Error in OLRA_IOCX_CONFIG_FRMRATE: %d.             Performance might be impacted",
             ret);
  }
}

void ZC2Driver::configureFrameSize(uint32_t first, uint32_t second) {
  // The log prints the two values in reverse order; the request below carries them in the order
  // given.
  ZC2_LOGD("Set frame size to: %u x %u", second, first);
  ATRACE_NAME("OLRA_IOCX_CONFIG_FRMSIZE");
  olra_frmsize_req req{first, second};
  int ret = platform::ondrila::Ioctl(mFd, OLRA_IOCX_CONFIG_FRMSIZE, Arg(&req));
  if (ret != 0) {
    ZC2_LOGW("Error in OLRA_IOCX_CONFIG_FRMSZ: %d,             Performance might be impacted.",
             ret);
  }
}

void ZC2Driver::getCacheInfo(uint32_t* first, uint32_t* second) {
  olra_cache_info_req req{0, 0};
  int ret = platform::ondrila::Ioctl(mFd, OLRA_IOCX_GET_CACHE_INFO, Arg(&req));
  if (ret != 0) {
    ZC2_LOGW("Error in OLRA_IOCX_GET_CACHE_INFO: %d\n", ret);
    // Cleared again so that nothing written to the request before the failure reaches the caller.
    req = {0, 0};
  }
  // Either output pointer may be null when the caller wants only the other value.
  if (first != nullptr) *first = req.first;
  if (second != nullptr) *second = req.second;
}

int ZC2Driver::configureSecure() {
  int ret = platform::ondrila::Ioctl(mFd, OLRA_IOCX_CONFIG_SECURE, 1);
  if (ret != 0) ZC2_LOGE("Error in OLRA_IOCX_CONFIG_SECURE: %s", strerror(errno));
  return ret;
}

void ZC2Driver::doCpuSync(int dmabufFd, uint32_t offset, uint32_t size, uint64_t flags) {
  ATRACE_NAME("OLRA_IOCX_DMA_SYNC");
  olra_dma_sync_req req{static_cast<uint32_t>(dmabufFd), offset, size, 0, flags};
  if (platform::ondrila::Ioctl(mFd, OLRA_IOCX_DMA_SYNC, Arg(&req)) != 0) {
    ZC2_LOGE("OLRA_IOCX_DMA_SYNC failed with code: %s", strerror(errno));
  }
}

uint32_t ZC2Driver::getPaddingSize(uint32_t first, uint32_t second, uint32_t third) {
  // The request carries this value as an int32: 0x7FFFFFFF still fits, while 0x80000000 would turn
  // negative and is refused before the ioctl.
  if (third > 0x7FFFFFFFu) {
    ZC2_LOGE("getPaddingSize: size is too big");
    return 0xFFFFFFFFu;
  }
  ATRACE_NAME("getPaddingSize");
  olra_misc_req req{OLRA_MISC_GET_PADDING, 0, first, second, static_cast<int32_t>(third), 0};
  int ret = platform::ondrila::Ioctl(mFd, OLRA_IOCX_MISC, Arg(&req));
  // Success needs both a zero ioctl return and a zero result field in the request; only then is
  // value0 meaningful.
  if (ret == 0 && req.result == 0) return req.value0;
  uint32_t result = req.result;
  // errno is read only when the ioctl itself failed; if just the result field reports an error,
  // errno could be left over from an earlier call.
  ZC2_LOGE("getPaddingSize failed: rc: %s ret %x", ret == 0 ? "Success" : strerror(errno), result);
  return 0xFFFFFFFFu;
}

int ZC2Driver::configureAFBC() {
  olra_misc_req req{OLRA_MISC_CONFIG_AFBC, 0, 1, 0, 0, 0};
  int ret = platform::ondrila::Ioctl(mFd, OLRA_IOCX_MISC, Arg(&req));
  if (ret != 0 || req.result != 0) {
    uint32_t result = req.result;
    ZC2_LOGW("configureAFBC failed: rc: %s ret %x", ret == 0 ? "Success" : strerror(errno),
             result);
  }
  return ret;
}

int32_t c2colorToAndroidDataspace(uint32_t primaries, uint32_t range) {
  int32_t standard;
  switch (primaries) {
    case 1: standard = 0x10000; break;  // BT.709
    case 2: standard = 0x80000; break;  // BT.470 M
    case 3: standard = 0x20000; break;  // BT.601 625
    case 4: standard = 0x40000; break;  // BT.601 525
    case 5: standard = 0x90000; break;  // film
    case 6: standard = 0x60000; break;  // BT.2020
    default: return 0;
  }
  // Standard and range occupy separate bits, so OR joins them: primaries 1 with range 1 gives
  // 0x8010000, and primaries 6 with range 2 gives 0x10060000. The transfer bits stay zero, meaning
  // unspecified.
  return standard | (range == 1 ? 0x8000000 : 0x10000000);
}
