/*
 * Drives the sound trigger HAL through its public calls against a simulated DSP and checks which
 * commands reach that DSP, in which order. The fixture installs the simulator, writes a tuning
 * file and then builds the HAL. Each test loads and starts models, changes sound card, routing or
 * dock state, and reads the recorded commands back as short names with Take(), which also empties
 * the record. Triggers take the other direction: the simulator raises a notification, the HAL's
 * control thread reads it, and a fake callback or the captured log shows the outcome. Dump text
 * serves as the view of client and DSP state.
 */
#include "audio/hal/aidl/soundtrigger/sound_trigger_hal.h"

#include <aidl/android/media/audio/common/Boolean.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/hal/aidl/audio/router/routing_graph.h"
#include "audio/hal/aidl/soundtrigger/testing/fake_sound_trigger_callback.h"
#include "audio/hal/aidl/soundtrigger/testing/sim_sound_trigger_hal.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/sound_trigger_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {
namespace {

using ::aidl::android::hardware::audio::common::PlaybackTrackMetadata;
using ::aidl::android::hardware::audio::common::SourceMetadata;
using ::aidl::android::media::audio::common::AudioUsage;
using ::aidl::android::media::audio::common::Boolean;
using ::aidl::android::media::soundtrigger::SoundModelType;
using testing::FakeSoundTriggerCallback;
using testing::MakeSoundModel;
using Names = std::vector<std::string>;

// DSP command names as the tests read them.
std::string CommandName(uint16_t id) {
  // Names ending in 1 belong to the hotword commands, which KEYPHRASE models use; names ending in
  // 2 belong to the ambient ones, which GENERIC models use. An expected list therefore shows which
  // kind of model a command was for.
  static const std::map<uint16_t, std::string> kNames = {
      {0x104, "Chunk 1"},   {0x107, "Chunk 2"},     {0x105, "Load 1"},      {0x108, "Load 2"},
      {0xe3, "Start 1"},    {0x100, "Start 2"},     {0xe4, "Stop 1"},       {0x101, "Stop 2"},
      {0x106, "Unload 1"},  {0x109, "Unload 2"},    {0x10c, "Trigger 1"},   {0xce, "Eraser on"},
      {0xcf, "Eraser off"}, {0x156, "MicSwap on"},  {0x157, "MicSwap off"}, {0x15e, "Neural on"},
      {0x15f, "Neural off"}, {0x145, "Reference"},  {0x10b, "Force"},       {0x11a, "Library"},
      {0x162, "Timestamp"}, {0x113, "Tuning 0x113"}, {0x159, "Tuning 0x159"}};
  auto it = kNames.find(id);
  return it != kNames.end() ? it->second : "0x" + std::to_string(id);
}

// One tuning file: default entry {0x113 = 1}, docked entry {0x159 = 2}.
std::string TuningFile() {
  // Appends the value as four bytes, lowest first, so 0x113 becomes 13 01 00 00. The shift by 8 *
  // i picks byte i and the cast drops the rest.
  auto put = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  std::string file = "KQRT";
  // The header is the four letters, the version 1 and the entry count 2. The count must match the
  // number of tuples in the loop below.
  put(file, 1);
  put(file, 2);
  // Each entry is a key, data type 4 and a size of 12, followed by those 12 bytes: parameter id,
  // value length 4 and value. The file comes to 12 + 2 * 24 = 60 bytes.
  for (auto [key, id, value] : {std::tuple{0u, 0x113u, 1u}, std::tuple{0x56u, 0x159u, 2u}}) {
    put(file, key);
    put(file, 4);
    put(file, 12);
    put(file, id);
    put(file, 4);
    put(file, value);
  }
  return file;
}

// Sets just the two fields these tests vary; the others keep the defaults of audio::Edge.
audio::Edge PlaybackEdge(const std::string& use_case, const std::string& device) {
  audio::Edge edge;
  edge.use_case = use_case;
  edge.device_interface_name = device;
  return edge;
}

// The control thread logs what it read; waits up to 5 s for it.
bool WaitForLog(const platform::testing::LogCapture& log, const std::string& text) {
  // The text is looked for before the first sleep, so a line that is already logged returns at
  // once.
  for (int i = 0; i < 500; ++i) {
    if (log.Contains(text)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Members are destroyed in reverse order of declaration, so hal_ goes first, while the callback,
// the simulated DSP and the temporary root still exist. Keep hal_ last when adding members.
class SoundTriggerHalTest : public ::testing::Test {
 protected:
  static constexpr const char* kTuningPath = "/vendor/etc/ostrevan/smartfeature.kqrt";

  void SetUp() override {
    // The simulator and the tuning file must be in place before the HAL is built, since the HAL is
    // given the tuning path on construction.
    ASSERT_TRUE(dsp_.Install());
    root_.WriteFile(kTuningPath, TuningFile());
    hal_ = testing::MakeSimSoundTriggerHal(kTuningPath);
    // Drops whatever was recorded while the HAL was being built, so the first Take() of a test
    // shows the effect of its own calls.
    dsp_.ClearCommands();
  }

  // Loads a four-byte model with the fixture's callback and checks the status against expected.
  // Refusal tests pass -22 and ignore the returned handle, which starts out as -1.
  int32_t Load(SoundModelType type, const std::string& vendor_uuid, int expected = 0) {
    int32_t handle = -1;
    EXPECT_EQ(hal_->LoadModel(MakeSoundModel(type, {1, 2, 3, 4}, vendor_uuid), callback_, &handle),
              expected);
    return handle;
  }
  // Capture is requested in every start made here. The io handle is what
  // StartBufferingByIoHandle() later looks a client up by, so tests with two clients pass
  // different ones.
  int Start(int32_t handle, int32_t io_handle = 20, int32_t capabilities = 0) {
    SoundTriggerHal::RecognitionConfig config;
    config.captureRequested = true;
    config.audioCapabilities = capabilities;
    return hal_->StartRecognition(handle, 0, io_handle, config);
  }
  // Command names since the last call.
  Names Take() {
    Names names;
    for (uint16_t id : dsp_.CommandIds()) names.push_back(CommandName(id));
    dsp_.ClearCommands();
    return names;
  }
  std::string DumpText() {
    std::stringbuf buffer;
    hal_->Dump(utils::DumpsysInfo{&buffer, 0, {}});
    return buffer.str();
  }
  // Builds a fresh graph from the given edges alone. An earlier route is gone unless the caller
  // passes it again, which is how the eraser test moves playback off the speaker.
  void Route(std::vector<audio::Edge> edges) {
    audio::RoutingGraph graph;
    graph.edges = std::move(edges);
    hal_->OnRoutingGraphChanged(graph);
  }

  platform::testing::TempRoot root_;
  platform::sim::SoundTriggerDsp dsp_;
  std::shared_ptr<FakeSoundTriggerCallback> callback_ =
      ndk::SharedRefBase::make<FakeSoundTriggerCallback>();
  std::unique_ptr<SoundTriggerHal> hal_;
};

// Handles start at 1 and a freed one is given out again. Three models fit at once, and a fourth
// load is refused with -22 (-EINVAL).
TEST_F(SoundTriggerHalTest, HandlesStayWithinTheMaximum) {
  platform::testing::LogCapture log;
  EXPECT_EQ(Load(SoundModelType::KEYPHRASE, "a"), 1);
  EXPECT_EQ(Load(SoundModelType::GENERIC, "b"), 2);
  EXPECT_EQ(Load(SoundModelType::GENERIC, "c"), 3);
  // Both GENERIC models send the same ambient commands, and the second one is loaded without an
  // unload of the first.
  EXPECT_EQ(Take(), (Names{"Chunk 1", "Load 1", "Chunk 2", "Load 2", "Chunk 2", "Load 2"}));
  Load(SoundModelType::GENERIC, "d", -22);
  EXPECT_TRUE(log.Contains("LoadModel: Loaded count 4 is over max number 3"));
  EXPECT_EQ(hal_->UnloadSoundModel(2), 0);
  // This list also covers the refused fourth load, so it proves that the refusal sent nothing to
  // the DSP.
  EXPECT_EQ(Take(), (Names{"Unload 2"}));
  EXPECT_EQ(Load(SoundModelType::GENERIC, "d"), 2);
  // Same vendor uuid as a loaded model.
  EXPECT_EQ(hal_->UnloadSoundModel(3), 0);
  // Handle 3 was released just before, so two models are loaded and the count limit cannot be the
  // reason for this refusal.
  Load(SoundModelType::GENERIC, "a", -22);
  EXPECT_TRUE(log.Contains("LoadModel: The model 1 with uuid a is existed"));
  // Fails because handle 3 is already unloaded, and the refused load above did not take it.
  EXPECT_EQ(hal_->UnloadSoundModel(3), -22);
  EXPECT_TRUE(log.Contains("UnloadSoundModel: client doesn't exist with handle 3"));
}

// Each refusal is reported as -22: stopping a client that was not started, using the unknown
// handle 9, and forcing an event on a model that is loaded but not detecting.
TEST_F(SoundTriggerHalTest, RefusedRequests) {
  platform::testing::LogCapture log;
  const int32_t h = Load(SoundModelType::KEYPHRASE, "a");
  EXPECT_EQ(hal_->StopRecognition(h), -22);
  EXPECT_TRUE(log.Contains("StopRecognition: client 1 is not started yet."));
  EXPECT_EQ(hal_->StartRecognition(9, 0, 1, {}), -22);
  EXPECT_EQ(hal_->ForceRecognitionEvent(9), -22);
  EXPECT_EQ(hal_->ForceRecognitionEvent(h), -22);  // loaded, not detecting
  ASSERT_EQ(Start(h), 0);
  EXPECT_EQ(hal_->ForceRecognitionEvent(h), 0);
  // A failed DSP load removes the new client.
  dsp_.FailNext(0x108, 5);
  // A GENERIC model loads with command 0x108, which was just set to fail with error 5. The HAL
  // reports -22 to its caller, not the DSP's own error.
  Load(SoundModelType::GENERIC, "b", -22);
  EXPECT_TRUE(log.Contains("LoadModel: Load model failed with handle 2"));
  EXPECT_EQ(DumpText().find("Client: 2"), std::string::npos);
}

// While the card is down, load, start and force are accepted and remembered as client state
// without any command. InternalForceRecognition() is the exception and is refused.
TEST_F(SoundTriggerHalTest, RequestsWhileTheDspIsDownAreReplayed) {
  // Two separate switches: this one tells the HAL that the card is gone, the next makes the
  // simulated device itself go offline. On the way back the device comes first, because the HAL
  // sends commands as soon as it hears of the card.
  hal_->OnSoundCardStateChanged(false);
  dsp_.SetOnline(false);
  const int32_t h = Load(SoundModelType::KEYPHRASE, "a");
  EXPECT_EQ(Start(h), 0);
  EXPECT_EQ(hal_->ForceRecognitionEvent(h), 0);
  EXPECT_EQ(hal_->InternalForceRecognition(), -22);
  EXPECT_TRUE(Take().empty());

  dsp_.SetOnline(true);
  hal_->OnSoundCardStateChanged(true);
  // The replay first resets the DSP (eraser and mic swap off, reference, stop and unload for both
  // kinds), then loads and starts the remembered client, then sends mic swap, reference and
  // tuning. The force request made while offline is not repeated: no "Trigger 1" appears. Reading
  // the list right away relies on the replay being finished when the call returns.
  EXPECT_EQ(Take(), (Names{"Eraser off", "MicSwap off", "Reference", "Stop 1", "Unload 1", "Stop 2",
                           "Unload 2", "Chunk 1", "Load 1", "Start 1", "MicSwap off", "Reference",
                           "Tuning 0x113"}));
  EXPECT_TRUE(dsp_.Detecting(1));
  EXPECT_NE(DumpText().find("Runtime state: StartDetecting"), std::string::npos);

  // The card goes again: the clients forget the DSP but keep their flags.
  hal_->OnSoundCardStateChanged(false);
  EXPECT_NE(DumpText().find("Runtime state: ModelUnloaded"), std::string::npos);
  EXPECT_NE(DumpText().find("Client started: 1"), std::string::npos);
}

// Two kinds of trigger are routed to two clients: a hotword to the KEYPHRASE client as a phrase
// event, and notification 0x103 to the GENERIC client as a plain event with the payload as its
// data.
TEST_F(SoundTriggerHalTest, HotwordRecognitionFromTheControlThread) {
  const int32_t keyphrase = Load(SoundModelType::KEYPHRASE, "a");
  const int32_t generic = Load(SoundModelType::GENERIC, "b");
  ASSERT_EQ(Start(keyphrase, 30), 0);
  ASSERT_EQ(Start(generic, 31), 0);

  ASSERT_TRUE(dsp_.Hotword());
  ASSERT_TRUE(callback_->WaitFor(1));
  ASSERT_TRUE(dsp_.Notify(0x103, "a song"));
  // Waits for 2 because the hotword callback already counts as the first.
  ASSERT_TRUE(callback_->WaitFor(2));
  const auto phrase = callback_->phrase_events();
  ASSERT_EQ(phrase.size(), 1u);
  EXPECT_EQ(phrase[0].first, keyphrase);
  EXPECT_TRUE(phrase[0].second.common.captureAvailable);
  const auto events = callback_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, generic);
  EXPECT_EQ(events[0].second.data, (std::vector<uint8_t>{'a', ' ', 's', 'o', 'n', 'g'}));

  // The stream on the hotword's io handle now buffers it.
  EXPECT_EQ(hal_->StartBufferingByIoHandle(30, false), 1);
  EXPECT_EQ(hal_->StartBufferingByIoHandle(30, false), -22);  // already buffering
  // No client was started with io handle 99, so there is nothing to buffer.
  EXPECT_EQ(hal_->StartBufferingByIoHandle(99, false), -22);

  bool named = false;
  // Linux keeps one directory per thread here, and its comm file holds the thread's name. Finding
  // the name shows that the HAL's reader thread is running; the order of the directories does not
  // matter.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    named |= name == "SthalControl";
  }
  EXPECT_TRUE(named);
}

TEST_F(SoundTriggerHalTest, NotificationWithoutStartedClientIsDropped) {
  platform::testing::LogCapture log;
  const int32_t h = Load(SoundModelType::KEYPHRASE, "a");
  ASSERT_EQ(Start(h), 0);
  ASSERT_TRUE(dsp_.Notify(0x11e, "break"));
  // The hotword is sent second as a marker. Once its callback has arrived, the earlier 0x11e
  // notification has been read too, so the log and the empty event list can be checked without a
  // sleep.
  ASSERT_TRUE(dsp_.Hotword());
  ASSERT_TRUE(callback_->WaitFor(1));
  EXPECT_TRUE(log.Contains("no started client for model type 3"));
  EXPECT_EQ(callback_->events().size(), 0u);
}

// The callback runs without the HAL mutex, on data copied when the trigger
// was read: the model can be unloaded meanwhile.
TEST_F(SoundTriggerHalTest, CallbackOutlivesItsClient) {
  // Stops inside the callback until the test lets it go, which opens a window for unloading the
  // model. Both promises can be fulfilled just once, so an instance serves a single callback.
  class BlockingCallback : public FakeSoundTriggerCallback {
   public:
    ::ndk::ScopedAStatus phraseRecognitionCallback(int32_t model,
                                                   const PhraseRecognitionEvent& event) override {
      entered.set_value();
      release.get_future().wait();
      return FakeSoundTriggerCallback::phraseRecognitionCallback(model, event);
    }
    std::promise<void> entered;
    std::promise<void> release;
  };
  auto blocking = ndk::SharedRefBase::make<BlockingCallback>();
  int32_t h = -1;
  ASSERT_EQ(hal_->LoadModel(MakeSoundModel(SoundModelType::KEYPHRASE, {1}, "a"), blocking, &h), 0);
  SoundTriggerHal::RecognitionConfig config;
  config.captureRequested = true;
  ASSERT_EQ(hal_->StartRecognition(h, 0, 5, config), 0);
  ASSERT_TRUE(dsp_.Hotword());
  blocking->entered.get_future().wait();
  // Would hang here if the HAL held its mutex during the callback, because the callback is still
  // waiting for release.
  EXPECT_EQ(hal_->UnloadSoundModel(h), 0);
  blocking->release.set_value();
  // The base class records the event after release is set, so the recorded event is delivered
  // after the unload.
  ASSERT_TRUE(blocking->WaitFor(1));
  EXPECT_EQ(blocking->phrase_events()[0].first, h);
  EXPECT_TRUE(blocking->phrase_events()[0].second.common.captureAvailable);
}

// A client that is already detecting lends itself to the internal capture: "Force" is sent without
// a new start, and no client 0 is made.
TEST_F(SoundTriggerHalTest, InternalForceUsesAnIdleHotwordClient) {
  platform::testing::LogCapture log;
  const int32_t h = Load(SoundModelType::KEYPHRASE, "a");
  ASSERT_EQ(Start(h), 0);
  Take();
  EXPECT_EQ(hal_->InternalForceRecognition(), 0);
  EXPECT_EQ(Take(), (Names{"Force"}));
  EXPECT_EQ(DumpText().find("Client: 0"), std::string::npos);  // no new handle
  // A trigger while the capture is forced reaches nobody.
  ASSERT_TRUE(dsp_.Hotword());
  // The log line proves that the control thread has read the trigger, so the checks for its
  // absence further on are not just early.
  ASSERT_TRUE(WaitForLog(log, "read trigger event with model type: 1"));
  EXPECT_FALSE(log.Contains("received Hotword recognition"));
  {
    // StopInternalForce() is called with the HAL mutex held by the caller. The inner block
    // releases it before the next calls into the HAL.
    std::lock_guard lock(hal_->mutex());
    EXPECT_EQ(hal_->StopInternalForce(), 0);
  }
  // The client was started before the capture, so its detection is stopped and started again
  // instead of ending.
  EXPECT_EQ(Take(), (Names{"Stop 1", "Start 1"}));
  EXPECT_NE(DumpText().find("Runtime state: StartDetecting"), std::string::npos);
  EXPECT_EQ(callback_->phrase_events().size(), 0u);
}

// With no hotword client to borrow, the HAL makes one with handle 0. It is started without a chunk
// or load command, and stopping the force unloads and removes it again.
TEST_F(SoundTriggerHalTest, InternalForceMakesClientZeroWhenNoHotwordIsLoaded) {
  EXPECT_EQ(hal_->InternalForceRecognition(), 0);
  EXPECT_EQ(Take(), (Names{"Start 1", "Force"}));
  EXPECT_NE(DumpText().find("Client: 0"), std::string::npos);
  // No client was started with io handle 77, yet the forced client is found when the second
  // argument is true. The result 1 is not its handle, which is 0.
  EXPECT_EQ(hal_->StartBufferingByIoHandle(77, true), 1);
  ASSERT_TRUE(dsp_.Hotword());  // the forced client is not started: dropped
  {
    std::lock_guard lock(hal_->mutex());
    EXPECT_EQ(hal_->StopInternalForce(), 0);
  }
  EXPECT_EQ(Take(), (Names{"Stop 1", "Unload 1"}));
  EXPECT_EQ(DumpText().find("Client: 0"), std::string::npos);
  EXPECT_EQ(callback_->phrase_events().size(), 0u);
}

TEST_F(SoundTriggerHalTest, EraserFollowsSpeakerPlayback) {
  const int32_t h = Load(SoundModelType::KEYPHRASE, "a");
  // The last argument is the audio capability bit 1, with which this client takes part in the
  // eraser handling checked below.
  ASSERT_EQ(Start(h, 20, 1), 0);
  Take();
  struct Step {
    const char* name;
    std::function<void()> action;
    Names commands;
  };
  auto tracks = [](AudioUsage usage) {
    SourceMetadata metadata;
    metadata.tracks.emplace_back().usage = usage;
    return metadata;
  };
  const SourceMetadata media = tracks(AudioUsage::MEDIA);
  const SourceMetadata call = tracks(AudioUsage::VOICE_COMMUNICATION);
  // The steps run in order and build on each other: the media track from the third step still
  // stands when the route moves to the earpiece and the dock. The dock step sends no metadata of
  // its own for the deep buffer.
  const std::vector<Step> steps = {
      {"primary on speaker without tracks",
       [&] { Route({PlaybackEdge("primary-playback", "speaker")}); }, {}},
      {"a call track does not count",
       [&] { hal_->OnSourceMetadataChanged("primary-playback", call); }, {}},
      {"a media track does", [&] { hal_->OnSourceMetadataChanged("primary-playback", media); },
       {"Reference", "Eraser on", "Neural on"}},
      {"routed to the earpiece", [&] { Route({PlaybackEdge("primary-playback", "earpiece")}); },
       {"Eraser off", "Reference", "Neural off"}},
      {"deep buffer on the dock",
       [&] { Route({PlaybackEdge("deep-buffer-playback", "usb-dock")}); },
       {"Reference", "Eraser on", "Neural on"}},
      {"the card restarts: the eraser comes back",
       [&] {
         // Going down and up again triggers the full replay, which begins with "Eraser off". The
         // eraser commands therefore have to follow at the end to restore the state from before
         // the restart.
         hal_->OnSoundCardStateChanged(false);
         hal_->OnSoundCardStateChanged(true);
       },
       {"Eraser off", "MicSwap off", "Reference", "Stop 1", "Unload 1", "Stop 2", "Unload 2",
        "Chunk 1", "Load 1", "Start 1", "MicSwap off", "Reference", "Tuning 0x113", "Reference",
        "Eraser on", "Neural on"}},
      {"stop switches it off", [&] { EXPECT_EQ(hal_->StopRecognition(h), 0); },
       {"Eraser off", "Reference", "Neural off", "Stop 1"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.action();
    // An exact comparison, so an empty list means the step must send nothing. Take() also clears
    // the record for the next step.
    EXPECT_EQ(Take(), step.commands);
  }
}

TEST_F(SoundTriggerHalTest, DockAndMicSwap) {
  hal_->OnDockChargerConnected(true);
  // Docking picks the docked entry of the tuning file, 0x159, where the replay test got the
  // default one, 0x113.
  EXPECT_EQ(Take(), (Names{"Reference", "Tuning 0x159"}));
  EXPECT_EQ(dsp_.Commands().size(), 0u);
  hal_->OnDockChargerConnected(true);
  EXPECT_TRUE(Take().empty());

  SoundTriggerHal::VendorParameter parameter;
  parameter.id = SoundTriggerHal::kMicSwapKey;
  EXPECT_FALSE(hal_->SetParameter(parameter));  // no Boolean
  parameter.ext.setParcelable(Boolean{true});
  EXPECT_TRUE(hal_->SetParameter(parameter));
  EXPECT_TRUE(hal_->SetParameter(parameter));  // unchanged: nothing sent
  // Covers both successful calls, so the single entry shows that repeating the same value sends
  // nothing.
  EXPECT_EQ(Take(), (Names{"MicSwap on"}));
  // The Boolean is still attached, so it is the unknown id that gets this refused.
  parameter.id = "vendor.tamsor.st.other";
  EXPECT_FALSE(hal_->SetParameter(parameter));
  // The key can be set but not read back, even right after a successful set.
  EXPECT_FALSE(hal_->GetParameter(SoundTriggerHal::kMicSwapKey).has_value());
  EXPECT_EQ(hal_->GetPrefix(), "vendor.tamsor.st.");
  // Compares the whole dump. No model is loaded, so it ends after the three state lines without a
  // client section.
  EXPECT_EQ(DumpText(), "is dsp online: 1\nmic swap enabled: 1\ndocked: 1\n");
}

TEST_F(SoundTriggerHalTest, PropertiesComeFromTheDsp) {
  dsp_.SetLibrary(4, "ukt-v4");
  SoundTriggerHal::Properties properties;
  ASSERT_EQ(hal_->GetProperties(&properties), 0);
  EXPECT_EQ(properties.version, 4);
  // The version and the architecture name joined by a comma.
  EXPECT_EQ(properties.supportedModelArch, "4,ukt-v4");
  EXPECT_EQ(properties.implementor, "Zorbel Tamsor team");
  EXPECT_EQ(properties.maxSoundModels, 3);
  EXPECT_EQ(properties.recognitionModes, 9);

  platform::testing::LogCapture log;
  hal_->OnSoundCardStateChanged(false);
  EXPECT_EQ(hal_->GetProperties(&properties), -22);
  EXPECT_TRUE(log.Contains("GetProperties: DSP doesn't recovery correctly"));
  // A failed query while online marks the DSP gone until the card says
  // otherwise.
  hal_->OnSoundCardStateChanged(true);
  // 0x11a is the library query behind GetProperties(). One failure is enough to turn the online
  // flag in the dump to 0, although the simulator itself is still up.
  dsp_.FailNext(0x11a, 5);
  EXPECT_EQ(hal_->GetProperties(&properties), -22);
  EXPECT_NE(DumpText().find("is dsp online: 0"), std::string::npos);
}

TEST_F(SoundTriggerHalTest, ReadBufferTurnsDspErrorsIntoSilence) {
  // Filled with 'x' so that the zeros expected later must have been written by ReadBuffer().
  std::vector<char> buffer(256, 'x');
  hal_->OnSoundCardStateChanged(false);
  // With the card down the caller gets an error, -19 (-ENODEV), and not silence. Silence stands in
  // for a failed read while the card is up.
  EXPECT_EQ(hal_->ReadBuffer(1, buffer.data(), 256, 2), -19);
  hal_->OnSoundCardStateChanged(true);
  // Nothing queued: the DSP read times out and the caller gets zeros.
  EXPECT_EQ(hal_->ReadBuffer(1, buffer.data(), 256, 2), 256);
  EXPECT_EQ(buffer, std::vector<char>(256, 0));
  ASSERT_TRUE(dsp_.QueueHotwordAudio(std::vector<uint8_t>(256, 7)));
  EXPECT_EQ(hal_->ReadBuffer(1, buffer.data(), 256, 2), 256);
  EXPECT_EQ(buffer, std::vector<char>(256, 7));
  EXPECT_EQ(hal_->ReadTimestamp(2), 0);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger
