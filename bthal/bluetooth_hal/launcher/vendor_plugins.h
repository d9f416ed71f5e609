#pragma once

#include <android/binder_auto_utils.h>

#include <functional>

#include "bluetooth_hal/hci_proxy/bluetooth_hal.h"
#include "bluetooth_hal/transport/transport_interface.h"

namespace bluetooth_hal {

// The maker's chip-specific pieces the launcher plugs into the framework.
// An empty entry is a piece this build does not have: the launcher logs it
// and goes on as it does for a failed registration.
struct VendorPlugins {
  // Transport type 100 (co-processor link) and 101 (vendor UART H4).
  transport::TransportInterface::Factory coprocessor_transport;
  transport::TransportInterface::Factory uart_transport;
  BluetoothHal::ChipProvisionerFactory chip_provisioner;
  BluetoothHal::DistanceEstimatorFactory distance_estimator;
  // The vendor extension front ends, each creating its binder object.
  std::function<ndk::SpAIBinder()> extension;
  std::function<ndk::SpAIBinder()> sar;
  std::function<ndk::SpAIBinder()> ccc;
  std::function<ndk::SpAIBinder()> channel_avoidance;
  std::function<void()> start_debug_client;
};

// The pieces built into this service.
VendorPlugins DefaultVendorPlugins();

}  // namespace bluetooth_hal
