/*
 * Tests a sound-trigger client on its own, with a fake adapter or none and a fake callback. The
 * cases follow the client's life: Initialize copies the model from its pipe, the engine type is
 * set, a recognition turns the model and its config into an event for the callback, a forced
 * trigger depends on the runtime state, and Dump prints all of it. ExecuteCallback delivers before
 * it returns, so these tests read the events without waiting.
 */
#include "audio/hal/aidl/soundtrigger/sound_trigger_hal_client.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "audio/hal/aidl/soundtrigger/testing/fake_sound_trigger_adapter.h"
#include "audio/hal/aidl/soundtrigger/testing/fake_sound_trigger_callback.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {
namespace {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::soundtrigger::ConfidenceLevel;
using ::aidl::android::media::soundtrigger::PhraseRecognitionExtra;
using ::aidl::android::media::soundtrigger::RecognitionStatus;
using ::aidl::android::media::soundtrigger::SoundModelType;
using testing::FakeSoundTriggerAdapter;
using testing::FakeSoundTriggerCallback;
using testing::MakeSoundModel;

// The 2 is the starting indent: the first line of the dump begins with two spaces, and nested
// lines add two more at each level.
std::string DumpOf(const SoundTriggerHalClient& client) {
  std::stringbuf buffer;
  client.Dump(utils::DumpsysInfo{&buffer, 2, {}});
  return buffer.str();
}

TEST(SoundTriggerHalClientTest, InitializeReadsTheWholeModel) {
  struct Row {
    const char* name;
    SoundModelType type;
    std::vector<uint8_t> bytes;
    int32_t data_size;
    int result;
    const char* log;
  };
  // The short-read row claims 8 bytes while the pipe holds 3. The client has to notice the early
  // end and refuse the model instead of keeping a partly filled buffer.
  const std::vector<Row> rows = {
      {"keyphrase", SoundModelType::KEYPHRASE, {1, 2, 3}, 3, 0, "Initialize: model size: 3"},
      {"generic without data", SoundModelType::GENERIC, {}, 0, -22, "Initialize: No model data"},
      {"invalid type", SoundModelType::INVALID, {1}, 1, -22,
       "Initialize: Invalid SoundModelType : INVALID"},
      {"short read", SoundModelType::KEYPHRASE, {1, 2, 3}, 8, -22, "short model read: 3 of 8"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::testing::LogCapture log;
    FakeSoundTriggerAdapter adapter;
    auto client = SoundTriggerHalClient::Create(4, &adapter);
    auto model = MakeSoundModel(row.type, row.bytes, "vendor-uuid", row.data_size);
    // Initialize takes a null callback; the result here depends on the model alone.
    EXPECT_EQ(client->Initialize(model, nullptr), row.result);
    EXPECT_TRUE(log.Contains(row.log)) << log.Dump();
    if (row.result == 0) {
      // The literal 3 fits because the keyphrase row is the only one expected to succeed; another
      // good row would need its own size here.
      EXPECT_EQ(client->model_size(), 3);
      EXPECT_EQ(std::vector<uint8_t>(client->model_data(), client->model_data() + 3), row.bytes);
      EXPECT_EQ(client->engine_type(), EngineType::Hotword);
      EXPECT_EQ(client->vendor_uuid(), "vendor-uuid");
    } else {
      // Nothing of the refused model is kept.
      EXPECT_EQ(client->model_size(), 0);
      EXPECT_EQ(client->model_type(), -1);
    }
  }
}

TEST(SoundTriggerHalClientTest, EngineTypeAboveThreeIsRefused) {
  platform::testing::LogCapture log;
  SoundTriggerHalClient client(0, nullptr);
  // Setting the type needs no adapter. The accepted value comes first so that the check after the
  // refusal can show that it was kept and not reset.
  EXPECT_TRUE(client.set_engine_type(EngineType::AmbientMusicBreak));
  EXPECT_FALSE(client.set_engine_type(static_cast<EngineType>(4)));
  EXPECT_EQ(client.engine_type(), EngineType::AmbientMusicBreak);
  EXPECT_TRUE(log.Contains("set_engine_type: Invalid EngineType: 4"));
}

TEST(SoundTriggerHalClientTest, RecognitionEventsByModelType) {
  FakeSoundTriggerAdapter adapter;
  auto callback = ndk::SharedRefBase::make<FakeSoundTriggerCallback>();

  SoundTriggerHalClient keyphrase(2, &adapter);
  ASSERT_EQ(keyphrase.Initialize(MakeSoundModel(SoundModelType::KEYPHRASE, {1}, "a"), callback), 0);
  // The extra is set on the client's recognition config and must come back unchanged in the event;
  // the client does not work out confidence levels of its own.
  PhraseRecognitionExtra extra{7, 1, 80, {ConfidenceLevel{3, 90}}};
  keyphrase.recognition_config().captureRequested = true;
  keyphrase.recognition_config().phraseRecognitionExtras = {extra};
  keyphrase.ExecuteCallback("hey");

  // Both clients share one callback, so the handles 2 and 3 prove that each event carries the
  // handle of its own client.
  SoundTriggerHalClient generic(3, &adapter);
  ASSERT_EQ(generic.Initialize(MakeSoundModel(SoundModelType::GENERIC, {1}, "b"), callback), 0);
  generic.ExecuteCallback("song");

  const auto phrase_events = callback->phrase_events();
  ASSERT_EQ(phrase_events.size(), 1u);
  const auto& [phrase_handle, phrase] = phrase_events[0];
  EXPECT_EQ(phrase_handle, 2);
  EXPECT_EQ(phrase.common.status, RecognitionStatus::SUCCESS);
  EXPECT_EQ(phrase.common.type, SoundModelType::KEYPHRASE);
  EXPECT_TRUE(phrase.common.captureAvailable);
  // Ends the test before the dereferences below if the event has no audio config.
  ASSERT_TRUE(phrase.common.audioConfig.has_value());
  EXPECT_EQ(phrase.common.audioConfig->base.sampleRate, 16000);
  // A keyphrase event announces stereo capture and the generic one below announces mono, so the
  // channel layout follows from the model type.
  EXPECT_EQ(phrase.common.audioConfig->base.channelMask,
            AudioChannelLayout::make<AudioChannelLayout::layoutMask>(AudioChannelLayout::LAYOUT_STEREO));
  // The text arrives as its plain bytes, with no terminating zero.
  EXPECT_EQ(phrase.common.data, (std::vector<uint8_t>{'h', 'e', 'y'}));
  EXPECT_EQ(phrase.phraseExtras, std::vector<PhraseRecognitionExtra>{extra});

  const auto events = callback->events();
  ASSERT_EQ(events.size(), 1u);
  const auto& [generic_handle, event] = events[0];
  EXPECT_EQ(generic_handle, 3);
  EXPECT_EQ(event.type, SoundModelType::GENERIC);
  // True even though this client's config never asked for capture, unlike the keyphrase client's.
  EXPECT_TRUE(event.captureAvailable);
  EXPECT_EQ(event.audioConfig->base.channelMask,
            AudioChannelLayout::make<AudioChannelLayout::layoutMask>(AudioChannelLayout::LAYOUT_MONO));

  // The internal client has no model: no callback.
  platform::testing::LogCapture log;
  SoundTriggerHalClient internal(0, &adapter);
  // An empty optional tells the caller that there is no event to deliver.
  EXPECT_FALSE(internal.PrepareCallback("x").has_value());
  EXPECT_TRUE(log.Contains("Invalid model information."));
}

TEST(SoundTriggerHalClientTest, ForceRecognitionByState) {
  platform::testing::LogCapture log;
  FakeSoundTriggerAdapter adapter;
  SoundTriggerHalClient client(1, &adapter);
  client.set_engine_type(EngineType::Hotword);
  client.ChangeStateTo(RuntimeState::ModelLoaded);
  // A loaded model that is not detecting cannot be forced: the call is refused with -22 and a log
  // line that names the state.
  EXPECT_EQ(client.TriggerForceRecognition(), -22);
  EXPECT_TRUE(log.Contains("Can't trigger force recognition when state: ModelLoaded"));
  client.ChangeStateTo(RuntimeState::CallbackProcessing);
  EXPECT_EQ(client.TriggerForceRecognition(), 0);
  client.ChangeStateTo(RuntimeState::StartDetecting);
  EXPECT_EQ(client.TriggerForceRecognition(), 0);
  // The adapter's own code comes back unchanged here, unlike in the state requests, which turn a
  // failed command into -22.
  adapter.FailNext("Trigger", -110);
  EXPECT_EQ(client.TriggerForceRecognition(), -110);
  // Four calls leave two commands, so a result of 0 does not prove that the DSP was asked. The
  // last call did reach it, since -110 can only come from the planned failure.
  EXPECT_EQ(adapter.Trace(), (std::vector<std::string>{"Trigger 1", "Trigger 1"}));
  EXPECT_TRUE(log.Contains("ChangeStateTo: client 1 transits from ModelLoaded to CallbackProcessing"));
  client.ResetRuntimeState();
  // The client was in StartDetecting, so the reset goes straight to ModelUnloaded without passing
  // through ModelLoaded.
  EXPECT_EQ(client.state(), RuntimeState::ModelUnloaded);
}

TEST(SoundTriggerHalClientTest, DumpOfTheInternalClient) {
  // Dump has to work without an adapter and without a loaded model.
  SoundTriggerHalClient client(0, nullptr);
  client.set_engine_type(EngineType::Hotword);
  client.set_internal_client(true);
  // The whole text is compared, so a new, renamed or reordered field in the dump needs a change
  // here.
  EXPECT_EQ(DumpOf(client),
            "  Client: 0\n"
            "    Io handle: 0\n"
            "    Engine type: Hotword\n"
            "    Client loaded: 0\n"
            "    Client started: 0\n"
            "    Aec enabled: 0\n"
            "    Model info: \n"
            "      SoundModel type: INVALID\n"
            "      SoundModel size: 0\n"
            "      SoundModel uuid: 00000000-0000-0000-0000-000000000000\n"
            "      SoundModel vendor uuid: 00000000-0000-0000-0000-000000000000\n"
            "    Runtime state: ModelUnloaded\n"
            "    Recognition config: \n"
            "      RecognitionConfig{captureRequested: false, phraseRecognitionExtras: [], "
            "audioCapabilities: 0, data: []}\n");
  // The first dump showed the extras as an empty list; this one gives every nested field a
  // different value, 1 to 5, so swapped fields would show.
  client.recognition_config().phraseRecognitionExtras = {
      PhraseRecognitionExtra{1, 2, 3, {ConfidenceLevel{4, 5}}}};
  // Only this fragment is searched for, as the rest of the layout was compared above.
  EXPECT_NE(DumpOf(client).find("phraseRecognitionExtras: [PhraseRecognitionExtra{id: 1, "
                                "recognitionModes: 2, confidenceLevel: 3, levels: "
                                "[ConfidenceLevel{userId: 4, levelPercent: 5}]}]"),
            std::string::npos);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger
