#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "bluetooth_hal/debug/vnd_snoop_logger.h"
#include "bluetooth_hal/hal_packet/hal_state.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/util/testing/eventually.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/bt_controller/sim_bt_controller.h"
#include "platform/sim/bt_controller/sim_kernel_nodes.h"

namespace bluetooth_hal::hci::testing {

// Fixture for tests that bring the simulated controller up through the HCI
// router: a sandbox root, the kernel nodes, the controller on its UART, a log
// capture and a `Stack` (an HciRouterCallback) for the router to report to.
// The subclass's SetUp checks controller_.ok() and loads its configuration;
// TearDown cleans the router (a process singleton) up for the next test.
template <typename Stack>
class SimRouterTest : public ::testing::Test {
 protected:
  // The snoop logger is a process singleton too: its worker may still be
  // handling what the router posted, reading this test's properties and root.
  void TearDown() override {
    router_.Cleanup();
    static_cast<debug::VndSnoopLoggerImpl&>(debug::VndSnoopLogger::GetLogger()).WaitForIdle();
  }

  // Initializes the router and waits for it to reach Running.
  void BringUp() {
    ASSERT_TRUE(router_.Initialize(stack_));
    ASSERT_TRUE(util::testing::Eventually([&] { return router_.GetHalState() == HalState::kRunning; }))
        << capture_.Dump();
  }

  // Sends `bytes` from the controller and returns once the router has handled
  // them: a Hardware Error sent after them has reached the stack, and the
  // reader handles packets in order. For a Stack that records Packets().
  void FromController(const platform::sim::Bytes& bytes) {
    const platform::sim::Packet marker = platform::sim::HardwareError(0x42);
    const size_t before = stack_->Packets().size();
    controller_.SendToHost(bytes);
    controller_.SendToHost(marker);
    ASSERT_TRUE(util::testing::Eventually([&] {
      const auto packets = stack_->Packets();
      return packets.size() > before && packets.back() == marker;
    }));
  }

  platform::testing::TempRoot root_;
  platform::sim::SimKernelNodes nodes_;
  platform::sim::SimBtController controller_;
  platform::testing::LogCapture capture_;
  std::shared_ptr<Stack> stack_ = std::make_shared<Stack>();
  HciRouter& router_ = HciRouter::GetRouter();
};

}  // namespace bluetooth_hal::hci::testing
