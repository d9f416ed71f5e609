/*
 * Exercises the channel sounding service and its sessions, from raw data to distance results and
 * from controller events to notifications for the stack. A session comes from openSession, reports
 * to the recording callback, and turns each usable raw data record into one result. Calibration
 * commands come from the loaded configuration, and the vendor data given at opening decides what a
 * session sends and replies. Results are checked as soon as the session call returns, whereas
 * controller traffic is waited for.
 */
#include "bluetooth_hal/extensions/cs/bluetooth_channel_sounding.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <vector>

#include "bluetooth_hal/config/cs_config_loader.h"
#include "bluetooth_hal/extensions/testing/extension_test.h"
#include "bthal/aidl/channel_sounding/channel_sounding_algorithm.h"
#include "bthal/aidl/channel_sounding/testing/synthetic_raw_data.h"

namespace bluetooth_hal::extensions::channel_sounding {
namespace {

namespace sim = platform::sim;
using Bytes = std::vector<uint8_t>;

// Records what a ranging session reports to the stack.
class RecordingSessionCallback : public ranging::BnBluetoothChannelSoundingSessionCallback {
 public:
  ::ndk::ScopedAStatus onOpened(ranging::Reason) override { return Note(opened); }
  ::ndk::ScopedAStatus onOpenFailed(ranging::Reason) override { return ::ndk::ScopedAStatus::ok(); }
  ::ndk::ScopedAStatus onResult(const ranging::RangingResult& result) override {
    std::lock_guard<std::mutex> lock(mutex);
    results.push_back(result);
    return ::ndk::ScopedAStatus::ok();
  }
  ::ndk::ScopedAStatus onClose(ranging::Reason) override { return Note(closed); }
  ::ndk::ScopedAStatus onCloseFailed(ranging::Reason) override { return ::ndk::ScopedAStatus::ok(); }

  // Guards the counters and results while callbacks write them. The tests read them only after the
  // session call that triggers the report has returned.
  std::mutex mutex;
  int opened = 0;
  int closed = 0;
  std::vector<ranging::RangingResult> results;

 private:
  ::ndk::ScopedAStatus Note(int& counter) {
    std::lock_guard<std::mutex> lock(mutex);
    ++counter;
    return ::ndk::ScopedAStatus::ok();
  }
};

// The order matters: the capability comes first and the command second, so a reply to the command
// is looked up at index 1. The argument lands in the second byte of the capability value, and the
// command value starts empty.
ranging::VendorSpecificDataList VendorData(uint8_t byte1) {
  std::vector<std::optional<ranging::VendorSpecificData>> list;
  list.push_back(ranging::VendorSpecificData{kUuidSpecialRangingSettingCapability,
                                             {0x00, byte1, 0x00, 0x00, 0x00}});
  list.push_back(ranging::VendorSpecificData{kUuidSpecialRangingSettingCommand, {}});
  return list;
}

// An LE meta event (0x3E) with subevent 0x31. Handle and procedure counter go low byte first, so
// 0x0ABC becomes BC 0A; the remaining fields are zero.
sim::Packet CsSubeventResult(uint16_t handle, uint16_t counter) {
  return sim::HciEvent(0x3E, {0x31, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8),
                              0x00, 0x00, 0x00, static_cast<uint8_t>(counter),
                              static_cast<uint8_t>(counter >> 8), 0x00, 0x00});
}

// Subevent 0x30 has a status byte, here 0 for success, before the handle, so the handle sits one
// byte later than in the subevent result.
sim::Packet CsProcedureEnableComplete(uint16_t handle) {
  return sim::HciEvent(0x3E, {0x30, 0x00, static_cast<uint8_t>(handle),
                              static_cast<uint8_t>(handle >> 8), 0x00, 0x00});
}

class ChannelSoundingTest : public testing::ExtensionTest {
 protected:
  // Binder objects have to be made through SharedRefBase::make for their reference counting to
  // work. The argument is the factory the service gets its estimator from.
  std::shared_ptr<BluetoothChannelSounding> service_ =
      ::ndk::SharedRefBase::make<BluetoothChannelSounding>(
          ::bluetooth_hal::channel_sounding::ChannelSoundingAlgorithm::Create);
  std::shared_ptr<RecordingSessionCallback> callback_ =
      ::ndk::SharedRefBase::make<RecordingSessionCallback>();
  ranging::BluetoothChannelSoundingParameters parameters_;
};

TEST_F(ChannelSoundingTest, SessionEstimatesSyntheticProceduresWithTheBuiltEstimator) {
  std::shared_ptr<ranging::IBluetoothChannelSoundingSession> session;
  ranging::BluetoothChannelSoundingParameters parameters;
  parameters.aclHandle = 0x0040;
  ASSERT_TRUE(service_->openSession(parameters, callback_, &session).isOk());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(callback_->opened, 1);

  // The fixed seed repeats the same random sequence on each run. One generator serves all three
  // procedures, so reordering the distances changes their noise.
  std::mt19937 rng(7);
  for (double distance : {1.5, 4.0, 9.0}) {
    SCOPED_TRACE(distance);
    ::bluetooth_hal::channel_sounding::synthetic::SyntheticProcedure procedure;
    procedure.distance_m = distance;
    procedure.snr_db = 30.0;
    ASSERT_TRUE(session->writeRawData(MakeRawData(procedure, rng)).isOk());
  }
  // An empty record is accepted but gives no result, so the count stays at three.
  ASSERT_TRUE(session->writeRawData(ranging::ChannelSoudingRawData{}).isOk());  // skipped
  ASSERT_EQ(callback_->results.size(), 3u);
  const double kExpected[] = {1.5, 4.0, 9.0};
  for (size_t i = 0; i < 3; ++i) {
    // With a tolerance of one metre the accepted ranges are 0.5 to 2.5, 3 to 5 and 8 to 10. They
    // don't overlap, so results in the wrong order fail.
    EXPECT_NEAR(callback_->results[i].resultMeters, kExpected[i], 1.0);
    // Confidence is all or nothing here: no value between 0 and 100 is accepted.
    EXPECT_TRUE(callback_->results[i].confidenceLevel == 0 ||
                callback_->results[i].confidenceLevel == 100);
  }
  ASSERT_TRUE(session->close(ranging::Reason::LOCAL_STACK_REQUEST).isOk());
  EXPECT_EQ(callback_->closed, 1);
}

TEST_F(ChannelSoundingTest, WithoutAnEstimatorEveryResultIsZero) {
  // An empty factory yields no estimator; opening and writing still succeed.
  auto service = ::ndk::SharedRefBase::make<BluetoothChannelSounding>(EstimatorFactory());
  std::shared_ptr<ranging::IBluetoothChannelSoundingSession> session;
  ASSERT_TRUE(service->openSession({}, callback_, &session).isOk());
  ranging::ChannelSoudingRawData raw;
  // Step channels make the record non-empty, so it gets a result, a zero one, rather than being
  // skipped.
  raw.stepChannels = {2, 3};
  ASSERT_TRUE(session->writeRawData(raw).isOk());
  ASSERT_EQ(callback_->results.size(), 1u);
  EXPECT_EQ(callback_->results[0].resultMeters, 0.0);
  EXPECT_EQ(callback_->results[0].confidenceLevel, 0);
  // A session needs a callback to report to; a null one is refused as an illegal argument.
  EXPECT_EQ(service->openSession({}, nullptr, &session).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
}

TEST_F(ChannelSoundingTest, CalibrationCommandsComeFromTheConfiguration) {
  auto& loader = config::CsConfigLoader::GetLoader();
  ASSERT_TRUE(loader.LoadConfigFromString(R"({"commands": []})"));
  ranging::VendorSpecificDataList out;
  ASSERT_TRUE(service_->getVendorSpecificData(&out).isOk());
  // Having no commands is not an error: the call succeeds and leaves the optional list unset.
  EXPECT_FALSE(out.has_value());
  EXPECT_TRUE(capture_.Contains("No calibration commands are found."));

  // JSON has no hexadecimal numbers, so 64868 stands for 0xFD64. The payload length counts
  // sub-opcode and data together: 1 + 2 = 3 for the first command, and 1 for the second, which has
  // no data.
  ASSERT_TRUE(loader.LoadConfigFromString(
      R"({"commands": [{"packet_type": 1, "opcode": 64868, "payload_length": 3,
                        "sub_opcode": [1], "data": [2, 3]},
                       {"packet_type": 1, "opcode": 64868, "payload_length": 1,
                        "sub_opcode": [4]}]})"));
  controller_.Expect(0xFD64).Reply(sim::CommandComplete(0xFD64, 0));
  controller_.Expect(0xFD64).Reply(sim::CommandComplete(0xFD64, 0));
  ASSERT_TRUE(service_->getVendorSpecificData(&out).isOk());
  // The commands may still be on their way when the call returns, so the test waits for both
  // before comparing.
  ASSERT_TRUE(WaitForMore(2));
  EXPECT_EQ(TakeReceived(), (std::vector<Bytes>{{0x01, 0x64, 0xFD, 0x03, 0x01, 0x02, 0x03},
                                               {0x01, 0x64, 0xFD, 0x01, 0x04}}));
}

TEST_F(ChannelSoundingTest, OneSidedPeersGetOneNotificationPerProcedure) {
  parameters_.aclHandle = 0x0041;
  parameters_.realTimeProcedureDataAttHandle = 0x0123;
  parameters_.vendorSpecificData = VendorData(3);
  controller_.Expect(0xFF0B).Reply(sim::CommandComplete(0xFF0B, 0));
  std::shared_ptr<ranging::IBluetoothChannelSoundingSession> session;
  ASSERT_TRUE(service_->openSession(parameters_, callback_, &session).isOk());
  ASSERT_TRUE(WaitForMore(1));
  EXPECT_EQ(TakeReceived(), (std::vector<Bytes>{{0x01, 0x0B, 0xFF, 0x04, 0x04, 0x41, 0x00, 0x01}}));
  ranging::VendorSpecificDataList replies;
  ASSERT_TRUE(session->getVendorSpecificReplies(&replies).isOk());
  ASSERT_TRUE(replies.has_value());
  // The command entry was passed in empty; the session fills in its value.
  EXPECT_EQ((*replies)[1]->opaqueValue, (Bytes{0x01, 0x01, 0, 0, 0, 0, 0x01}));

  // Counts ACL data packets (type 0x02), since the controller's events reach the stack as well.
  auto notifications = [&] {
    size_t count = 0;
    for (const auto& packet : stack_->Packets()) count += packet[0] == 0x02 ? 1 : 0;
    return count;
  };
  // All three results carry counter 0x0ABC, yet two notifications are expected. The repeat within
  // a procedure adds none; after the procedure-enable event the same counter counts as new.
  controller_.SendToHost(CsSubeventResult(0x0041, 0x0ABC));
  controller_.SendToHost(CsSubeventResult(0x0041, 0x0ABC));
  controller_.SendToHost(CsProcedureEnableComplete(0x0041));
  controller_.SendToHost(CsSubeventResult(0x0041, 0x0ABC));
  controller_.SendToHost(sim::HardwareError(0x42));  // marks the end
  // Once the marker is the last packet, everything sent before it has been handled. Waiting for a
  // count of two instead would miss a surplus third notification.
  ASSERT_TRUE(util::testing::Eventually([&] {
    const auto packets = stack_->Packets();
    return !packets.empty() && packets.back() == sim::HardwareError(0x42);
  }));
  EXPECT_EQ(notifications(), 2u);
  for (const auto& packet : stack_->Packets()) {
    if (packet[0] != 0x02) continue;
    // An ACL packet for handle 0x0041 whose length 20 is the 4-byte L2CAP header plus 16. Channel
    // 0x0004 is ATT, 0x1B a notification, and 0x23 0x01 the attribute handle 0x0123. The counter's
    // 0xABC shows in 0xBC and the low half of 0x1A.
    EXPECT_EQ(packet, (Bytes{0x02, 0x41, 0x20, 20, 0, 16, 0, 0x04, 0x00, 0x1B, 0x23, 0x01, 0x03,
                             0xBC, 0x1A, 0xE0, 0x01, 0x53, 0, 0, 0, 0, 0, 0xE7, 0x00}));
  }
}

}  // namespace
}  // namespace bluetooth_hal::extensions::channel_sounding
