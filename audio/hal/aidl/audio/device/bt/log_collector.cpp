// Times one Bluetooth mode at a time and reports its length as a usage atom. LogEnable starts the
// timer and remembers the mode, and LogDisable for that same mode stops it and writes the metric,
// both under one mutex.
#define LOG_TAG "AHal::BT"

#include "audio/hal/aidl/audio/device/bt/log_collector.h"

#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt::log_collector {

int LogCollecter::ToCodec(const std::string& mode) {
  if (mode == "A2DP_ENC_SBC") return 1;
  if (mode == "A2DP_ENC_AAC") return 2;
  if (mode == "A2DP_ENC_OPUS") return 3;
  if (mode == "BLE_ENC_LC3" || mode == "BLE_CONVERSATION") return 4;
  return 0;
}

void LogCollecter::LogEnable(const std::string& mode) {
  std::lock_guard lock(mutex_);
  // A second enable while the timer runs is ignored, so the first mode keeps the session.
  if (ToCodec(mode) == 0 || timer_.IsStarted()) return;
  mode_ = mode;
  timer_.Start();
}

void LogCollecter::LogDisable(const std::string& mode) {
  std::lock_guard lock(mutex_);
  if (mode != mode_ || !timer_.IsStarted()) return;
  timer_.Stop();
  const int64_t elapsed_ms = timer_.GetElapsedMs();
  // Whole seconds, rounded down: 999 ms is dropped, 2500 ms reports 2.
  if (elapsed_ms >= 1000 && metric_ != nullptr) {
    metric_->WriteBtUsage(
        metric::atom::BluetoothUsageAtom(ToCodec(mode), static_cast<int32_t>(elapsed_ms / 1000)));
  }
}

void LogCollecter::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, LOG_TAG) << "BT Log Collector Dump:";
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt::log_collector
