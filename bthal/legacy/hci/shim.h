/*
 * Declares the transport-neutral functions the legacy stack calls, and the interface a
 * co-processor implements to take the UART's place. Start-up runs through InitializeHciHandle,
 * which calls InitializeController and, through the flow control's constructor,
 * InitializeCallback; Deinitialize undoes all of it.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bthal/legacy/debug/bqr_error_code.h"
#include "bthal/legacy/hci/hci_flow_control.h"

namespace android::hardware::bluetooth::hci::shim {

using UartBaudRate = uint32_t;

// Userial types: which transport carries HCI traffic.
inline constexpr int kUserialKernelDevice = 0;
inline constexpr int kUserialUart = 1;
inline constexpr int kUserialCoprocessor = 2;
// Means that no transport is selected; InitializeController fails when the selection ends here.
inline constexpr int kUserialNone = 3;

// The co-processor side of the link (userial type 2). The shim forwards to
// the one registered with SetCoprocessorSide; without one, type 2 never
// qualifies.
class CoprocessorSide {
 public:
  virtual ~CoprocessorSide() = default;
  // Also called when the UART was selected, to tell the co-processor of the switch. A false result
  // aborts start-up only when the co-processor is the transport.
  virtual bool PrepareTransport() = 0;
  virtual void PrepareTransportAsync() = 0;
  virtual bool IsTransportDead() = 0;
  // With pin_control true the side drives the power pin; with false the caller switches
  // BtHwControl as well.
  virtual bool PowerControl(bool on, bool pin_control) = 0;
  // Opens on true and closes on false.
  virtual bool UserialOpen(bool open) = 0;
  virtual void Deinitialize() = 0;
  virtual void InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback sco,
                                  PacketCallback iso, PacketCallback thread) = 0;
  virtual void DeinitializeCallback() = 0;
  // When command is true, the implementation must call SetFlowControlBusy before writing.
  // Otherwise the queue head stays unsent, and the next event with credits would write the same
  // command again.
  virtual size_t SendHci(uint8_t type, const uint8_t* data, size_t length, bool command) = 0;
  // Returning 0 means the batch was refused, and its packets are then sent singly.
  virtual size_t SendHciBatch(const uint8_t* data, size_t length, bool flag) = 0;
  virtual void BaudrateChange(UartBaudRate rate) = 0;
  virtual bool LpmEnable(bool enable) = 0;
  virtual bool IsUserialReady() = 0;
  virtual bool IsLpmRunning() = 0;
  virtual void GetChreDebugDump(int fd, const std::string& a, const std::string& b) = 0;
};
// The pointer is stored without ownership, so the side must outlive all use of the shim.
void SetCoprocessorSide(CoprocessorSide* side);

// Start-up and shut-down, on the legacy service's start-up or close thread.
HciFlowControl* InitializeHciHandle(PacketCallback event_cb, PacketCallback acl_cb,
                                    PacketCallback sco_cb, PacketCallback iso_cb,
                                    PacketCallback thread_cb);
bool InitializeController();
void InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback sco,
                        PacketCallback iso, PacketCallback thread);
void DeinitializeCallback();
void Deinitialize();
void DeinitializeController();
void PowerDown();
void CatchException(V1_1::velkhost::debug::BqrErrorCode code, const std::string& text);

// Traffic; called with the flow-control mutex held.
size_t Send(uint8_t type, const uint8_t* data, size_t length, bool command);
size_t SendBatch(const uint8_t* data, size_t length, bool flag);
bool IsFlowControlBusy();
// For a CoprocessorSide to call from SendHci; the mutex is already held there and must not be
// taken again.
void SetFlowControlBusy();
HciFlowControl* CurrentFlowControl();

bool BaudrateChange(UartBaudRate rate);
bool LpmSetup();
void LpmTeardown();
bool LpmSuspend();
bool LpmWakeUp();
bool IsUserialReady();
bool IsLpmRunning();
bool IsInitialized();
void GetTlDebugDump(int fd, const std::string& a, const std::string& b);

int GetUserialType();
UartBaudRate RequiredBaudRate();
bool IsBtUartFallback();
bool IsBtSnoopLogModeOn();
void EnableBtUartFallback();

int get_userial_type();
bool is_hardware_ready(const std::string& name);
bool check_bt_offload_cap(const std::string& name);
bool do_need_ukt_ctrl_bt_power_pin();

}  // namespace android::hardware::bluetooth::hci::shim
