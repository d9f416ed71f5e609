/*
 * Checks the bytes of the SAR, channel map, injected and finder commands, then runs their handlers
 * against a simulated controller. Answers are scripted with Expect before the call that needs
 * them, and delays or error statuses stand for a slow or refusing controller. Several tests check
 * which request a completion belongs to, so a late answer must not settle a later request. The
 * finder handler comes from GetHandler and keeps its state between calls, so its fixture resets it
 * after each test.
 */
#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <vector>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/extensions/channel_avoidance/bluetooth_channel_avoidance_handler.h"
#include "bluetooth_hal/extensions/ext/bluetooth_ext_handler.h"
#include "bluetooth_hal/extensions/finder/bluetooth_finder_handler.h"
#include "bluetooth_hal/extensions/sar/bluetooth_sar_handler.h"
#include "bluetooth_hal/extensions/testing/extension_test.h"

namespace bluetooth_hal::extensions {
namespace {

using namespace std::chrono_literals;
namespace sim = platform::sim;
using Bytes = std::vector<uint8_t>;

// The SAR and finder opcodes are vendor commands (group 0x3F); the channel map and reset opcodes
// are standard ones from group 0x03.
constexpr uint16_t kSar = 0xFE69;
constexpr uint16_t kAfh = 0x0C3F;
constexpr uint16_t kFinder = 0xFD62;
constexpr uint16_t kReset = 0x0C03;

// Takes the head by value, so the tail is appended to a private copy and the caller's bytes stay
// unchanged.
Bytes Cat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(SarCommandTest, GoldenBytes) {
  using sar::BluetoothSarHandler;
  struct Case {
    const char* name;
    hci::HalPacket packet;
    Bytes expected;
  };
  // Values are limited to 80 and, in low resolution, divided by 4. So 100 and 255 both become 20,
  // or 80 in high resolution, while 40 becomes 10 and 1, 2 and 3 round down to 0. The three groups
  // are written in argument order. The plain form has 1 + 12 = 13 parameter bytes (0x0D), the HR
  // form 2 + 16 = 18 (0x12).
  const Case kCases[] = {
      {"cap 100 low resolution",
       BluetoothSarHandler::BuildCommand({100, 100, 100}, {100, 100, 100},
                                         {100, 100, 100, 100, 100, 100}, false),
       Cat({0x01, 0x69, 0xFE, 0x0D, 0x01}, Bytes(12, 20))},
      {"cap 100 high resolution",
       BluetoothSarHandler::BuildCommand({100, 100, 100}, {100, 100, 100},
                                         {100, 100, 100, 100, 100, 100}, true),
       Cat({0x01, 0x69, 0xFE, 0x0D, 0x05}, Bytes(12, 80))},
      {"cap -1 is 255", BluetoothSarHandler::BuildCommand({255, 255, 255}, {255, 255, 255},
                                                          {255, 255, 255, 255, 255, 255}, false),
       Cat({0x01, 0x69, 0xFE, 0x0D, 0x01}, Bytes(12, 20))},
      {"mode based", BluetoothSarHandler::BuildCommand({1, 2, 3}, {40, 44, 48},
                                                       {4, 8, 12, 16, 20, 24}, false),
       {0x01, 0x69, 0xFE, 0x0D, 0x01, 0, 0, 0, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
      {"plus HR, BLE non-connection",
       BluetoothSarHandler::BuildCommandPlusHR({1, 2, 3, 4}, {5, 6, 7, 8},
                                               {9, 10, 11, 12, 13, 14, 15, 200}, true, true),
       {0x01, 0x69, 0xFE, 0x12, 0x0F, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
        80}},
      {"plus HR", BluetoothSarHandler::BuildCommandPlusHR({4, 8, 12, 16}, {4, 8, 12, 16},
                                                          {4, 8, 12, 16, 4, 8, 12, 16}, false,
                                                          false),
       {0x01, 0x69, 0xFE, 0x12, 0x08, 0x01, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}},
  };
  for (const Case& c : kCases) {
    // Names the row in a failure message, as all rows share one check.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.packet.bytes(), c.expected);
  }
}

TEST(ExtensionCommandTest, GoldenBytes) {
  std::array<uint8_t, 10> map;
  map.fill(0xFF);
  EXPECT_EQ(channel_avoidance::BluetoothChannelAvoidanceHandler::BuildCommand(map).bytes(),
            Cat({0x01, 0x3F, 0x0C, 0x0A}, Bytes(10, 0xFF)));
  // The length byte follows the data: three bytes give 0x03.
  EXPECT_EQ(ext::BluetoothExtHandler::BuildCommand(0xFC18, {0xAA, 0xBB, 0xCC}).bytes(),
            (Bytes{0x01, 0x18, 0xFC, 0x03, 0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(finder::BluetoothFinderHandler::BuildStartCommand().bytes(),
            (Bytes{0x01, 0x62, 0xFD, 0x09, 0x02, 0x40, 0x06, 0x0A, 0x00, 0x04, 0x00, 0x00, 0x50}));
  std::vector<finder::Eid> keys(2);
  keys[0].bytes.fill(0x11);
  keys[1].bytes.fill(0x22);
  // Start 1 and count 1 pick the second key alone, so only 0x22 bytes appear. The length 23 is
  // three leading bytes plus one 20-byte key.
  EXPECT_EQ(finder::BluetoothFinderHandler::BuildKeysCommand(keys, 1, 1).bytes(),
            Cat({0x01, 0x62, 0xFD, 23, 0x01, 0x01, 0x01}, Bytes(20, 0x22)));
}

class ExtensionHandlersTest : public testing::ExtensionTest {};

TEST_F(ExtensionHandlersTest, SarCapsReachTheControllerScaledByTheConfiguration) {
  config::HalConfigLoader::GetLoader().LoadConfigFromString(
      R"({"low_power_mode_enabled": false, "transport_type_priority": [1],
          "sar_backoff_high_resolution_enabled": true})");
  auto handler = hci::MakeRouterClient<sar::BluetoothSarHandler>();  // reads it on enable
  controller_.Expect(kSar).Reply(sim::CommandComplete(kSar, 0));
  // -1 becomes 255 as an unsigned byte and is then limited to 80, the highest value in high
  // resolution.
  ASSERT_TRUE(handler->SetBluetoothTxPowerCap(-1));
  ASSERT_TRUE(WaitForMore(1));
  EXPECT_EQ(TakeReceived(), (std::vector<Bytes>{Cat({0x01, 0x69, 0xFE, 0x0D, 0x05}, Bytes(12, 80))}));
  // The success line follows the completion, which may arrive after the command has been seen, so
  // it is polled for.
  ASSERT_TRUE(util::testing::Eventually([&] { return capture_.Contains("[Success]"); }));
}

TEST_F(ExtensionHandlersTest, ChannelMapWaitsForItsCompletion) {
  auto handler = hci::MakeRouterClient<channel_avoidance::BluetoothChannelAvoidanceHandler>();
  std::array<uint8_t, 10> map;
  map.fill(0xFF);
  controller_.Expect(kAfh).Reply(sim::CommandComplete(kAfh, 0));
  // The call returns only after the completion, and its result is the completion's status; that is
  // why no separate wait is needed.
  EXPECT_TRUE(handler->SetBluetoothChannelStatus(map));
  EXPECT_TRUE(capture_.Contains(
      "Setting Channel Map <0xff 0xff 0xff 0xff 0xff 0xff 0xff 0xff 0xff 0xff>."));
  controller_.Expect(kAfh).Reply(sim::CommandComplete(kAfh, 0x12));
  // Status 0x12 turns the result to false, though the command did go out, as the count of two
  // shows.
  EXPECT_FALSE(handler->SetBluetoothChannelStatus(map));
  EXPECT_EQ(TakeReceived().size(), 2u);
}

// A completion that comes after its request timed out belongs to that
// request: the next request waits for its own.
TEST_F(ExtensionHandlersTest, LateCompletionNeverAnswersTheNextInjection) {
  // The first completion comes after its request gave up (by half the
  // time-out), while the second request still waits.
  auto handler = hci::MakeRouterClient<ext::BluetoothExtHandler>(600ms);
  // The first request gives up at 600 ms and the second then waits until about 1200 ms. The late
  // success at 900 ms falls inside that wait, 300 ms from either end.
  controller_.Expect(0xFC18).Reply(sim::CommandComplete(0xFC18, 0)).Delay(900ms);
  controller_.Expect(0xFC18).Reply(sim::CommandComplete(0xFC18, 0x0C));
  // Starts as true, so a false afterwards proves that the call wrote it.
  bool result = true;
  // The return value and the result differ: true here means the command was sent, while the result
  // tells that no success arrived in time.
  EXPECT_TRUE(handler->SetBluetoothCmdPacket(0xFC18, {0xAA, 0xBB, 0xCC}, &result));
  EXPECT_FALSE(result);
  EXPECT_TRUE(capture_.Contains("Inject hci_cmd: 0xfc18 LEN 0x03"));
  EXPECT_TRUE(capture_.Contains("Wait for VSE 0xfc18 timed out after 600ms"));
  // The second request's own (failed) completion decides, not the late
  // success of the first.
  handler->SetBluetoothCmdPacket(0xFC18, {}, &result);
  EXPECT_FALSE(result);
  EXPECT_EQ(TakeReceived(),
            (std::vector<Bytes>{{0x01, 0x18, 0xFC, 0x03, 0xAA, 0xBB, 0xCC}, {0x01, 0x18, 0xFC, 0x00}}));
}

TEST_F(ExtensionHandlersTest, InjectionOfMoreThan255ParameterBytesIsRefused) {
  auto handler = hci::MakeRouterClient<ext::BluetoothExtHandler>();
  bool result = true;
  // The length field is one byte, so 255 is the largest payload; 256 would wrap to 0. A refused
  // payload clears the result as well.
  EXPECT_FALSE(handler->SetBluetoothCmdPacket(0xFC18, Bytes(256, 0x01), &result));
  EXPECT_FALSE(result);
  // Scripted only now because the refused call sends nothing; the single received packet confirms
  // that.
  controller_.Expect(0xFC18).Reply(sim::CommandComplete(0xFC18, 0));
  EXPECT_TRUE(handler->SetBluetoothCmdPacket(0xFC18, Bytes(255, 0x01), &result));
  EXPECT_TRUE(result);
  const auto received = TakeReceived();
  ASSERT_EQ(received.size(), 1u);
  // Four bytes precede the payload: packet type, two opcode bytes and the length.
  EXPECT_EQ(received[0].size(), 4u + 255u);
  EXPECT_EQ(received[0][3], 255);
}

class FinderTest : public testing::ExtensionTest {
 protected:
  void TearDown() override {
    // Handler state and the shutdown property outlive a test, so both are cleared; otherwise the
    // next test could begin already started or shutting down.
    finder_.ResetForTesting();
    android::base::SetProperty("sys.shutdown.requested", "");
    ExtensionTest::TearDown();
  }
  finder::BluetoothFinderHandler& finder_ = finder::BluetoothFinderHandler::GetHandler();
};

TEST_F(FinderTest, TwentyFiveKeysGoInThreeCommandsThenTheBeaconStarts) {
  std::vector<finder::Eid> keys(25);
  // Each key is filled with its own index, so a command that starts at the wrong key differs from
  // the expected one.
  for (size_t i = 0; i < keys.size(); ++i) keys[i].bytes.fill(static_cast<uint8_t>(i));
  // Keys and mode are set first, and the shutdown property must be set before the start call,
  // which refuses without it.
  ASSERT_TRUE(finder_.SendEids(keys));
  ASSERT_TRUE(finder_.SetPoweredOffFinderMode(true));
  android::base::SetProperty("sys.shutdown.requested", "0userrequested");
  controller_.Expect(kReset).Reply(sim::CommandComplete(kReset, 0));
  // Three answers for the key commands and one for the start command.
  for (int i = 0; i < 4; ++i) controller_.Expect(kFinder).Reply(sim::CommandComplete(kFinder, 0));

  // Returns once the whole sequence has been answered, so state and packets can be checked at
  // once.
  ASSERT_TRUE(finder_.StartPoweredOffFinderMode());
  EXPECT_EQ(finder_.GetState(), finder::BluetoothFinderHandler::State::kStarted);
  const auto received = TakeReceived();
  ASSERT_EQ(received.size(), 5u);
  EXPECT_EQ(received[0], (Bytes{0x01, 0x03, 0x0C, 0x00}));
  // 25 keys split into 12 + 12 + 1. Twelve keys take 3 + 12 * 20 = 243 parameter bytes; a
  // thirteenth would make 263, more than the one-byte length can hold.
  const size_t kFirst[] = {0, 12, 24};
  const size_t kCount[] = {12, 12, 1};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(received[1 + i], finder::BluetoothFinderHandler::BuildKeysCommand(keys, kFirst[i],
                                                                              kCount[i]).bytes());
  }
  EXPECT_EQ(received[4], finder::BluetoothFinderHandler::BuildStartCommand().bytes());
  // Keys and mode stay as they are once started.
  EXPECT_FALSE(finder_.SendEids({}));
  EXPECT_FALSE(finder_.SetPoweredOffFinderMode(false));
}

TEST_F(FinderTest, RefusalsAndFailuresReturnToIdle) {
  std::vector<finder::Eid> keys(1);
  ASSERT_TRUE(finder_.SendEids(keys));
  ASSERT_TRUE(finder_.SetPoweredOffFinderMode(true));
  // Keys and mode alone are not enough: without the shutdown property the start is refused before
  // any command goes out, even the reset.
  EXPECT_FALSE(finder_.StartPoweredOffFinderMode());
  EXPECT_TRUE(capture_.Contains("Device is not shutting down."));
  EXPECT_TRUE(TakeReceived().empty());

  android::base::SetProperty("sys.shutdown.requested", "1");
  // Long enough for the reset's answer on a loaded machine; the keys' answer
  // comes well after it, and well within the next attempt's default wait.
  finder_.SetTimeoutForTesting(300ms);
  controller_.Expect(kReset).Reply(sim::CommandComplete(kReset, 0));
  controller_.Expect(kFinder).Reply(sim::CommandComplete(kFinder, 0)).Delay(600ms);
  // The reset succeeds, then the key command gets no answer within 300 ms. The attempt fails and
  // the state goes back to idle, which allows another try.
  EXPECT_FALSE(finder_.StartPoweredOffFinderMode());
  EXPECT_TRUE(capture_.Contains("Command timeout."));
  EXPECT_EQ(finder_.GetState(), finder::BluetoothFinderHandler::State::kIdle);
  // With the default wait back, the key answer, still due about 300 ms from now, lands within the
  // next attempt.
  finder_.SetTimeoutForTesting(finder::BluetoothFinderHandler::kCommandTimeout);

  // The late key completion arrives while the next attempt's reset waits.
  controller_.Expect(kReset).Reply(sim::CommandComplete(kReset, 0x01));
  // The reset's own status 0x01 decides. Had the late key success been taken for the reset's
  // answer, the log line below would be missing.
  EXPECT_FALSE(finder_.StartPoweredOffFinderMode());
  EXPECT_TRUE(capture_.Contains("Failed to send reset command."));
  EXPECT_EQ(finder_.GetState(), finder::BluetoothFinderHandler::State::kIdle);

  bool enabled = false;
  // Failed attempts leave the handler idle, so the mode can still be changed, unlike after a
  // successful start.
  EXPECT_TRUE(finder_.SetPoweredOffFinderMode(false));
  EXPECT_TRUE(finder_.GetPoweredOffFinderMode(&enabled));
  EXPECT_FALSE(enabled);
}

}  // namespace
}  // namespace bluetooth_hal::extensions
