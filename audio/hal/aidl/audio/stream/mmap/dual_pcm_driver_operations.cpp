// Splits each burst of interleaved three-channel 16-bit frames into stereo audio and mono haptics
// and feeds them to two PCM drivers in step. Write unpacks into two member buffers and then writes
// both, so one mutex covers the buffers and the pair of drivers. Start and Stop act on both
// drivers, while position, burst size and latency go through the output driver alone, which stands
// for the whole stream.
#define LOG_TAG "AHal::DualPcmDriverOperations"

#include "audio/hal/aidl/audio/stream/mmap/dual_pcm_driver_operations.h"

#include <android-base/logging.h>

#include <algorithm>
#include <cstring>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::output {
namespace {

constexpr const char* kTag = "AHal::DualPcmDriverOperations";

// The two devices differ only in number and channel count; the equal rate and period make a frame
// count mean the same time on both.
AlsaPcmDeviceConfig DeviceConfig(int device, int channels) {
  return {true, device, channels, 48000, DualPcmDriverOperations::kPeriodFrames, 4,
          PcmType::INT_16_BIT};
}

}  // namespace

DualPcmDriverOperations::DualPcmDriverOperations(int card)
    : output_(std::make_unique<TinyalsaPcmDriverOperations>(card, DeviceConfig(kOutputDevice, 2))),
      haptic_(std::make_unique<TinyalsaPcmDriverOperations>(card, DeviceConfig(kHapticDevice, 1))) {}

DualPcmDriverOperations::~DualPcmDriverOperations() {
  std::lock_guard lock(mutex_);
  output_->Stop();
  haptic_->Stop();
}

void DualPcmDriverOperations::Dump(const utils::DumpsysInfo& info) {
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, kTag) << "Output buffer(" << kOutputBufferBytes
                             << "): " << static_cast<const void*>(output_buffer_.data());
  utils::Dumpsys(info, kTag) << "Haptic buffer(" << kHapticBufferBytes
                             << "): " << static_cast<const void*>(haptic_buffer_.data());
  output_->Dump(info);
  haptic_->Dump(info);
}

bool DualPcmDriverOperations::Start() {
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__;
  if (!output_->Start()) return false;
  if (!haptic_->Start()) {
    // A pair with only one side running would drift apart, so the output is stopped again when the
    // haptic side fails.
    output_->Stop();
    return false;
  }
  return true;
}

bool DualPcmDriverOperations::Stop() {
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__;
  output_->Stop();
  haptic_->Stop();
  return true;
}

int DualPcmDriverOperations::Write(uint8_t* buffer, int size) {
  std::lock_guard lock(mutex_);
  if (buffer == nullptr) return -22;
  const bool drop = size < 0;
  // Widened before negating, because the negative of the smallest int does not fit an int.
  const int64_t bytes = drop ? -static_cast<int64_t>(size) : size;
  // A frame is 6 bytes: 2880 bytes give 480 frames, and a trailing partial frame is left out.
  const int frames = static_cast<int>(std::min<int64_t>(bytes / 6, kPeriodFrames));
  for (int i = 0; i < frames; ++i) {
    // Bytes 0 to 3 of a frame are the stereo pair, bytes 4 and 5 the haptic sample.
    memcpy(output_buffer_.data() + i * 4, buffer + i * 6, 4);
    memcpy(haptic_buffer_.data() + i * 2, buffer + i * 6 + 4, 2);
  }
  const int sign = drop ? -1 : 1;
  // The sign hands a drop request on to both drivers: -2880 becomes -1920 here and -960 for the
  // haptics.
  const int output = output_->Write(output_buffer_.data(), sign * frames * 4);
  const int haptic = haptic_->Write(haptic_buffer_.data(), sign * frames * 2);
  // Both writes are made before either result is looked at, which keeps the devices in step. On
  // success the sum, such as 1920 + 960 = 2880, is the caller's own byte count.
  if (output < 0 || haptic < 0) return -1;
  return output + haptic;
}

bool DualPcmDriverOperations::GetPosition(int64_t& frames, int64_t& time_ns) {
  std::lock_guard lock(mutex_);
  return output_->GetPosition(frames, time_ns);
}

int DualPcmDriverOperations::GetBulkSize() {
  std::lock_guard lock(mutex_);
  return output_->GetBulkSize();
}

void DualPcmDriverOperations::SetLatency(int ms) {
  std::lock_guard lock(mutex_);
  output_->SetLatency(ms);
}

std::string DualPcmDriverOperations::ToYaml() {
  std::lock_guard lock(mutex_);
  utils::YamlMapping yaml;
  yaml.Put("Output operations", utils::Yaml{output_->ToYaml()});
  yaml.Put("Haptic operations", utils::Yaml{haptic_->ToYaml()});
  return yaml.ToString();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::output
