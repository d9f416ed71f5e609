// The run command's audio session against audio-hal-service on a copy of
// host/root: the speaker receives the tone and capture returns what was
// asked for.
#include <android-base/file.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>

#include "audio/hal/aidl/audio/device/usb/testing/stream_files.h"
#include "audio/hal/aidl/services/audio_hal_service.h"
#include "host/framework/audio_session.h"
#include "host/framework/wav.h"
#include "platform/bluetooth_audio_session/bluetooth_audio_session.h"
#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/sound_trigger_dsp.h"
#include "platform/sim/sound_card/sound_card.h"

namespace host::framework {
namespace {

std::string ReadAll(int fd) {
  std::string text;
  lseek(fd, 0, SEEK_SET);
  android::base::ReadFdToString(fd, &text);
  return text;
}

// The service starts once per process and lives until it ends, so every
// test of the suite shares it (and its root).
class HostSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (root_ != nullptr) return;
    root_ = new platform::testing::TempRoot();
    std::filesystem::copy(HOST_ROOT_DIR, root_->path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    // The speech-enhancer library the platform configuration's "gsenet" asks for.
    std::filesystem::create_directories(root_->path() + "/vendor/lib64");
    std::filesystem::copy_file(HOST_SPEECH_ENHANCER, SpeechEnhancerPath(),
                               std::filesystem::copy_options::overwrite_existing);
    sound_trigger_dsp_ = new platform::sim::SoundTriggerDsp();
    ASSERT_TRUE(sound_trigger_dsp_->Install());
    ::vendor::zorbel::quenlith::audio::hal::services::StartAudioHalService();
  }

  static std::string SpeechEnhancerPath() {
    return root_->path() + "/vendor/lib64/libspeechenhancer.so";
  }

  static SessionOptions Options(const std::string& name) {
    SessionOptions options;
    options.wav_path = root_->path() + "/" + name + ".wav";
    return options;
  }

  static platform::testing::TempRoot* root_;
  static platform::sim::SoundTriggerDsp* sound_trigger_dsp_;
};

platform::testing::TempRoot* HostSessionTest::root_ = nullptr;
platform::sim::SoundTriggerDsp* HostSessionTest::sound_trigger_dsp_ = nullptr;

// Two sessions in a row: the second also shows that the first left nothing
// open behind it.
TEST_F(HostSessionTest, SpeakerGetsTheToneAndCaptureReturnsWhatWasAsked) {
  struct Case {
    double tone_hz;
    int play_ms;
    int capture_ms;
  };
  const Case cases[] = {{1000, 2000, 1000}, {440, 500, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tone_hz) + " Hz");
    const int dump_fd = memfd_create("dump", MFD_CLOEXEC);
    ASSERT_GE(dump_fd, 0);
    SessionOptions options = Options("speaker_" + std::to_string(static_cast<int>(c.tone_hz)));
    options.tone_hz = c.tone_hz;
    options.play_ms = c.play_ms;
    options.capture_ms = c.capture_ms;
    options.dump_fd = dump_fd;
    const SessionResult result = RunAudioSession(options);
    ASSERT_TRUE(result.ok) << result.error;

    const int64_t played = 48 * c.play_ms;  // 48 kHz
    EXPECT_EQ(result.frames_written, played);
    EXPECT_EQ(result.speaker_frames, played);
    ASSERT_TRUE(result.speaker_hz.has_value());
    EXPECT_NEAR(*result.speaker_hz, c.tone_hz, 1.0);
    EXPECT_EQ(result.capture_frames_expected, 48 * c.capture_ms);
    EXPECT_EQ(result.frames_captured, result.capture_frames_expected);
    // The simulated built-in microphone hears a 1 kHz tone.
    ASSERT_TRUE(result.capture_hz.has_value());
    EXPECT_NEAR(*result.capture_hz, 1000, 10);

    std::optional<Wav> wav = ReadWav(options.wav_path);
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(static_cast<int64_t>(wav->frames()), played);
    EXPECT_EQ(wav->format, SampleFormat::kFloat32);

    const std::string dump = ReadAll(dump_fd);
    close(dump_fd);
    EXPECT_NE(dump.find("Tamsor AIDL IModule dump"), std::string::npos);
    EXPECT_NE(dump.find("IModule::openOutputStream"), std::string::npos);
    EXPECT_NE(dump.find("IModule::openInputStream"), std::string::npos);
    // The metric hub measured the playback and capture sessions.
    EXPECT_NE(dump.find("StatSd vendor atoms: queued "), std::string::npos);
    EXPECT_NE(dump.find("MediaPlaybackUsageAtom: Playback Info: PlaybackInfo {Route: "),
              std::string::npos);
    EXPECT_NE(dump.find("DspRecordUsageAtom: Capture Info: "), std::string::npos);
  }
}

// The devices of the sample tree: the speaker on its CS35L43 amplifiers with
// the sample calibration, and an HDMI display that connects through the
// module (the extcon state says "HDMI=1").
TEST_F(HostSessionTest, SpeakerIsCalibratedAndHdmiConnects) {
  const int dump_fd = memfd_create("dump", MFD_CLOEXEC);
  ASSERT_GE(dump_fd, 0);
  SessionOptions options = Options("devices");
  options.play_ms = 100;
  options.capture_ms = 100;
  options.dump_fd = dump_fd;
  options.connect_hdmi = true;
  const SessionResult result = RunAudioSession(options);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_TRUE(result.hdmi_port_id.has_value());
  EXPECT_EQ(result.hdmi_profiles, 1u);
  EXPECT_EQ(result.hdmi_extra_descriptors, 1u);

  const std::string dump = ReadAll(dump_fd);
  close(dump_fd);
  EXPECT_NE(dump.find("Devices (6):"), std::string::npos);
  EXPECT_NE(dump.find("Cs35l43Codec aidl module dump ==="), std::string::npos);
  EXPECT_NE(dump.find("cal_r: 27e2 (7.29998 ohm)"), std::string::npos);
  EXPECT_NE(dump.find("HDMI Audio Status:"), std::string::npos);
}

// A USB headset plugged at run time as card 1: connected through the module
// with the profile of its stream file, played to (the DSP's USB path feeds
// the headset's PCM), disconnected and unplugged. Twice, so the second plug
// finds nothing left of the first.
TEST_F(HostSessionTest, UsbHeadsetIsPluggedPlayedAndUnplugged) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    SessionOptions options = Options("usb");
    options.play_ms = 100;
    options.capture_ms = 100;
    options.connect_usb = true;
    options.usb_stream = ::vendor::zorbel::quenlith::audio::hal::audio::device::usb::testing::
        kHeadsetStream;
    options.usb_play_ms = 200;
    options.usb_wav_path = root_->path() + "/usb_headset.wav";
    const SessionResult result = RunAudioSession(options);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_TRUE(result.usb_port_id.has_value());
    EXPECT_EQ(result.usb_profiles, 1u);
    EXPECT_EQ(result.usb_frames, 9600);
    ASSERT_TRUE(result.usb_hz.has_value());
    EXPECT_NEAR(*result.usb_hz, 1000, 10);
    EXPECT_EQ(platform::sim::SoundCards::Get(1), nullptr);
    EXPECT_FALSE(platform::PathExists("/proc/asound/card1"));
  }
}

// An A2DP headset connected through the module while the Bluetooth stack
// offers an AAC offload session: the DSP gets the AAC mode and encoder
// record, the session is started for the tone and suspended after it, and
// counts the frames sent in between.
TEST_F(HostSessionTest, A2dpHeadsetPlaysThroughTheOffloadSession) {
  namespace bta = ::aidl::android::hardware::bluetooth::audio;
  auto session = bta::BluetoothAudioSessionInstance::Install(
      bta::SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
  bta::CodecConfiguration codec;
  codec.codecType = bta::CodecType::AAC;
  codec.encodedAudioBitrate = 256000;
  codec.peerMtu = 1005;
  codec.config.set<bta::CodecConfiguration::CodecSpecific::aacConfig>(bta::AacConfiguration{
      .objectType = bta::AacObjectType::MPEG2_LC,
      .sampleRateHz = 48000,
      .channelMode = bta::ChannelMode::STEREO,
      .bitsPerSample = 16});
  session->SetAudioConfig(bta::AudioConfiguration::make<bta::AudioConfiguration::a2dpConfig>(codec));
  session->SetReady(true);
  SessionOptions options = Options("a2dp");
  options.play_ms = 100;
  options.capture_ms = 100;
  options.a2dp_play_ms = 200;
  const SessionResult result = RunAudioSession(options);
  bta::BluetoothAudioSessionInstance::Remove(bta::SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_TRUE(result.a2dp_port_id.has_value());
  EXPECT_EQ(result.a2dp_frames_written, 9600);
  EXPECT_EQ(result.a2dp_frames_received, 9600);
  EXPECT_FALSE(session->started());
  auto card = platform::sim::SoundCards::Get(0);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->Control("BT Mode").Text(), "A2DP_ENC_AAC");
  const std::vector<uint8_t> record = card->Control("A2DP Encoder Parameters").Bytes();
  ASSERT_EQ(record.size(), 27u);
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 4),
            (std::vector<uint8_t>{0x02, 0, 0, 0}));
  EXPECT_EQ(session->LastCall("ControlResult")->detail, "suspend SUCCESS");
}

// The run command's spatializer block: 5.1 through the spatializer effect on
// the spatializer output; each source is louder in the ear on its side.
TEST_F(HostSessionTest, SpatializerRendersEachSourceOnItsSide) {
  namespace bta = ::aidl::android::hardware::bluetooth::audio;
  InstallSbcA2dpSession();
  SessionOptions options = Options("spatializer");
  options.spatializer_only = true;
  options.spatializer_play_ms = 1000;
  options.spatializer_wav_path = root_->path() + "/binaural.wav";
  const SessionResult result = RunAudioSession(options);
  bta::BluetoothAudioSessionInstance::Remove(bta::SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.spatializer_levels.size(), 6u);
  const auto wav = host::framework::ReadWav(options.spatializer_wav_path);
  ASSERT_TRUE(wav.has_value());
  EXPECT_EQ(wav->channels, 2);
  EXPECT_EQ(wav->frames(), 48000u);
  for (int c : {0, 4}) EXPECT_GT(result.spatializer_levels[c].first, result.spatializer_levels[c].second) << c;
  for (int c : {1, 5}) EXPECT_LT(result.spatializer_levels[c].first, result.spatializer_levels[c].second) << c;
}

// SCO switched on through IBluetooth keeps the A2DP headset out of routing:
// the tone plays, no edge reaches the headset (the DSP's Bluetooth mode is
// left alone) and the A2DP session is not started; with SCO off it is.
TEST_F(HostSessionTest, ScoOnKeepsTheA2dpHeadsetOutOfRouting) {
  namespace bta = ::aidl::android::hardware::bluetooth::audio;
  InstallSbcA2dpSession();
  SessionOptions options = Options("sco");
  options.play_ms = 100;
  options.capture_ms = 100;
  options.a2dp_play_ms = 200;
  options.sco_hold_ms = 100;
  const SessionResult result = RunAudioSession(options);
  bta::BluetoothAudioSessionInstance::Remove(bta::SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.a2dp_starts_with_sco_on, 0u);
  EXPECT_EQ(result.a2dp_frames_with_sco_on, 0);
  EXPECT_EQ(result.bt_mode_writes_with_sco_on, 0) << "no edge may reach the headset";
  EXPECT_EQ(result.a2dp_frames_received, 9600);
}

// The hotword part, twice: the model is unloaded after each run, so the
// second loads into the same handle.
TEST_F(HostSessionTest, HotwordRecognitionAndLookbackAudio) {
  for (double tone : {440.0, 1200.0}) {
    SCOPED_TRACE(tone);
    const int dump_fd = memfd_create("dump", MFD_CLOEXEC);
    ASSERT_GE(dump_fd, 0);
    SessionOptions options = Options("hotword");
    options.play_ms = 100;
    options.capture_ms = 100;
    options.dump_fd = dump_fd;
    options.sound_trigger_dsp = sound_trigger_dsp_;
    options.lookback_ms = 500;
    options.lookback_hz = tone;
    const SessionResult result = RunAudioSession(options);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.model_handle, 1);
    EXPECT_EQ(result.recognitions, 1);
    EXPECT_EQ(result.lookback_frames, 8000);
    ASSERT_TRUE(result.lookback_hz.has_value());
    EXPECT_NEAR(*result.lookback_hz, tone, 10);
    EXPECT_FALSE(sound_trigger_dsp_->ModelLoaded(1));
    const std::string dump = ReadAll(dump_fd);
    close(dump_fd);
    EXPECT_NE(dump.find("is dsp online: 1"), std::string::npos);
  }
}

// With "gsenet" on a Quorv3 platform the VoIP uplink is the enhanced signal
// of four microphone channels, and the DSP runs its Quorv3 telephony mode.
TEST_F(HostSessionTest, VoipUplinkRunsThroughTheSpeechEnhancer) {
  const int dump_fd = memfd_create("dump", MFD_CLOEXEC);
  ASSERT_GE(dump_fd, 0);
  SessionOptions options = Options("voip");
  options.play_ms = 100;
  options.capture_ms = 100;
  options.voip_capture_ms = 200;
  options.dump_fd = dump_fd;
  options.speech_enhancer_library = SpeechEnhancerPath();
  const SessionResult result = RunAudioSession(options);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_GE(result.enhanced_bursts, 10);  // 200 ms in 20 ms bursts
  // The Quorv3 tuner follows the call: its module gets the downlink and
  // uplink tuning files.
  EXPECT_EQ(result.tuner_mode_in_call, "Telephony_QUORV3");
  EXPECT_EQ(result.quorv3_tuning_blocks, 2);
  const std::string dump = ReadAll(dump_fd);
  close(dump_fd);
  EXPECT_NE(dump.find("QUORv3 supported: true"), std::string::npos);
  EXPECT_NE(dump.find("voip-speech-enhancer"), std::string::npos);
}

// A speaker PCM that cannot open plays nothing: the session must say so
// rather than report the tone.
TEST_F(HostSessionTest, SilentSpeakerFailsTheSession) {
  std::shared_ptr<platform::sim::SoundCard> card = platform::sim::SoundCards::Get(0);
  ASSERT_NE(card, nullptr);
  card->Pcm(1, true).SetAvailable(false);
  SessionOptions options = Options("silent");
  options.play_ms = 200;
  options.capture_ms = 100;
  const SessionResult result = RunAudioSession(options);
  card->Pcm(1, true).SetAvailable(true);
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.error.empty());
  EXPECT_EQ(result.speaker_frames, 0);
  EXPECT_FALSE(result.speaker_hz.has_value());

  // The service recovers once the device is back.
  options.wav_path = root_->path() + "/recovered.wav";
  EXPECT_TRUE(RunAudioSession(options).ok);
}

}  // namespace
}  // namespace host::framework
