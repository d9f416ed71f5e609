#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/hal/aidl/audio/device/device.h"
#include "audio/hal/aidl/audio/path_controller.h"
#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/audio/stream/driver_operations.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// What the DSP does not do by itself for a cellular call: keeps the call's
// downlink (PCM 4) and uplink (PCM 11) devices running while the call is up,
// and follows the highest-priority output edges of the routing graph to
// place the side tone and the DSP's echo-cancellation reference.
//
// Initialize, Start and Stop run on the telephony front end's thread under
// its mutex; OnHighestPriorityEdgesChanged runs on the router caller's
// thread with the router mutex held. The routing side keeps its own mutex so
// that Dump may run on any thread.
class VoiceCall : public RoutingGraphListener, public utils::Dumpable {
 public:
  // Asks, without waiting, to restart these capture use cases (the reapply
  // helper's ReapplyByUseCases).
  using RestartUseCases = std::function<void(const std::vector<std::string>& use_cases)>;

  static constexpr int32_t kDownlinkPcmDevice = 4;
  static constexpr int32_t kUplinkPcmDevice = 11;
  static constexpr char kEchoReferenceControl[] = "FT AEC Reference Source";

  // The highest-priority output edge the side tone and echo reference follow.
  struct VoiceDeviceInfo {
    int32_t priority = 0;
    std::string use_case;
    std::string device;  // device port name
    device::ExternalDeviceInterface* external_device = nullptr;
  };

  // At most one of an internal mixer path and an external device holds the
  // side tone.
  class SideTone : public utils::Dumpable {
   public:
    explicit SideTone(PathController* path_controller) : path_controller_(path_controller) {}
    void Dump(const utils::DumpsysInfo& info) override;
    void Update(const VoiceDeviceInfo& info);
    void Set(const std::string& device, device::ExternalDeviceInterface* external);

    const std::string& applied_path() const { return applied_path_; }
    device::ExternalDeviceInterface* external_device() const { return external_device_; }

   private:
    PathController* const path_controller_;
    std::string applied_path_;
    device::ExternalDeviceInterface* external_device_ = nullptr;
  };

  // The DSP's echo-cancellation reference source ("Default", "SPEAKER",
  // "USB" or "BT"); a change restarts the captures that use it.
  class EchoReferencePath : public utils::Dumpable {
   public:
    EchoReferencePath(utils::mixer::Mixer* mixer, RestartUseCases restart_use_cases)
        : mixer_(mixer), restart_use_cases_(std::move(restart_use_cases)) {}
    void Dump(const utils::DumpsysInfo& info) override;
    void Update(const VoiceDeviceInfo& info);
    void Set(const std::string& device);
    void SetVoiceCallStarted(bool started) {
      voice_call_started_.store(started, std::memory_order_release);
    }

    const std::string& device() const { return device_; }

   private:
    utils::mixer::Mixer* const mixer_;
    const RestartUseCases restart_use_cases_;
    std::string device_ = "Default";
    std::atomic<bool> voice_call_started_ = false;
  };

  VoiceCall(PathController* path_controller, utils::mixer::Mixer* mixer,
            RestartUseCases restart_use_cases);
  ~VoiceCall() override = default;
  VoiceCall(const VoiceCall&) = delete;
  VoiceCall& operator=(const VoiceCall&) = delete;

  // Creates the two PCM drivers on `card`; true when both exist.
  bool Initialize(int card);
  // Starts the downlink, then the uplink; a failure leaves both stopped.
  bool Start();
  // Only after a successful Start.
  bool Stop();

  void OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) override;
  void Dump(const utils::DumpsysInfo& info) override;

  // Views for tests and the dump.
  std::string side_tone_path();
  std::string echo_reference_device();

 private:
  std::unique_ptr<DriverOperations> downlink_;
  std::unique_ptr<DriverOperations> uplink_;
  std::mutex routing_mutex_;
  SideTone side_tone_ GUARDED_BY(routing_mutex_);
  EchoReferencePath echo_reference_path_;
  std::unordered_map<std::string, VoiceDeviceInfo> voice_device_infos_ GUARDED_BY(routing_mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
