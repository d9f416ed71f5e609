/*
 * Checks that YkwCoprocessorSide carries the shim's flow control over a transport helper, using a
 * helper that only records. Commands enter through the flow control and show up in the helper's
 * sent list; events go back through the callback the helper was given at initialization. The side
 * must be set before the shim is initialized and stay alive until it is deinitialized.
 */
#include "bthal/legacy/hci/ykw_coprocessor_side.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include "platform/paths/testing/temp_root.h"

namespace android::hardware::bluetooth::hci {
namespace {

using Bytes = std::vector<uint8_t>;

// The helper without a ring: records what the legacy stack asks of it.
class RecordingHelper : public YkwApTransportHelper {
 public:
  bool PrepareTransport() override { return true; }
  bool PowerControl(bool on, bool by_coprocessor) override {
    power.emplace_back(on, by_coprocessor);
    return true;
  }
  bool UserialOpen(bool open) override {
    open_ = open;
    return true;
  }
  bool IsUserialReady() override { return open_; }
  void InitializeCallback(PacketCallback event, PacketCallback, PacketCallback, PacketCallback,
                          PacketCallback) override {
    event_ = std::move(event);
  }
  void DeinitializeCallback() override { event_ = nullptr; }
  void Deinitialize() override { open_ = false; }
  size_t SendHci(uint8_t type, const uint8_t* data, size_t length, bool command) override {
    Bytes packet = {type, static_cast<uint8_t>(command)};
    packet.insert(packet.end(), data, data + length);
    sent.push_back(packet);
    // The count includes the type byte, so a three-byte command returns 4.
    return length + 1;
  }
  // Runs the callback on the caller's thread, so its effects can be checked at once. Call it only
  // between InitializeCallback and DeinitializeCallback, as event_ is empty outside them.
  void Deliver(const Bytes& event) { event_(event); }

  std::vector<std::pair<bool, bool>> power;
  std::vector<Bytes> sent;  // type, command flag, bytes

 private:
  bool open_ = false;
  PacketCallback event_;
};

TEST(YkwCoprocessorSideTest, CarriesTheFlowControlOverTheHelper) {
  platform::testing::TempRoot root;
  // Steers the userial choice to the co-processor, so the shim uses the side set below.
  android::base::SetProperty("persist.vendor.bluetooth.uart_path_override", "ukt");
  RecordingHelper helper;
  YkwCoprocessorSide side(helper);
  shim::SetCoprocessorSide(&side);
  HciFlowControl* flow = shim::InitializeHciHandle(nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(flow, nullptr);
  // The co-processor drives the power pin: off, then on.
  EXPECT_EQ(helper.power, (std::vector<std::pair<bool, bool>>{{false, true}, {true, true}}));

  const Bytes reset = {0x03, 0x0C, 0x00};
  const Bytes version = {0x01, 0x10, 0x00};
  flow->Send(1, reset.data(), reset.size());
  flow->Send(1, version.data(), version.size());
  // One command may be outstanding: the first has gone out, the second waits in the flow control.
  EXPECT_TRUE(flow->IsBusy());
  ASSERT_EQ(helper.sent.size(), 1u);
  EXPECT_EQ(helper.sent[0], (Bytes{0x01, 0x01, 0x03, 0x0C, 0x00}));
  // A Command Complete event: code 0E, length 4, one command credit, opcode 03 0C, status 0. It
  // answers the reset and so releases the queued command.
  helper.Deliver({0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
  ASSERT_EQ(helper.sent.size(), 2u);
  EXPECT_EQ(helper.sent[1], (Bytes{0x01, 0x01, 0x01, 0x10, 0x00}));

  // Deinitialize still needs the side to switch the power off, so the side is cleared only
  // afterwards, before it leaves scope.
  shim::Deinitialize();
  shim::SetCoprocessorSide(nullptr);
  EXPECT_EQ(helper.power.back(), (std::pair<bool, bool>{false, true}));
}

}  // namespace
}  // namespace android::hardware::bluetooth::hci
