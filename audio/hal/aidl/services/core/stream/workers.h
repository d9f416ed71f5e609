#pragma once

#include <aidl/android/hardware/audio/core/IStreamCallback.h>
#include <aidl/android/hardware/audio/core/IStreamOutEventCallback.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/stream/stream.h"
#include "audio/hal/aidl/services/core/stream/async_worker.h"
#include "audio/hal/aidl/services/core/stream/command_worker.h"
#include "audio/hal/aidl/services/core/stream/periodic_worker.h"
#include "audio/hal/aidl/services/core/stream/queues.h"
#include "audio/hal/aidl/services/core/stream/route_activation.h"
#include "audio/hal/aidl/services/core/stream/stream_manager_interface.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/pcm_recorder/pcm_recorder.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
class Router;
}  // namespace vendor::zorbel::quenlith::audio::hal::audio

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// AsyncWorkerControl over an AsyncWorker (not owned).
class AsyncWorkerControlAdapter : public AsyncWorkerControl {
 public:
  explicit AsyncWorkerControlAdapter(AsyncWorker& worker) : worker_(worker) {}
  AsyncDone TakeAsyncDone() override { return worker_.GetResult(); }
  void Send(Request request) override;
  void SetIsPlaying(bool playing) override { worker_.SetIsPlaying(playing); }

 private:
  AsyncWorker& worker_;
};

// PeriodicWorkerControl over a PeriodicWorker (not owned).
class PeriodicWorkerControlAdapter : public PeriodicWorkerControl {
 public:
  explicit PeriodicWorkerControlAdapter(PeriodicWorker& worker) : worker_(worker) {}
  int32_t GetLatencyMs() override { return worker_.latency_ms(); }
  void SetStreamStarted() override { worker_.SetStreamStarted(); }
  void SetStreamStopped() override { worker_.SetStreamStopped(); }

 private:
  PeriodicWorker& worker_;
};

// The threads of one stream: command worker "cw-", async worker "aw-"
// (asynchronous playback only) and periodic worker "pw-", with the stream's
// queues, which it owns. Started in the order aw, pw, cw and stopped in the
// order cw, aw, pw, so the command worker never talks to a stopped helper.
//
// The stream, router and stream manager are not owned and must outlive the
// object. Initialize*/StartAllWorkers/StopAllWorkers are called by the
// stream's owner (module, close) on one thread at a time; StopAllWorkers is
// idempotent. SetLinkedConfigIds and the command-worker controls may be called
// from any thread. Dump/ToYaml may run on any thread once the workers exist.
class Workers : public utils::dumpsys::Dumpable {
 public:
  using IStreamCallback = ::aidl::android::hardware::audio::core::IStreamCallback;
  using IStreamOutEventCallback = ::aidl::android::hardware::audio::core::IStreamOutEventCallback;

  // Over the service's router (adapters owned here).
  Workers(std::string name, audio::Stream& stream, audio::Router& router,
          StreamManagerInterface& stream_manager, Queues queues, int32_t session_index);
  // Over explicit router interfaces (not owned).
  Workers(std::string name, audio::Stream& stream, RouteActivation& route_activation,
          PeriodicWorkerRouter& periodic_router, StreamManagerInterface& stream_manager,
          Queues queues, int32_t session_index);
  ~Workers() override;

  // Before initialisation the recorder is kept for the burst command made
  // then; afterwards it replaces the burst command's recorder (the old one is
  // destroyed). A stream without a burst command drops it.
  void SetRecorder(std::unique_ptr<utils::PcmRecorder> recorder);
  // Start or stop the burst command's recorder, when there is one; callable
  // from any thread once initialised.
  bool StartRecorder();
  void StopRecorder();
  bool HasRecorder() const;
  // Stops and (re)creates the periodic and command workers.
  void CreateWorkers(std::shared_ptr<IStreamOutEventCallback> event_callback);
  bool InitializeInput();
  bool InitializeOutput(std::shared_ptr<IStreamCallback> stream_callback,
                        std::shared_ptr<IStreamOutEventCallback> event_callback);
  // False when a worker failed to start (those already started are stopped).
  bool StartAllWorkers();
  void StopAllWorkers();
  void SetLinkedConfigIds(const std::vector<int32_t>& ids);

  void Dump(const utils::dumpsys::DumpsysInfo& info) override;
  std::string ToYaml();

  const std::string& name() const { return name_; }
  const Queues& queues() const { return queues_; }
  CommandWorker* command_worker() { return command_worker_ ? &*command_worker_ : nullptr; }
  AsyncWorker* async_worker() { return async_worker_ ? &*async_worker_ : nullptr; }
  PeriodicWorker* periodic_worker() { return periodic_worker_ ? &*periodic_worker_ : nullptr; }

  // Tests shorten the async worker's waits; applies to later InitializeOutput.
  void set_async_timing_for_testing(AsyncWorkerTiming timing) { async_timing_ = timing; }

 private:
  const std::string name_;
  audio::Stream& stream_;
  std::unique_ptr<RouteActivation> owned_route_activation_;
  std::unique_ptr<PeriodicWorkerRouter> owned_periodic_router_;
  RouteActivation& route_activation_;
  PeriodicWorkerRouter& periodic_router_;
  StreamManagerInterface& stream_manager_;
  Queues queues_;
  const int32_t session_index_;
  // Declared before the workers that point at them.
  std::optional<AsyncWorkerControlAdapter> async_control_;
  std::optional<PeriodicWorkerControlAdapter> periodic_control_;
  std::optional<PeriodicWorker> periodic_worker_;
  std::optional<AsyncWorker> async_worker_;
  std::optional<CommandWorker> command_worker_;
  std::unique_ptr<utils::PcmRecorder> recorder_;
  // Set once a burst command may have taken the recorder.
  bool initialized_ = false;
  AsyncWorkerTiming async_timing_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
