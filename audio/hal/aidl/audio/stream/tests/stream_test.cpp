/*
 * Drives OutputStream and InputStream on a fake driver and watches calls, statistics, trace
 * sections and YAML. A stream needs a port config ID before Start, passes Start and Stop on only
 * when its state would change, and keeps its state when the driver fails. Burst goes to Write or
 * Read depending on the stream class. Control and volume interfaces are optional pointers, and
 * default answers stand in until they are set.
 */
#include "audio/hal/aidl/audio/stream/stream.h"

#include <cutils/trace.h>
#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/stream/processor/gain_pcm_processor.h"
#include "platform/logcapture/log_capture.h"
#include "platform/trace/testing/trace_capture.h"
#include "platform/yamlcheck/yaml_check.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

// Counts calls; results are set by the test.
class FakeDriver : public DriverOperations, public ControllableInterface {
 public:
  bool Start() override {
    ++starts;
    return start_result;
  }
  bool Stop() override {
    ++stops;
    return stop_result;
  }
  // Without a set result the whole size is echoed, negative drop sizes included, so the driver
  // seems to take everything.
  int Write(uint8_t*, int size) override { return write_result.value_or(size); }
  // The negated size marks a Read: a burst of 16 returning -16 can't have come from Write.
  int Read(uint8_t*, int size) override { return -size; }
  bool GetPosition(int64_t& frames, int64_t& time_ns) override {
    frames = 7;
    time_ns = 9;
    return true;
  }
  int GetBulkSize() override { return 480; }
  int GetFrameSize() override { return 4; }
  void SetLatency(int ms) override { latency = ms; }
  std::string ToYaml() override { return "Fake: driver\n"; }
  // These three fail on purpose: a stream without a controllable interface answers true, so false
  // shows that the call reached the fake.
  bool Pause() override { return false; }
  bool Resume() override { return false; }
  bool Flush() override { return false; }

  // A latency of -1 means SetLatency was never called.
  int starts = 0, stops = 0, latency = -1;
  bool start_result = true, stop_result = true;
  std::optional<int> write_result;
};

class StreamTest : public ::testing::Test {
 protected:
  StreamTest() {
    auto driver = std::make_unique<FakeDriver>();
    // The raw pointer is taken before the driver is moved into the stream. The stream owns the
    // driver, so driver_ is valid only as long as stream_ is.
    driver_ = driver.get();
    stream_ = std::make_unique<OutputStream>("primary-playback", std::move(driver));
  }
  FakeDriver* driver_;
  std::unique_ptr<Stream> stream_;
};

TEST_F(StreamTest, StartNeedsAPortConfigAndHappensOnce) {
  platform::testing::LogCapture logs;
  EXPECT_FALSE(stream_->Start());
  EXPECT_TRUE(logs.Contains("port_config_id is not set", android::base::ERROR));
  EXPECT_EQ(driver_->starts, 0);
  stream_->set_port_config_id(12);
  EXPECT_TRUE(stream_->Start());
  // A repeated Start succeeds without touching the driver; Stop behaves the same way below.
  EXPECT_TRUE(stream_->Start());
  EXPECT_TRUE(logs.Contains("primary-playback has already been started."));
  EXPECT_EQ(driver_->starts, 1);
  EXPECT_TRUE(stream_->Stop());
  EXPECT_TRUE(stream_->Stop());
  EXPECT_TRUE(logs.Contains("primary-playback has already been stopped."));
  EXPECT_EQ(driver_->stops, 1);
  auto hardware = stream_->statistics().hardware_start.Snapshot();
  // One entry for three Start calls: neither the refused first call nor the repeated one reached
  // the hardware, and the value 1 records success.
  ASSERT_EQ(hardware.size(), 1u);
  EXPECT_EQ(hardware[0].value, 1);
}

TEST_F(StreamTest, FailedStartAndStopKeepTheState) {
  stream_->set_port_config_id(1);
  driver_->start_result = false;
  EXPECT_FALSE(stream_->Start());
  EXPECT_FALSE(stream_->is_started());
  driver_->start_result = true;
  // The failed Start left the stream stopped, so a plain retry works without a Stop in between.
  ASSERT_TRUE(stream_->Start());
  driver_->stop_result = false;
  EXPECT_FALSE(stream_->Stop());
  EXPECT_TRUE(stream_->is_started());
  // Neither failure adds an interval; the one entry belongs to the Start that succeeded.
  EXPECT_EQ(stream_->statistics().start_stop.Snapshot().size(), 1u);
}

TEST_F(StreamTest, BurstGoesToTheDriverDirection) {
  uint8_t buffer[16] = {};
  // -22 is -EINVAL: a null buffer is refused by the stream and never reaches the driver.
  EXPECT_EQ(stream_->Burst(nullptr, 16), -22);
  EXPECT_EQ(stream_->Burst(buffer, 16), 16);
  EXPECT_EQ(stream_->Burst(buffer, -16), -16);  // drop passes unchanged
  driver_->write_result = -5;
  EXPECT_EQ(stream_->Burst(buffer, 16), -5);
  auto bursts = stream_->statistics().burst.Snapshot();
  // Four bursts but three records: the null one is not counted, while a driver error is stored
  // with its negative result.
  ASSERT_EQ(bursts.size(), 3u);
  EXPECT_EQ(bursts.back().value, -5);

  InputStream input("primary-capture", std::make_unique<FakeDriver>());
  EXPECT_EQ(input.Burst(buffer, 16), -16);
}

TEST_F(StreamTest, StartBurstAndStopAreTracedUnderTheHalCategory) {
  // The capture listens to the HAL tag alone, so a section moved to another tag would be missing
  // from the list below.
  platform::testing::TraceCapture trace(ATRACE_TAG_HAL);
  stream_->set_port_config_id(3);
  uint8_t buffer[16] = {};
  ASSERT_TRUE(stream_->Start());
  ASSERT_EQ(stream_->Burst(buffer, 16), 16);
  ASSERT_EQ(stream_->Burst(nullptr, 16), -22);  // refused before the section
  ASSERT_TRUE(stream_->Stop());
  EXPECT_EQ(trace.Sections(),
            (std::vector<std::string>{"Stream::Start", "Stream::Burst", "Stream::Stop"}));
}

TEST_F(StreamTest, OptionalInterfacesAnswerDefaults) {
  // With no interface set, Pause and Flush report success, whereas volume and hardware position
  // report that they are unavailable. GetPosition still works because the driver itself answers
  // it.
  EXPECT_TRUE(stream_->Pause());
  EXPECT_TRUE(stream_->Flush());
  EXPECT_FALSE(stream_->SetVolume({0.5f}));
  EXPECT_TRUE(stream_->GetVolume().empty());
  int64_t frames = 0, time_ns = 0;
  EXPECT_FALSE(stream_->GetHardwarePosition(frames, time_ns));
  EXPECT_TRUE(stream_->GetPosition(frames, time_ns));
  EXPECT_EQ(frames, 7);

  GainPcmProcessor gain;
  // The fake implements both interfaces, so one object serves as driver and control. The stream
  // only borrows these pointers: gain is a local object and can't be owned by it.
  stream_->set_controllable_interface(driver_);
  stream_->set_volume_control_interface(&gain);
  EXPECT_FALSE(stream_->Pause());
  EXPECT_TRUE(stream_->SetVolume({0.25f}));
  EXPECT_EQ(stream_->GetVolume(), std::vector<float>{0.25f});
  // The value goes to the driver and is also kept in the stream, which answers latency_ms from
  // there.
  stream_->SetLatency(30);
  EXPECT_EQ(driver_->latency, 30);
  EXPECT_EQ(stream_->latency_ms(), 30);
}

TEST_F(StreamTest, YamlListsInterfacesAndFullDetails) {
  GainPcmProcessor gain;
  stream_->set_controllable_interface(driver_);
  stream_->set_volume_control_interface(&gain);
  stream_->set_port_config_id(5);
  const std::string brief = stream_->ToYaml(false);
  EXPECT_NE(brief.find("Name: primary-playback"), std::string::npos);
  EXPECT_NE(brief.find("Port config ID: 5"), std::string::npos);
  // Matches both list items with the newline and indent between them, so order and nesting are
  // checked as well as presence.
  EXPECT_NE(brief.find("- Controllable stream interface\n  - Volume control interface"),
            std::string::npos)
      << brief;
  EXPECT_NE(brief.find("For full logs, please see `dumpsys "
                       "android.hardware.audio.core.IModule/default`"),
            std::string::npos);
  EXPECT_EQ(brief.find("Driver operations"), std::string::npos);
  stream_->set_port_config_id(5);
  // Start without Stop leaves an interval open, and the full dump has to print that case too.
  ASSERT_TRUE(stream_->Start());
  const std::string full = stream_->ToYaml(true);
  EXPECT_NE(full.find("Fake: driver"), std::string::npos);
  EXPECT_NE(full.find("Hardware start time and result"), std::string::npos);
  EXPECT_NE(full.find("Not bounded"), std::string::npos);  // the running start/stop interval
  EXPECT_TRUE(platform::testing::ParsesAsYaml(brief));
  EXPECT_TRUE(platform::testing::ParsesAsYaml(full));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
