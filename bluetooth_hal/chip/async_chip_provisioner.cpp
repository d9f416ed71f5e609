#define LOG_TAG "bluetooth_hal.chip_provisioner"

#include "bluetooth_hal/chip/async_chip_provisioner.h"

#include <android-base/logging.h>

#include <mutex>

#include "bluetooth_hal/util/worker.h"

namespace bluetooth_hal::chip {
namespace {

struct ChipProvisionMessage {
  enum Type : uint32_t { kInitialize = 0, kDownloadFirmware = 1, kResetFirmware = 2 };
  uint32_t type = kInitialize;
  std::function<void(HalState)> on_hal_state_update;
};

class Runner {
 public:
  void SetFactory(AsyncChipProvisioner::Factory factory) {
    std::lock_guard<std::mutex> lock(mutex_);
    factory_ = std::move(factory);
  }
  void Post(ChipProvisionMessage message) { worker_.Post(std::move(message)); }

 private:
  void Handle(ChipProvisionMessage message) {
    if (message.type == ChipProvisionMessage::kInitialize && !provisioner_) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (factory_) provisioner_ = factory_();
    }
    if (!provisioner_) {
      LOG(ERROR) << __func__ << ": no chip provisioner for message " << message.type;
      return;
    }
    switch (message.type) {
      case ChipProvisionMessage::kInitialize:
        provisioner_->Initialize(message.on_hal_state_update);
        break;
      case ChipProvisionMessage::kDownloadFirmware:
        provisioner_->DownloadFirmware();
        break;
      case ChipProvisionMessage::kResetFirmware:
        provisioner_->ResetFirmware();
        break;
      default:
        LOG(ERROR) << __func__ << ": Unknown message type: " << message.type;
        break;
    }
  }

  std::mutex mutex_;
  AsyncChipProvisioner::Factory factory_;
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
