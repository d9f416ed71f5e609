// Builds, starts, stops and describes the threads that serve one stream. Both initialisers go
// through CreateWorkers, then give the command worker a standby state and, if there is a data
// queue, a burst command; output with a stream callback also gets an async worker. The command
// worker reaches its helpers through adapters held here, so the order in which these objects are
// made and dropped matters. A recorder set early waits in recorder_ until a burst command takes it
// over.
#define LOG_TAG "ASvc::Workers"

#include "audio/hal/aidl/services/core/stream/workers.h"

#include <android-base/logging.h>

#include "audio/hal/aidl/audio/router/router.h"
#include "audio/hal/aidl/services/core/stream/async_burst_command.h"
#include "audio/hal/aidl/services/core/stream/stream_in_sync_states.h"
#include "audio/hal/aidl/services/core/stream/stream_out_async_states.h"
#include "audio/hal/aidl/services/core/stream/stream_out_sync_states.h"
#include "audio/hal/aidl/services/core/stream/sync_burst_commands.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// Translates the command worker's requests into commands for the async worker. There is no default
// label, so a compiler that warns about enum switches can point out an enumerator added later.
void AsyncWorkerControlAdapter::Send(Request request) {
  switch (request) {
    case Request::kDrain:
      worker_.WriteCommand(AsyncWorker::AsyncCommand::kDrain);
      return;
    case Request::kPartialDrain:
      worker_.WriteCommand(AsyncWorker::AsyncCommand::kPartialDrain);
      return;
    case Request::kError:
      worker_.WriteCommand(AsyncWorker::AsyncCommand::kError);
      return;
  }
}

// The references are bound to the adapters owned here. That works because the owned pointers are
// declared, and so initialised, before the references; swapping them in the class would
// dereference pointers not yet constructed.
Workers::Workers(std::string name, audio::Stream& stream, audio::Router& router,
                 StreamManagerInterface& stream_manager, Queues queues, int32_t session_index)
    : name_(std::move(name)),
      stream_(stream),
      owned_route_activation_(std::make_unique<RouterActivation<audio::Router>>(router)),
      owned_periodic_router_(std::make_unique<RouterPeriodicWorkerAdapter>(router)),
      route_activation_(*owned_route_activation_),
      periodic_router_(*owned_periodic_router_),
      stream_manager_(stream_manager),
      queues_(std::move(queues)),
      session_index_(session_index) {}

// The owned pointers stay null here; the caller's two router objects must outlive this one.
Workers::Workers(std::string name, audio::Stream& stream, RouteActivation& route_activation,
                 PeriodicWorkerRouter& periodic_router, StreamManagerInterface& stream_manager,
                 Queues queues, int32_t session_index)
    : name_(std::move(name)),
      stream_(stream),
      route_activation_(route_activation),
      periodic_router_(periodic_router),
      stream_manager_(stream_manager),
      queues_(std::move(queues)),
      session_index_(session_index) {}

// Stops the threads while the queues and adapters they use still exist.
Workers::~Workers() { StopAllWorkers(); }

void Workers::CreateWorkers(std::shared_ptr<IStreamOutEventCallback> event_callback) {
  // The command worker points at the periodic one: drop it first.
  command_worker_.reset();
  // The adapter holds a reference to the periodic worker, so it goes before the worker and is made
  // again after it.
  periodic_control_.reset();
  periodic_worker_.reset();
  periodic_worker_.emplace(stream_, periodic_router_, std::move(event_callback));
  periodic_control_.emplace(*periodic_worker_);
  // The command worker keeps the address of the adapter inside the optional, so periodic_control_
  // must not be reset or emplaced again while this worker exists.
  command_worker_.emplace(queues_, stream_, route_activation_, stream_manager_, session_index_,
                          &*periodic_control_);
}

void Workers::SetRecorder(std::unique_ptr<utils::PcmRecorder> recorder) {
  if (!initialized_) {
    // Setting a second recorder before initialisation destroys the first.
    recorder_ = std::move(recorder);
  } else if (command_worker_) {
    command_worker_->SetRecorder(std::move(recorder));
  }
}

bool Workers::StartRecorder() {
  // False before initialisation, even if a recorder is already waiting in recorder_.
  return initialized_ && command_worker_ && command_worker_->StartRecorder();
}

void Workers::StopRecorder() {
  if (initialized_ && command_worker_) command_worker_->StopRecorder();
}

bool Workers::HasRecorder() const {
  // Once initialised, recorder_ may have been moved from, so the command worker is asked instead.
  return initialized_ ? command_worker_ && command_worker_->HasRecorder() : recorder_ != nullptr;
}

bool Workers::InitializeInput() {
  CreateWorkers(nullptr);
  initialized_ = true;
  // The state refers to the command worker, so it can only be made after CreateWorkers, and must
  // be made again whenever that worker is replaced.
  command_worker_->SetCurrentState(std::make_unique<StreamInStandbyState>(*command_worker_));
  std::unique_ptr<BurstCommand> burst;
  if (queues_.data_queue() != nullptr) {
    burst = std::make_unique<InputBurstCommand>(stream_, queues_.data_queue(),
                                                std::move(recorder_));
  }
  return command_worker_->Initialize(std::move(burst));
}

bool Workers::InitializeOutput(std::shared_ptr<IStreamCallback> stream_callback,
                               std::shared_ptr<IStreamOutEventCallback> event_callback) {
  // The command worker points at the async one: drop it first.
  command_worker_.reset();
  // With the command worker gone nothing calls the adapter any more, so the async worker can go
  // before it.
  async_worker_.reset();
  async_control_.reset();
  CreateWorkers(std::move(event_callback));
  initialized_ = true;
  std::unique_ptr<BurstCommand> burst;
  // The stream callback decides the mode: with one, playback is asynchronous and needs both a data
  // queue and a drain interface; without one, a missing data queue only means no burst command.
  if (stream_callback != nullptr) {
    if (queues_.data_queue() == nullptr || stream_.drain_interface() == nullptr) {
      LOG(ERROR) << __func__ << ": " << name_
                 << ": asynchronous playback needs a data queue and a drain interface";
      return false;
    }
    // The callback is moved away here, so it must not be tested after this line. The timing is
    // read now; changing it later does not affect this worker.
    async_worker_.emplace(name_, stream_.drain_interface(), std::move(stream_callback),
                          async_timing_);
    async_control_.emplace(*async_worker_);
    // Set only after the adapter exists, since the command worker is given its address.
    command_worker_->SetAsyncWorker(&*async_control_);
    command_worker_->SetCurrentState(
        std::make_unique<StreamOutAsyncStandbyState>(*command_worker_));
    // The burst command gets the async worker itself, while the command worker goes through the
    // adapter.
    burst = std::make_unique<OutputAsyncBurstCommand>(stream_, queues_.data_queue(),
                                                      std::move(recorder_), &*async_worker_);
  } else {
    command_worker_->SetCurrentState(std::make_unique<StreamOutStandbyState>(*command_worker_));
    if (queues_.data_queue() != nullptr) {
      burst = std::make_unique<OutputBurstCommand>(stream_, queues_.data_queue(),
                                                   std::move(recorder_));
    }
  }
  return command_worker_->Initialize(std::move(burst));
}

bool Workers::StartAllWorkers() {
  // The async worker is not required here, as synchronous playback and capture have none.
  if (!command_worker_ || !periodic_worker_) {
    LOG(ERROR) << __func__ << ": " << name_ << ": workers are not initialised";
    return false;
  }
  // The && chain fixes the order and ends at the first failure. If the periodic worker fails, for
  // example, the command worker is never started and StopAllWorkers below stops the async one.
  bool ok = (!async_worker_ || async_worker_->Start()) && periodic_worker_->Start() &&
            command_worker_->Start();
  if (!ok) {
    LOG(ERROR) << __func__ << ": " << name_ << ": a worker failed to start";
    StopAllWorkers();
  }
  return ok;
}

void Workers::StopAllWorkers() {
  // Stop() does nothing on a worker that is not running.
  if (command_worker_) command_worker_->Stop();
  if (async_worker_) async_worker_->Stop();
  if (periodic_worker_) periodic_worker_->Stop();
}

void Workers::SetLinkedConfigIds(const std::vector<int32_t>& ids) {
  // Ids passed before the workers exist are dropped, not kept for later.
  if (periodic_worker_) periodic_worker_->SetLinkedConfigIds(ids);
}

void Workers::Dump(const utils::dumpsys::DumpsysInfo& info) {
  utils::dumpsys::Dumpsys(info, LOG_TAG) << "Workers (" << name_ << ")";
  if (command_worker_) command_worker_->Dump(info);
  if (async_worker_) async_worker_->Dump(info);
  if (periodic_worker_) periodic_worker_->Dump(info);
}

// A worker that does not exist gets no key: synchronous playback lists CommandWorker and
// PeriodicWorker only.
std::string Workers::ToYaml() {
  utils::YamlMapping mapping;
  if (command_worker_) mapping.Put("CommandWorker", utils::Yaml{command_worker_->ToYaml()});
  if (async_worker_) mapping.Put("AsyncWorker", utils::Yaml{async_worker_->ToYaml()});
  if (periodic_worker_) mapping.Put("PeriodicWorker", utils::Yaml{periodic_worker_->ToYaml()});
  return mapping.ToString();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
