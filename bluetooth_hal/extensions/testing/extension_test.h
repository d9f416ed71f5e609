#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bluetooth_hal/hci/hci_router_client_agent.h"
#include "bluetooth_hal/hci/testing/fake_stack.h"
#include "bluetooth_hal/hci/testing/sim_router_test.h"
#include "bluetooth_hal/hci_proxy/testing/hci_test_environment.h"

namespace bluetooth_hal::extensions::testing {

// The simulated controller brought up to Running through the router and
// Bluetooth enabled by the stack's reset, with
// helpers that read what the controller received after the bring-up.
class ExtensionTest : public hci::testing::SimRouterTest<hci::testing::FakeStack> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(controller_.ok());
    hci::testing::HciTestEnvironment::Setup setup;
    BringUp();
    // Bluetooth counts as enabled once the stack's reset succeeded.
    ASSERT_TRUE(router_.Send(hci::HalPacket{0x01, 0x03, 0x0C, 0x00}));
    ASSERT_TRUE(util::testing::Eventually([] {
      return hci::HciRouterClientAgent::GetAgent().IsBluetoothEnabled();
    }));
    baseline_ = controller_.Received().size();
  }

  // Commands the controller received since SetUp (or the last call).
  std::vector<std::vector<uint8_t>> TakeReceived() {
    auto all = controller_.Received();
    std::vector<std::vector<uint8_t>> fresh(all.begin() + static_cast<long>(baseline_), all.end());
    baseline_ = all.size();
    return fresh;
  }

  // Waits until `count` more packets reached the controller.
  bool WaitForMore(size_t count) { return controller_.WaitForReceived(baseline_ + count); }

  size_t baseline_ = 0;
};

}  // namespace bluetooth_hal::extensions::testing
