// Queues chip bring-up requests as messages to one worker thread, where a single provisioner is
// created and driven, so that callers do not wait for the firmware work. The static entry points
// build messages for a shared runner; its handler creates the provisioner on an Initialize message
// and ignores download and reset messages until that has happened. Cancelling starts on the
// caller's thread: it raises a flag, wakes the provisioner, then queues a barrier and waits for it
// before lowering the flag again. The flag and the provisioner pointer share one mutex; the
// factory has its own.
#define LOG_TAG "bluetooth_hal.chip_provisioner"

#include "bluetooth_hal/chip/async_chip_provisioner.h"

#include <android-base/logging.h>
#include <android-base/thread_annotations.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "bluetooth_hal/chip/chip_provisioner.h"
#include "bluetooth_hal/util/worker.h"

namespace bluetooth_hal::chip {
namespace {

struct ChipProvisionMessage {
  enum Type : uint32_t {
    kInitialize = 0,
    kDownloadFirmware = 1,
    kResetFirmware = 2,
    kBarrier = 3,  // fulfils `done`: every earlier message has been handled
  };
  uint32_t type = kInitialize;
  std::function<void(HalState)> on_hal_state_update;
  // Shared by the waiting thread and the message, so the promise outlives `set_value` even if the
  // waiter has already returned.
  std::shared_ptr<std::promise<void>> done;
};

const char* MessageTypeName(uint32_t type) {
  switch (type) {
    case ChipProvisionMessage::kInitialize:
      return "Initialize";
    case ChipProvisionMessage::kDownloadFirmware:
      return "DownloadFirmware";
    case ChipProvisionMessage::kResetFirmware:
      return "ResetFirmware";
    case ChipProvisionMessage::kBarrier:
      return "Barrier";
    default:
      return "Unknown";
  }
}

class Runner {
 public:
  void SetFactory(AsyncChipProvisioner::Factory factory) {
    std::lock_guard<std::recursive_mutex> lock(factory_mutex_);
    factory_ = std::move(factory);
  }
  void Post(ChipProvisionMessage message) { worker_.Post(std::move(message)); }

  void CancelAndWait() {
    // A barrier posted from the worker could be handled only after this call returned, so waiting
    // for it would deadlock. Before the first message the stored id is the default one, which
    // matches no running thread.
    if (std::this_thread::get_id() == worker_thread_.load()) {
      LOG(WARNING) << __func__ << ": Called from the provisioner itself, nothing to wait for.";
      return;
    }
    {
      std::lock_guard<std::mutex> lock(cancel_mutex_);
      cancelled_ = true;
      if (provisioner_ != nullptr) provisioner_->SetCancelled(true);
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> handled = done->get_future();
    worker_.Post({ChipProvisionMessage::kBarrier, {}, done});
    handled.wait();
    // Lowered only after the barrier; earlier, messages still queued would run as if nothing had
    // been cancelled.
    std::lock_guard<std::mutex> lock(cancel_mutex_);
    cancelled_ = false;
    if (provisioner_ != nullptr) provisioner_->SetCancelled(false);
  }

 private:
  bool Cancelled() {
    std::lock_guard<std::mutex> lock(cancel_mutex_);
    return cancelled_;
  }

  void Handle(ChipProvisionMessage message) {
    worker_thread_ = std::this_thread::get_id();
    LOG(DEBUG) << __func__ << ": Message type: " << MessageTypeName(message.type);
    // Handled ahead of the cancel check: a dropped barrier would leave CancelAndWait blocked
    // forever.
    if (message.type == ChipProvisionMessage::kBarrier) {
      if (message.done) message.done->set_value();
      return;
    }
    if (Cancelled()) {
      LOG(INFO) << __func__ << ": Bring-up cancelled, dropping " << MessageTypeName(message.type);
      return;
    }
    switch (message.type) {
      case ChipProvisionMessage::kInitialize: {
        if (!message.on_hal_state_update) {
          LOG(WARNING) << __func__ << ": Callback is null.";
          return;
        }
        // States reported after a cancel would move the HAL state on from
        // Shutdown: they are dropped.
        auto report = [this, on_update = std::move(message.on_hal_state_update)](HalState state) {
          if (Cancelled()) {
            LOG(INFO) << "Initialize" << ": Bring-up cancelled, state " << HalStateToString(state)
                      << " not reported.";
            return;
          }
          on_update(state);
        };
        // An existing provisioner keeps the callback of its first Initialize; the new one is
        // discarded.
        if (provisioner_) return;
        std::unique_ptr<ChipProvisionerInterface> provisioner;
        {
          std::lock_guard<std::recursive_mutex> lock(factory_mutex_);
          if (factory_) provisioner = factory_();
        }
        if (!provisioner) provisioner = hci::MakeRouterClient<ChipProvisioner>();
        // Called before cancel_mutex_ is taken: a state reported from inside Initialize goes
        // through `report`, which locks that same non-recursive mutex.
        provisioner->Initialize(report);
        std::lock_guard<std::mutex> lock(cancel_mutex_);
        provisioner_ = std::move(provisioner);
        break;
      }
      case ChipProvisionMessage::kDownloadFirmware:
        // Runs without cancel_mutex_, so CancelAndWait can reach SetCancelled while the download
        // is still going on.
        if (provisioner_) provisioner_->DownloadFirmware();
        break;
      case ChipProvisionMessage::kResetFirmware:
        if (provisioner_) provisioner_->ResetFirmware();
        break;
      default:
        break;
    }
  }

  std::recursive_mutex factory_mutex_;
  AsyncChipProvisioner::Factory factory_ GUARDED_BY(factory_mutex_);
  std::mutex cancel_mutex_;
  bool cancelled_ GUARDED_BY(cancel_mutex_) = false;
  // Set once on the worker; read elsewhere only under cancel_mutex_.
  std::unique_ptr<ChipProvisionerInterface> provisioner_;
  std::atomic<std::thread::id> worker_thread_{};
  // Declared last, so the members Handle uses are constructed before the worker exists.
  util::Worker<ChipProvisionMessage> worker_{
      [this](ChipProvisionMessage message) { Handle(std::move(message)); }, 10};
};

Runner& GetRunner() {
  // Never deleted, so the `this` held by the worker's handler stays valid until the process ends.
  static Runner* const kRunner = new Runner();
  return *kRunner;
}

}  // namespace

void AsyncChipProvisioner::SetProvisionerFactory(Factory factory) {
  GetRunner().SetFactory(std::move(factory));
}

void AsyncChipProvisioner::PostInitialize(std::function<void(HalState)> on_hal_state_update) {
  GetRunner().Post({ChipProvisionMessage::kInitialize, std::move(on_hal_state_update), {}});
}

void AsyncChipProvisioner::PostDownloadFirmware() {
  GetRunner().Post({ChipProvisionMessage::kDownloadFirmware, {}, {}});
}

void AsyncChipProvisioner::PostResetFirmware() {
  GetRunner().Post({ChipProvisionMessage::kResetFirmware, {}, {}});
}

void AsyncChipProvisioner::CancelAndWait() { GetRunner().CancelAndWait(); }

}  // namespace bluetooth_hal::chip
