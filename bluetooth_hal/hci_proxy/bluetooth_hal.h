#pragma once

#include <functional>
#include <memory>

#include "bluetooth_hal/chip/chip_provisioner_interface.h"
#include "bluetooth_hal/hal_packet/transport_type.h"
#include "bluetooth_hal/transport/transport_interface.h"

namespace bluetooth_hal {

namespace channel_sounding {
class ChannelSoundingDistanceEstimatorInterface;
}  // namespace channel_sounding

// Start-up entry of the HAL framework: the launcher registers its vendor
// factories here, then calls Start (IBluetoothHci over binder) or
// StartOffloadHal (through the platform's HCI proxy service). Called from
// the main thread; the registrations are thread-safe.
class BluetoothHal {
 public:
  using ChipProvisionerFactory = std::function<std::unique_ptr<chip::ChipProvisionerInterface>()>;
  using DistanceEstimatorFactory = std::function<
      std::unique_ptr<channel_sounding::ChannelSoundingDistanceEstimatorInterface>()>;

  static bool RegisterVendorTransport(transport::TransportType type,
                                      transport::TransportInterface::Factory factory);
  // A later call replaces an earlier factory.
  static void RegisterVendorChipProvisioner(ChipProvisionerFactory factory);
  static void RegisterVendorChannelSoundingDistanceEstimator(DistanceEstimatorFactory factory);
  // The factory channel-sounding sessions create their estimator from.
  static DistanceEstimatorFactory GetChannelSoundingDistanceEstimatorFactory();

  static void StartExtensions();
  // Registers IBluetoothHci and joins the binder thread pool; returns only
  // when the registration fails or the pool is stopped.
  static void Start();
  // Hands the HCI to the platform's proxy service and joins the pool.
  static void StartOffloadHal();
};

}  // namespace bluetooth_hal
