/*
 * Checks how a StreamManager tracks streams, spreads events to them and reports on them. Each test
 * registers fake streams through AddStream, drives the manager, then reads the counters and flags
 * that the fakes recorded. The manager does not keep a stream alive, but it does keep the stream's
 * binder alive until the entry is removed or swept out. Tests that depend on time, such as history
 * ageing and waiting for the subsystem, first replace the manager's clock or timeout. The mixer is
 * a fake too, and its single flag decides the answer to the vendor parameter query.
 */
#include "audio/hal/aidl/services/core/stream/stream_manager.h"

#include <aidl/android/media/audio/common/Boolean.h>
#include <android/binder_interface_utils.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <sstream>
#include <thread>

#include "audio/hal/aidl/audio/router/routing_graph.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_managed_stream.h"
#include "platform/binder/binder_testing.h"
#include "platform/logcapture/log_capture.h"
#include "platform/yamlcheck/yaml_check.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

using testing::FakeManagedStream;
using State = StreamManagerInterface::State;

// The returned info only borrows the buffer of `out`, so `out` must outlive the Dump call that
// uses it.
utils::DumpsysInfo DumpTo(std::stringstream& out) {
  utils::DumpsysInfo info;
  info.buffer = out.rdbuf();
  return info;
}

// Stands in for the sound card's mixer: reads yield no value and writes are refused. HasControl
// ignores the name it is given, so one flag answers for whichever control the manager asks about.
class FakeMixer : public utils::mixer::Mixer {
 public:
  bool Open(int) override { return true; }
  void Close() override {}
  bool IsOpen() const override { return true; }
  std::optional<std::string> GetName() const override { return "fake"; }
  bool HasControl(std::string_view) const override { return has_controls; }
  std::optional<int> GetNumValues(std::string_view) const override { return {}; }
  std::optional<int> GetIntegerValue(std::string_view) const override { return {}; }
  bool SetIntegerValue(std::string_view, int) override { return false; }
  std::optional<std::vector<int>> GetIntegerArray(std::string_view) const override { return {}; }
  bool SetIntegerArray(std::string_view, const std::vector<int>&) override { return false; }
  bool SetEnumValue(std::string_view, std::string_view) override { return false; }
  std::optional<std::string> GetEnumValue(std::string_view) const override { return {}; }
  bool GetByteArray(std::string_view, void*, size_t) const override { return false; }
  bool SetByteArray(std::string_view, const void*, size_t) override { return false; }
  bool UpdateControls() override { return true; }
  // A test may flip this after the manager has been built, because the manager holds the mixer by
  // reference.
  bool has_controls = false;
};

class IStub : public ndk::ICInterface {
 public:
  static inline const char* descriptor = "test.IStreamStub";
};
// The smallest local binder object. While a reference to its binder exists the object stays alive,
// so a weak_ptr to it shows when the last binder reference has gone.
class Stub : public ndk::BnCInterface<IStub> {};

// Turns each callback into one line of text in a list that several listeners share, so a test can
// compare the order across listeners as well as the content. For example, listener "2" told that
// stream 2 of "deep" is active appends "2:state:deep-2:ACTIVE".
class RecordingListener : public StreamMetadataListener, public StreamStateListener {
 public:
  explicit RecordingListener(std::string name, std::vector<std::string>* calls)
      : name_(std::move(name)), calls_(calls) {}
  void OnSourceMetadataChanged(std::string_view use_case,
                               const StreamManagerInterface::SourceMetadata&) override {
    calls_->push_back(name_ + ":source:" + std::string(use_case));
  }
  void OnSinkMetadataChanged(std::string_view use_case,
                             const StreamManagerInterface::SinkMetadata&) override {
    calls_->push_back(name_ + ":sink:" + std::string(use_case));
  }
  void OnStreamStateChanged(std::string_view use_case, int32_t id, State state) override {
    calls_->push_back(name_ + ":state:" + std::string(use_case) + "-" + std::to_string(id) + ":" +
                      ::aidl::android::hardware::audio::core::toString(state));
  }
  void OnStreamStarted(std::string_view use_case, int32_t id) override {
    calls_->push_back(name_ + ":started:" + std::string(use_case) + "-" + std::to_string(id));
  }
  void OnStreamStopped(std::string_view use_case, int32_t id) override {
    calls_->push_back(name_ + ":stopped:" + std::string(use_case) + "-" + std::to_string(id));
  }

 private:
  std::string name_;
  // Not owned: the vector must outlive the listener, and sharing it is what makes the relative
  // order of two listeners visible.
  std::vector<std::string>* calls_;
};

class StreamManagerTest : public ::testing::Test {
 protected:
  // Must stay declared before manager_, which takes it by reference on construction. Members are
  // destroyed in reverse order, so the mixer also outlives the manager.
  FakeMixer mixer_;
  StreamManager manager_{mixer_};
};

TEST_F(StreamManagerTest, AddKeepsBinderAliveAndSetsSchedulerPolicy) {
  auto stub = ndk::SharedRefBase::make<Stub>();
  ndk::SpAIBinder binder = stub->asBinder();
  auto stream = std::make_shared<FakeManagedStream>("deep-buffer-playback", 10, binder);
  EXPECT_TRUE(manager_.AddStream(stream));
  auto policy = platform::binder::GetSchedulerPolicy(binder.get());
  EXPECT_EQ(policy.policy, SCHED_OTHER);
  // Under SCHED_OTHER the priority is a nice value, so -16 asks for more processor time than the
  // default of 0.
  EXPECT_EQ(policy.priority, -16);
  // A weak pointer watches the stub without adding to its life. The three resets that follow drop
  // the test's own references one by one, leaving only what the manager holds.
  std::weak_ptr<Stub> weak_stub = stub;
  stub.reset();
  binder = ndk::SpAIBinder();
  stream.reset();  // the stream's own binder reference is gone; the holder's remains
  EXPECT_FALSE(weak_stub.expired()) << "registered binder must stay alive";
  int other = 0;
  // The address was never registered, so the answer is false. The call still matters, because
  // searching for it sweeps out the entry whose stream has died, and the binder goes with that
  // entry.
  EXPECT_FALSE(manager_.RemoveStream(&other));  // drops the expired holder
  EXPECT_TRUE(weak_stub.expired()) << "binder must be released with its holder";
}

TEST_F(StreamManagerTest, RemoveReleasesBinder) {
  auto stub = ndk::SharedRefBase::make<Stub>();
  std::weak_ptr<Stub> weak_stub = stub;
  auto stream = std::make_shared<FakeManagedStream>("a", 1, stub->asBinder());
  stub.reset();
  ASSERT_TRUE(manager_.AddStream(stream));
  // The cast settles which address is handed over: the parameter takes any pointer, and the
  // address of a derived object need not equal that of its ManagedStream part.
  EXPECT_TRUE(manager_.RemoveStream(static_cast<ManagedStream*>(stream.get())));
  // The stream holds a binder reference of its own, so it has to go before expiry can show that
  // the manager has let go as well.
  stream.reset();
  EXPECT_TRUE(weak_stub.expired());
}

TEST_F(StreamManagerTest, ExpiredStreamIsDroppedAndUnknownRemovalFails) {
  auto first = std::make_shared<FakeManagedStream>("a", 1);
  ASSERT_TRUE(manager_.AddStream(first));
  // Kept only as a value to compare against; it is not dereferenced after the stream has been
  // destroyed.
  void* first_address = first.get();
  first.reset();  // destroyed without close()
  auto second = std::make_shared<FakeManagedStream>("b", 2);
  ASSERT_TRUE(manager_.AddStream(second));
  // Two streams were added but one is dead, so the count is 1. An owner that forgets to remove its
  // stream does not leave a counted entry behind.
  EXPECT_EQ(manager_.StreamCountForTest(), 1u);

  platform::testing::LogCapture cap;
  // Removing an expired stream is treated like removing an address that was never added: the
  // result is false, and the live stream stays registered.
  EXPECT_FALSE(manager_.RemoveStream(first_address));
  int never_added = 0;
  EXPECT_FALSE(manager_.RemoveStream(&never_added));
  EXPECT_TRUE(cap.Contains("does not exist", android::base::ERROR, "ASvc::StreamManager"));
  EXPECT_EQ(manager_.StreamCountForTest(), 1u);
  EXPECT_TRUE(manager_.RemoveStream(second.get()));
  // A second removal of the same stream fails, so the return value tells a caller whether this
  // very call took the entry out.
  EXPECT_FALSE(manager_.RemoveStream(second.get()));
  EXPECT_EQ(manager_.StreamCountForTest(), 0u);
}

TEST_F(StreamManagerTest, HistoryKeepsFiveAndDropsOldEntries) {
  auto now = std::chrono::system_clock::now();
  // The lambda captures `now` by reference, so moving the local variable forward moves the
  // manager's clock.
  manager_.SetNowForTest([&now] { return now; });
  // The six entries are stamped at minutes 0 to 5. The sixth exceeds the limit of five and pushes
  // out the oldest, "entry 0".
  for (int i = 0; i < 6; ++i) {
    manager_.LogStreamHistory("entry " + std::to_string(i));
    now += std::chrono::minutes(1);
  }
  EXPECT_EQ(manager_.HistorySizeForTest(), 5u);
  std::stringstream out;
  manager_.Dump(DumpTo(out));
  EXPECT_EQ(out.str().find("entry 0"), std::string::npos);
  EXPECT_NE(out.str().find("entry 5"), std::string::npos);

  // The clock stood at minute 6 after the loop, so it is now 24 hours and 6 minutes past the
  // start. Even "entry 5", stamped at minute 5, is 24 hours and 1 minute old, and logging "late"
  // clears out the old entries.
  now += std::chrono::hours(24);
  manager_.LogStreamHistory("late");
  EXPECT_EQ(manager_.HistorySizeForTest(), 1u);
}

TEST_F(StreamManagerTest, FanOutCallsListenersInOrder) {
  std::vector<std::string> calls;
  RecordingListener first("1", &calls), second("2", &calls);
  manager_.SetMetadataListeners({&first, &second});
  // The order is deliberately the reverse of the metadata list. If the manager mixed up the two
  // lists or sorted them, the expected sequence below would not match.
  manager_.SetStateListeners({&second, &first});
  manager_.UpdateSourceMetadata("deep", {});
  manager_.UpdateSinkMetadata("mic", {});
  manager_.UpdateStreamState("deep", 2, State::ACTIVE);
  manager_.UpdateStreamStartedStatus("voice-call-uplink", 0);
  manager_.UpdateStreamStoppedStatus("voice-call-uplink", 0);
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "1:source:deep", "2:source:deep", "1:sink:mic", "2:sink:mic",
                       "2:state:deep-2:ACTIVE", "1:state:deep-2:ACTIVE",
                       "2:started:voice-call-uplink-0", "1:started:voice-call-uplink-0",
                       "2:stopped:voice-call-uplink-0", "1:stopped:voice-call-uplink-0"}));
}

TEST_F(StreamManagerTest, RelaysReachEveryLiveStream) {
  auto a = std::make_shared<FakeManagedStream>("a", 1);
  auto b = std::make_shared<FakeManagedStream>("b", 2);
  auto gone = std::make_shared<FakeManagedStream>("c", 3);
  for (auto& s : {a, b, gone}) manager_.AddStream(s);
  // The braced list in the loop held copies, but they ended with the loop, so this drops the last
  // owner. The dead entry is still registered when the relays start, and they have to pass over
  // it.
  gone.reset();

  manager_.SetMicMute(true);
  manager_.OnRoutingStarting();
  manager_.OnRoutingGraphBuilderInputFactorChanged();
  manager_.ResetStartRetryCounter();
  manager_.OnSoundCardStateChanged(false);
  for (auto* s : {a.get(), b.get()}) {
    EXPECT_TRUE(s->mic_mute);
    EXPECT_TRUE(s->is_routing);
    // ResetStartRetryCounter was called once, so a count of 2 means that another of the relays
    // above also resets the counter.
    EXPECT_EQ(s->retry_resets, 2);
    EXPECT_FALSE(s->subsystem_online);
  }
  manager_.OnRoutingEnded();
  manager_.OnSoundCardStateChanged(true);
  EXPECT_FALSE(a->is_routing);
  EXPECT_TRUE(b->subsystem_online);
}

TEST_F(StreamManagerTest, RoutingGraphGivesLinkedIdsWithDuplicates) {
  auto linked = std::make_shared<FakeManagedStream>("a", 10);
  auto unlinked = std::make_shared<FakeManagedStream>("b", 20);
  manager_.AddStream(linked);
  manager_.AddStream(unlinked);
  audio::RoutingGraph graph;
  // Three of the four edges start at use case 10, and one of them occurs twice. Use case 30
  // belongs to no registered stream, so its device 300 must not turn up anywhere.
  for (auto [use_case, device] : {std::pair{10, 100}, {30, 300}, {10, 101}, {10, 100}}) {
    audio::Edge edge;
    edge.use_case_config_id = use_case;
    edge.device_config_id = device;
    graph.AddEdge(edge);
  }
  manager_.OnRoutingGraphChanged(graph);
  // The ids follow the order in which the edges were added, and the repeated 100 is kept, so a
  // stream must be ready for duplicates.
  EXPECT_EQ(linked->linked_ids, (std::vector<int32_t>{100, 101, 100}));
  EXPECT_TRUE(unlinked->linked_ids.empty());
  // A stream without edges is still notified, with an empty list. Without that call it could not
  // learn that its last link had gone.
  EXPECT_EQ(unlinked->linked_updates, 1);
}

TEST_F(StreamManagerTest, WaitForSubsystemOnline) {
  // A new manager counts as online before any sound card report has arrived, so this returns
  // without a wait.
  EXPECT_TRUE(manager_.WaitForSubsystemOnline());
  manager_.SetSubsystemOnlineTimeoutForTest(std::chrono::milliseconds(20));
  manager_.OnSoundCardStateChanged(false);
  EXPECT_FALSE(manager_.WaitForSubsystemOnline());

  // The long timeout is only an upper bound. The notifier reports online after about 10 ms, so
  // success has to come from that report; if it arrives before the wait starts, the state is
  // already online and the result is the same.
  manager_.SetSubsystemOnlineTimeoutForTest(std::chrono::seconds(30));
  std::thread notifier([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    manager_.OnSoundCardStateChanged(true);
  });
  EXPECT_TRUE(manager_.WaitForSubsystemOnline());
  // The thread uses manager_, and destroying a std::thread that is still joinable ends the
  // process, so it is joined before the test returns.
  notifier.join();
}

TEST_F(StreamManagerTest, RecorderEnableRules) {
  // A name of 31 characters is the longest that this test sees accepted; the same name with one
  // more character is refused further down.
  auto match = std::make_shared<FakeManagedStream>(std::string(31, 'u'), 1);
  auto other = std::make_shared<FakeManagedStream>("other", 2);
  auto offload = std::make_shared<FakeManagedStream>("compress-offload-playback", 3);
  for (auto& s : {match, other, offload}) manager_.AddStream(s);

  EXPECT_TRUE(manager_.SetRecorderEnabled(std::string(31, 'u'), true));
  EXPECT_TRUE(manager_.IsRecorderEnabled(std::string(31, 'u')));
  EXPECT_EQ(match->recorder_starts, 1);
  EXPECT_EQ(other->recorder_starts, 0);

  platform::testing::LogCapture cap;
  EXPECT_FALSE(manager_.SetRecorderEnabled(std::string(32, 'u'), true));
  EXPECT_TRUE(cap.Contains("use case name is longer than 32", android::base::ERROR,
                           "ASvc::StreamManager"));
  EXPECT_FALSE(manager_.IsRecorderEnabled(std::string(32, 'u')));

  EXPECT_TRUE(manager_.SetRecorderEnabled("compress-offload-playback", true));
  // For the offload stream the request reports success but changes nothing: the recorder does not
  // count as enabled and the stream gets no start call.
  EXPECT_FALSE(manager_.IsRecorderEnabled("compress-offload-playback"));
  EXPECT_EQ(offload->recorder_starts, 0);

  EXPECT_TRUE(manager_.SetRecorderEnabled(std::string(31, 'u'), false));
  EXPECT_FALSE(manager_.IsRecorderEnabled(std::string(31, 'u')));
  EXPECT_EQ(match->recorder_stops, 1);

  manager_.SetRecorderEnabled("other", true);
  manager_.ResetAllRecorder();
  EXPECT_FALSE(manager_.IsRecorderEnabled("other"));
  EXPECT_EQ(other->recorder_stops, 1);
  // The reset also sends a stop to the offload stream, whose recorder was never started, so a
  // stream has to tolerate a stop without a start.
  EXPECT_EQ(offload->recorder_stops, 1);
}

TEST_F(StreamManagerTest, RecorderEncoderClearsKnownStreamsOnChangeOnly) {
  auto known = std::make_shared<FakeManagedStream>("a", 1);
  auto unknown = std::make_shared<FakeManagedStream>("b", 2);
  // Shares id 1 with `known` on purpose. The port config lookup would succeed for it, so its zero
  // clears can only come from its use case.
  auto offload = std::make_shared<FakeManagedStream>("compress-offload-playback", 1);
  for (auto& s : {known, unknown, offload}) manager_.AddStream(s);
  // Only id 1 has a port config. Stream "b" with id 2 gets nullopt, and the manager leaves its
  // recorder alone.
  manager_.SetPortConfigLookup(
      [](int32_t id) -> std::optional<::aidl::android::media::audio::common::AudioPortConfig> {
        if (id != 1) return std::nullopt;
        return ::aidl::android::media::audio::common::AudioPortConfig{};
      });
  manager_.EnableRecorderEncoder(false);  // already off: nothing happens
  EXPECT_EQ(known->recorder_clears, 0);
  manager_.EnableRecorderEncoder(true);
  // Repeating the current setting is not a change, so the count stays at 1 after two calls.
  manager_.EnableRecorderEncoder(true);
  EXPECT_EQ(known->recorder_clears, 1);
  EXPECT_EQ(unknown->recorder_clears, 0);
  EXPECT_EQ(offload->recorder_clears, 0);
}

TEST_F(StreamManagerTest, VendorParameterAnswersOnlyExactKey) {
  EXPECT_EQ(manager_.GetPrefix(), "vendor.tamsor.stream.");
  const std::string key = "vendor.tamsor.stream.offload.variable.rate.supported";
  for (bool supported : {false, true}) {
    SCOPED_TRACE(supported);
    // Changed between queries on the same manager, so the second answer shows that the control is
    // looked up again and not remembered.
    mixer_.has_controls = supported;
    auto parameter = manager_.GetParameter(key);
    ASSERT_TRUE(parameter.has_value());
    EXPECT_EQ(parameter->id, key);
    std::optional<::aidl::android::media::audio::common::Boolean> value;
    ASSERT_EQ(parameter->ext.getParcelable(&value), STATUS_OK);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->value, supported);
  }
  // The match covers the whole key: neither a longer key nor the bare prefix gets an answer.
  EXPECT_FALSE(manager_.GetParameter(key + "x").has_value());
  EXPECT_FALSE(manager_.GetParameter("vendor.tamsor.stream.").has_value());
  ::aidl::android::hardware::audio::core::VendorParameter set;
  set.id = key;
  // The key that can be read cannot be set.
  EXPECT_FALSE(manager_.SetParameter(set));
}

TEST_F(StreamManagerTest, DumpListsLiveStreamsAndHistory) {
  auto stream = std::make_shared<FakeManagedStream>("deep-buffer-playback", 7);
  manager_.AddStream(stream);
  // The leading newline puts "closed:" on a line of its own, so that it parses as a key beneath
  // "History".
  manager_.LogStreamHistory("\nclosed: low-latency-playback");
  std::stringstream out;
  manager_.Dump(DumpTo(out));
  const std::string text = out.str();
  for (const char* expected :
       {"=== YAML START (stream-manager) ===", "Stream manager", "Streams",
        "Use case: deep-buffer-playback", "Historical stream logs", "Log at",
        "closed: low-latency-playback", "=== YAML END (stream-manager) ==="}) {
    SCOPED_TRACE(expected);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
  }
  const auto yaml = platform::testing::FindYamlSection(text, "stream-manager");
  ASSERT_TRUE(yaml.has_value());
  EXPECT_TRUE(platform::testing::ParsesAsYaml(*yaml));
  // A history entry is the closed stream's YAML, nested as it stands.
  EXPECT_EQ(platform::testing::YamlScalar(
                *yaml, {"Stream manager", "Historical stream logs", "0", "History", "closed"}),
            "low-latency-playback");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
