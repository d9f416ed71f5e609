/*
 * Runs a periodic worker against a fake router, driver, dual-mono switch and spatial device, and
 * checks what it derives from the linked device configs: the latency, dual mono on or off, and the
 * latency modes told to the client. Bench ties one stream to one worker. A test fills the router,
 * starts the worker, passes ids to SetLinkedConfigIds and polls with WaitFor until the worker
 * thread has published a result. The fakes' changing state is therefore atomic or kept under a
 * mutex.
 */
#include "audio/hal/aidl/services/core/stream/periodic_worker.h"
#include "platform/yamlcheck/yaml_check.h"

#include <aidl/android/hardware/audio/core/BnStreamOutEventCallback.h>
#include <aidl/android/media/audio/common/AudioPortMixExt.h>
#include <aidl/android/media/audio/common/AudioSource.h>
#include <android/binder_interface_utils.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioLatencyMode;
using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::AudioPortMixExt;
using ::aidl::android::media::audio::common::AudioPortMixExtUseCase;
using ::aidl::android::media::audio::common::AudioSource;
using namespace std::chrono_literals;

// Port config id of the stream. The router fake keeps stream and device configs in one map, so the
// device ids used by the tests must differ from it.
constexpr int32_t kStreamConfig = 10;

// Records the latency the stream gives it.
class FakeDriver : public audio::DriverOperations {
 public:
  bool Start() override { return true; }
  bool Stop() override { return true; }
  bool GetPosition(int64_t&, int64_t&) override { return false; }
  int GetBulkSize() override { return 16; }
  int GetFrameSize() override { return 4; }
  void SetLatency(int ms) override { latency = ms; }
  std::string ToYaml() override { return "Fake: driver\n"; }
  // Starts at a value no test expects, so a match with 0 or 35 proves that SetLatency was called.
  std::atomic<int> latency = -100;
};

class FakeDualMono : public audio::DualMonoInterface {
 public:
  void Enable(bool on) override {
    // Stored before calls goes up, so a test that has seen calls > 0 reads the value of a finished
    // call.
    enabled = on;
    ++calls;
  }
  std::atomic<bool> enabled = false;
  std::atomic<int> calls = 0;
};

// Spatial device that offers a fixed list of modes and records each mode it is set to, together
// with the port name.
class FakeSpatialDevice : public audio::device::SpatialDeviceInterface {
 public:
  using Call = std::pair<std::string, AudioLatencyMode>;  // port, mode
  std::vector<AudioLatencyMode> GetRecommendedLatencyModes() override { return modes; }
  bool UpdateRecommendedLatencyModes(std::vector<AudioLatencyMode>& out) override {
    out = modes;
    return true;
  }
  bool SetLatencyMode(std::string_view use_case, const std::string& port,
                      AudioLatencyMode mode) override {
    std::lock_guard lock(mutex);
    // Fixed name: tests that link a spatial device have to use a deep-buffer stream.
    EXPECT_EQ("deep-buffer-playback", use_case);
    calls.emplace_back(port, mode);
    return true;
  }
  // Returns a copy, so the caller can look at it while the worker thread adds more calls.
  std::vector<Call> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
  // Read without the mutex, so it must not change while a worker runs. The order counts too: the
  // reentrant client test picks the last entry.
  std::vector<AudioLatencyMode> modes = {AudioLatencyMode::FREE,
                                         AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_SOFTWARE};
  std::mutex mutex;
  std::vector<Call> calls;
};

// Routing tables that a test may change while the worker is reading them, hence the lock in each
// method.
class FakeRouter : public PeriodicWorkerRouter {
 public:
  int32_t GetLatency(int32_t first, int32_t second) override {
    std::lock_guard lock(mutex_);
    // The pair is ordered, stream config first as SetLatency stores it; swapped arguments would
    // find nothing.
    auto it = latencies_.find({first, second});
    // A pair without an entry counts as 1 ms.
    return it == latencies_.end() ? 1 : it->second;
  }
  std::optional<AudioPortConfig> GetPortConfig(int32_t id) override {
    std::lock_guard lock(mutex_);
    auto it = configs_.find(id);
    if (it == configs_.end()) return std::nullopt;
    return it->second;
  }
  audio::device::SpatialDeviceInterface* GetSpatialDevice(int32_t id, std::string* name) override {
    std::lock_guard lock(mutex_);
    auto it = spatial_.find(id);
    // The name is left untouched when the id has no spatial device.
    if (it == spatial_.end()) return nullptr;
    *name = it->second.second;
    return it->second.first;
  }
  void SetLatency(int32_t device_config, int32_t ms) {
    std::lock_guard lock(mutex_);
    // The stream side of the key is fixed, so tests name only the device config.
    latencies_[{kStreamConfig, device_config}] = ms;
  }
  void SetConfig(int32_t id, AudioPortConfig config) {
    std::lock_guard lock(mutex_);
    // Makes the id inside the config agree with its key, so callers can leave it unset.
    config.id = id;
    configs_[id] = std::move(config);
  }
  // Keeps a bare pointer: the device still belongs to the test.
  void SetSpatial(int32_t id, audio::device::SpatialDeviceInterface* device, std::string name) {
    std::lock_guard lock(mutex_);
    spatial_[id] = {device, std::move(name)};
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<int32_t, int32_t>, int32_t> latencies_;
  std::map<int32_t, AudioPortConfig> configs_;
  std::map<int32_t, std::pair<audio::device::SpatialDeviceInterface*, std::string>> spatial_;
};

// Client callback that keeps every reported list of modes in order, so a test can check both how
// often and with what the client was notified.
class FakeEventCallback : public ::aidl::android::hardware::audio::core::BnStreamOutEventCallback {
 public:
  ::ndk::ScopedAStatus onCodecFormatChanged(const std::vector<uint8_t>&) override {
    return ::ndk::ScopedAStatus::ok();
  }
  ::ndk::ScopedAStatus onRecommendedLatencyModeChanged(
      const std::vector<AudioLatencyMode>& modes) override {
    std::lock_guard lock(mutex_);
    lists_.push_back(modes);
    return ::ndk::ScopedAStatus::ok();
  }
  std::vector<std::vector<AudioLatencyMode>> Lists() {
    std::lock_guard lock(mutex_);
    return lists_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<AudioLatencyMode>> lists_;
};

AudioPortConfig WithLayout(AudioChannelLayout layout) {
  AudioPortConfig config;
  config.channelMask = layout;
  return config;
}
AudioChannelLayout Mask(int32_t mask) {
  return AudioChannelLayout::make<AudioChannelLayout::Tag::layoutMask>(mask);
}

// Polls once per millisecond for at least 5 seconds before giving up, and returns as soon as the
// predicate holds. The predicate runs on the test thread, so it may only read state that is shared
// safely with the worker.
template <typename Predicate>
bool WaitFor(Predicate predicate) {
  for (int i = 0; i < 5000; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // One last look after the final sleep.
  return predicate();
}

// One stream with its worker; the worker starts on demand.
struct Bench {
  // The period is long by default, so that most tests see the effect of SetLinkedConfigIds and not
  // of a refresh; the refresh test passes a short one.
  explicit Bench(std::string_view use_case,
                 std::shared_ptr<FakeEventCallback> callback = nullptr,
                 std::chrono::milliseconds period = 200ms)
      : stream(use_case, MakeDriver()),
        worker(stream, router, callback, period) {
    // Done before a test can start the worker, which looks up its routes by this id.
    stream.set_port_config_id(kStreamConfig);
  }
  // Runs while stream is being constructed: it notes the raw pointer in driver and hands the
  // ownership to the stream.
  std::unique_ptr<audio::DriverOperations> MakeDriver() {
    auto fake = std::make_unique<FakeDriver>();
    driver = fake.get();
    return fake;
  }
  // Must stay above stream. MakeDriver sets it during the construction of stream; declared below,
  // it would be reset to nullptr afterwards.
  FakeDriver* driver = nullptr;
  FakeRouter router;
  audio::OutputStream stream;
  // Declared last, so it is destroyed first, before the stream and router it was given.
  PeriodicWorker worker;
};

TEST(PeriodicWorkerTest, LatencyIsTheLargestOfTheLinkedRoutes) {
  struct Row {
    std::string_view use_case;
    std::optional<AudioSource> source;
    // Latency the driver must be given. The worker itself reports 35 in every row, but the driver
    // gets that value only for some use cases, and for capture only with the camcorder source;
    // otherwise it gets 0.
    int stream_latency;
  };
  const Row rows[] = {
      {"deep-buffer-playback", std::nullopt, 35},
      {"spatializer-offload-playback", std::nullopt, 35},
      {"low-latency-playback", std::nullopt, 0},
      {"primary-capture", AudioSource::CAMCORDER, 35},
      {"primary-capture", AudioSource::MIC, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.use_case));
    Bench bench(row.use_case);
    EXPECT_EQ("pw-" + std::string(row.use_case), bench.worker.name());
    // A capture stream finds its source in the mix part of its own port config, so the router
    // needs an entry for it.
    if (row.source) {
      AudioPortMixExt mix;
      mix.usecase = AudioPortMixExtUseCase::make<AudioPortMixExtUseCase::Tag::source>(*row.source);
      AudioPortConfig config;
      config.ext = AudioPortExt::make<AudioPortExt::Tag::mix>(mix);
      bench.router.SetConfig(kStreamConfig, config);
    }
    bench.router.SetLatency(1, 20);
    bench.router.SetLatency(2, 35);
    // -1 stands for a latency that has not been worked out yet, which is what the wait below
    // relies on.
    EXPECT_EQ(-1, bench.worker.latency_ms());
    ASSERT_TRUE(bench.worker.Start());
    bench.worker.SetLinkedConfigIds({1, 2});
    ASSERT_TRUE(WaitFor([&] { return bench.worker.latency_ms() != -1; }));
    // The larger of 20 and 35, not their sum or the last one set.
    EXPECT_EQ(35, bench.worker.latency_ms());
    // Waited for separately, since the worker may publish its own value before it tells the
    // driver.
    EXPECT_TRUE(WaitFor([&] { return bench.driver->latency == row.stream_latency; }))
        << bench.driver->latency;
    bench.worker.Stop();
  }
}

TEST(PeriodicWorkerTest, UnknownRoutesGiveAtLeastOneMillisecond) {
  Bench bench("deep-buffer-playback");
  ASSERT_TRUE(bench.worker.Start());
  // The router has no entry for 7 and answers 1, so the latency leaves -1 and becomes 1.
  bench.worker.SetLinkedConfigIds({7});
  ASSERT_TRUE(WaitFor([&] { return bench.worker.latency_ms() != -1; }));
  EXPECT_EQ(1, bench.worker.latency_ms());
}

// Started A/V-sync streams refresh every period; stopping empties the ids so
// the latency keeps its last value until the routing is set again.
TEST(PeriodicWorkerTest, RefreshesWhileStartedAndFreezesWhenStopped) {
  // A period of 2 ms gives the worker many refreshes within the short sleeps below.
  Bench bench("deep-buffer-playback", nullptr, 2ms);
  bench.router.SetLatency(1, 20);
  ASSERT_TRUE(bench.worker.Start());
  bench.worker.SetLinkedConfigIds({1});
  ASSERT_TRUE(WaitFor([&] { return bench.worker.latency_ms() == 20; }));
  bench.worker.SetStreamStarted();
  // Only the router changes here; the ids are not set again, so 40 can only arrive through a
  // periodic refresh.
  bench.router.SetLatency(1, 40);
  EXPECT_TRUE(WaitFor([&] { return bench.worker.latency_ms() == 40; }));

  bench.worker.SetStreamStopped();
  // Five periods, to let a refresh that is already under way finish before the route changes.
  std::this_thread::sleep_for(10ms);
  bench.router.SetLatency(1, 60);
  // Ten periods in which a worker that still refreshed would pick up the 60.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(40, bench.worker.latency_ms());

  // The same id again is enough to work out the latency anew, even though the stream is stopped.
  bench.worker.SetLinkedConfigIds({1});
  EXPECT_TRUE(WaitFor([&] { return bench.worker.latency_ms() == 60; }));
}

TEST(PeriodicWorkerTest, DualMonoWhenAMonoDeviceIsLinkedToAMultiChannelStream) {
  struct Row {
    const char* name;
    AudioChannelLayout stream_layout;
    std::optional<AudioChannelLayout> device_layout;  // none: device config unknown
    bool enabled;
  };
  // Dual mono needs a device with the one-channel mask 0x1 and a stream that is not mono by its
  // layout mask. A stream with index mask 1 does not count as mono, and a device whose config is
  // unknown does not switch it on.
  const Row rows[] = {
      {"stereo stream, mono device", Mask(0x3), Mask(0x1), true},
      {"stereo stream, stereo device", Mask(0x3), Mask(0x3), false},
      {"mono stream, mono device", Mask(0x1), Mask(0x1), false},
      {"index-mask stream, mono device",
       AudioChannelLayout::make<AudioChannelLayout::Tag::indexMask>(1), Mask(0x1), true},
      {"stereo stream, unknown device", Mask(0x3), std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bench bench("low-latency-playback");
    FakeDualMono dual_mono;
    // Starts as the opposite of the expected value, so the result has to come from the worker.
    dual_mono.enabled = !row.enabled;
    bench.stream.set_dual_mono_interface(&dual_mono);
    bench.router.SetConfig(kStreamConfig, WithLayout(row.stream_layout));
    // Device 1 is stereo in each row; device 2 alone decides, so one mono device among several is
    // enough.
    bench.router.SetConfig(1, WithLayout(Mask(0x3)));
    if (row.device_layout) bench.router.SetConfig(2, WithLayout(*row.device_layout));
    ASSERT_TRUE(bench.worker.Start());
    bench.worker.SetLinkedConfigIds({1, 2});
    ASSERT_TRUE(WaitFor([&] { return dual_mono.calls > 0; }));
    // Ends the worker thread before the value is read, so no later call can change it.
    bench.worker.Stop();
    EXPECT_EQ(row.enabled, dual_mono.enabled.load());
  }
}

TEST(PeriodicWorkerTest, WithoutSpatialDeviceOnlyFreeLatencyModeIsAccepted) {
  // The worker is never started: SetLatencyMode gives its answer on the caller's thread.
  Bench bench("deep-buffer-playback");
  EXPECT_TRUE(bench.worker.SetLatencyMode(AudioLatencyMode::FREE));
  EXPECT_FALSE(bench.worker.SetLatencyMode(AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_SOFTWARE));
  EXPECT_FALSE(bench.worker.SetLatencyMode(AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_HARDWARE));
}

// The last linked spatial device gives the latency modes; leaving it sets
// its mode back to FREE and the client hears of every changed list.
TEST(PeriodicWorkerTest, FollowsTheSpatialDeviceAndReportsLatencyModes) {
  auto callback = ndk::SharedRefBase::make<FakeEventCallback>();
  Bench bench("deep-buffer-playback", callback);
  FakeSpatialDevice headset;
  FakeSpatialDevice unnamed;
  bench.router.SetSpatial(1, &unnamed, "");
  bench.router.SetSpatial(2, &headset, "bt-a2dp");
  ASSERT_TRUE(bench.worker.Start());
  // Id 1 comes last but its device has no port name, so it is passed over and the headset is
  // chosen.
  bench.worker.SetLinkedConfigIds({2, 1});
  ASSERT_TRUE(WaitFor([&] { return callback->Lists().size() == 1; }));
  EXPECT_EQ(headset.modes, callback->Lists()[0]);
  // The current mode (FREE) is in the new list: the device is set to it.
  ASSERT_EQ(1u, headset.Calls().size());
  // Only the client's list was waited for, so the worker must set the device before it notifies
  // the client.
  EXPECT_EQ(FakeSpatialDevice::Call("bt-a2dp", AudioLatencyMode::FREE), headset.Calls()[0]);

  EXPECT_TRUE(bench.worker.SetLatencyMode(AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_SOFTWARE));
  EXPECT_FALSE(bench.worker.SetLatencyMode(AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_HARDWARE));
  // Two calls, not three: the hardware mode is not in the headset's list, so it is refused without
  // reaching the device.
  ASSERT_EQ(2u, headset.Calls().size());
  EXPECT_EQ(FakeSpatialDevice::Call("bt-a2dp", AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_SOFTWARE),
            headset.Calls()[1]);

  std::stringstream out;
  bench.worker.Dump(utils::dumpsys::DumpsysInfo{out.rdbuf(), 0, {}});
  const std::string dump = out.str();
  EXPECT_NE(std::string::npos, dump.find("Periodic worker (pw-deep-buffer-playback)")) << dump;
  // The ids keep the order in which they were linked, which matters for choosing the spatial
  // device.
  EXPECT_NE(std::string::npos, dump.find("Linked config IDs: [2, 1]")) << dump;
  EXPECT_NE(std::string::npos, dump.find("Spatial device: bt-a2dp")) << dump;
  EXPECT_NE(std::string::npos,
            dump.find("Supported latency modes: [FREE, DYNAMIC_SPATIAL_AUDIO_SOFTWARE]"))
      << dump;
  // A refused mode is still stored as the current one.
  EXPECT_NE(std::string::npos,
            dump.find("Current latency modes: DYNAMIC_SPATIAL_AUDIO_HARDWARE"))
      << dump;
  const std::string yaml = bench.worker.ToYaml();
  EXPECT_TRUE(platform::testing::ParsesAsYaml(yaml));
  // The index counts from 0, so entry 1 of [2, 1] is the id 1.
  EXPECT_EQ(platform::testing::YamlScalar(yaml, {"Linked config IDs", "1"}), "1");

  // Id 3 has no spatial device, so the worker leaves the headset and the list shrinks to FREE
  // alone.
  bench.worker.SetLinkedConfigIds({3});
  ASSERT_TRUE(WaitFor([&] { return callback->Lists().size() == 2; }));
  EXPECT_EQ(std::vector<AudioLatencyMode>{AudioLatencyMode::FREE}, callback->Lists()[1]);
  EXPECT_EQ(FakeSpatialDevice::Call("bt-a2dp", AudioLatencyMode::FREE), headset.Calls().back());
  // The device without a port name is never set, neither when linked nor when left.
  EXPECT_TRUE(unnamed.Calls().empty());
}

// A client that sets a latency mode from inside the notification does not block the worker.
TEST(PeriodicWorkerTest, ClientMaySetLatencyModeFromTheNotification) {
  // Calls back into the worker while the worker is still notifying. If the worker held a lock that
  // SetLatencyMode needs, this would never return and the list would never be recorded.
  class ReentrantCallback : public FakeEventCallback {
   public:
    ::ndk::ScopedAStatus onRecommendedLatencyModeChanged(
        const std::vector<AudioLatencyMode>& modes) override {
      // The last mode offered is DYNAMIC_SPATIAL_AUDIO_SOFTWARE, which differs from the FREE the
      // worker sets by itself, so the two calls can be told apart.
      if (worker != nullptr) worker->SetLatencyMode(modes.back());
      return FakeEventCallback::onRecommendedLatencyModeChanged(modes);
    }
    PeriodicWorker* worker = nullptr;
  };
  auto callback = ndk::SharedRefBase::make<ReentrantCallback>();
  Bench bench("deep-buffer-playback", callback);
  // The callback is needed to build the worker, so it learns of the worker only now; this must
  // come before Start, as the worker thread reads the pointer.
  callback->worker = &bench.worker;
  FakeSpatialDevice headset;
  bench.router.SetSpatial(2, &headset, "bt-a2dp");
  ASSERT_TRUE(bench.worker.Start());
  bench.worker.SetLinkedConfigIds({2});
  ASSERT_TRUE(WaitFor([&] { return callback->Lists().size() == 1; }));
  // Looks at the last call only, because the worker may set FREE before the client picks its own
  // mode.
  EXPECT_TRUE(WaitFor([&] {
    const auto calls = headset.Calls();
    return !calls.empty() &&
           calls.back().second == AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_SOFTWARE;
  }));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
