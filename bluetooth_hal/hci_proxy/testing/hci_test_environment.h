#pragma once

#include "bluetooth_hal/chip/async_chip_provisioner.h"
#include "bluetooth_hal/chip/testing/fake_chip_provisioner.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/util/testing/eventually.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/bt_controller/sim_bt_controller.h"
#include "platform/sim/bt_controller/sim_kernel_nodes.h"

namespace bluetooth_hal::hci::testing {

// A sandbox root with the simulated controller on its UART, the kernel
// nodes, a UART H4 configuration and the fake chip provisioner.
struct HciTestEnvironment {
  // Configures before the controller's thread starts, so that the first log
  // lines of the process (the configuration loader's) come from this thread:
  // libbase sets up its logging lock lazily in code ThreadSanitizer does not
  // see, and a first log racing on two threads is reported as a data race.
  struct Setup {
    Setup() {
      config::HalConfigLoader::GetLoader().LoadConfigFromString(
          R"({"low_power_mode_enabled": false, "transport_type_priority": [1]})");
      chip::AsyncChipProvisioner::SetProvisionerFactory(
          [] { return MakeRouterClient<chip::testing::FakeChipProvisioner>(); });
    }
  };

  platform::testing::TempRoot root;
  Setup setup;
  platform::sim::SimKernelNodes nodes;
  platform::sim::SimBtController controller;
};

using util::testing::Eventually;

}  // namespace bluetooth_hal::hci::testing
