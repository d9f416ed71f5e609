/*
 * Checks the state names, the transition table and the state machine built on them. The table is
 * tested directly through IsHalStateChangeAllowed, then through HalStateMachine, where an allowed
 * change must be logged and stored and a refused one must end the process. The logging test looks
 * for its lines both in a log capture and in the debug centre.
 */
#include "bluetooth_hal/hal_packet/hal_state.h"

#include <gtest/gtest.h>

#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/hal_packet/hal_state_machine.h"
#include "platform/logcapture/log_capture.h"

namespace bluetooth_hal {
namespace {

// A state added to the enum must be added here too, or the shutdown check below skips it.
constexpr HalState kAllStates[] = {
    HalState::kShutdown,      HalState::kInit,          HalState::kPreFirmwareDownload,
    HalState::kFirmwareDownloading, HalState::kFirmwareDownloadCompleted,
    HalState::kFirmwareReady, HalState::kBtChipReady,   HalState::kRunning};

TEST(HalStateTest, Names) {
  EXPECT_EQ(HalStateToString(HalState::kShutdown), "Shutdown");
  EXPECT_EQ(HalStateToString(HalState::kFirmwareDownloadCompleted), "FirmwareDownloadCompleted");
  EXPECT_EQ(HalStateToString(HalState::kRunning), "Running");
  // 8 is the first value past the name table.
  EXPECT_EQ(HalStateToString(static_cast<HalState>(8)), "Unknown");
  EXPECT_EQ(HalStateChangeText(HalState::kShutdown, HalState::kInit), "Shutdown (0) -> Init (1)");
}

TEST(HalStateTest, TransitionTable) {
  // Every state may shut down.
  for (HalState from : kAllStates) {
    SCOPED_TRACE(HalStateToString(from));
    EXPECT_TRUE(IsHalStateChangeAllowed(from, HalState::kShutdown));
  }
  struct Case {
    HalState from;
    HalState to;
    bool allowed;
  };
  // The rows cover each forward step of bring-up, the repeat of BtChipReady and the way back to
  // it, then refusals: repeating a state, skipping one, and a value outside the enum, which has no
  // row and so may not even shut down.
  const Case cases[] = {
      {HalState::kShutdown, HalState::kInit, true},
      {HalState::kInit, HalState::kPreFirmwareDownload, true},
      {HalState::kPreFirmwareDownload, HalState::kFirmwareDownloading, true},
      {HalState::kFirmwareDownloading, HalState::kFirmwareDownloadCompleted, true},
      {HalState::kFirmwareDownloadCompleted, HalState::kFirmwareReady, true},
      {HalState::kFirmwareReady, HalState::kBtChipReady, true},
      {HalState::kBtChipReady, HalState::kBtChipReady, true},
      {HalState::kBtChipReady, HalState::kRunning, true},
      {HalState::kRunning, HalState::kBtChipReady, true},
      {HalState::kRunning, HalState::kRunning, false},
      {HalState::kInit, HalState::kInit, false},
      {HalState::kFirmwareReady, HalState::kRunning, false},
      {HalState::kShutdown, HalState::kRunning, false},
      {HalState::kInit, HalState::kFirmwareDownloading, false},
      {static_cast<HalState>(9), HalState::kShutdown, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HalStateChangeText(c.from, c.to));
    EXPECT_EQ(IsHalStateChangeAllowed(c.from, c.to), c.allowed);
  }
}

TEST(HalStateMachineTest, LegalChangesAreLoggedAndStored) {
  // Created before the first change, because the expectation below looks for a line from the
  // second one.
  platform::testing::LogCapture capture;
  HalStateMachine machine;
  // One full session on a single machine. It repeats Shutdown and BtChipReady, the two states that
  // may follow themselves, and steps back from Running to BtChipReady before shutting down.
  for (HalState next : {HalState::kShutdown, HalState::kInit, HalState::kPreFirmwareDownload,
                        HalState::kFirmwareDownloading, HalState::kFirmwareDownloadCompleted,
                        HalState::kFirmwareReady, HalState::kBtChipReady, HalState::kBtChipReady,
                        HalState::kRunning, HalState::kBtChipReady, HalState::kShutdown}) {
    machine.ChangeState(next);
    EXPECT_EQ(machine.GetState(), next);
  }
  EXPECT_TRUE(capture.Contains("ChangeState: Bluetooth HAL state changed: Shutdown (0) -> Init (1)",
                               android::base::INFO, "bluetooth_hal.hci_router"));
  // The line also entered the debug centre's ring.
  const auto logs = debug::DebugCentral::Get().GetHalLogs();
  // Stops the test here when there is no log, since back() on an empty container is undefined.
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back().text,
            "ChangeState: Bluetooth HAL state changed: BtChipReady (6) -> Shutdown (0)");
}

using HalStateMachineDeathTest = ::testing::Test;

TEST_F(HalStateMachineDeathTest, IllegalChangesEndTheProcess) {
  struct Case {
    // Steps taken by a new machine, which starts in Shutdown; only the last one is illegal.
    std::vector<HalState> path;
    const char* message;
  };
  // The messages are regular expressions, so the parentheses are escaped to match literally.
  const Case cases[] = {
      {{HalState::kInit, HalState::kInit},
       "Invalid Bluetooth HAL state changed! Init \\(1\\) -> Init \\(1\\)"},
      {{HalState::kInit, HalState::kPreFirmwareDownload, HalState::kFirmwareDownloading,
        HalState::kFirmwareDownloadCompleted, HalState::kFirmwareReady, HalState::kRunning},
       "FirmwareReady \\(5\\) -> Running \\(7\\)"},
      {{HalState::kInit, HalState::kPreFirmwareDownload, HalState::kFirmwareDownloading,
        HalState::kFirmwareDownloadCompleted, HalState::kFirmwareReady, HalState::kBtChipReady,
        HalState::kRunning, HalState::kRunning},
       "Running \\(7\\) -> Running \\(7\\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The statement runs in a child process, so the machine is built inside it and the FATAL exit
    // leaves the test itself running.
    EXPECT_DEATH(
        {
          HalStateMachine machine;
          for (HalState next : c.path) machine.ChangeState(next);
        },
        c.message);
  }
}

}  // namespace
}  // namespace bluetooth_hal
