#pragma once

#include <chrono>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/stream/compress_offload_interface.h"
#include "audio/hal/aidl/audio/stream/controllable_interface.h"
#include "audio/hal/aidl/audio/stream/drain_interface.h"
#include "audio/hal/aidl/audio/stream/driver_operations.h"
#include "audio/hal/aidl/audio/stream/dual_mono_interface.h"
#include "audio/hal/aidl/audio/stream/microphone_control_interface.h"
#include "audio/hal/aidl/audio/stream/mmap_stream_interface.h"
#include "audio/hal/aidl/audio/stream/volume_control_interface.h"
#include "audio/hal/aidl/utils/stats/intervals.h"
#include "audio/hal/aidl/utils/streamlogger/stream_logger.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Timing statistics of one stream, for its dump. Thread-safe (the interval
// recorders lock inside).
struct StreamStatistics {
  enum Type { kBurst = 0, kHardwareStart = 1 };

  StreamStatistics();
  // Closes the open interval of that type with the value.
  void LogTypeEndTime(Type type, int64_t value);
  std::string ToYaml() const;

  const std::chrono::system_clock::time_point created_time;
  utils::stats::SystemIntervals start_stop;      // last 10
  utils::stats::SteadyIntervals burst;           // last 20, with the burst result
  utils::stats::SteadyIntervals hardware_start;  // last 20, with the start result
};

// One named stream (a use case) over exactly one driver, which it owns. The
// optional interfaces point into the driver, one of its processors or a
// long-lived tuner; the builder sets them right after construction and they
// stay fixed. No lock: the stream service calls it from the stream's command
// worker (the periodic worker calls only SetLatency, which the driver locks).
class Stream {
 public:
  // `name` must outlive the stream (the use-case table's text).
  Stream(std::string_view name, std::unique_ptr<DriverOperations> driver);
  virtual ~Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  bool Start();
  bool Stop();
  // A negative size is a drop request and is passed on unchanged.
  int Burst(void* buffer, int size);

  int GetFrameSize() { return driver_->GetFrameSize(); }
  int GetBulkSize() { return driver_->GetBulkSize(); }
  bool GetPosition(int64_t& frames, int64_t& time_ns) {
    return driver_->GetPosition(frames, time_ns);
  }
  void SetLatency(int ms);

  // Through the controllable interface; true when there is none.
  bool Pause();
  bool Resume();
  bool Flush();
  // False / empty without a volume control interface.
  bool SetVolume(const std::vector<float>& volumes);
  std::vector<float> GetVolume();
  // False without an MMAP interface.
  bool GetHardwarePosition(int64_t& frames, int64_t& time_ns);

  std::string ToYaml(bool full);

  std::string_view name() const { return name_; }
  int32_t port_config_id() const { return port_config_id_; }
  void set_port_config_id(int32_t id) { port_config_id_ = id; }
  bool is_started() const { return is_started_; }
  int32_t latency_ms() const { return latency_ms_; }
  DriverOperations* driver() const { return driver_.get(); }
  utils::interactionlogger::StreamLogger& logger() { return logger_; }
  const StreamStatistics& statistics() const { return statistics_; }

  DrainInterface* drain_interface() const { return drain_; }
  ControllableInterface* controllable_interface() const { return controllable_; }
  VolumeControlInterface* volume_control_interface() const { return volume_control_; }
  CompressOffloadInterface* compress_offload_interface() const { return compress_offload_; }
  MmapStreamInterface* mmap_interface() const { return mmap_; }
  MicrophoneControlInterface* microphone_control_interface() const { return microphone_control_; }
  DualMonoInterface* dual_mono_interface() const { return dual_mono_; }
  void set_drain_interface(DrainInterface* i) { drain_ = i; }
  void set_controllable_interface(ControllableInterface* i) { controllable_ = i; }
  void set_volume_control_interface(VolumeControlInterface* i) { volume_control_ = i; }
  void set_compress_offload_interface(CompressOffloadInterface* i) { compress_offload_ = i; }
  void set_mmap_interface(MmapStreamInterface* i) { mmap_ = i; }
  void set_microphone_control_interface(MicrophoneControlInterface* i) { microphone_control_ = i; }
  void set_dual_mono_interface(DualMonoInterface* i) { dual_mono_ = i; }

 protected:
  virtual int BurstInternal(void* buffer, int size) = 0;

  const std::unique_ptr<DriverOperations> driver_;

 private:
  const std::string_view name_;
  int32_t port_config_id_ = 0;
  DrainInterface* drain_ = nullptr;
  ControllableInterface* controllable_ = nullptr;
  VolumeControlInterface* volume_control_ = nullptr;
  CompressOffloadInterface* compress_offload_ = nullptr;
  MmapStreamInterface* mmap_ = nullptr;
  MicrophoneControlInterface* microphone_control_ = nullptr;
  DualMonoInterface* dual_mono_ = nullptr;
  bool is_started_ = false;
  // Set by the periodic worker, read by dumps and the command worker.
  std::atomic<int32_t> latency_ms_ = 0;
  StreamStatistics statistics_;
  utils::interactionlogger::StreamLogger logger_;
};

// Playback: a burst is the driver's Write.
class OutputStream : public Stream {
 public:
  using Stream::Stream;

 protected:
  int BurstInternal(void* buffer, int size) override {
    return driver_->Write(static_cast<uint8_t*>(buffer), size);
  }
};

// Capture: a burst is the driver's Read.
class InputStream : public Stream {
 public:
  using Stream::Stream;

 protected:
  int BurstInternal(void* buffer, int size) override {
    return driver_->Read(static_cast<uint8_t*>(buffer), size);
  }
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
