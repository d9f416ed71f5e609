/*
 * Runs the bridge with its real MEL thread against a simulated sound card and a FIFO in place of
 * the DSP's channel device. Tests write built reports into the FIFO and wait for the fake
 * callback, or call the listener methods and read the mixer controls back. Work done on the MEL
 * thread has to be waited for, while enable changes made by the listener calls are visible as soon
 * as the call returns. The fixture also fixes the clock, shortens the retry delay and can make a
 * wait fail.
 */
#include "audio/hal/aidl/audio/sound_dose/ukt/ukt_sound_dose_bridge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "audio/hal/aidl/audio/sound_dose/ukt/testing/mel_reports.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt {
namespace {

using ::aidl::android::hardware::audio::common::PlaybackTrackMetadata;
using ::aidl::android::media::audio::common::AudioDevice;
using ::aidl::android::media::audio::common::AudioDeviceAddress;
using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::AudioPortDeviceExt;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::AudioUsage;
using platform::sim::SoundCards;
using namespace std::chrono_literals;

// Waits for a condition another thread makes true.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    // The limit turns a condition that never comes true into a failed assertion instead of a hung
    // test.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The mixer control holds the float's 32 bits as a signed integer; this undoes the bridge's
// FloatBits.
float FromBits(int64_t bits) {
  const int32_t value = static_cast<int32_t>(bits);
  float result;
  std::memcpy(&result, &value, sizeof(result));
  return result;
}

// Reports are added on the MEL thread and read on the test thread, so the mutex guards the event
// list.
class FakeCallback : public SoundDoseImpl::Callback {
 public:
  bool OnMomentaryExposureWarning(float level, const AudioDevice& device) override {
    std::lock_guard lock(mutex);
    // std::to_string prints a float with six decimals, hence "95.000000" in the expected texts.
    events.push_back("warning " + std::to_string(level) + " " + device.address.toString());
    cv.notify_all();
    return true;
  }
  bool OnNewMelValues(const SoundDoseImpl::MelRecord& record, const AudioDevice& device) override {
    std::lock_guard lock(mutex);
    std::string text = "mels@" + std::to_string(record.timestamp);
    for (float value : record.melValues) text += " " + std::to_string(value);
    events.push_back(text + " " + device.address.toString());
    cv.notify_all();
    return true;
  }
  bool WaitForEvents(size_t count) {
    std::unique_lock lock(mutex);
    // The predicate is tested before the first wait too, so events that arrived earlier count.
    return cv.wait_for(lock, 10s, [&] { return events.size() >= count; });
  }
  std::vector<std::string> Events() {
    // Returns a copy, so the caller can compare it while the MEL thread goes on adding.
    std::lock_guard lock(mutex);
    return events;
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> events;
};

class UktSoundDoseBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card_ = SoundCards::Install(R"(<sound_card number="0" name="card">
      <control name="Mel Processor Enable" type="int" min="0" max="1"/>
      <control name="Mel Processor RS2" type="int" min="-2147483648" max="2147483647"/>
    </sound_card>)");
    // The card has to be installed before the mixer can open it.
    ASSERT_TRUE(mixer_.Open(0));
    const std::string fifo = root_.HostPath("/dev/zuq-mel_processor");
    root_.MakeDir("/dev");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening for both reading and writing succeeds on Linux with no reader present. It also keeps
    // a writer on the FIFO throughout, so an empty FIFO does not look like end of file, which the
    // bridge would treat as a failed read and answer by reopening.
    writer_ = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer_, 0);
    UktSoundDoseBridge::Options options;
    // A clock fixed at 1000 makes timestamps predictable: two values give 998, one gives 999.
    options.monotonic_seconds = [] { return std::optional<int64_t>(1000); };
    options.retry_delay = 1ms;
    options.wait = [this](int nfds, fd_set* readable) {
      // The exchange hands each injected error to one wait only; the wait after it reaches select
      // again.
      if (int error = wait_errors_.exchange(0); error != 0) {
        errno = error;
        return -1;
      }
      return select(nfds, readable, nullptr, nullptr, nullptr);
    };
    bridge_ = std::make_unique<UktSoundDoseBridge>(
        mixer_,
        [this](int32_t id) -> std::optional<AudioPortConfig> {
          // Only ports 7 and 9 have a device; any other id gives no config.
          if (id != 7 && id != 9) return std::nullopt;
          AudioPortDeviceExt ext;
          ext.device.address = AudioDeviceAddress::make<AudioDeviceAddress::Tag::id>(
              id == 7 ? "usb-1" : "bt-1");
          AudioPortConfig config;
          config.id = id;
          config.ext = AudioPortExt::make<AudioPortExt::Tag::device>(ext);
          return config;
        },
        options);
  }
  void TearDown() override {
    // Joins the MEL thread first, while the FIFO, the card and the members its wait function uses
    // still exist.
    bridge_.reset();
    close(writer_);
    SoundCards::Reset();
  }
  void Start(const std::string& curves = "") {
    if (!curves.empty()) bridge_->ParseArgs(curves);
    bridge_->Init();
    // Opening the source throws away what is already waiting and only then raises the counter.
    // Once it reads 1, a report written by the test will be parsed.
    ASSERT_TRUE(WaitUntil([&] { return bridge_->mel_source_opens() == 1; }));
  }
  void Write(const std::vector<uint8_t>& bytes) {
    // A report fits well within the size a pipe writes in one piece, so the bridge never sees half
    // of one unless the test cut it.
    ASSERT_EQ(write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The graph holds this one edge and replaces the earlier routing, so routing to another device
  // also ends the previous route.
  void RouteMedia(const char* device, int32_t port_config_id) {
    Edge edge;
    edge.direction = Edge::Direction::kOutput;
    edge.use_case = "deep-buffer-playback";
    edge.device_interface_name = device;
    edge.device_config_id = port_config_id;
    RoutingGraph graph;
    graph.AddEdge(edge);
    bridge_->OnRoutingGraphChanged(graph);
  }
  void PlayMedia() {
    UktSoundDoseBridge::SourceMetadata metadata;
    PlaybackTrackMetadata track;
    track.usage = AudioUsage::MEDIA;
    metadata.tracks.push_back(track);
    bridge_->OnSourceMetadataChanged("deep-buffer-playback", metadata);
  }
  // Reads the simulated control itself, so it shows what was written to the card and not what the
  // bridge remembers.
  int64_t Enable() { return card_->Control("Mel Processor Enable").Value(); }

  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> card_;
  utils::mixer::TinyalsaMixer mixer_;
  int writer_ = -1;
  std::atomic<int> wait_errors_{0};  // the next wait fails with this errno
  std::shared_ptr<FakeCallback> callback_ = std::make_shared<FakeCallback>();
  std::unique_ptr<UktSoundDoseBridge> bridge_;
};

// One bad curve costs only itself: merrit keeps two of its four, and sandrel and dock share the
// single good one. "bad" has no equals sign and so splits into one part. usb loses its only curve
// and gets no entry, which leaves three keys.
TEST_F(UktSoundDoseBridgeTest, ParsesCurvesPerAccessoryFragment) {
  platform::testing::LogCapture logs;
  bridge_->ParseArgs(
      "merrit=90,85,1;70,70,0.5;60,60,0;nan,1,1 bad sandrel,dock=80,80,2;1,2 usb=inf,1,1");
  EXPECT_TRUE(logs.Contains("ParseArgsm can't be 0"));
  EXPECT_TRUE(logs.Contains("ParseArgs Invalid extracted parts size = 1"));
  EXPECT_TRUE(logs.Contains("ParseArgscurves param not match with sandrel,dock"));
  EXPECT_TRUE(logs.Contains("ParseArgscurves param not match with merrit"));  // NaN
  EXPECT_TRUE(logs.Contains("ParseArgscurves param not match with usb"));     // infinity
  const auto curves = bridge_->curves();
  ASSERT_EQ(curves.size(), 3u);
  ASSERT_EQ(curves.at("merrit").size(), 2u);
  EXPECT_FLOAT_EQ(curves.at("merrit")[0].input, 70);  // breakpoint order
  EXPECT_EQ(curves.at("dock").size(), 1u);
}

// Measurement needs a callback, a watched port and media playing, all at once. The test adds the
// callback last and then takes the port away.
TEST_F(UktSoundDoseBridgeTest, MediaToAUsbHeadsetSwitchesMeasurementOn) {
  Start();
  RouteMedia("usb-headset", 7);
  PlayMedia();
  EXPECT_EQ(Enable(), 0);  // no callback yet
  ASSERT_TRUE(bridge_->SetCallback(callback_));
  EXPECT_EQ(Enable(), 1);
  // The second callback is refused although it is a different object.
  EXPECT_FALSE(bridge_->SetCallback(std::make_shared<FakeCallback>()));
  // The speaker is not a measured device, so the new graph leaves no port and measurement goes
  // off.
  RouteMedia("speaker", 3);
  EXPECT_EQ(Enable(), 0);
}

TEST_F(UktSoundDoseBridgeTest, ReportsReachTheCallbackWithTheAccessoryCurve) {
  Start("merrit=60,60,1;80,90,2");
  ASSERT_TRUE(bridge_->SetCallback(callback_));
  RouteMedia("usb-headset", 7);
  // The name is matched without regard to its case, and the key may sit anywhere inside it.
  bridge_->OnAccessoryConnected(7, "Accessory-MERRIT-Sprint");

  // RS2 90 is the MEL value the curve maps to 90: 80.
  ASSERT_TRUE(bridge_->SetOutputRs2(90.0f));
  EXPECT_FLOAT_EQ(FromBits(card_->Control("Mel Processor RS2").Value()), 80.0f);
  EXPECT_FLOAT_EQ(bridge_->rs2_value_dba(), 80.0f);

  // Two triggers in one read arrive in order; a value report (502 bytes)
  // fills a read of at most 512 bytes on its own.
  std::vector<uint8_t> bytes = TriggerReport(95.0f, 20);
  const auto second = TriggerReport(96.0f, 20);
  bytes.insert(bytes.end(), second.begin(), second.end());
  Write(bytes);
  ASSERT_TRUE(callback_->WaitForEvents(2));
  // Values pass through the curve: 70 gives 60 + 1 * (70 - 60) = 70, and 85 gives 90 + 2 * (85 -
  // 80) = 100. The triggers above keep the level the DSP sent.
  Write(ValuesReport({70.0f, 85.0f}, 20));
  ASSERT_TRUE(callback_->WaitForEvents(3));
  EXPECT_EQ(callback_->Events(),
            (std::vector<std::string>{"warning 95.000000 AudioDeviceAddress{id: usb-1}",
                                      "warning 96.000000 AudioDeviceAddress{id: usb-1}",
                                      "mels@998 70.000000 100.000000 AudioDeviceAddress{id: usb-1}"}));
}

TEST_F(UktSoundDoseBridgeTest, Rs2IsTheMelValueTheCurveMapsToTheBound) {
  // f(x): 50 + 0.5 (x - 50) below 70, 60 + (x - 70) up to 90, 80 + 2 (x - 90) above.
  Start("merrit=50,50,0.5;70,60,1;90,80,2 flat=60,60,1e-38");
  struct Row {
    const char* accessory;  // none when null
    float bound;
    float stored;
  };
  // Traced for merrit: bound 80 gives (80 - 80) / 2 + 90 = 90 in the last segment. Bound 70 gives
  // 85 there, below its breakpoint 90, so the middle segment answers with (70 - 60) / 1 + 70 = 80.
  // Bound 55 fits only the first: (55 - 50) / 0.5 + 50 = 60.
  const Row rows[] = {
      {"merrit", 100, 100}, {"merrit", 80, 90}, {"merrit", 70, 80}, {"merrit", 55, 60},
      {nullptr, 85, 85},   // no accessory: no curve
      {"flat", 90, 90},    // too flat to invert: the bound itself
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.bound) + " " + (row.accessory ? row.accessory : "none"));
    if (row.accessory != nullptr) bridge_->OnAccessoryConnected(3, row.accessory);
    ASSERT_TRUE(bridge_->SetOutputRs2(row.bound));
    EXPECT_FLOAT_EQ(bridge_->rs2_value_dba(), row.stored);
    EXPECT_FLOAT_EQ(FromBits(card_->Control("Mel Processor RS2").Value()), row.stored);
    // Without this, an earlier row's accessory would still be connected and could supply the curve
    // for the next row.
    bridge_->OnAccessoryDisconnected(3);
  }
}

TEST_F(UktSoundDoseBridgeTest, AMalformedReadIsDroppedAndTheSourceReopened) {
  Start();
  ASSERT_TRUE(bridge_->SetCallback(callback_));
  RouteMedia("bluetooth-a2dp-headphone", 9);
  platform::testing::LogCapture logs;
  // The report has its full 502 bytes and only the count is wrong, so the count check is what
  // refuses it.
  Write(ValuesReport(std::vector<float>(3, 75.0f), 18, 121));
  // One open came from Start; the second follows the refused read. Both log lines are written
  // before that reopening, so they can be checked at once.
  ASSERT_TRUE(WaitUntil([&] { return bridge_->mel_source_opens() == 2; }));
  EXPECT_TRUE(logs.Contains("CMD_AUDIO_OUTPUT_MEL_GET_VALUE invalid count: 121"));
  EXPECT_TRUE(logs.Contains("ProcessMelData: failed to get data: -22"));
  // A report whose declared length runs past the bytes read is not read.
  std::vector<uint8_t> cut = ValuesReport({75.0f}, 18);
  // 40 bytes include the complete header, which still declares 502.
  cut.resize(40);
  Write(cut);
  // The next report may be written only after the reopening, because opening discards whatever is
  // waiting.
  ASSERT_TRUE(WaitUntil([&] { return bridge_->mel_source_opens() == 3; }));
  Write(TriggerReport(99.0f, 18));
  ASSERT_TRUE(callback_->WaitForEvents(1));
  EXPECT_EQ(callback_->Events(),
            std::vector<std::string>{"warning 99.000000 AudioDeviceAddress{id: bt-1}"});
}

TEST_F(UktSoundDoseBridgeTest, FailedWaitsDoNotEndMeasurement) {
  Start();
  ASSERT_TRUE(bridge_->SetCallback(callback_));
  RouteMedia("usb-headset", 7);
  platform::testing::LogCapture logs;
  // The next wait to begin uses up this error. The write below brings the thread round to it if it
  // is already sitting in select.
  wait_errors_ = EINTR;
  Write(TriggerReport(90.0f, 20));
  ASSERT_TRUE(callback_->WaitForEvents(1));
  EXPECT_EQ(bridge_->mel_source_opens(), 1);  // an interrupted wait is only retried
  wait_errors_ = ENOMEM;
  bridge_->OnSoundCardStateChanged(true);  // wakes the thread into the failing wait
  // The online command does not open a source that is already open, so the second opening must
  // come from the failed wait.
  ASSERT_TRUE(WaitUntil([&] { return bridge_->mel_source_opens() == 2; }));
  EXPECT_TRUE(logs.Contains("socket select errno: 12", android::base::ERROR));
  // Measurement has to carry on through the reopened source.
  Write(TriggerReport(91.0f, 20));
  ASSERT_TRUE(callback_->WaitForEvents(2));
}

TEST_F(UktSoundDoseBridgeTest, Rs2WaitsForTheSoundCard) {
  Start();
  ASSERT_TRUE(bridge_->SetOutputRs2(85.0f));
  bridge_->OnSoundCardStateChanged(false);
  // The state change is only queued by the call; the MEL thread carries it out later.
  ASSERT_TRUE(WaitUntil([&] { return !bridge_->IsDspReady(); }));
  EXPECT_FALSE(bridge_->SetOutputRs2(95.0f));
  // A bound refused while the card is away must not replace the one to be restored.
  EXPECT_FLOAT_EQ(bridge_->rs2_value_dba(), 85.0f);
  // Wiping the control means that 85 can appear there again only if the bridge writes it.
  card_->Control("Mel Processor RS2").Set(0);
  bridge_->OnSoundCardStateChanged(true);
  ASSERT_TRUE(WaitUntil([&] { return bridge_->IsDspReady(); }));
  // No further wait is needed: the bridge sets the ready flag and writes RS2 under one lock, which
  // IsDspReady also takes.
  EXPECT_FLOAT_EQ(FromBits(card_->Control("Mel Processor RS2").Value()), 85.0f);
}

TEST_F(UktSoundDoseBridgeTest, DumpShowsUseCasesAndHistory) {
  Start();
  ASSERT_TRUE(bridge_->SetCallback(callback_));
  RouteMedia("usb-headset", 7);
  // History is filled before the callback runs, so the entry is in place once the event has been
  // seen.
  Write(ValuesReport({72.5f}, 20));
  ASSERT_TRUE(callback_->WaitForEvents(1));
  std::stringbuf buffer;
  utils::DumpsysInfo info;
  info.buffer = &buffer;
  bridge_->Dump(info);
  const std::string text = buffer.str();
  EXPECT_NE(text.find("  deep-buffer-playback: { port: true, scenario: false }"), std::string::npos);
  // One value at clock 1000 gives 999. No accessory is connected, so the DSP's value and the final
  // one are equal.
  EXPECT_NE(text.find("  999 | 72.5 | 72.5\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt
