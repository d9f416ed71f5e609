// Drives an audio HAL module the way a framework does, against simulated sound cards and DSPs, and
// judges what arrives at the far end. A run takes the module's port list once, then goes through
// playback, capture, voice call, hotword, display, USB and A2DP stages, some of them chosen by the
// options; a spatializer run replaces them all. A stream goes from port configuration and patch to
// open, start, bursts and close, and a StreamSetup releases whatever is left. Stages report
// failure as false, and the first error text stays in the result. Several stages share the primary
// playback PCM, so its content must be checked before the next one plays.
#define LOG_TAG "HostFw::AudioSession"

#include "host/framework/audio_session.h"
#include "host/framework/effect_session.h"

#include <aidl/android/hardware/audio/core/IModule.h>
#include <aidl/android/hardware/soundtrigger3/BnSoundTriggerHwCallback.h>
#include <aidl/android/hardware/soundtrigger3/BnSoundTriggerHwGlobalCallback.h>
#include <aidl/android/hardware/soundtrigger3/ISoundTriggerHw.h>
#include <android-base/logging.h>
#include <android/binder_manager.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "audio/hal/aidl/audio/stream/builder/input_stream_builder.h"
#include "audio/hal/aidl/audio/stream/builder/output_stream_builder.h"
#include "audio/hal/aidl/audio/tuner/gsenet/testing/fake_speech_enhancer.h"
#include "host/framework/stream_client.h"
#include "host/framework/tone.h"
#include "host/framework/wav.h"
#include "platform/bluetooth_audio_session/bluetooth_audio_session.h"
#include "platform/paths/path_resolver.h"
#include "platform/sim/dsp/sound_trigger_dsp.h"
#include "platform/sim/dsp/ukt_dsp.h"
#include "platform/sim/sound_card/sound_card.h"
#include "platform/sim/sound_card/usb_audio_card.h"

namespace host::framework {

// The codec configuration goes in before the session is marked ready, so a ready session has a
// codec to report. PlayToA2dpHeadset looks up the same session type and fails when it gets none.
void InstallSbcA2dpSession() {
  namespace bta = ::aidl::android::hardware::bluetooth::audio;
  auto session = bta::BluetoothAudioSessionInstance::Install(
      bta::SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
  bta::CodecConfiguration codec;
  codec.codecType = bta::CodecType::SBC;
  codec.encodedAudioBitrate = 328000;
  codec.peerMtu = 663;
  codec.config.set<bta::CodecConfiguration::CodecSpecific::sbcConfig>(
      bta::SbcConfiguration{.sampleRateHz = 44100,
                            .channelMode = bta::SbcChannelMode::JOINT_STEREO,
                            .blockLength = 16,
                            .numSubbands = 8,
                            .allocMethod = bta::SbcAllocMethod::ALLOC_MD_L,
                            .bitsPerSample = 16,
                            .minBitpool = 2,
                            .maxBitpool = 53});
  session->SetAudioConfig(bta::AudioConfiguration::make<bta::AudioConfiguration::a2dpConfig>(codec));
  session->SetReady(true);
}

// The module can dump only to a file descriptor, so the text passes through an anonymous memory
// file. Without one the result is empty, and the searches that callers make in it simply find
// nothing.
std::string ModuleDumpText(::aidl::android::hardware::audio::core::IModule& module) {
  const int fd = memfd_create("module-dump", MFD_CLOEXEC);
  if (fd < 0) return "";
  module.dump(fd, nullptr, 0);
  std::string text;
  // The dump leaves the file offset at its end; without the rewind the loop below would read
  // nothing.
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  // Ends at the end of the file and also on a read error, in which case the text read so far is
  // returned.
  for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;) text.append(buffer, n);
  close(fd);
  return text;
}

namespace {

using ::aidl::android::hardware::audio::common::PlaybackTrackMetadata;
using ::aidl::android::hardware::audio::common::RecordTrackMetadata;
using ::aidl::android::hardware::audio::core::AudioPatch;
using ::aidl::android::hardware::audio::core::IModule;
using ::aidl::android::hardware::audio::core::IStreamCommon;
using ::aidl::android::hardware::audio::core::StreamDescriptor;
using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioContentType;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::AudioPortMixExt;
using ::aidl::android::media::audio::common::AudioPortMixExtUseCase;
using ::aidl::android::media::audio::common::AudioSource;
using ::aidl::android::media::audio::common::AudioUsage;
using State = StreamDescriptor::State;
namespace soundtrigger = ::aidl::android::media::soundtrigger;
using ::aidl::android::hardware::soundtrigger3::ISoundTriggerHw;
namespace hal_audio = ::vendor::zorbel::quenlith::audio::hal::audio;

constexpr char kModuleService[] = "android.hardware.audio.core.IModule/default";
// FindCard compares this with the mixer name of each simulated card, so the two must match
// exactly.
constexpr char kCardMixerName[] = "zorbel,ukt-snd-card";
constexpr char kPlaybackMix[] = "primary-playback";
constexpr char kSpeaker[] = "speaker";
constexpr char kCaptureMix[] = "primary-capture";
constexpr char kBuiltInMic[] = "microphones";
constexpr char kEnhancedVoipMix[] = "voip-gsenet-capture";
constexpr char kHdmi[] = "hdmi-device";
constexpr char kUsbHeadset[] = "usb-headset";
constexpr char kA2dpHeadphone[] = "bluetooth-a2dp-headphone";
constexpr char kSpatializerMix[] = "spatializer-offload-playback";
// Must not be 0, because AddMixConfig takes 0 to mean that no handle was given. The same holds for
// the hotword handle below.
constexpr int32_t kSpatializerIoHandle = 61;
// Length of the stream buffer asked for: at 48000 Hz it is 48000 * 20 / 1000 = 960 frames.
constexpr int kBufferMs = 20;
constexpr char kSoundTriggerService[] = "android.hardware.soundtrigger3.ISoundTriggerHw/default";
constexpr char kHotwordMix[] = "sound-trigger-capture";
constexpr int32_t kHotwordIoHandle = 77;
constexpr uint64_t kDspTicksPerSecond = 19'200'000;

// The framework's callback of the hotword model: keeps the recognitions.
class RecognitionRecorder
    : public ::aidl::android::hardware::soundtrigger3::BnSoundTriggerHwCallback {
 public:
  ::ndk::ScopedAStatus modelUnloaded(int32_t) override { return ::ndk::ScopedAStatus::ok(); }
  ::ndk::ScopedAStatus phraseRecognitionCallback(
      int32_t model, const soundtrigger::PhraseRecognitionEvent& event) override {
    // Binder may deliver the callback on another thread than the one in Wait, so the events are
    // touched under the lock.
    std::lock_guard lock(mutex_);
    events_.emplace_back(model, event);
    cv_.notify_all();
    return ::ndk::ScopedAStatus::ok();
  }
  ::ndk::ScopedAStatus recognitionCallback(int32_t model,
                                           const soundtrigger::RecognitionEvent& event) override {
    // Wrapped as a phrase event with no phrase results, so both kinds of callback end up in one
    // list.
    return phraseRecognitionCallback(model, soundtrigger::PhraseRecognitionEvent{event, {}});
  }
  std::optional<std::pair<int32_t, soundtrigger::PhraseRecognitionEvent>> Wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers an event that came before the wait began. After 5 s without one the
    // caller gets an empty result instead of hanging.
    if (!cv_.wait_for(lock, std::chrono::seconds(5), [this] { return !events_.empty(); })) {
      return std::nullopt;
    }
    // Returns a copy and leaves the event in the list, so count still includes it afterwards.
    return events_.front();
  }
  int count() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(events_.size());
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<int32_t, soundtrigger::PhraseRecognitionEvent>> events_;
};

class ResourcesListener
    : public ::aidl::android::hardware::soundtrigger3::BnSoundTriggerHwGlobalCallback {
 public:
  ::ndk::ScopedAStatus onResourcesAvailable() override {
    ++calls;
    return ::ndk::ScopedAStatus::ok();
  }
  // Atomic because the callback may run on a binder thread while Hotword reads the count.
  std::atomic<int> calls{0};
};

// A made-up hotword model: a header and bytes of a fixed pattern.
std::vector<uint8_t> SampleHotwordModel() {
  // The content is the same on every run: an 8-byte header, then the low byte of each step of a
  // xorshift generator with a fixed start value, until the model is 20000 bytes long.
  std::vector<uint8_t> model = {'Z', 'H', 'W', 'M', 1, 0, 0, 0};
  uint32_t x = 0x2545f491;
  while (model.size() < 20000) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    model.push_back(static_cast<uint8_t>(x));
  }
  return model;
}

// Sample layout of a stream, from its mix port configuration.
struct StreamFormat {
  int rate = 0;
  int channels = 0;
  SampleFormat format = SampleFormat::kInt16;
  // Bytes for one sample of every channel: 2 channels of 16-bit samples make 4, and 6 channels of
  // 32-bit float make 24.
  int frame_size() const { return channels * BytesPerSample(format); }
  std::string ToString() const {
    return std::string(host::framework::ToString(format)) + ", " + std::to_string(channels) +
           " ch, " + std::to_string(rate) + " Hz";
  }
};

// Gives nothing unless rate, channels and sample type are all known, so callers may divide by the
// rate or the frame size of a returned format.
std::optional<StreamFormat> FormatOf(const AudioPortConfig& config) {
  if (!config.sampleRate.has_value() || !config.channelMask.has_value() ||
      !config.format.has_value()) {
    return std::nullopt;
  }
  StreamFormat format;
  format.rate = config.sampleRate->value;
  const AudioChannelLayout& mask = *config.channelMask;
  // Both kinds of mask carry one bit per channel, so the number of set bits is the channel count:
  // a stereo mask 0x3 gives 2 and a 5.1 mask 0x3F gives 6. Any other kind leaves the count at 0
  // and is rejected below.
  if (mask.getTag() == AudioChannelLayout::layoutMask) {
    format.channels =
        std::popcount(static_cast<uint32_t>(mask.get<AudioChannelLayout::layoutMask>()));
  } else if (mask.getTag() == AudioChannelLayout::indexMask) {
    format.channels =
        std::popcount(static_cast<uint32_t>(mask.get<AudioChannelLayout::indexMask>()));
  }
  std::optional<SampleFormat> sample = SampleFormatFromPcmType(config.format->pcm);
  if (!sample.has_value() || format.rate < 1 || format.channels < 1) return std::nullopt;
  format.format = *sample;
  return format;
}

// What one stream holds in the module while it is set up; released in
// reverse order on destruction (close, patch, port configuration).
struct StreamSetup {
  // Holds a reference to the module, so the destructor can still call it. The ids and the stream
  // are filled in one by one as they come into being, which lets a stage return at any point and
  // have just the finished steps undone.
  explicit StreamSetup(std::shared_ptr<IModule> m) : module(std::move(m)) {}
  ~StreamSetup() {
    // The stream goes first because it runs on the port configuration, and the patch refers to
    // that configuration too. Failures here are only logged, as a destructor has no way to report
    // them; stages that care close the stream themselves and reset this pointer.
    if (common != nullptr && !common->close().isOk()) {
      LOG(WARNING) << "~StreamSetup: close failed";
    }
    if (patch_id > 0 && !module->resetAudioPatch(patch_id).isOk()) {
      LOG(WARNING) << "~StreamSetup: resetAudioPatch " << patch_id << " failed";
    }
    if (mix_config_id > 0 && !module->resetAudioPortConfig(mix_config_id).isOk()) {
      LOG(WARNING) << "~StreamSetup: resetAudioPortConfig " << mix_config_id << " failed";
    }
  }
  std::shared_ptr<IModule> module;
  // Zero means not created yet, and the destructor then skips the matching reset.
  int32_t mix_config_id = 0;
  int32_t patch_id = 0;
  std::shared_ptr<IStreamCommon> common;
};

// One run on the caller's thread, filling `result` as it goes. Stops at the
// first failure; the module dump is written whatever happened before it.
class Session {
 public:
  // Both arguments are kept as references and must outlive the session. RunAudioSession holds them
  // for the length of the run.
  Session(const SessionOptions& options, SessionResult& result)
      : options_(options), result_(result) {}

  bool Run() {
    // The service is looked up without waiting for it, so it must be registered before the run
    // begins.
    module_ = IModule::fromBinder(::ndk::SpAIBinder(AServiceManager_checkService(kModuleService)));
    if (module_ == nullptr) return Fail(std::string("no service ") + kModuleService);
    if (!Check(module_->getAudioPorts(&ports_), "getAudioPorts")) return false;
    card_ = FindCard();
    if (card_ == nullptr) return Fail(std::string("no simulated card named ") + kCardMixerName);
    // This run plays no speaker tone and takes its own exit: none of the stages below take place,
    // the module dump included.
    if (options_.spatializer_only) return PlaySpatialized();

    const bool played = Play();
    // The operators stop at the first false, so capture is skipped when playback failed, and the
    // voice call is skipped when the plain capture failed.
    const bool captured = played && Capture() && EnhancedVoipCapture();
    // Without a simulated sound trigger DSP the stage counts as passed, provided the captures went
    // well.
    const bool hotword = captured && (options_.sound_trigger_dsp == nullptr || Hotword());
    // Depends on the captures but not on the hotword result, so the display is still tried after a
    // hotword failure. Nothing is asked of it when the option is off.
    const bool hdmi = !options_.connect_hdmi || (captured && ConnectHdmi());
    // Comes before the results are judged, so the module's state can be read after a failed stage
    // as well.
    DumpModule();
    if (!played || !captured || !hotword || !hdmi) return false;
    // The USB headset plays through the speaker's PCM: after its check.
    return CheckSpeaker() && (!options_.connect_usb || ConnectUsb()) &&
           (options_.a2dp_play_ms <= 0 || PlayToA2dpHeadset());
  }

 private:
  // Takes a printf format; the attribute lets the compiler check the arguments. It counts the
  // hidden this as parameter 1, hence 2 and 3. With no output file the text is dropped.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (options_.out == nullptr) return;
    va_list args;
    va_start(args, format);
    vfprintf(options_.out, format, args);
    va_end(args);
    // Flushed at once so that lines keep their place relative to the module dump, which goes
    // straight to a file descriptor.
    fflush(options_.out);
  }
  // Returns false so that callers can write return Fail(...) in a bool method. Methods that return
  // an optional or a pointer call it and then return their own empty value.
  bool Fail(std::string text) {
    LOG(ERROR) << "RunAudioSession: " << text;
    Print("  FAILED: %s\n", text.c_str());
    // Later errors are often a result of the first one, so that one is kept and the others reach
    // just the log and the output.
    if (result_.error.empty()) result_.error = std::move(text);
    return false;
  }
  // Turns a binder status into the session's own way of failing: a bad status is logged, printed
  // and recorded here, and the caller has only to leave.
  bool Check(const ::ndk::ScopedAStatus& status, const std::string& what) {
    if (status.isOk()) return true;
    return Fail(what + " failed: " + status.getDescription());
  }

  std::shared_ptr<platform::sim::SoundCard> FindCard() {
    for (const auto& card : platform::sim::SoundCards::All()) {
      if (card->mixer_name() == kCardMixerName) return card;
    }
    return nullptr;
  }

  // Matches the name and also the kind, which lets callers read the device or mix part of the port
  // without testing the tag again. The pointer leads into ports_, which is filled once in Run. A
  // miss is reported through Fail before null is returned.
  const AudioPort* FindPort(const char* name, AudioPortExt::Tag kind) {
    for (const AudioPort& port : ports_) {
      if (port.name == name && port.ext.getTag() == kind) return &port;
    }
    Fail(std::string("no ") + (kind == AudioPortExt::mix ? "mix" : "device") + " port " + name);
    return nullptr;
  }

  // A configuration on a mix port as the framework makes one: ask with the
  // port alone, then apply the module's suggestion.
  std::optional<AudioPortConfig> AddMixConfig(const AudioPort& port,
                                              std::optional<AudioSource> source,
                                              int32_t io_handle = 0) {
    // The mix part of a request: the I/O handle and the source, when given.
    auto set_mix = [&](AudioPortConfig& request) {
      // With neither a source nor a handle, the ext field is left as it is, so the plain playback
      // request carries whatever the module suggested.
      if (!source.has_value() && io_handle == 0) return;
      AudioPortMixExt mix;
      mix.handle = io_handle;
      if (source.has_value()) {
        mix.usecase = AudioPortMixExtUseCase::make<AudioPortMixExtUseCase::source>(*source);
      }
      request.ext = AudioPortExt::make<AudioPortExt::mix>(mix);
    };
    AudioPortConfig request, suggested;
    request.portId = port.id;
    set_mix(request);
    bool applied = false;
    if (!Check(module_->setAudioPortConfig(request, &suggested, &applied), "setAudioPortConfig")) {
      return std::nullopt;
    }
    // The module may accept the bare request at once; there is then a configuration already, and a
    // second call would ask for another.
    if (applied) return suggested;
    // The suggestion brings rate, channels and format. Its id is set to 0 to ask for a new
    // configuration, and the port and mix parts are written again because the copy replaced them.
    request = suggested;
    request.id = 0;
    request.portId = port.id;
    set_mix(request);
    AudioPortConfig added;
    if (!Check(module_->setAudioPortConfig(request, &added, &applied), "setAudioPortConfig")) {
      return std::nullopt;
    }
    // A refusal of its own suggestion leaves nothing sensible to try next, so there is no third
    // round.
    if (!applied) {
      Fail("the module did not apply its own suggestion for " + port.name);
      return std::nullopt;
    }
    return added;
  }

  // The device port's configuration: the module's own one when it has one.
  std::optional<int32_t> DeviceConfigId(const AudioPort& port) {
    std::vector<AudioPortConfig> configs;
    if (!Check(module_->getAudioPortConfigs(&configs), "getAudioPortConfigs")) return std::nullopt;
    // Takes the first configuration found on the port. That also reuses one left by an earlier
    // stage on the same device, such as the headset that plays first with SCO on and then with SCO
    // off.
    for (const AudioPortConfig& config : configs) {
      if (config.portId == port.id) return config.id;
    }
    AudioPortConfig request, suggested;
    request.portId = port.id;
    bool applied = false;
    if (!Check(module_->setAudioPortConfig(request, &suggested, &applied), "setAudioPortConfig")) {
      return std::nullopt;
    }
    // Same two steps as for a mix port, with the suggestion sent back as a request for a new
    // configuration. The result is not held by any StreamSetup; for external devices
    // DisconnectPort removes it later.
    if (!applied) {
      suggested.id = 0;
      if (!Check(module_->setAudioPortConfig(suggested, &suggested, &applied),
                 "setAudioPortConfig") ||
          !applied) {
        Fail("no configuration on device port " + port.name);
        return std::nullopt;
      }
    }
    return suggested.id;
  }

  // The order of source and sink follows the audio: playback passes the mix first and the device
  // second, capture the reverse.
  bool SetPatch(int32_t source, int32_t sink, const char* text, StreamSetup& setup) {
    AudioPatch request, patch;
    request.sourcePortConfigIds = {source};
    request.sinkPortConfigIds = {sink};
    if (!Check(module_->setAudioPatch(request, &patch), std::string("setAudioPatch ") + text)) {
      return false;
    }
    // Stored at once, so a failure in a later step still has the patch taken down by the
    // destructor of setup.
    setup.patch_id = patch.id;
    Print("  patch %d: %s\n", patch.id, text);
    return true;
  }

  bool Play() {
    Print("playback: %s -> %s\n", kPlaybackMix, kSpeaker);
    const AudioPort* speaker = FindPort(kSpeaker, AudioPortExt::device);
    if (speaker == nullptr) return false;
    // Writes the frame count straight into the result, where CheckSpeaker later takes it as the
    // least that the speaker PCM must hold.
    return PlayTo(*speaker, "primary output -> speaker", options_.play_ms,
                  &result_.frames_written, /*show_speaker_health=*/true);
  }

  // Opens an output stream on mix port config `config` with one media
  // track of `content`; the stream's common part goes to `setup`.
  bool OpenOutput(const AudioPortConfig& config, const StreamFormat& format,
                  AudioContentType content, StreamSetup& setup,
                  IModule::OpenOutputStreamReturn* opened) {
    IModule::OpenOutputStreamArguments args;
    args.portConfigId = config.id;
    // The module may choose another size; the burst length used for playing is taken from the
    // opened stream instead.
    args.bufferSizeFrames = format.rate * kBufferMs / 1000;
    PlaybackTrackMetadata track;
    track.usage = AudioUsage::MEDIA;
    track.contentType = content;
    track.gain = 1.0f;
    // Needs a channel mask in the configuration. The callers have been through FormatOf, which
    // gives nothing without one.
    track.channelMask = *config.channelMask;
    args.sourceMetadata.tracks.push_back(track);
    if (!Check(module_->openOutputStream(args, opened), "openOutputStream")) return false;
    // A call that succeeds can still come back without a stream. The common part is what closes
    // it, so a stream without one is refused as well.
    if (opened->stream == nullptr || !opened->stream->getStreamCommon(&setup.common).isOk() ||
        setup.common == nullptr) {
      return Fail("openOutputStream gave no stream");
    }
    return true;
  }

  // Plays `play_ms` of the tone from the primary output to `sink`; the
  // primary output's PCM becomes `speaker_pcm_`.
  bool PlayTo(const AudioPort& sink, const char* patch_text, int play_ms, int64_t* frames_written,
              bool show_speaker_health) {
    const AudioPort* mix = FindPort(kPlaybackMix, AudioPortExt::mix);
    if (mix == nullptr) return false;

    // Declared before the client, so on any return the client is destroyed first and the stream,
    // patch and configuration are released after it.
    StreamSetup setup(module_);
    std::optional<AudioPortConfig> config = AddMixConfig(*mix, std::nullopt);
    if (!config.has_value()) return false;
    setup.mix_config_id = config->id;
    const std::optional<StreamFormat> format = FormatOf(*config);
    if (!format.has_value()) return Fail("no PCM format in " + config->toString());
    // The sink may be a port of ports_ or one that a connect call returned, which is why it comes
    // in as a port and not by name.
    const std::optional<int32_t> sink_config = DeviceConfigId(sink);
    if (!sink_config.has_value()) return false;
    if (!SetPatch(config->id, *sink_config, patch_text, setup)) return false;

    // The speaker's PCM: the device of the primary playback use case.
    const auto record = hal_audio::output::OutputStreamBuilder::GetDeviceConfig(
        hal_audio::output::OutputStreamBuilder::GetStreamType(kPlaybackMix));
    if (!record.has_value()) return Fail("no PCM device for the primary playback");
    // Looked up for each sink, not just the speaker: headset playback passes through this PCM as
    // well.
    speaker_pcm_ = card_->SharedPcm(record->pcm_device, true);
    if (speaker_pcm_ == nullptr) {
      return Fail("the card has no playback PCM " + std::to_string(record->pcm_device));
    }
    // Drops what an earlier stage left in the PCM, so a later check sees this tone alone. It also
    // means the speaker's recording is lost once another stage plays.
    speaker_pcm_->ClearRecorded();
    speaker_pcm_->SetPacing(platform::sim::Pacing::kImmediate);

    IModule::OpenOutputStreamReturn opened;
    if (!OpenOutput(*config, *format, AudioContentType::MUSIC, setup, &opened)) return false;
    Print("  output stream open on port config %d: %s, %lld frames per burst\n", config->id,
          format->ToString().c_str(), static_cast<long long>(opened.desc.bufferSizeFrames));

    StreamClient client(opened.desc, options_.reply_timeout_ns);
    if (!client.IsValid()) return Fail("the output stream's queues are not valid");
    // Both sides must agree on the frame size, because byte counts of bursts are turned into
    // frames with it below.
    if (client.frame_size() != format->frame_size()) {
      return Fail("frame size " + std::to_string(client.frame_size()) + ", expected " +
                  std::to_string(format->frame_size()));
    }
    std::string error;
    // The expected states follow the stream protocol: start leads to IDLE, the first burst to
    // ACTIVE, and a finished drain back to IDLE.
    if (!ReplyIs(client.Start(), "start", State::IDLE, &error)) return Fail(error);

    // Widened to 64 bits before the multiplication, so long plays do not overflow: 48000 Hz for
    // 1010 ms gives 48480 frames.
    const int64_t total = static_cast<int64_t>(format->rate) * play_ms / 1000;
    const int64_t burst_frames = static_cast<int64_t>(client.burst_bytes()) / format->frame_size();
    SineGenerator sine(options_.tone_hz, format->rate, format->channels, format->format);
    std::vector<uint8_t> chunk;
    int bursts = 0;
    // The last burst is cut to what remains. With 48480 frames and bursts of 960 there are 51
    // bursts, the last of 480 frames. One generator serves the whole loop, so the sine can run on
    // from burst to burst.
    for (int64_t done = 0; done < total; done += burst_frames, ++bursts) {
      chunk.clear();
      sine.Generate(static_cast<size_t>(std::min(burst_frames, total - done)), &chunk);
      std::optional<StreamClient::Reply> reply = client.WriteBurst(chunk.data(), chunk.size());
      if (!ReplyIs(reply, "burst", State::ACTIVE, &error)) return Fail(error);
      *frames_written += reply->fmqByteCount / format->frame_size();
    }
    // Both reports read the module dump while the stream is still open and patched to the speaker,
    // which is why they come before the drain.
    if (show_speaker_health && options_.speaker_health_wait_ms > 0) ShowSpeakerHealth();
    if (show_speaker_health) ShowWavesUnits();
    if (!ReplyIs(client.Drain(StreamDescriptor::DrainMode::DRAIN_ALL), "drain", State::IDLE,
                 &error)) {
      return Fail(error);
    }
    Print("  wrote %lld of %lld frames (%d ms of a %g Hz sine) in %d bursts, drained\n",
          static_cast<long long>(*frames_written), static_cast<long long>(total), play_ms,
          options_.tone_hz, bursts);
    // The count is the sum of what the replies say was taken, so a burst accepted in part shows up
    // here. It has to start at 0 when the method is entered.
    if (*frames_written != total) {
      return Fail("the output stream took " + std::to_string(*frames_written) + " of " +
                  std::to_string(total) + " frames");
    }
    // Closed here and not left to the destructor, so that a failed close fails the stage.
    if (!Check(setup.common->close(), "close")) return false;
    // Keeps the destructor from closing the stream a second time; the patch and the port
    // configuration are still released on return.
    setup.common.reset();
    Print("  output stream closed\n");
    return true;
  }

  // What one capture read.
  struct Captured {
    int64_t frames_expected = 0;
    int64_t frames = 0;
    std::optional<double> hz;
  };

  bool Capture() {
    Captured captured;
    // The DSP keeps a growing list of commands. Its length before the capture marks where the new
    // ones begin: with 40 before and 43 after, entries 40 to 42 belong to this capture.
    const size_t dsp_commands = platform::sim::UktDsp::Get().Commands().size();
    const bool ok =
        CaptureFrom(kCaptureMix, AudioSource::MIC, options_.capture_ms, nullptr, &captured);
    // Printed before the result is looked at, so the tuning that did reach the DSP can be seen
    // after a failed capture too.
    PrintRecordingTuning(dsp_commands);
    if (!ok) {
      return false;
    }
    // The result is filled on success alone; until then the numbers stay in the local record.
    result_.capture_frames_expected = captured.frames_expected;
    result_.frames_captured = captured.frames;
    result_.capture_hz = captured.hz;
    return true;
  }

  // The recording tuning blobs the capture tuner sent to the DSP since
  // command `first`.
  void PrintRecordingTuning(size_t first) {
    const std::vector<platform::sim::UktCommand> commands = platform::sim::UktDsp::Get().Commands();
    for (size_t i = first; i < commands.size(); ++i) {
      const platform::sim::UktCommand& command = commands[i];
      // Keeps bulk transfers whose address has direction 1 and passes over everything else the DSP
      // received in the meantime.
      if (command.kind != platform::sim::UktCommand::Kind::kBulk || command.address.direction != 1) {
        continue;
      }
      std::string text;
      // Bytes that cannot be printed become dots, so a binary blob still fits on one line.
      for (uint8_t byte : command.bytes) text += std::isprint(byte) ? static_cast<char>(byte) : '.';
      Print("  DSP recording tuning: block %d component %d: \"%s\"\n", command.address.block,
            command.address.component, text.c_str());
    }
  }

  // Reads `ms` of `mix_name` from the built-in microphones with one track
  // of `source`; `while_open` runs before the stream closes.
  bool CaptureFrom(const char* mix_name, AudioSource source, int ms,
                   const std::function<bool()>& while_open, Captured* captured) {
    Print("capture: %s -> %s\n", kBuiltInMic, mix_name);
    const AudioPort* mix = FindPort(mix_name, AudioPortExt::mix);
    const AudioPort* mic = FindPort(kBuiltInMic, AudioPortExt::device);
    if (mix == nullptr || mic == nullptr) return false;

    // As in PlayTo, this comes before the client, so the client goes away before the stream and
    // patch do.
    StreamSetup setup(module_);
    std::optional<AudioPortConfig> config = AddMixConfig(*mix, source);
    if (!config.has_value()) return false;
    setup.mix_config_id = config->id;
    const std::optional<StreamFormat> format = FormatOf(*config);
    if (!format.has_value()) return Fail("no PCM format in " + config->toString());
    const std::optional<int32_t> mic_config = DeviceConfigId(*mic);
    if (!mic_config.has_value()) return false;
    const std::string patch = std::string("built-in mic -> ") + mix_name;
    // Capture runs from the device to the mix, so the microphone's configuration is the source
    // here.
    if (!SetPatch(*mic_config, config->id, patch.c_str(), setup)) return false;

    const auto record = hal_audio::input::InputStreamBuilder::GetDeviceConfig(
        hal_audio::input::InputStreamBuilder::GetStreamType(mix_name));
    // A missing record or PCM is no failure here: the pacing is then left alone and the stream is
    // opened all the same.
    if (record.has_value()) {
      if (auto pcm = card_->SharedPcm(record->pcm_device, false)) {
        pcm->SetPacing(platform::sim::Pacing::kImmediate);
      }
    }

    IModule::OpenInputStreamReturn opened;
    if (!OpenInput(*config, *format, source, setup, &opened)) return false;
    Print("  input stream open on port config %d: %s, %lld frames per burst\n", config->id,
          format->ToString().c_str(), static_cast<long long>(opened.desc.bufferSizeFrames));

    StreamClient client(opened.desc, options_.reply_timeout_ns);
    if (!client.IsValid()) return Fail("the input stream's queues are not valid");
    if (client.frame_size() != format->frame_size()) {
      return Fail("frame size " + std::to_string(client.frame_size()) + ", expected " +
                  std::to_string(format->frame_size()));
    }
    std::string error;
    if (!ReplyIs(client.Start(), "start", State::IDLE, &error)) return Fail(error);

    captured->frames_expected = static_cast<int64_t>(format->rate) * ms / 1000;
    const int64_t expected_bytes = captured->frames_expected * format->frame_size();
    std::vector<uint8_t> data;
    int bursts = 0;
    // Reads up to the expected length in bytes, which is a whole number of frames: 48000 frames of
    // 4 bytes are 192000 bytes.
    if (!ReadBursts(client, expected_bytes, &data, &bursts)) return false;
    captured->frames = static_cast<int64_t>(data.size()) / format->frame_size();
    // The analysis works on the samples split out by channel count and format. An empty answer is
    // taken as silence and is not an error by itself.
    captured->hz = DominantFrequency(
        ChannelSamples(data.data(), data.size(), format->channels, format->format), format->rate);
    Print("  read %lld frames (%d ms) in %d bursts; dominant frequency %s\n",
          static_cast<long long>(captured->frames), ms, bursts,
          captured->hz.has_value() ? (std::to_string(std::lround(*captured->hz)) + " Hz").c_str()
                                   : "none (silence)");
    // Runs after the bursts but ahead of the close, so the callback sees the DSP in the state it
    // has during a capture. An empty function is skipped, and false from it fails the capture.
    if (while_open && !while_open()) return false;
    if (!Check(setup.common->close(), "close")) return false;
    setup.common.reset();
    Print("  input stream closed\n");
    return true;
  }

  // A VoIP uplink through the speech enhancer: the enhanced mono signal of
  // the microphones, while the DSP runs its telephony mode.
  bool EnhancedVoipCapture() {
    if (FindPort(kEnhancedVoipMix, AudioPortExt::mix) == nullptr) {
      Print("capture: no %s use case (no speech enhancer)\n", kEnhancedVoipMix);
      return true;
    }
    // Read before the stream opens, as the counterpart of the mode read during the call; the two
    // are stored side by side in the result.
    result_.tuner_mode_before_call = ShowTelephonyTuner("before the call");
    Captured captured;
    // Captures this and is run by CaptureFrom before that returns, so it does not outlive the
    // session. It answers true in any case, since it reports and does not judge.
    auto during_call = [this] {
      const platform::sim::MixerControl* mode = card_->FindControl("Audio DSP Mode");
      Print("  DSP mode during the call: %s\n", mode != nullptr ? mode->Text().c_str() : "none");
      result_.tuner_mode_in_call = ShowTelephonyTuner("during the call");
      return true;
    };
    if (!CaptureFrom(kEnhancedVoipMix, AudioSource::VOICE_COMMUNICATION, options_.voip_capture_ms,
                     during_call, &captured)) {
      return false;
    }
    if (options_.speech_enhancer_library.empty()) return true;
    // The service loaded the library from this path; ask it what it did.
    void* library = dlopen(options_.speech_enhancer_library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD gives a handle only when the library is already loaded in this process, so the
    // counters read are those of that loaded copy. A missing library and a missing symbol both end
    // in a null function.
    auto stats_function = library == nullptr
                              ? nullptr
                              : reinterpret_cast<FakeSpeechEnhancerStatsFunction>(
                                    dlsym(library, "fake_speech_enhancer_stats"));
    if (stats_function == nullptr) return Fail("the service has not loaded the speech enhancer");
    FakeSpeechEnhancerStats stats{};
    stats_function(&stats);
    // Gives back the reference that dlopen added. The numbers were copied into stats before and
    // stay usable.
    dlclose(library);
    result_.enhanced_bursts = stats.enhance_calls;
    Print("  speech enhancer: %d instance(s) created in mode %d, %d bursts enhanced\n",
          stats.creates, stats.create_mode, stats.enhance_calls);
    // The capture may have delivered sound without the enhancer, so the number of calls is what
    // proves the path.
    if (stats.enhance_calls == 0) return Fail("no burst went through the speech enhancer");
    return true;
  }

  // Prints the telephony tuner's DSP mode and tuning from the module dump
  // (and, for the Quorv3 tuner, the tuning blocks its module received);
  // answers the mode ("" without a tuner).
  std::string ShowTelephonyTuner(const char* when) {
    const std::string dump = DumpText();
    size_t section = std::string::npos;
    // Titles are tried in the order listed, and the first one present in the dump wins, wherever
    // it stands in the text. The position of the title then serves as the start for the searches
    // below.
    for (const char* title : {"FmQuorv3Hybrid Tuner:", "Quorv3 Tuner:", "ForteMedia Tuner:"}) {
      section = dump.find(title);
      if (section != std::string::npos) break;
    }
    if (section == std::string::npos) {
      Print("  telephony tuner: none\n");
      return "";
    }
    // Gives the rest of the line after the first match of key at or behind the title: a line
    // "dsp_mode_: 3" gives "3". A key that is not there gives an empty string.
    auto value = [&](const std::string& key) {
      const size_t at = dump.find(key, section);
      if (at == std::string::npos) return std::string();
      return dump.substr(at + key.size(), dump.find('\n', at) - at - key.size());
    };
    std::string mode = value("dsp_mode_: ");
    // Tuners write the mode under different labels, so the second one is tried when the first
    // finds nothing.
    if (mode.empty()) mode = value("Dsp mode: ");
    // Cuts the title at its colon, so "Quorv3 Tuner:" is printed as "Quorv3 Tuner".
    const std::string title = dump.substr(section, dump.find(':', section) - section);
    Print("  %s %s: DSP mode %s\n", title.c_str(), when, mode.c_str());
    const std::string route = value("TelephonyRouteConfig: ");
    if (!route.empty()) Print("    tuned for %s\n", route.c_str());
    int blocks = 0;
    for (const auto& command : platform::sim::UktDsp::Get().Commands()) {
      // Counts over the whole command history of the DSP, not just the current call, and so gives
      // a running total.
      const platform::sim::UktAddress quorv3{19, 24, 0};
      if (command.kind == platform::sim::UktCommand::Kind::kBulk && command.address == quorv3) {
        ++blocks;
      }
    }
    // The last total is kept in the result, so the line appears only when the number has changed
    // since the previous call of this method.
    if (blocks != result_.quorv3_tuning_blocks) {
      Print("    Quorv3 module received %d tuning block(s)\n", blocks);
      result_.quorv3_tuning_blocks = blocks;
    }
    return mode;
  }

  std::string DumpText() { return ModuleDumpText(*module_); }

  // The speaker's calibration and health lines of the dump, once the codec
  // has a health reading (it polls a while after the speaker is enabled).
  void ShowSpeakerHealth() {
    // A steady clock, so a change of the wall time neither shortens nor prolongs the wait.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(options_.speaker_health_wait_ms);
    std::string dump;
    while (true) {
      dump = DumpText();
      // The impedance is searched from the health heading on, so an impedance in an earlier part
      // of the dump is not taken for a reading.
      const size_t health = dump.find("Last speaker health data:");
      if (health != std::string::npos && dump.find("Impedance: ", health) != std::string::npos) {
        result_.speaker_health_read = true;
        break;
      }
      // Tested after the dump, so there is at least one look however short the wait, and the last
      // dump taken is the one shown below.
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A failed find gives npos, and a search that starts at npos finds nothing either. One missing
    // marker thus passes down the chain to the single test below.
    const size_t begin = dump.find("aidl module dump ===", dump.find("Speaker aidl module dump"));
    const size_t end = dump.find("Dump flag:", begin);
    if (begin == std::string::npos || end == std::string::npos) {
      Print("  speaker: no codec in the dump\n");
      return;
    }
    Print("  speaker codec %s\n", result_.speaker_health_read
                                     ? "calibration and first health reading:"
                                     : "calibration (no health reading yet):");
    std::istringstream lines(dump.substr(begin, end - begin));
    std::string line;
    // The section begins in the middle of the header line, so what is left of that line is
    // dropped.
    std::getline(lines, line);  // the codec's header
    // From the calibration on (the codec's control values are left out),
    // keeping the dump's indentation below the calibration's.
    std::optional<size_t> base;
    while (std::getline(lines, line)) {
      const size_t start = line.find_first_not_of(' ');
      if (start == std::string::npos) continue;
      // The first calibration line, or the line that says there is none, sets the base indentation
      // and switches the printing on. The 16 and 14 are the lengths of the two texts.
      if (!base.has_value() && (line.compare(start, 16, "Dump calibration") == 0 ||
                                line.compare(start, 14, "No calibration") == 0)) {
        base = start;
      }
      // Takes off the base indentation but not a character of text: with a base of 4, a line
      // indented by 6 keeps 2 spaces, and one indented by 2 loses just those 2.
      if (base.has_value()) Print("    %s\n", line.substr(std::min(start, *base)).c_str());
    }
  }

  // The Waves tuner's units (one per routed sink with a Waves instance), when
  // the platform has the tuner.
  void ShowWavesUnits() {
    const std::string dump = DumpText();
    const size_t tuner = dump.find("Playback Tuner: waves");
    // As with the speaker section, a missing tuner makes the following searches fail too, and the
    // method then returns without a word.
    const size_t begin = dump.find("Active Instance:", tuner);
    const size_t end = dump.find("Max Volume by Use Case:", begin);
    if (tuner == std::string::npos || begin == std::string::npos || end == std::string::npos) {
      return;
    }
    std::istringstream lines(dump.substr(begin, end - begin));
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      // A line of nothing but spaces has no first character and is skipped.
      const size_t start = line.find_first_not_of(' ');
      if (start != std::string::npos) Print("  waves tuner unit: %s\n", line.c_str() + start);
    }
  }

  // Plugs a display: the module connects the HDMI template port and answers
  // the new port with its profiles; then it is disconnected again.
  bool ConnectHdmi() {
    Print("hdmi: connect a display on %s\n", kHdmi);
    const AudioPort* hdmi = FindPort(kHdmi, AudioPortExt::device);
    if (hdmi == nullptr) return false;
    // A copy, so the template stays as it was in ports_. Reading the device part needs no test, as
    // FindPort has matched the tag.
    AudioPort request = *hdmi;
    request.ext.get<AudioPortExt::device>().device.address =
        ::aidl::android::media::audio::common::AudioDeviceAddress::make<
            ::aidl::android::media::audio::common::AudioDeviceAddress::id>("display-1");
    ::aidl::android::media::audio::common::ExtraAudioDescriptor sad;
    sad.standard = ::aidl::android::media::audio::common::AudioStandard::EDID;
    sad.audioDescriptor = {0x09, 0x07, 0x07};  // LPCM, 2 channels, 32-48 kHz, 16-24 bit
    request.extraAudioDescriptors.push_back(sad);
    AudioPort connected;
    if (!Check(module_->connectExternalDevice(request, &connected), "connectExternalDevice")) {
      return false;
    }
    result_.hdmi_port_id = connected.id;
    // The profiles come from the connected port, not from the template that was sent.
    result_.hdmi_profiles = connected.profiles.size();
    result_.hdmi_extra_descriptors = connected.extraAudioDescriptors.size();
    Print("  connected port %d \"%s\", %zu extra descriptor(s)\n", connected.id,
          connected.name.c_str(), connected.extraAudioDescriptors.size());
    for (const auto& profile : connected.profiles) {
      Print("    profile %s\n", profile.toString().c_str());
    }
    // No stream was opened and no configuration made on this port here, so it can be disconnected
    // directly, without the resets that DisconnectPort makes.
    if (!Check(module_->disconnectExternalDevice(connected.id), "disconnectExternalDevice")) {
      return false;
    }
    Print("  disconnected port %d\n", connected.id);
    return true;
  }

  // Disconnects an external device as the framework does: its port
  // configurations go first.
  bool DisconnectPort(int32_t port_id) {
    std::vector<AudioPortConfig> configs;
    if (!Check(module_->getAudioPortConfigs(&configs), "getAudioPortConfigs")) return false;
    // These include the device configuration that DeviceConfigId added. By this time the
    // StreamSetup of the playback is gone, and its patch with it, so nothing made here uses the
    // configuration any more.
    for (const AudioPortConfig& config : configs) {
      if (config.portId == port_id &&
          !Check(module_->resetAudioPortConfig(config.id), "resetAudioPortConfig")) {
        return false;
      }
    }
    if (!Check(module_->disconnectExternalDevice(port_id), "disconnectExternalDevice")) {
      return false;
    }
    Print("  disconnected port %d\n", port_id);
    return true;
  }

  // Connects an A2DP headset on kA2dpHeadphone through the module.
  std::optional<AudioPort> ConnectA2dpHeadset() {
    Print("a2dp: connect a headset on %s\n", kA2dpHeadphone);
    std::shared_ptr<::aidl::android::hardware::audio::core::IBluetoothA2dp> a2dp;
    if (!Check(module_->getBluetoothA2dp(&a2dp), "getBluetoothA2dp")) return std::nullopt;
    if (a2dp == nullptr) {
      Fail("the module has no IBluetoothA2dp");
      return std::nullopt;
    }
    // Enabled ahead of the connect call; a module without the A2DP interface has been turned away
    // just above.
    if (!Check(a2dp->setEnabled(true), "IBluetoothA2dp.setEnabled")) return std::nullopt;
    const AudioPort* headphone = FindPort(kA2dpHeadphone, AudioPortExt::device);
    if (headphone == nullptr) return std::nullopt;
    // The template is copied and given a device address, which makes the request stand for one
    // particular headset.
    AudioPort request = *headphone;
    request.ext.get<AudioPortExt::device>().device.address =
        ::aidl::android::media::audio::common::AudioDeviceAddress::make<
            ::aidl::android::media::audio::common::AudioDeviceAddress::mac>(
            std::vector<uint8_t>{0x00, 0x1b, 0x66, 0x0a, 0x2d, 0x55});
    AudioPort connected;
    if (!Check(module_->connectExternalDevice(request, &connected), "connectExternalDevice")) {
      return std::nullopt;
    }
    Print("  connected port %d \"%s\"\n", connected.id, connected.name.c_str());
    return connected;
  }

  // The spatializer output to an A2DP headset with the spatializer effect on
  // it: the 5.1 blocks go to the stream, the effect's binaural stereo to the
  // WAV file. Each channel's tone must be louder in the ear on its side
  // (equal within 3 dB for the centre and the LFE).
  bool PlaySpatialized() {
    const std::optional<AudioPort> headset = ConnectA2dpHeadset();
    if (!headset.has_value()) return false;
    std::vector<float> binaural;
    // The stream lives in a method of its own, so its patch and configuration are released on
    // return, before the headset is disconnected below.
    if (!PlaySpatializedTo(*headset, &binaural)) return false;
    Wav wav;
    wav.rate = 48000;
    wav.channels = 2;
    wav.format = SampleFormat::kFloat32;
    // The samples are interleaved left and right, so their number is twice the number of frames.
    // The WAV data is a plain copy of the floats, 8 bytes for a frame.
    wav.data.resize(binaural.size() * sizeof(float));
    std::memcpy(wav.data.data(), binaural.data(), wav.data.size());
    // An empty path means that no file is wanted, and the levels are checked all the same.
    if (!options_.spatializer_wav_path.empty() && !WriteWav(options_.spatializer_wav_path, wav)) {
      return Fail("cannot write " + options_.spatializer_wav_path);
    }
    Print("  %zu binaural frames saved to %s\n", binaural.size() / 2,
          options_.spatializer_wav_path.c_str());
    // Disconnects first, so that a poor result in the check does not leave the headset connected.
    return DisconnectPort(headset->id) && CheckSpatialized(binaural);
  }

  bool PlaySpatializedTo(const AudioPort& headset, std::vector<float>* binaural) {
    const AudioPort* mix = FindPort(kSpatializerMix, AudioPortExt::mix);
    if (mix == nullptr) return false;
    Print("spatializer: %s -> %s, a tone per 5.1 channel through the spatializer effect\n",
          kSpatializerMix, kA2dpHeadphone);
    StreamSetup setup(module_);
    // Gives the output a fixed I/O handle. The effect is later attached by the handle that the
    // module reports for this configuration.
    std::optional<AudioPortConfig> config = AddMixConfig(*mix, std::nullopt, kSpatializerIoHandle);
    if (!config.has_value()) return false;
    setup.mix_config_id = config->id;
    const std::optional<StreamFormat> format = FormatOf(*config);
    // The blocks are passed on as raw 5.1 float samples without conversion, so any other format
    // would be misread by the stream.
    if (!format.has_value() || format->format != SampleFormat::kFloat32 || format->channels != 6) {
      return Fail("the spatializer output is not 5.1 float: " + config->toString());
    }
    const std::optional<int32_t> sink_config = DeviceConfigId(headset);
    if (!sink_config.has_value()) return false;
    if (!SetPatch(config->id, *sink_config, "spatializer output -> A2DP headset", setup)) {
      return false;
    }
    IModule::OpenOutputStreamReturn opened;
    if (!OpenOutput(*config, *format, AudioContentType::MOVIE, setup, &opened)) return false;
    StreamClient client(opened.desc, options_.reply_timeout_ns);
    std::string error;
    if (!client.IsValid()) return Fail("the spatializer stream's queues are not valid");
    if (!ReplyIs(client.Start(), "start", State::IDLE, &error)) return Fail(error);
    // The output's I/O handle, as the module gave it to the opened stream.
    int32_t io_handle = 0;
    std::vector<AudioPortConfig> configs;
    if (!Check(module_->getAudioPortConfigs(&configs), "getAudioPortConfigs")) return false;
    // Reads the handle back from the module instead of taking the constant, so the effect gets
    // what the module really stored. It stays 0 when the configuration is not found or has no mix
    // part.
    for (const AudioPortConfig& c : configs) {
      if (c.id == config->id && c.ext.getTag() == AudioPortExt::mix) {
        io_handle = c.ext.get<AudioPortExt::mix>().handle;
      }
    }
    const auto device = headset.ext.get<AudioPortExt::device>().device.type;

    int64_t frames_written = 0;
    // Called for one block at a time and answers false to stop the effect run. The error text is
    // shared with the code around it, which reports it again; Fail keeps the first one.
    auto to_stream = [&](const std::vector<float>& block) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
      const size_t total = block.size() * sizeof(float);
      for (size_t done = 0; done < total;) {
        // A block need not match the stream's burst size, so it is cut into pieces, the last of
        // which may be shorter.
        const size_t chunk = std::min(client.burst_bytes(), total - done);
        std::optional<StreamClient::Reply> reply = client.WriteBurst(bytes + done, chunk);
        if (!ReplyIs(reply, "burst", State::ACTIVE, &error)) return Fail(error);
        // With 6 channels of 4 bytes, 24 bytes taken count as one frame.
        frames_written += reply->fmqByteCount / format->frame_size();
        done += chunk;
      }
      return true;
    };
    // At 48 kHz a millisecond has 48 frames, so 1000 ms are 48000 frames. The division drops an
    // incomplete last block.
    const int blocks = options_.spatializer_play_ms * 48 / kSpatializerBlockFrames;
    // The effect needs an output file, so standard output steps in when the session has none.
    if (!RunSpatializerEffect(options_.out != nullptr ? options_.out : stdout, io_handle, {device},
                              blocks, to_stream, binaural, &error)) {
      return Fail(error);
    }
    if (!ReplyIs(client.Drain(StreamDescriptor::DrainMode::DRAIN_ALL), "drain", State::IDLE,
                 &error)) {
      return Fail(error);
    }
    if (!Check(setup.common->close(), "close")) return false;
    setup.common.reset();
    Print("  %d ms: %lld frames of 5.1 written to the spatializer output\n",
          options_.spatializer_play_ms, static_cast<long long>(frames_written));
    return true;
  }

  // The level of each channel's tone in each ear over the last second.
  bool CheckSpatialized(const std::vector<float>& binaural) {
    static constexpr const char* kNames[6] = {"front left", "front right", "centre",
                                              "LFE",        "surround left", "surround right"};
    static constexpr int kSide[6] = {-1, 1, 0, 0, -1, 1};  // -1 left, 1 right, 0 centre
    const size_t frames = binaural.size() / 2;
    // Uses the last 48000 frames, one second, so that the start of the effect weighs less: 72000
    // frames are read from 24000 on. A shorter recording is used whole.
    const size_t from = frames > 48000 ? frames - 48000 : 0;
    std::vector<float> left, right;
    for (size_t i = from; i < frames; ++i) {
      left.push_back(binaural[2 * i]);
      right.push_back(binaural[2 * i + 1]);
    }
    bool ok = true;
    for (int c = 0; c < 6; ++c) {
      const double hz = kSpatializerToneHz[c];
      const double l = ToneLevelDb(left, hz, 48000);
      const double r = ToneLevelDb(right, hz, 48000);
      // Stored for all six channels, also after one has failed, so the result shows the full
      // picture.
      result_.spatializer_levels.emplace_back(l, r);
      // For a side channel the louder ear must lead by more than 1 dB. With left at -20 and right
      // at -26, l - r is 6: a left channel passes, while a right channel gets -6 and fails. Centre
      // channels may differ by less than 3 dB.
      const bool follows = kSide[c] == 0 ? std::fabs(l - r) < 3 : (l - r) * -kSide[c] > 1;
      ok = ok && follows;
      Print("  %-14s %5.0f Hz: left ear %6.1f dB, right ear %6.1f dB%s\n", kNames[c], hz, l, r,
            follows ? "" : "  (does not follow its position)");
    }
    // Fail returns false, so the expression records the error and gives the result in one go.
    return ok || Fail("the binaural levels do not follow the source positions");
  }

  // Connects an A2DP headset as the framework does (A2DP offload enabled,
  // the template port connected with the headset's address), plays the
  // tone to it from the primary output and disconnects it. Prints what the
  // Bluetooth stack's A2DP session saw: its codec, the DSP's mode and
  // encoder record, the requests in order and the frames sent while started.
  bool PlayToA2dpHeadset() {
    namespace bta = ::aidl::android::hardware::bluetooth::audio;
    // The session has to exist already; InstallSbcA2dpSession puts one of this type in place.
    auto session = bta::BluetoothAudioSessionInstance::GetSessionInstance(
        bta::SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
    if (session == nullptr) return Fail("no A2DP session");
    const std::optional<AudioPort> headset = ConnectA2dpHeadset();
    if (!headset.has_value()) return false;
    const AudioPort& connected = *headset;
    result_.a2dp_port_id = connected.id;
    // The DSP sends what reaches the primary PCM to the link while the
    // session is started.
    const auto record = hal_audio::output::OutputStreamBuilder::GetDeviceConfig(
        hal_audio::output::OutputStreamBuilder::GetStreamType(kPlaybackMix));
    // The record is tested here, and a missing one gives a null PCM, so the code after the next
    // check may use its fields freely.
    const auto primary = record.has_value() ? card_->SharedPcm(record->pcm_device, true) : nullptr;
    if (primary == nullptr) return Fail("no PCM device for the primary playback");
    const std::optional<SampleFormat> sample = SampleFormatFromPcmType(record->pcm_type);
    // Unlike the streams, this uses the PCM's own format from its device record: 2 channels of 2
    // bytes make 4 bytes a frame. Zero is refused because the frame source divides by it.
    const size_t frame_size = sample.has_value() ? record->channels * BytesPerSample(*sample) : 0;
    if (frame_size == 0) return Fail("no frame size for the primary playback");
    // The function holds its own reference to the PCM and so may be called after this method has
    // returned. PlayTo clears the recording at its start, so the count begins again with each
    // playback.
    session->SetFrameSource([primary, frame_size] { return primary->Recorded().size() / frame_size; });
    // Comes before the normal playback, which then shows the same headset with SCO off again.
    if (options_.sco_hold_ms > 0 && !PlayWhileScoIsOn(connected, *session)) return false;
    Print("playback: %s -> %s\n", kPlaybackMix, kA2dpHeadphone);
    if (!PlayTo(connected, "primary output -> A2DP headset", options_.a2dp_play_ms,
                &result_.a2dp_frames_written, /*show_speaker_health=*/false)) {
      return false;
    }
    // The stream was closed and its patch released inside PlayTo, so the port is free to go. The
    // session is printed afterwards and so includes what the disconnect caused.
    if (!DisconnectPort(connected.id)) return false;
    PrintA2dpSession(*session);
    return true;
  }

  // With SCO on (IBluetooth), routing keeps the A2DP headset out: the
  // stream plays, but no edge reaches the headset, so the Bluetooth device
  // neither sets the DSP's "BT Mode" nor starts the A2DP session. SCO off
  // lets the headset back in.
  bool PlayWhileScoIsOn(const AudioPort& headset,
                        const ::aidl::android::hardware::bluetooth::audio::BluetoothAudioSession&
                            session) {
    using ::aidl::android::hardware::audio::core::IBluetooth;
    std::shared_ptr<IBluetooth> bluetooth;
    if (!Check(module_->getBluetooth(&bluetooth), "getBluetooth")) return false;
    if (bluetooth == nullptr) return Fail("the module has no IBluetooth");
    IBluetooth::ScoConfig sco;
    sco.isEnabled = ::aidl::android::media::audio::common::Boolean{true};
    sco.mode = IBluetooth::ScoConfig::Mode::SCO_WB;
    IBluetooth::ScoConfig answer;
    if (!Check(bluetooth->setScoConfig(sco, &answer), "IBluetooth.setScoConfig")) return false;
    Print("bluetooth: SCO on (%s), then the tone to the A2DP headset\n",
          toString(answer.mode).c_str());
    // The counters run on from earlier activity, so they are noted before the playback and
    // subtracted after it: 3 starts before and 3 after mean 0 while SCO was on.
    const size_t starts = session.CountCalls("StartStream");
    const uint64_t frames = session.frames_received();
    const int mode_writes = card_->Control("BT Mode").WriteCount();
    int64_t written = 0;
    if (!PlayTo(headset, "primary output -> A2DP headset (SCO on)", options_.sco_hold_ms, &written,
                /*show_speaker_health=*/false)) {
      return false;
    }
    // Recorded and printed but not judged here; whoever receives the result decides what the
    // numbers should be.
    result_.a2dp_starts_with_sco_on = session.CountCalls("StartStream") - starts;
    result_.a2dp_frames_with_sco_on = static_cast<int64_t>(session.frames_received() - frames);
    result_.bt_mode_writes_with_sco_on = card_->Control("BT Mode").WriteCount() - mode_writes;
    Print("  while SCO is on: A2DP session %zu starts, %lld frames; DSP \"BT Mode\" %d writes\n",
          result_.a2dp_starts_with_sco_on, static_cast<long long>(result_.a2dp_frames_with_sco_on),
          result_.bt_mode_writes_with_sco_on);
    // Must come before the next playback, which expects the headset to be reachable. The request
    // is reused with just the switch changed.
    sco.isEnabled = ::aidl::android::media::audio::common::Boolean{false};
    if (!Check(bluetooth->setScoConfig(sco, &answer), "IBluetooth.setScoConfig")) return false;
    Print("bluetooth: SCO off\n");
    return true;
  }

  void PrintA2dpSession(const ::aidl::android::hardware::bluetooth::audio::BluetoothAudioSession&
                            session) {
    namespace bta = ::aidl::android::hardware::bluetooth::audio;
    const bta::AudioConfiguration config = session.GetAudioConfig();
    if (config.getTag() == bta::AudioConfiguration::a2dpConfig) {
      const auto& codec = config.get<bta::AudioConfiguration::a2dpConfig>();
      Print("  A2DP session: codec %s, %d bit/s, peer MTU %d\n", toString(codec.codecType).c_str(),
            codec.encodedAudioBitrate, codec.peerMtu);
    }
    std::string bytes;
    for (uint8_t byte : card_->Control("A2DP Encoder Parameters").Bytes()) {
      // Room for two digits, the space and the closing zero: byte 10 becomes "0a ".
      char hex[4];
      snprintf(hex, sizeof(hex), "%02x ", byte);
      bytes += hex;
    }
    Print("  DSP: BT Mode \"%s\", A2DP Encoder Parameters %s\n",
          card_->Control("BT Mode").Text().c_str(), bytes.c_str());
    std::string calls;
    for (const auto& call : session.Calls()) {
      // Builds one line in call order, with the detail in brackets where there is one.
      calls += (calls.empty() ? "" : ", ") + call.name;
      if (!call.detail.empty()) calls += "(" + call.detail + ")";
    }
    Print("  session requests and answers: %s\n", calls.c_str());
    // Taken from the session's own count of frames, not from what the stream accepted, so the two
    // can be compared in the result.
    result_.a2dp_frames_received = static_cast<int64_t>(session.frames_received());
    Print("  frames sent to the headset while started: %lld\n",
          static_cast<long long>(result_.a2dp_frames_received));
  }

  // Opens an input stream on `config` with one track of `source`; the stream
  // is kept in `setup`.
  bool OpenInput(const AudioPortConfig& config, const StreamFormat& format, AudioSource source,
                 StreamSetup& setup, IModule::OpenInputStreamReturn* opened) {
    IModule::OpenInputStreamArguments args;
    args.portConfigId = config.id;
    // As for the output, this is a request in frames; bursts are later sized by what the opened
    // stream reports.
    args.bufferSizeFrames = format.rate * kBufferMs / 1000;
    RecordTrackMetadata track;
    track.source = source;
    track.gain = 1.0f;
    track.channelMask = *config.channelMask;
    args.sinkMetadata.tracks.push_back(track);
    if (!Check(module_->openInputStream(args, opened), "openInputStream")) return false;
    // A stream without its common part could not be closed, so it is refused like a missing one.
    if (opened->stream == nullptr || !opened->stream->getStreamCommon(&setup.common).isOk() ||
        setup.common == nullptr) {
      return Fail("openInputStream gave no stream");
    }
    return true;
  }

  // Reads `expected_bytes` from a started input stream, burst by burst.
  bool ReadBursts(StreamClient& client, int64_t expected_bytes, std::vector<uint8_t>* data,
                  int* bursts, std::optional<StreamClient::Reply>* last = nullptr) {
    data->reserve(static_cast<size_t>(expected_bytes));
    std::string error;
    // Counts what is already in data, so the vector must be empty on entry for the full length to
    // be read. An expected length of 0 reads nothing.
    while (static_cast<int64_t>(data->size()) < expected_bytes) {
      // The last request is cut to the remaining bytes, so no more is asked for than expected.
      const size_t want = static_cast<size_t>(std::min<int64_t>(
          client.burst_bytes(), expected_bytes - static_cast<int64_t>(data->size())));
      const size_t before = data->size();
      std::optional<StreamClient::Reply> reply = client.ReadBurst(want, data);
      if (!ReplyIs(reply, "burst", State::ACTIVE, &error)) return Fail(error);
      ++*bursts;
      // Without this a stream that answers correctly but delivers nothing would keep the loop
      // going for ever.
      if (data->size() == before) return Fail("a capture burst delivered no data");
      // Keeps the reply of the latest burst, whose position and time ReadLookback prints.
      if (last != nullptr) *last = reply;
    }
    return true;
  }

  // The sound-trigger framework's part: a sample hotword model, a
  // recognition the simulated DSP reports, and its look-back audio read
  // through the hotword capture stream on the recognition's io handle.
  bool Hotword() {
    Print("sound trigger: sample hotword model -> DSP, hotword, look-back capture\n");
    platform::sim::SoundTriggerDsp& dsp = *options_.sound_trigger_dsp;
    auto hw = ISoundTriggerHw::fromBinder(
        ::ndk::SpAIBinder(AServiceManager_checkService(kSoundTriggerService)));
    if (hw == nullptr) return Fail(std::string("no service ") + kSoundTriggerService);
    // Registered before the properties are read, so a call that arrives early is already counted
    // when the line below is printed.
    auto resources = ::ndk::SharedRefBase::make<ResourcesListener>();
    if (!Check(hw->registerGlobalCallback(resources), "registerGlobalCallback")) return false;
    soundtrigger::Properties properties;
    if (!Check(hw->getProperties(&properties), "getProperties")) return false;
    Print("  properties: %s, model architecture \"%s\", %d models, %d ms buffer%s\n",
          properties.implementor.c_str(), properties.supportedModelArch.c_str(),
          properties.maxSoundModels, properties.maxBufferMs,
          resources->calls > 0 ? ", resources available" : "");

    const std::vector<uint8_t> bytes = SampleHotwordModel();
    const std::string model_file = platform::ResolvePath(options_.model_path);
    std::error_code ec;
    // The error code is not looked at: if the directory cannot be made, the write that follows
    // fails and reports it.
    std::filesystem::create_directories(std::filesystem::path(model_file).parent_path(), ec);
    if (!platform::WriteStringToPath(options_.model_path,
                                     std::string(bytes.begin(), bytes.end()))) {
      return Fail("cannot write " + options_.model_path);
    }
    soundtrigger::PhraseSoundModel model;
    model.common.type = soundtrigger::SoundModelType::KEYPHRASE;
    model.common.uuid = "1b2c3d4e-0000-4000-8000-00000000a001";
    model.common.vendorUuid = "7a1c0de0-5a6b-4c7d-8e9f-00000000beef";
    // The service gets the model as an open file together with its size, which must equal the
    // number of bytes written above.
    model.common.data.set(platform::OpenPath(options_.model_path, O_RDONLY));
    model.common.dataSize = static_cast<int32_t>(bytes.size());
    // The phrase has id 1, and the recognition request further down names the same id.
    model.phrases.push_back(soundtrigger::Phrase{1, 1, {0}, "en-US", "hey zorbel"});
    auto recorder = ::ndk::SharedRefBase::make<RecognitionRecorder>();
    int32_t handle = -1;
    if (!Check(hw->loadPhraseSoundModel(model, recorder, &handle), "loadPhraseSoundModel")) {
      return false;
    }
    result_.model_handle = handle;
    Print("  loaded %s (%zu bytes) as model %d: %zu chunks to the DSP\n",
          options_.model_path.c_str(), bytes.size(), handle, dsp.ModelChunks().size());

    soundtrigger::RecognitionConfig config;
    // Asks for the audio along with the event, which is what the look-back stream reads
    // afterwards.
    config.captureRequested = true;
    config.phraseRecognitionExtras.push_back(soundtrigger::PhraseRecognitionExtra{1, 1, 0, {}});
    // The I/O handle links the recognition to its audio: ReadLookback puts the same number on the
    // mix port it opens.
    if (!Check(hw->startRecognition(handle, 0, kHotwordIoHandle, config), "startRecognition")) {
      return false;
    }
    Print("  recognition started on io handle %d; the DSP is %s\n", kHotwordIoHandle,
          dsp.Detecting(1) ? "detecting" : "NOT detecting");

    // The DSP hears the hotword at 5 s of its clock and keeps the look-back
    // audio; the boot clock runs 1 s behind the DSP clock.
    dsp.SetTimestampTicks(5 * kDspTicksPerSecond);
    // Pairs 192000000 ticks, 10 s of the DSP, with 9 s of the boot clock. The hotword at 5 s of
    // the DSP clock, 96000000 ticks, therefore falls at 4 s of the boot clock.
    dsp.SetClock(10 * kDspTicksPerSecond, 9'000'000'000);
    const size_t lookback_frames = static_cast<size_t>(16000 * options_.lookback_ms / 1000);
    // The audio must be queued before the hotword is reported, since reading starts soon after the
    // event. At 16 kHz, 500 ms are 8000 stereo frames, or 32000 bytes.
    if (!dsp.QueueHotwordAudio(SineFrames(options_.lookback_hz, lookback_frames, 16000, 2,
                                          SampleFormat::kInt16))) {
      return Fail("the DSP's look-back buffer is full");
    }
    if (!dsp.Hotword()) return Fail("the DSP could not report the hotword");
    // The event may come on another thread, so this blocks for up to 5 s. The count is taken right
    // after the first event.
    auto recognition = recorder->Wait();
    if (!recognition.has_value()) return Fail("no recognition event");
    result_.recognitions = recorder->count();
    const soundtrigger::RecognitionEvent& event = recognition->second.common;
    // The event describes its audio in another type. Copying the three fields into a port
    // configuration lets FormatOf read it; without them the output says none.
    std::optional<StreamFormat> event_format;
    if (event.audioConfig.has_value()) {
      AudioPortConfig described;
      described.sampleRate = ::aidl::android::media::audio::common::Int{
          event.audioConfig->base.sampleRate};
      described.channelMask = event.audioConfig->base.channelMask;
      described.format = event.audioConfig->base.format;
      event_format = FormatOf(described);
    }
    Print("  recognition event: model %d, status %s, type %s, capture %s, audio %s, "
          "%zu phrase result(s)\n",
          recognition->first, toString(event.status).c_str(), toString(event.type).c_str(),
          event.captureAvailable ? "available" : "not available",
          event_format.has_value() ? event_format->ToString().c_str() : "none",
          recognition->second.phraseExtras.size());

    // Read while the model is still loaded and before the recognition is stopped.
    if (!ReadLookback()) return false;
    // Stops first and unloads second; a failed stop leaves the model loaded and ends the stage.
    if (!Check(hw->stopRecognition(handle), "stopRecognition") ||
        !Check(hw->unloadSoundModel(handle), "unloadSoundModel")) {
      return false;
    }
    Print("  recognition stopped, model %d unloaded\n", handle);
    // Judged after the model is unloaded, so a wrong tone does not leave it behind. Silence has no
    // frequency and fails as well.
    const bool tone_ok = result_.lookback_hz.has_value() &&
                         std::abs(*result_.lookback_hz - options_.lookback_hz) <=
                             options_.tolerance_hz;
    if (!tone_ok) return Fail("the look-back audio is not the DSP's tone");
    return true;
  }

  bool ReadLookback() {
    const AudioPort* mix = FindPort(kHotwordMix, AudioPortExt::mix);
    if (mix == nullptr) return false;
    // No patch is made for this stream, so the patch id stays 0 and the destructor has just the
    // stream and the configuration to release.
    StreamSetup setup(module_);
    std::optional<AudioPortConfig> config =
        AddMixConfig(*mix, AudioSource::HOTWORD, kHotwordIoHandle);
    if (!config.has_value()) return false;
    setup.mix_config_id = config->id;
    const std::optional<StreamFormat> format = FormatOf(*config);
    if (!format.has_value()) return Fail("no PCM format in " + config->toString());
    IModule::OpenInputStreamReturn opened;
    if (!OpenInput(*config, *format, AudioSource::HOTWORD, setup, &opened)) return false;
    StreamClient client(opened.desc, options_.reply_timeout_ns);
    if (!client.IsValid()) return Fail("the hotword stream's queues are not valid");
    std::string error;
    if (!ReplyIs(client.Start(), "start", State::IDLE, &error)) return Fail(error);
    // Uses the stream's own rate and frame size, which the module chose, and not the 16 kHz stereo
    // of the queued audio.
    const int64_t expected_bytes =
        static_cast<int64_t>(format->rate) * options_.lookback_ms / 1000 * format->frame_size();
    std::vector<uint8_t> data;
    int bursts = 0;
    std::optional<StreamClient::Reply> last;
    if (!ReadBursts(client, expected_bytes, &data, &bursts, &last)) return false;
    result_.lookback_frames = static_cast<int64_t>(data.size()) / format->frame_size();
    result_.lookback_hz = DominantFrequency(
        ChannelSamples(data.data(), data.size(), format->channels, format->format), format->rate);
    Print("  hotword stream (%s, io handle %d): read %lld frames (%d ms) in %d bursts; "
          "dominant frequency %s (expected %g Hz); position %lld frames at %lld ns\n",
          format->ToString().c_str(), kHotwordIoHandle,
          static_cast<long long>(result_.lookback_frames), options_.lookback_ms, bursts,
          result_.lookback_hz.has_value()
              ? (std::to_string(std::lround(*result_.lookback_hz)) + " Hz").c_str()
              : "none (silence)",
          options_.lookback_hz, static_cast<long long>(last->observable.frames),
          static_cast<long long>(last->observable.timeNs));
    if (!Check(setup.common->close(), "close")) return false;
    setup.common.reset();
    return true;
  }

  void DumpModule() {
    // A negative descriptor means that no dump is wanted.
    if (options_.dump_fd < 0) return;
    Print("----- module dump -----\n");
    module_->dump(options_.dump_fd, nullptr, 0);
    Print("----- end of module dump -----\n");
  }

  // Needs a finished Play, which sets the PCM and the frame count, and must come before any other
  // stage plays through that PCM.
  bool CheckSpeaker() {
    return CheckTone(*speaker_pcm_, "speaker", options_.wav_path, result_.frames_written,
                     &result_.speaker_frames, &result_.speaker_hz);
  }

  // Saves what `pcm` received as a WAV file and checks it holds the tone,
  // at least `expected_frames` of it.
  bool CheckTone(const platform::sim::PcmDevice& pcm, const std::string& label,
                 const std::string& wav_path, int64_t expected_frames, int64_t* frames,
                 std::optional<double>* hz) {
    // Saves first and then checks the file as read back, so the verdict covers the WAV that is
    // left for the user as well as the PCM.
    if (!pcm.SaveWav(wav_path)) return Fail("cannot write " + wav_path);
    std::string error;
    std::optional<Wav> wav = ReadWav(wav_path, &error);
    if (!wav.has_value()) return Fail("cannot read back " + wav_path + ": " + error);
    *frames = static_cast<int64_t>(wav->frames());
    *hz = DominantFrequency(
        ChannelSamples(wav->data.data(), wav->data.size(), wav->channels, wav->format), wav->rate);
    Print("%s PCM %s received %lld frames (%s, %d ch, %d Hz), saved as %s\n", label.c_str(),
          pcm.NodeName().c_str(), static_cast<long long>(*frames), ToString(wav->format),
          wav->channels, wav->rate, wav_path.c_str());
    // The distance from the expected tone may be as large as the tolerance: with 440 Hz and 5 Hz,
    // 435 still passes and 434 does not.
    const bool tone_ok = hz->has_value() && std::abs(**hz - options_.tone_hz) <= options_.tolerance_hz;
    Print("dominant frequency: %s (expected %g Hz): %s\n",
          hz->has_value() ? (std::to_string(std::lround(**hz)) + " Hz").c_str() : "none",
          options_.tone_hz, tone_ok ? "OK" : "WRONG");
    if (!tone_ok) return Fail("the " + label + " did not receive the tone");
    // More frames than expected are accepted, fewer are not.
    if (*frames < expected_frames) {
      return Fail("the " + label + " received " + std::to_string(*frames) + " of " +
                  std::to_string(expected_frames) + " frames");
    }
    return true;
  }

  // Plugs a USB headset (a second simulated card with its /proc/asound
  // files), connects it through the module, plays the tone to it (the UKT
  // DSP streams the primary output to the card's PCM), checks what the
  // headset's PCM received, then disconnects and unplugs it.
  bool ConnectUsb() {
    platform::sim::UsbAudioCard headset;
    headset.number = options_.usb_card;
    headset.stream = options_.usb_stream;
    Print("usb: plug a headset \"%s\" (%s) as card %d\n", headset.name.c_str(),
          headset.usb_id.c_str(), headset.number);
    std::string error;
    // The card must be present before the port is connected, because the device address names it
    // by number.
    const auto card = platform::sim::SoundCards::Install(headset.Xml(), &error);
    if (card == nullptr) return Fail("cannot plug the USB headset: " + error);
    // The result is kept and not returned at once, so the card is removed after a failure too.
    // PlayToUsb has let go of its streams by then.
    const bool ok = PlayToUsb(*card);
    platform::sim::SoundCards::Remove(headset.number);
    Print("  unplugged card %d\n", headset.number);
    return ok;
  }

  bool PlayToUsb(platform::sim::SoundCard& card) {
    const AudioPort* usb = FindPort(kUsbHeadset, AudioPortExt::device);
    if (usb == nullptr) return false;
    AudioPort request = *usb;
    // The address is the card number and the device number 0, the same device whose playback PCM
    // is fetched below.
    request.ext.get<AudioPortExt::device>().device.address =
        ::aidl::android::media::audio::common::AudioDeviceAddress::make<
            ::aidl::android::media::audio::common::AudioDeviceAddress::alsa>(
            std::vector<int32_t>{card.number(), 0});
    AudioPort connected;
    if (!Check(module_->connectExternalDevice(request, &connected), "connectExternalDevice")) {
      return false;
    }
    result_.usb_port_id = connected.id;
    result_.usb_profiles = connected.profiles.size();
    Print("  connected port %d \"%s\"\n", connected.id, connected.name.c_str());
    for (const auto& profile : connected.profiles) {
      Print("    profile %s\n", profile.toString().c_str());
    }
    const auto usb_pcm = card.SharedPcm(0, true);
    if (usb_pcm == nullptr) return Fail("the USB card has no playback PCM 0");
    // Empties the headset's PCM, so the check finds just what this playback brings.
    usb_pcm->ClearRecorded();
    const auto record = hal_audio::output::OutputStreamBuilder::GetDeviceConfig(
        hal_audio::output::OutputStreamBuilder::GetStreamType(kPlaybackMix));
    const auto primary = record.has_value() ? card_->SharedPcm(record->pcm_device, true) : nullptr;
    if (primary == nullptr) return Fail("no PCM device for the primary playback");
    // From here on the primary PCM passes its data to the headset's. It has to be set before the
    // tone starts, or the beginning would be missing.
    primary->ForwardTo(usb_pcm);
    Print("playback: %s -> %s\n", kPlaybackMix, kUsbHeadset);
    int64_t written = 0;
    // Counts into a local variable, as the number in the result belongs to the speaker.
    bool ok = PlayTo(connected, "primary output -> usb headset", options_.usb_play_ms, &written,
                     /*show_speaker_health=*/false);
    // Undone whether or not the playback worked, so later playback no longer reaches a card that
    // is about to be removed.
    primary->ForwardTo(nullptr);
    ok = ok && CheckTone(*usb_pcm, "usb headset", options_.usb_wav_path, written,
                         &result_.usb_frames, &result_.usb_hz);
    // Runs after a failed check too, and its own failure overrides the result.
    if (!DisconnectPort(connected.id)) return false;
    return ok;
  }

  const SessionOptions& options_;
  SessionResult& result_;
  std::shared_ptr<IModule> module_;
  // Taken once in Run. Ports that a connect call returns are not added, so they are passed between
  // methods as values or references.
  std::vector<AudioPort> ports_;
  std::shared_ptr<platform::sim::SoundCard> card_;
  // Set by PlayTo on each playback and shared with the card, which keeps the recording readable
  // after the stream has closed.
  std::shared_ptr<platform::sim::PcmDevice> speaker_pcm_;
};

}  // namespace

SessionResult RunAudioSession(const SessionOptions& options) {
  SessionResult result;
  // The session is a temporary that fills result while it runs and is gone before the return; ok
  // is written last, from what Run answers.
  result.ok = Session(options, result).Run();
  return result;
}

}  // namespace host::framework
