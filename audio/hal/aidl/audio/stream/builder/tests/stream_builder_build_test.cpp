/*
 * Builds streams for the output and input use cases through both builders and compares each with a
 * table row, running against a simulated sound card instead of hardware. The fixture installs the
 * card, opens a mixer on it and owns the fakes for telephony, sound trigger and microphones whose
 * addresses go to the builders. Check takes a built stream through identity, driver kind, optional
 * interfaces, the PCM settings the card sees after Start, and the static size query. The remaining
 * tests cover refused builds, the property that changes VoIP playback, and primary capture with
 * and without the speech enhancement network, which must outlive the streams built with it.
 */
#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/stream/builder/channel_count.h"
#include "audio/hal/aidl/audio/stream/builder/input_stream_builder.h"
#include "audio/hal/aidl/audio/stream/builder/output_stream_builder.h"
#include "audio/hal/aidl/audio/stream/tinyalsa_pcm_driver_operations.h"
#include "audio/hal/aidl/audio/tuner/gsenet/guided_speech_enhancement_network.h"
#include "audio/hal/aidl/audio/tuner/testing/fake_telephony_tuner.h"
#include "audio/hal/aidl/audio/tuner/tuners.h"
#include "audio/hal/aidl/soundtrigger/sound_trigger_hal.h"
#include "audio/hal/aidl/soundtrigger/testing/fake_sound_trigger_adapter.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioFormatDescription;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioOffloadInfo;
using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::AudioPortMixExt;
using ::aidl::android::media::audio::common::AudioSource;
using ::aidl::android::media::audio::common::Int;
using ::aidl::android::media::audio::common::MicrophoneDynamicInfo;
using input::InputStreamBuilder;
using output::OutputStreamBuilder;
using platform::sim::SampleFormat;
using Network = tuner::gsenet::GuidedSpeechEnhancementNetwork;

// The UKT card with every PCM device of the builders' table.
constexpr char kCard[] = R"xml(<sound_card number="0" id="ukt" name="zorbel,ukt-snd-card">
  <pcm device="0" direction="playback"/>
  <pcm device="1" direction="playback"/>
  <pcm device="2" direction="playback"/>
  <pcm device="3" direction="playback"/>
  <pcm device="5" direction="playback"/>
  <pcm device="7" direction="playback"/>
  <pcm device="16" direction="playback"/>
  <pcm device="19" direction="playback"/>
  <pcm device="23" direction="playback"/>
  <pcm device="25" direction="playback"/>
  <pcm device="28" direction="playback"/>
  <pcm device="30" direction="playback"/>
  <pcm device="8" direction="capture"/>
  <pcm device="9" direction="capture"/>
  <pcm device="10" direction="capture"/>
  <pcm device="12" direction="capture"/>
  <pcm device="17" direction="capture"/>
  <pcm device="20" direction="capture"/>
  <pcm device="21" direction="capture"/>
  <pcm device="26" direction="capture"/>
  <pcm device="27" direction="capture"/>
  <pcm device="32" direction="capture"/>
  <pcm device="54" direction="capture"/>
  <compress device="6"/>
  <control name="Mmap Record Gain" type="int" min="-300" max="0" value="0"/>
  <control name="MMAP Offload Enable" type="int" min="0" max="1" value="0"/>
  <control name="Compress Offload Gain (L and R)" type="int" count="2" min="0" max="16777216"/>
  <control name="Compress Offload Playback Rate" type="int" count="4" min="-2147483648" max="2147483647"/>
  <control name="Offload Position" type="byte" count="8"/>
  <control name="Offload Decoder Position" type="byte" count="8"/>
</sound_card>)xml";

AudioChannelLayout Layout(int32_t mask) {
  return AudioChannelLayout::make<AudioChannelLayout::layoutMask>(mask);
}
// An index mask only numbers the channels and gives them no position. The captures with three and
// four channels use it: INDEX_MASK_3 stands for three channels, not for channel number three.
AudioChannelLayout Index(int32_t mask) {
  return AudioChannelLayout::make<AudioChannelLayout::indexMask>(mask);
}

// A mix port configuration as the builders receive it. An empty `encoding` makes a PCM format
// described by `pcm`; any other text, such as audio/mpeg, makes it NON_PCM, and the encoding then
// identifies the data.
AudioPortConfig Config(AudioChannelLayout layout, int32_t rate, PcmType pcm,
                       std::string encoding = "") {
  AudioPortConfig config;
  // Check expects this same id back from port_config_id(), so the two values must change together.
  config.id = 42;
  config.sampleRate = Int{rate};
  config.channelMask = layout;
  AudioFormatDescription format;
  format.type = encoding.empty() ? AudioFormatType::PCM : AudioFormatType::NON_PCM;
  format.pcm = pcm;
  format.encoding = encoding;
  config.format = format;
  AudioPortMixExt mix;
  mix.handle = 13;
  config.ext = AudioPortExt::make<AudioPortExt::mix>(mix);
  return config;
}

// The answers are fixed because the tests don't exercise microphone behaviour. What counts is the
// object's address, which shows whether a stream was handed this shared control or one of its own.
class FakeMicrophoneControl : public MicrophoneControlInterface {
 public:
  std::vector<MicrophoneDynamicInfo> GetActiveMicrophones() override { return {}; }
  std::optional<MicrophoneDirection> GetDirection() override { return std::nullopt; }
  void SetDirection(MicrophoneDirection) override {}
  std::optional<float> GetZoom() override { return std::nullopt; }
  bool SetZoom(float) override { return true; }
};

using tuner::testing::FakeTelephonyTuner;

// A back end over a recording DSP; forced recognition is accepted while
// the DSP is online and refused while it is not.
class FakeSoundTriggerHal : public hal::soundtrigger::SoundTriggerHal {
 public:
  FakeSoundTriggerHal()
      : SoundTriggerHal(hal::soundtrigger::SoundTriggerHalBuilder::DefaultProperties(),
                        std::make_unique<hal::soundtrigger::testing::FakeSoundTriggerAdapter>()) {
    // Brings the back end online at construction, so sound trigger rows build without further
    // setup. RefuseForce sends the opposite state, and nothing here turns it back on within a
    // test.
    OnSoundCardStateChanged(true);
  }
  void RefuseForce() { OnSoundCardStateChanged(false); }
};

// Which optional interfaces a stream has: drain, controllable, volume,
// compress offload, MMAP, microphone, dual mono.
std::string Interfaces(const Stream& stream) {
  // Letters are appended in a fixed order, D C V O M I U, and the result is compared as a whole
  // string. A row's expected text must therefore use that order: PCM offload is "VOM", and "MVO"
  // would fail.
  std::string flags;
  if (stream.drain_interface() != nullptr) flags += 'D';
  if (stream.controllable_interface() != nullptr) flags += 'C';
  if (stream.volume_control_interface() != nullptr) flags += 'V';
  if (stream.compress_offload_interface() != nullptr) flags += 'O';
  if (stream.mmap_interface() != nullptr) flags += 'M';
  if (stream.microphone_control_interface() != nullptr) flags += 'I';
  if (stream.dual_mono_interface() != nullptr) flags += 'U';
  return flags;
}

// Processor names in the PCM driver's dump, in chain order.
std::vector<std::string> Processors(DriverOperations& driver) {
  // The names are scraped from the dump text, so this depends on the "Name: " key and on a name
  // ending at a newline, comma or closing brace.
  const std::string yaml = driver.ToYaml();
  std::vector<std::string> names;
  size_t at = 0;
  while ((at = yaml.find("Name: ", at)) != std::string::npos) {
    // Skips the six characters of "Name: ". The next search then starts behind this key, which is
    // what makes the loop advance and end.
    at += 6;
    // If no delimiter follows, find_first_of returns npos and substr takes the rest of the dump,
    // so a name at the very end is still collected.
    names.push_back(yaml.substr(at, yaml.find_first_of("\n,}", at) - at));
  }
  return names;
}

enum class Kind { kPcm, kDualPcm, kMmap, kOffload, kMmapOffload, kSoundTrigger };

// Tells the driver apart by its dump keys and frame layout (no RTTI).
Kind KindOf(DriverOperations& driver) {
  // The order of the tests decides the result: a dump with both the haptic key and the PCM key
  // counts as dual PCM. An empty dump means sound trigger, and whatever matches nothing is
  // reported as offload, so a new driver needs its own test before that last return.
  const std::string yaml = driver.ToYaml();
  if (yaml.find("Haptic operations") != std::string::npos) return Kind::kDualPcm;
  if (yaml.find("Tinyalsa PCM configs") != std::string::npos) return Kind::kPcm;
  if (yaml.find("Exclusive fd") != std::string::npos) return Kind::kMmap;
  if (yaml.find("DMA buf fd") != std::string::npos) return Kind::kMmapOffload;
  if (yaml.empty()) return Kind::kSoundTrigger;
  return Kind::kOffload;
}

// The parameters the simulated card reports for an open device. Rows fill it by position: {1, 2,
// 48000, 480, 4, flt} is device 1 with 2 channels at 48 kHz and 4 periods of 480 float frames.
struct Pcm {
  int device;
  unsigned channels, rate, period_size, period_count;
  SampleFormat format;
};

// One use case with its input and everything expected of the result. `session` matters to the
// input builder only, `processors` is compared only for Kind::kPcm, and the two sizes are read
// only when `has_size` is set. A row without `pcm` is built but not started by Check.
struct Row {
  const char* name;
  AudioPortConfig config;
  int session;
  Kind kind;
  std::optional<Pcm> pcm;  // what the card sees once the stream starts
  std::vector<std::string> processors;
  std::string interfaces;
  bool has_size;
  int min_frames, latency_ms;
};

class StreamBuilderBuildTest : public ::testing::Test {
 protected:
  // The card has to be installed before the mixer opens card 0. Either assertion failing in SetUp
  // keeps the test body from running.
  void SetUp() override {
    std::string error;
    card_ = platform::sim::SoundCards::Install(kCard, &error);
    ASSERT_NE(card_, nullptr) << error;
    ASSERT_TRUE(mixer_.Open(0));
  }
  // Removes the installed card, so the next test starts from a fresh one with no devices left open
  // by this test.
  void TearDown() override { platform::sim::SoundCards::Reset(); }

  // Runs the full set of checks for one row. A failed ASSERT returns from this function only, so
  // the caller's loop goes on to the next row, and the trace names the use case that failed.
  void Check(const Row& row, Stream* stream, bool playback) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->name(), row.name);
    EXPECT_EQ(stream->port_config_id(), 42);
    EXPECT_EQ(KindOf(*stream->driver()), row.kind);
    EXPECT_EQ(Interfaces(*stream), row.interfaces);
    if (row.kind == Kind::kPcm) {
      EXPECT_EQ(Processors(*stream->driver()), row.processors);
    }
    if (row.pcm.has_value()) {
      // The device's open configuration is there to read only once the stream has started, so
      // Start comes before the lookup and Stop after the last comparison.
      ASSERT_TRUE(stream->Start());
      // This is the device side, which may differ from the stream's own format. The in-call
      // playback row is a stereo stream, yet device 19 must be opened with one channel because the
      // downmix processor sits in between.
      const auto open = card_->Pcm(row.pcm->device, playback).open_config();
      ASSERT_TRUE(open.has_value());
      EXPECT_EQ(open->channels, row.pcm->channels);
      EXPECT_EQ(open->rate, row.pcm->rate);
      EXPECT_EQ(open->period_size, row.pcm->period_size);
      EXPECT_EQ(open->period_count, row.pcm->period_count);
      EXPECT_EQ(open->format, row.pcm->format);
      EXPECT_TRUE(stream->Stop());
    }
    // The size query is static and takes the name and configuration, not the stream. For rows with
    // a `pcm` entry the latency is period size times period count over rate: 480 * 4 / 48000 gives
    // 40 ms for primary playback.
    int frames = 0, latency = 0;
    const bool sized = playback ? OutputStreamBuilder::GetMinimumBufferSizeAndLatency(
                                      row.name, row.config, frames, latency)
                                : InputStreamBuilder::GetMinimumBufferSizeAndLatency(
                                      row.name, row.config, frames, latency);
    EXPECT_EQ(sized, row.has_size);
    if (sized) {
      EXPECT_EQ(frames, row.min_frames);
      EXPECT_EQ(latency, row.latency_ms);
    }
  }

  // Declared first, so it is set up before the other members and destroyed after them.
  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> card_;
  utils::mixer::TinyalsaMixer mixer_;
  FakeTelephonyTuner telephony_tuner_;
  FakeSoundTriggerHal sound_trigger_hal_;
  FakeMicrophoneControl microphone_control_;
};

constexpr int32_t kStereo = AudioChannelLayout::LAYOUT_STEREO;
constexpr int32_t kMono = AudioChannelLayout::LAYOUT_MONO;

// Walks through the playback use cases. The checks after the loop pick rows by literal index, 9
// for haptic, 10 for compress offload and 11 for PCM offload, so a row inserted above those shifts
// them.
TEST_F(StreamBuilderBuildTest, EveryOutputUseCase) {
  const OutputStreamBuilder builder(0, &mixer_, &telephony_tuner_);
  const SampleFormat s16 = SampleFormat::kS16Le, s32 = SampleFormat::kS32Le,
                     flt = SampleFormat::kFloatLe;
  // clang-format off
  const Row rows[] = {
      {"primary-playback", Config(Layout(kStereo), 48000, PcmType::FLOAT_32_BIT), 0, Kind::kPcm,
       Pcm{1, 2, 48000, 480, 4, flt}, {}, "", true, 480, 40},
      {"hifi-playback", Config(Layout(kStereo), 96000, PcmType::INT_16_BIT), 0, Kind::kPcm,
       Pcm{25, 2, 96000, 960, 4, s16}, {}, "", true, 960, 40},
      {"spatializer-playback", Config(Layout(kStereo), 48000, PcmType::INT_16_BIT), 0, Kind::kPcm,
       Pcm{30, 2, 48000, 480, 3, s16}, {}, "", true, 480, 30},
      {"in-call-playback", Config(Layout(kStereo), 48000, PcmType::INT_16_BIT), 0, Kind::kPcm,
       Pcm{19, 1, 48000, 480, 2, s16}, {"downmix"}, "", true, 480, 20},
      {"voip-playback", Config(Layout(kStereo), 48000, PcmType::INT_16_BIT), 0, Kind::kPcm,
       Pcm{16, 2, 48000, 480, 4, s16}, {}, "V", true, 480, 40},
      {"deep-buffer-playback", Config(Layout(kStereo), 48000, PcmType::FLOAT_32_BIT), 0, Kind::kPcm,
       Pcm{5, 2, 48000, 1920, 2, flt}, {}, "", true, 1920, 80},
      {"raw-playback", Config(Layout(kStereo), 48000, PcmType::INT_32_BIT), 0, Kind::kPcm,
       Pcm{23, 2, 48000, 240, 3, s32}, {"dual-mono"}, "U", true, 240, 15},
      {"ultrasound-playback", Config(Layout(kStereo), 96000, PcmType::INT_16_BIT), 0, Kind::kPcm,
       Pcm{28, 2, 96000, 960, 3, s16}, {}, "", true, 960, 30},
      {"spatializer-offload-playback",
       Config(Layout(AudioChannelLayout::LAYOUT_5POINT1), 48000, PcmType::FLOAT_32_BIT), 0,
       Kind::kPcm, Pcm{3, 6, 48000, 480, 3, flt}, {}, "", true, 480, 30},
      {"haptic-playback",
       Config(Layout(AudioChannelLayout::LAYOUT_STEREO_HAPTIC_A), 48000, PcmType::INT_16_BIT), 0,
       Kind::kDualPcm, Pcm{7, 1, 48000, 480, 4, s16}, {}, "", true, 480, 40},
      {"compress-offload-playback",
       Config(Layout(kStereo), 48000, PcmType::DEFAULT, "audio/mpeg"), 0, Kind::kOffload,
       std::nullopt, {}, "DCVO", true, 1024, 40},
      {"mmap-pcm-offload-playback", Config(Layout(kStereo), 48000, PcmType::FLOAT_32_BIT), 0,
       Kind::kMmapOffload, std::nullopt, {}, "VOM", false, 0, 0},
      {"mmap-playback", Config(Layout(kStereo), 48000, PcmType::INT_16_BIT), 0, Kind::kMmap,
       std::nullopt, {}, "M", true, 48, 10},
  };
  // clang-format on
  AudioOffloadInfo offload_info;
  // The same offload info goes to each build in the loop, but only compress offload has to have
  // it: PCM offload is built again below with none.
  offload_info.bitRatePerSecond = 128000;
  for (const Row& row : rows) {
    auto stream = builder.Build(row.name, row.config, offload_info);
    Check(row, stream.get(), true);
    // Null is tested again because Check merely returns on it. The frame size follows the stream's
    // configuration, not the device's: in-call playback has 2 channels of 2 bytes, so 4, although
    // its device is opened mono.
    if (row.kind == Kind::kPcm && stream != nullptr) {
      // The burst side keeps the stream's format.
      EXPECT_EQ(stream->GetFrameSize(),
                ChannelCount(*row.config.channelMask) * BytesPerSample(row.config.format->pcm));
    }
  }
  // Haptics also drive the stereo audio device, and the offload driver takes
  // the encoding (one byte per "frame") and the PCM offload the PCM type.
  auto haptic = builder.Build("haptic-playback", rows[9].config, std::nullopt);
  ASSERT_TRUE(haptic->Start());
  // The three channels of the haptic stream are split over two devices: the stereo pair goes to
  // device 2 and the single haptic channel to device 7, which the table row has already checked.
  EXPECT_EQ(card_->Pcm(2, true).open_config()->channels, 2u);
  auto offload = builder.Build("compress-offload-playback", rows[10].config, offload_info);
  EXPECT_EQ(offload->GetFrameSize(), 1);
  auto pcm_offload = builder.Build("mmap-pcm-offload-playback", rows[11].config, std::nullopt);
  // Two float channels of four bytes each.
  EXPECT_EQ(pcm_offload->GetFrameSize(), 8);
}

// Walks through the capture use cases. In-call capture appears twice because the session selects
// the device: session 0 opens device 20 and session 1 opens 21. Latencies are truncated to whole
// milliseconds, as in 960 * 4 / 44100, which is 87.07 and is reported as 87.
TEST_F(StreamBuilderBuildTest, EveryInputUseCase) {
  // With null for the speech enhancement network, streams that have a microphone control must
  // carry the shared fake itself.
  const InputStreamBuilder builder(0, &mixer_, &sound_trigger_hal_, &microphone_control_, nullptr);
  const SampleFormat s16 = SampleFormat::kS16Le, s32 = SampleFormat::kS32Le;
  // clang-format off
  const Row rows[] = {
      {"primary-capture", Config(Layout(kStereo), 44100, PcmType::INT_16_BIT), 0, Kind::kPcm,
       Pcm{8, 2, 44100, 960, 4, s16}, {"gain"}, "VI", true, 960, 87},
      {"fast-capture", Config(Layout(kMono), 48000, PcmType::INT_16_BIT), 0, Kind::kPcm,
       Pcm{10, 1, 48000, 480, 48, s16}, {"gain"}, "VI", true, 480, 480},
      {"hifi-capture", Config(Layout(kStereo), 48000, PcmType::INT_32_BIT), 0, Kind::kPcm,
       Pcm{26, 2, 48000, 960, 2, s32}, {"gain"}, "VI", true, 960, 40},
      {"voip-capture", Config(Layout(kMono), 48000, PcmType::INT_16_BIT), 0, Kind::kPcm,
       Pcm{17, 1, 48000, 960, 2, s16}, {}, "I", true, 960, 40},
      {"voip-gsenet-capture", Config(Layout(kMono), 48000, PcmType::INT_16_BIT), 0, Kind::kPcm,
       Pcm{54, 1, 48000, 960, 2, s16}, {}, "I", true, 960, 40},
      {"ultrasound-capture", Config(Index(AudioChannelLayout::INDEX_MASK_3), 96000,
                                    PcmType::INT_32_BIT),
       0, Kind::kPcm, Pcm{12, 3, 96000, 960, 3, s32}, {"gain"}, "VI", true, 960, 30},
      {"sound-trigger-capture", Config(Layout(kMono), 16000, PcmType::INT_16_BIT), 0,
       Kind::kSoundTrigger, std::nullopt, {}, "V", true, 1024, 64},
      {"hotword-lookback-capture", Config(Layout(kMono), 16000, PcmType::INT_16_BIT), 0,
       Kind::kSoundTrigger, std::nullopt, {}, "V", true, 1024, 64},
      {"mmap-capture", Config(Layout(kMono), 48000, PcmType::INT_16_BIT), 0, Kind::kMmap,
       std::nullopt, {}, "VM", true, 48, 10},
      {"in-call-capture", Config(Layout(kMono), 48000, PcmType::INT_16_BIT), 0, Kind::kPcm,
       Pcm{20, 1, 48000, 480, 4, s16}, {}, "I", true, 480, 40},
      {"in-call-capture", Config(Layout(kMono), 48000, PcmType::INT_16_BIT), 1, Kind::kPcm,
       Pcm{21, 1, 48000, 480, 4, s16}, {}, "I", true, 480, 40},
      {"echo-reference-capture", Config(Layout(kStereo), 48000, PcmType::INT_32_BIT), 0,
       Kind::kPcm, Pcm{27, 2, 48000, 960, 2, s32}, {}, "I", true, 960, 40},
      {"sound-trigger-tap-capture", Config(Layout(kStereo), 16000, PcmType::INT_16_BIT), 0,
       Kind::kPcm, Pcm{32, 2, 16000, 1024, 4, s16}, {"gain"}, "VI", true, 1024, 256},
  };
  for (const Row& row : rows) {
    auto stream = builder.Build(row.session, row.name, row.config);
    if (stream != nullptr && row.interfaces.find('I') != std::string::npos) {
      EXPECT_EQ(stream->microphone_control_interface(), &microphone_control_) << row.name;
    }
    Check(row, stream.get(), false);
  }
}

// Each refusal must come back as null with an error in the log, apart from the missing channel
// mask, which ends the process.
TEST_F(StreamBuilderBuildTest, RefusedBuilds) {
  const OutputStreamBuilder output(0, &mixer_, nullptr);
  const InputStreamBuilder input(0, &mixer_, &sound_trigger_hal_, nullptr, nullptr);
  const AudioPortConfig stereo = Config(Layout(kStereo), 48000, PcmType::INT_16_BIT);
  // Captures from here on, so it has to exist before the first refused build.
  platform::testing::LogCapture log;
  // The voice call names have a buffer size but no stream type, so the size query accepts them
  // while Build does not.
  EXPECT_EQ(output.Build("voice-call-uplink", stereo, std::nullopt), nullptr);
  EXPECT_TRUE(log.Contains("Build: can't find an output stream type by the name voice-call-uplink",
                           android::base::ERROR, "AHal::OutputStream"));
  EXPECT_EQ(input.Build(0, "voice-call-uplink", stereo), nullptr);
  EXPECT_TRUE(log.Contains("Build: can't find an input stream type by the name voice-call-uplink",
                           android::base::ERROR, "AHal::InputStream"));
  // This builder has a mixer, so the missing offload info alone is the reason for the refusal.
  EXPECT_EQ(output.Build("compress-offload-playback", stereo, std::nullopt), nullptr);
  EXPECT_TRUE(log.Contains("Build: no offload info, can't create offload control",
                           android::base::ERROR));

  // Now the offload info is given and the mixer is missing. Both offload use cases need the mixer,
  // so both are refused.
  const OutputStreamBuilder no_mixer(0, nullptr, nullptr);
  AudioOffloadInfo offload_info;
  EXPECT_EQ(no_mixer.Build("compress-offload-playback", stereo, offload_info), nullptr);
  EXPECT_EQ(no_mixer.Build("mmap-pcm-offload-playback", stereo, std::nullopt), nullptr);
  EXPECT_TRUE(log.Contains("Build: no mixer, can't create offload control", android::base::ERROR));

  // Takes the DSP offline. The hotword use case then gets no sound trigger configuration to build
  // from, even though the builder holds a valid back end.
  sound_trigger_hal_.RefuseForce();
  EXPECT_EQ(input.Build(0, "hotword-lookback-capture", stereo), nullptr);
  EXPECT_TRUE(log.Contains("Build: invalid sound trigger config", android::base::ERROR));
  // With no sound trigger back end at all, the build must return null rather than use the pointer.
  const InputStreamBuilder no_sound_trigger(0, &mixer_, nullptr, nullptr, nullptr);
  EXPECT_EQ(no_sound_trigger.Build(0, "sound-trigger-capture", stereo), nullptr);

  AudioPortConfig no_mask = stereo;
  no_mask.channelMask.reset();
  // EXPECT_DEATH runs the call in a child process and matches the text against its error output,
  // so this process survives the abort.
  EXPECT_DEATH(output.Build("primary-playback", no_mask, std::nullopt), "without a channel mask");
}

// The stream built before the property is set has no dual mono processing, and the one built after
// it is set to "false" has both the processor and its interface. The property therefore has to be
// set before Build is called.
TEST_F(StreamBuilderBuildTest, VoipPlaybackDualMonoFollowsTheForceFmProperty) {
  const OutputStreamBuilder builder(0, &mixer_, &telephony_tuner_);
  const AudioPortConfig stereo = Config(Layout(kStereo), 48000, PcmType::INT_16_BIT);
  auto unset = builder.Build("voip-playback", stereo, std::nullopt);
  EXPECT_EQ(unset->dual_mono_interface(), nullptr);
  EXPECT_TRUE(Processors(*unset->driver()).empty());
  // Volumes reach the telephony tuner.
  EXPECT_TRUE(unset->SetVolume({0.5f}));
  // The volume set on the stream arrives at the tuner that was passed to the builder. Exact
  // comparison works because 0.5 has an exact float representation.
  EXPECT_EQ(telephony_tuner_.GetVolume(), std::vector<float>{0.5f});

  ASSERT_TRUE(android::base::SetProperty("persist.vendor.audio.force.fm.enabled", "false"));
  auto forced_off = builder.Build("voip-playback", stereo, std::nullopt);
  EXPECT_NE(forced_off->dual_mono_interface(), nullptr);
  EXPECT_EQ(Processors(*forced_off->driver()), std::vector<std::string>{"dual-mono"});
  ASSERT_TRUE(android::base::SetProperty("persist.vendor.audio.force.fm.enabled", ""));

  // A null tuner doesn't make the build fail; the stream is returned without volume control.
  const OutputStreamBuilder without_tuner(0, &mixer_, nullptr);
  EXPECT_EQ(without_tuner.Build("voip-playback", stereo, std::nullopt)->volume_control_interface(),
            nullptr);
}

// Reads the whole file in binary mode, since the content is a shared library. A file that can't be
// opened gives an empty string and no error.
std::string ReadHostFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Follows one running capture stream from pass-through to enhanced output when the routing
// changes, with no rebuild or restart in between.
TEST_F(StreamBuilderBuildTest, PrimaryCaptureWithSpeechEnhancerSwitchesModeByRoute) {
  // The library must be in place before Network::Build, which returns null when it finds none.
  root_.WriteFile(Network::kLibraryPath, ReadHostFile(FAKE_SPEECH_ENHANCER_PATH));
  auto network = Network::Build(true, true, 3);
  ASSERT_NE(network, nullptr);
  {
    // The inner scope destroys the stream before the final processor count and before `network`
    // itself goes away.
    const InputStreamBuilder builder(0, &mixer_, &sound_trigger_hal_, &microphone_control_,
                                     network.get());
    // Four stream channels: the device opens three microphones.
    auto stream = builder.Build(
        0, "primary-capture",
        Config(Index(AudioChannelLayout::INDEX_MASK_4), 48000, PcmType::INT_16_BIT));
    ASSERT_NE(stream, nullptr);
    // Order matters in this comparison: gain comes first, then the enhancer.
    EXPECT_EQ(Processors(*stream->driver()), (std::vector<std::string>{"gain", "speech-enhancer"}));
    EXPECT_NE(stream->microphone_control_interface(), nullptr);
    // With a network the stream has a microphone control of its own instead of the shared fake.
    EXPECT_NE(stream->microphone_control_interface(), &microphone_control_);
    // Four stream channels of two bytes each, although the device delivers three.
    EXPECT_EQ(stream->GetFrameSize(), 8);
    EXPECT_EQ(network->processor_count(), 1u);

    ASSERT_TRUE(stream->Start());
    EXPECT_EQ(card_->Pcm(8, false).open_config()->channels, 3u);
    // Queues one period of constant samples on the device, reads it back through the stream and
    // returns the first output frame. The input is 960 * 3 * 2 = 5760 bytes and the output 960 * 4
    // * 2 = 7680, the fourth channel being added by the processing.
    auto burst = [&] {
      std::vector<int16_t> device(960 * 3);
      for (int f = 0; f < 960; ++f) {
        device[f * 3] = 300;
        device[f * 3 + 1] = 600;
        device[f * 3 + 2] = 900;
      }
      std::vector<uint8_t> bytes(device.size() * 2);
      memcpy(bytes.data(), device.data(), bytes.size());
      // Queued before the Burst call, so that the read finds these samples.
      card_->Pcm(8, false).QueueCapture(bytes);
      std::vector<int16_t> out(960 * 4);
      EXPECT_EQ(stream->Burst(out.data(), static_cast<int>(out.size() * 2)),
                static_cast<int>(out.size() * 2));
      return std::vector<int16_t>(out.begin(), out.begin() + 4);
    };
    // Pass-through: the microphones and their average.
    EXPECT_EQ(burst(), (std::vector<int16_t>{300, 600, 900, 600}));

    // Describes the route that should switch the mode: an input edge whose use case is the
    // stream's name, with noise suppression attached and the voice performance source.
    Edge edge;
    edge.direction = Edge::Direction::kInput;
    edge.use_case = "primary-capture";
    edge.device_interface_name = "microphones";
    edge.use_case_extras.ns_attached = true;
    edge.device_extras.source = AudioSource::VOICE_PERFORMANCE;
    RoutingGraph graph;
    graph.AddEdge(edge);
    // The change is given to the network, not the stream, and the next burst already shows it: the
    // fourth channel goes from the average 600 to 600 + 17 = 617.
    network->OnRoutingGraphChanged(graph);
    // Enhanced by the test library in mode 17 (its output: mean + mode).
    EXPECT_EQ(burst(), (std::vector<int16_t>{300, 600, 900, 617}));
  }
  // The stream is gone by now, so its processor must no longer be registered with the network.
  EXPECT_EQ(network->processor_count(), 0u);
}

TEST_F(StreamBuilderBuildTest, WithoutSpeechEnhancerLibraryCaptureRunsPlain) {
  // No library under the root: no network, and the stream works without it.
  EXPECT_EQ(Network::Build(true, true, 3), nullptr);
  // The null network is what a failed Network::Build leaves the caller with; the builder must
  // accept it and fall back to the shared microphone control.
  const InputStreamBuilder builder(0, &mixer_, &sound_trigger_hal_, &microphone_control_, nullptr);
  auto stream = builder.Build(0, "voip-gsenet-capture",
                              Config(Layout(kMono), 48000, PcmType::INT_16_BIT));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->microphone_control_interface(), &microphone_control_);
  ASSERT_TRUE(stream->Start());
  EXPECT_EQ(card_->Pcm(54, false).open_config()->channels, 1u);
  // No capture data is queued here, and the burst must still return the full 960 * 2 = 1920 bytes.
  std::vector<int16_t> out(960);
  EXPECT_EQ(stream->Burst(out.data(), 960 * 2), 960 * 2);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
