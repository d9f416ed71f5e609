#pragma once

#include <aidl/android/hardware/audio/core/IStreamOutEventCallback.h>
#include <aidl/android/media/audio/common/AudioLatencyMode.h>
#include <aidl/android/media/audio/common/AudioPortConfig.h>
#include <android-base/thread_annotations.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/device/device.h"
#include "audio/hal/aidl/audio/stream/stream.h"
#include "audio/hal/aidl/utils/worker/worker.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
class Router;
}  // namespace vendor::zorbel::quenlith::audio::hal::audio

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// What the periodic worker asks of the router. Every call may block on the
// router's lock; the worker never calls it with its own mutex held.
class PeriodicWorkerRouter {
 public:
  using AudioPortConfig = ::aidl::android::media::audio::common::AudioPortConfig;

  virtual ~PeriodicWorkerRouter() = default;
  virtual int32_t GetLatency(int32_t first_config_id, int32_t second_config_id) = 0;
  virtual std::optional<AudioPortConfig> GetPortConfig(int32_t config_id) = 0;
  // The spatial device behind a configuration and its name; null when none.
  virtual audio::device::SpatialDeviceInterface* GetSpatialDevice(int32_t config_id,
                                                                  std::string* name) = 0;
};

// PeriodicWorkerRouter over the service's router; the spatial device's name
// is the name of the port the configuration belongs to. The router must
// outlive the adapter.
class RouterPeriodicWorkerAdapter : public PeriodicWorkerRouter {
 public:
  explicit RouterPeriodicWorkerAdapter(audio::Router& router) : router_(router) {}
  int32_t GetLatency(int32_t first_config_id, int32_t second_config_id) override;
  std::optional<AudioPortConfig> GetPortConfig(int32_t config_id) override;
  audio::device::SpatialDeviceInterface* GetSpatialDevice(int32_t config_id,
                                                          std::string* name) override;

 private:
  audio::Router& router_;
};

// Thread "pw-" + use case, one per stream. While the stream is started it
// refreshes the stream's latency from the routing of its linked device port
// configurations (every `period` for streams that need A/V sync, otherwise
// on routing changes), switches dual mono when a mono device is linked to a
// multi-channel stream, and follows the spatial device behind the stream
// with its recommended latency modes, which it reports to the event
// callback (output streams only).
//
// The setters may be called from any thread (command worker, router,
// binder); all take the worker's mutex. Router, stream and spatial-device
// calls of a cycle run without it, except the latency-mode refresh. The
// stream and router must outlive the worker.
class PeriodicWorker : public utils::worker::Worker {
 public:
  using AudioLatencyMode = ::aidl::android::media::audio::common::AudioLatencyMode;
  using IStreamOutEventCallback = ::aidl::android::hardware::audio::core::IStreamOutEventCallback;
  using AudioPortConfig = PeriodicWorkerRouter::AudioPortConfig;

  PeriodicWorker(audio::Stream& stream, PeriodicWorkerRouter& router,
                 std::shared_ptr<IStreamOutEventCallback> event_callback,
                 std::chrono::milliseconds period = std::chrono::milliseconds(200));
  ~PeriodicWorker() override;

  void SetLinkedConfigIds(const std::vector<int32_t>& ids);
  void SetStreamStarted();
  void SetStreamStopped();
  bool SetLatencyMode(AudioLatencyMode mode);
  // The modes the spatial device behind the stream recommends; [FREE] without one.
  std::vector<AudioLatencyMode> supported_latency_modes() {
    std::lock_guard lock(mutex_);
    return supported_latency_modes_;
  }
  // -1 until the first cycle with linked configurations.
  int32_t latency_ms() const { return latency_ms_; }

  void NotifyStop() override;
  void ThreadLoop() override;
  void Dump(const utils::dumpsys::DumpsysInfo& info) override;
  std::string ToYaml() override;

 private:
  bool ComputeNeedAvSync(const std::optional<AudioPortConfig>& stream_config) const;
  void UpdateDualMono(const std::optional<AudioPortConfig>& stream_config,
                      const std::vector<int32_t>& ids);
  void UpdateSpatialDevicesAndLatencyModes(const std::vector<int32_t>& ids);

  audio::Stream& stream_;
  PeriodicWorkerRouter& router_;
  const std::shared_ptr<IStreamOutEventCallback> event_callback_;
  const std::chrono::milliseconds period_;

  std::mutex mutex_;
  std::condition_variable wake_up_;
  bool force_update_ GUARDED_BY(mutex_) = false;
  bool stream_started_ GUARDED_BY(mutex_) = false;
  bool need_av_sync_ GUARDED_BY(mutex_) = true;
  std::atomic<int32_t> latency_ms_ = -1;
  std::vector<int32_t> linked_config_ids_ GUARDED_BY(mutex_);
  audio::device::SpatialDeviceInterface* spatial_device_ GUARDED_BY(mutex_) = nullptr;
  std::string spatial_device_name_ GUARDED_BY(mutex_);
  std::vector<AudioLatencyMode> supported_latency_modes_ GUARDED_BY(mutex_) = {
      AudioLatencyMode::FREE};
  AudioLatencyMode current_latency_mode_ GUARDED_BY(mutex_) = AudioLatencyMode::FREE;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
