#pragma once

#include <string>

#include "bthal/hci/ykw_ap_transport_helper.h"
#include "bthal/legacy/hci/shim.h"

namespace android::hardware::bluetooth::hci {

// The shim's co-processor side over the co-processor transport helper:
// forwards every call, marks a queued command busy as it is written, and
// escalates the helper's unrecoverable errors through the shim.
class YkwCoprocessorSide : public shim::CoprocessorSide {
 public:
  explicit YkwCoprocessorSide(YkwApTransportHelper& helper = YkwApTransportHelper::Get())
      : helper_(helper) {}

  // Registers the process-wide side with the shim and the helper's error
  // reports with CatchException. Called once at start-up.
  static void Install();

  bool PrepareTransport() override { return helper_.PrepareTransport(); }
  void PrepareTransportAsync() override { helper_.PrepareTransportAsync(); }
  bool IsTransportDead() override { return helper_.IsTransportDead(); }
  bool PowerControl(bool on, bool pin_control) override {
    return helper_.PowerControl(on, pin_control);
  }
  bool UserialOpen(bool open) override { return helper_.UserialOpen(open); }
  void Deinitialize() override { helper_.Deinitialize(); }
  void InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback sco,
                          PacketCallback iso, PacketCallback thread) override {
    helper_.InitializeCallback(std::move(event), std::move(acl), std::move(sco), std::move(iso),
                               std::move(thread));
  }
  void DeinitializeCallback() override { helper_.DeinitializeCallback(); }
  size_t SendHci(uint8_t type, const uint8_t* data, size_t length, bool command) override;
  size_t SendHciBatch(const uint8_t* data, size_t length, bool flag) override {
    return helper_.SendHciBatch(data, length, flag);
  }
  void BaudrateChange(shim::UartBaudRate rate) override { helper_.BaudrateChange(rate); }
  bool LpmEnable(bool enable) override { return helper_.LpmEnable(enable); }
  bool IsUserialReady() override { return helper_.IsUserialReady(); }
  bool IsLpmRunning() override { return helper_.IsLpmRunning(); }
  // The co-processor writes its own dump; the two debugfs paths do not apply.
  void GetChreDebugDump(int, const std::string&, const std::string&) override {
    helper_.GetChreDebugDump();
  }

 private:
  YkwApTransportHelper& helper_;
};

}  // namespace android::hardware::bluetooth::hci
