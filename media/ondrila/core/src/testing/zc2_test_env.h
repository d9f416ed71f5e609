#pragma once

#include <sys/stat.h>

#include <memory>

#include "platform/codec2/c2_buffer.h"
#include "platform/codec2/c2_work.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/codec/sim_ondrila_device.h"
#include "platform/zc2_utils/zc2_log.h"

namespace zc2::testing {

// A sandbox root with the simulated codec device, captured logs and every
// log level enabled. Tests of this library each start from one.
struct Zc2TestEnv {
  Zc2TestEnv() { gMinLogSev = 4; }
  ~Zc2TestEnv() { gMinLogSev = 1; }
  platform::testing::TempRoot root;
  platform::sim::SimOndrilaDevice device;
  platform::testing::LogCapture logs;
};

inline constexpr C2MemoryUsage kCpuUsage{C2MemoryUsage::CPU_READ, C2MemoryUsage::CPU_WRITE};

inline std::shared_ptr<C2LinearBlock> LinearBlock(uint32_t size,
                                                  C2MemoryUsage usage = C2MemoryUsage(5)) {
  return CreateLinearBlock(platform::sim::MakeDmaBuf(size), size, usage);
}

// An NV12 picture block of width x height over a fresh dma-buf (or `fd`).
inline std::shared_ptr<C2GraphicBlock> PictureBlock(
    uint32_t width, uint32_t height, uint32_t format = vendor::graphics::kFormatYCbCr420SP,
    C2MemoryUsage usage = C2MemoryUsage(5), uint32_t slot = 0,
    vendor::graphics::GrallocLayout layout = {}, android::base::unique_fd fd = {}) {
  uint32_t bytes = format == vendor::graphics::kFormatYCbCr420SP10Bit ? 2 : 1;
  if (layout.allocationSize == 0) layout.allocationSize = width * ((height + 1) / 2 * 3) * bytes;
  if (fd.get() < 0) fd = platform::sim::MakeDmaBuf(layout.offset + layout.allocationSize);
  return CreateGraphicBlock(std::move(fd), layout, width, height, format, usage, slot);
}

// A work with one linear input buffer and `worklets` worklets.
inline std::unique_ptr<C2Work> LinearWork(uint64_t frameIndex, uint32_t size = 4096,
                                          int worklets = 1) {
  auto work = std::make_unique<C2Work>();
  work->input.ordinal.frameIndex = frameIndex;
  auto block = LinearBlock(size);
  work->input.buffers.push_back(C2Buffer::CreateLinearBuffer(block->share(0, size, C2Fence())));
  for (int i = 0; i < worklets; ++i) work->worklets.push_back(std::make_unique<C2Worklet>());
  return work;
}

}  // namespace zc2::testing
