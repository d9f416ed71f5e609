#pragma once

#include <stdint.h>

// Owner of the codec hardware block's device "/dev/ondrila". Each request is
// one ioctl; failures are logged and, where the method returns an int, passed
// back. Holds no lock: callers serialise as they need.
class ZC2Driver {
 public:
  ZC2Driver();
  ~ZC2Driver();
  ZC2Driver(const ZC2Driver&) = delete;
  ZC2Driver& operator=(const ZC2Driver&) = delete;

  // The device descriptor, -1 when the device could not be opened.
  int getFd() const { return mFd; }

  // Submits one job descriptor; the ioctl result (0 on success).
  int run(void* job, uint32_t size);
  void configureFrameRate(uint32_t fps);
  void configureFrameSize(uint32_t first, uint32_t second);
  // Both values are 0 when the request fails.
  void getCacheInfo(uint32_t* first, uint32_t* second);
  int configureSecure();
  void doCpuSync(int dmabufFd, uint32_t offset, uint32_t size, uint64_t flags);
  // 0xFFFFFFFF on failure or when `third` does not fit an int32.
  uint32_t getPaddingSize(uint32_t first, uint32_t second, uint32_t third);
  int configureAFBC();

 private:
  int mFd = -1;
};

// Android dataspace of Codec2 colour primaries (1..6) and range (1 full,
// anything else limited); 0 for other primaries.
int32_t c2colorToAndroidDataspace(uint32_t primaries, uint32_t range);
