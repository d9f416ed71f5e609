#define LOG_TAG "bluetooth_hal.chip_provisioner"

#include "bluetooth_hal/chip/async_chip_provisioner.h"

#include <android-base/logging.h>
#include <android-base/thread_annotations.h>

#include <mutex>

#include "bluetooth_hal/chip/chip_provisioner.h"
#include "bluetooth_hal/util/worker.h"

namespace bluetooth_hal::chip {
namespace {

struct ChipProvisionMessage {
  enum Type : uint32_t { kInitialize = 0, kDownloadFirmware = 1, kResetFirmware = 2 };
  uint32_t type = kInitialize;
  std::function<void(HalState)> on_hal_state_update;
};

const char* MessageTypeName(uint32_t type) {
  switch (type) {
    case ChipProvisionMessage::kInitialize:
      return "Initialize";
    case ChipProvisionMessage::kDownloadFirmware:
      return "DownloadFirmware";
    case ChipProvisionMessage::kResetFirmware:
      return "ResetFirmware";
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

 private:
  void Handle(ChipProvisionMessage message) {
    LOG(DEBUG) << __func__ << ": Message type: " << MessageTypeName(message.type);
    switch (message.type) {
      case ChipProvisionMessage::kInitialize:
        if (!message.on_hal_state_update) {
          LOG(WARNING) << __func__ << ": Callback is null.";
          return;
        }
        if (provisioner_) return;
        {
          std::lock_guard<std::recursive_mutex> lock(factory_mutex_);
          if (factory_) provisioner_ = factory_();
        }
        if (!provisioner_) provisioner_ = hci::MakeRouterClient<ChipProvisioner>();
        provisioner_->Initialize(message.on_hal_state_update);
        break;
      case ChipProvisionMessage::kDownloadFirmware:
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
  std::unique_ptr<ChipProvisionerInterface> provisioner_;  // worker thread only
  util::Worker<ChipProvisionMessage> worker_{
      [this](ChipProvisionMessage message) { Handle(std::move(message)); }, 10};
};

Runner& GetRunner() {
  static Runner* const kRunner = new Runner();
  return *kRunner;
}

}  // namespace

void AsyncChipProvisioner::SetProvisionerFactory(Factory factory) {
  GetRunner().SetFactory(std::move(factory));
}

void AsyncChipProvisioner::PostInitialize(std::function<void(HalState)> on_hal_state_update) {
  GetRunner().Post({ChipProvisionMessage::kInitialize, std::move(on_hal_state_update)});
}

void AsyncChipProvisioner::PostDownloadFirmware() {
  GetRunner().Post({ChipProvisionMessage::kDownloadFirmware, {}});
}

void AsyncChipProvisioner::PostResetFirmware() {
  GetRunner().Post({ChipProvisionMessage::kResetFirmware, {}});
}

}  // namespace bluetooth_hal::chip
