#pragma once

#include <android-base/thread_annotations.h>

#include <functional>
#include <memory>
#include <mutex>

#include "bluetooth_hal/hal_packet/hal_packet.h"
#include "bluetooth_hal/hal_packet/hal_state.h"
#include "bluetooth_hal/hci_proxy/bluetooth_hci_callback.h"

namespace bluetooth_hal::hci {

// The HCI core behind both front ends: connects one stack session's callback
// to the HCI router. Process-wide (GetHci(); the first call creates the
// router). Thread-safe: the lock guards only the callback and the
// initialising flag, is released before the router is called, and is held
// while a packet is handed to the stack.
class BluetoothHci {
 public:
  static BluetoothHci& GetHci();

  // False only when a session is already open: the new callback then gets
  // kAlreadyInitialized and nothing else changes. The result of the bring-up arrives later through
  // the callback's InitializationComplete.
  bool Initialize(const std::shared_ptr<BluetoothHciCallback>& callback);
  bool Close();

  // Each refuses (error log, nothing sent) a packet of another kind, one
  // that is not exactly one whole frame, and any packet while the HAL is not
  // Running (before initializationComplete or after close).
  void SendHciCommand(const HalPacket& packet);
  void SendAclData(const HalPacket& packet);
  void SendScoData(const HalPacket& packet);
  void SendIsoData(const HalPacket& packet);

  // Writes the debug centre's dump (dumpsys text and coredump files) to `fd`
  // and syncs it.
  void Dump(int fd);

  // The stack's process died: close the session, or restart the whole HAL
  // when a coredump has been written.
  void HandleServiceDied();
  // Termination handling (outside signal context): closes and kills the
  // process, once.
  void HandleSignal(int signal);

  // Installs the SIGTERM handler shared by both front ends: the handler only
  // records the signal; a helper thread then runs HandleSignal. Idempotent.
  static void InstallSigtermHandler();

  // Router side, bound by the HciCallback handed to the router.
  void DispatchPacketToStack(const HalPacket& packet);
  void HandleHalStateChanged(HalState new_state, HalState old_state);

 private:
  BluetoothHci();
  void SendFromStack(HciPacketType type, const char* name, const HalPacket& packet);

  std::recursive_mutex mutex_;
  std::shared_ptr<BluetoothHciCallback> callback_ GUARDED_BY(mutex_);
  bool initializing_ GUARDED_BY(mutex_) = false;
};

}  // namespace bluetooth_hal::hci
