#pragma once

#include <android-base/thread_annotations.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "bluetooth_hal/hal_packet/hal_packet.h"
#include "bluetooth_hal/hal_packet/hal_state.h"
#include "bluetooth_hal/hal_packet/transport_type.h"

namespace bluetooth_hal::transport {

// Implemented by the HCI router: what a transport reports.
class TransportInterfaceCallback {
 public:
  virtual ~TransportInterfaceCallback() = default;
  virtual void OnTransportClosed() = 0;
  // Called on the transport's reading thread.
  virtual void OnTransportPacketReady(const hci::HalPacket& packet) = 0;
};

// Receives every HAL state change passed to TransportInterface.
class Subscriber {
 public:
  virtual ~Subscriber() = default;
  virtual void NotifyHalStateChange(HalState state) = 0;
};

// A way to reach the controller. The static registry owns the one current
// transport, chosen from the configured priority list on first use; vendor
// transports (types 100-199) come from registered factories. Registry calls
// are thread-safe; state fan-out holds the registry lock.
class TransportInterface {
 public:
  using Factory = std::function<std::unique_ptr<TransportInterface>()>;

  virtual ~TransportInterface() = default;
  virtual bool Initialize(TransportInterfaceCallback* callback) = 0;
  virtual void Cleanup() = 0;
  virtual bool IsTransportActive() const = 0;
  virtual bool Send(const hci::HalPacket& packet) = 0;
  virtual TransportType GetInstanceTransportType() const = 0;

  // The current transport, created from the priority list when there is none.
  static TransportInterface* GetTransport();
  static TransportType GetTransportType();
  static bool UpdateTransportType(TransportType type);
  static bool RegisterVendorTransport(TransportType type, Factory factory);
  // Cleans up and destroys the current transport.
  static void CleanupTransport();
  static void NotifyHalStateChange(HalState state);
  // The last state passed to NotifyHalStateChange.
  static HalState GetHalState();
  // Told the new type, under the registry lock, each time another type
  // becomes current (the firmware configuration follows the transport).
  static void SetTransportTypeObserver(std::function<void(TransportType)> observer);
  static void Subscribe(Subscriber& subscriber);
  static void Unsubscribe(Subscriber& subscriber);
};

}  // namespace bluetooth_hal::transport
