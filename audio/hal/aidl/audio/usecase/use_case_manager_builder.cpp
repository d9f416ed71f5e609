// Builds the fixed table of playback, capture and voice-call mix ports and loads it into a
// UseCaseManager. Small helpers turn formats, layouts, rates and flags into AudioPort descriptors,
// which AddUseCase wraps in use cases. The options decide which optional ports, formats and names
// appear. Voice-call ports must be registered before the static configurations, which are derived
// from them by name. Names and ids must be unique across all groups, because a duplicate stops the
// process.
#define LOG_TAG "AHal::UseCaseManagerBuilder"

#include "audio/hal/aidl/audio/usecase/use_case_manager_builder.h"

#include <aidl/android/media/audio/common/AudioInputFlags.h>
#include <aidl/android/media/audio/common/AudioOutputFlags.h>
#include <android-base/logging.h>
#include <media/stagefright/foundation/MediaDefs.h>

#include <initializer_list>

#include "audio/hal/aidl/audio/router/id_generator.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

namespace {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioFormatDescription;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioInputFlags;
using ::aidl::android::media::audio::common::AudioIoFlags;
using ::aidl::android::media::audio::common::AudioOutputFlags;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::AudioPortMixExt;
using ::aidl::android::media::audio::common::AudioProfile;
using ::aidl::android::media::audio::common::Int;
using ::aidl::android::media::audio::common::PcmType;

AudioChannelLayout Layout(int32_t mask) {
  return AudioChannelLayout::make<AudioChannelLayout::Tag::layoutMask>(mask);
}
AudioChannelLayout Index(int32_t mask) {
  return AudioChannelLayout::make<AudioChannelLayout::Tag::indexMask>(mask);
}
// These constants are filled in during static initialization, so the builder must not be run from
// another source file's static initializer.
const AudioChannelLayout kMono = Layout(AudioChannelLayout::LAYOUT_MONO);
const AudioChannelLayout kStereo = Layout(AudioChannelLayout::LAYOUT_STEREO);

// Sets type and pcm together and leaves encoding empty, the reverse of Encoded, which sets just
// the MIME string and leaves type and pcm at their defaults.
AudioFormatDescription Pcm(PcmType type) {
  AudioFormatDescription format;
  format.type = AudioFormatType::PCM;
  format.pcm = type;
  return format;
}
AudioFormatDescription Encoded(const char* encoding) {
  AudioFormatDescription format;
  format.encoding = encoding;
  return format;
}

AudioProfile Profile(std::string name, AudioFormatDescription format,
                     std::vector<AudioChannelLayout> layouts, std::vector<int32_t> rates) {
  AudioProfile profile;
  profile.name = std::move(name);
  profile.format = std::move(format);
  profile.channelMasks = std::move(layouts);
  profile.sampleRates = std::move(rates);
  return profile;
}

// Enumerators are bit positions, not masks, so each is shifted before being combined: values 1 and
// 2 give 2 | 4 = 6. Passing a raw enumerator as the mask would set the wrong bits. An empty list
// gives 0.
int32_t OutputMask(std::initializer_list<AudioOutputFlags> flags) {
  int32_t mask = 0;
  for (auto flag : flags) mask |= 1 << static_cast<int32_t>(flag);
  return mask;
}
int32_t InputMask(std::initializer_list<AudioInputFlags> flags) {
  int32_t mask = 0;
  for (auto flag : flags) mask |= 1 << static_cast<int32_t>(flag);
  return mask;
}

// Common base of Output and Input. The two limits are stored unchanged in the descriptor; UseCase
// later replaces values outside its own range, so what the port reports and what is enforced can
// differ.
AudioPort MixPort(int32_t id, std::string name, AudioIoFlags flags,
                  std::vector<AudioProfile> profiles, int32_t max_open, int32_t max_active,
                  int32_t mute_duration_ms = 0) {
  AudioPortMixExt mix;
  mix.handle = 0;
  mix.maxOpenStreamCount = max_open;
  mix.maxActiveStreamCount = max_active;
  mix.recommendedMuteDurationMs = mute_duration_ms;
  AudioPort port;
  port.id = id;
  port.name = std::move(name);
  port.profiles = std::move(profiles);
  port.flags = std::move(flags);
  port.ext = AudioPortExt::make<AudioPortExt::Tag::mix>(std::move(mix));
  return port;
}

// Each output gets limits of 1 and 1: a second port config can't be opened until the first holder
// is gone. The union tag records the direction, so even a zero mask still marks the port as an
// output.
AudioPort Output(int32_t id, std::string name, int32_t mask, std::vector<AudioProfile> profiles,
                 int32_t mute_duration_ms = 0) {
  return MixPort(id, std::move(name), AudioIoFlags::make<AudioIoFlags::Tag::output>(mask),
                 std::move(profiles), 1, 1, mute_duration_ms);
}

// Unlike Output, the caller chooses the limits, since some capture ports accept several streams.
AudioPort Input(int32_t id, std::string name, int32_t mask, std::vector<AudioProfile> profiles,
                int32_t max_open, int32_t max_active) {
  return MixPort(id, std::move(name), AudioIoFlags::make<AudioIoFlags::Tag::input>(mask),
                 std::move(profiles), max_open, max_active);
}

// Shorthand for ports with one format and one sample rate; the profile name is the same for all of
// them.
std::vector<AudioProfile> One(PcmType type, std::vector<AudioChannelLayout> layouts,
                              int32_t rate) {
  return {Profile("profile-1", Pcm(type), std::move(layouts), {rate})};
}

const std::vector<int32_t> kSixRates = {8000, 16000, 24000, 32000, 44100, 48000};

// Returns a fresh vector on each call, so one caller can move the profiles out while another port
// gets its own set.
std::vector<AudioProfile> PcmOffloadProfiles() {
  return {Profile("int-16-bit-pcm", Pcm(PcmType::INT_16_BIT), {kMono, kStereo}, {44100, 48000}),
          Profile("int-32-bit-pcm", Pcm(PcmType::INT_32_BIT), {kMono, kStereo}, {44100, 48000}),
          Profile("float-32-bit-pcm", Pcm(PcmType::FLOAT_32_BIT), {kMono, kStereo},
                  {44100, 48000})};
}

}  // namespace

// Static configurations come last because they look up the voice-call ports by name; run earlier,
// they would find nothing and be skipped. Returning the manager by value is fine for the indexes,
// since the use cases they point to stay at the same heap addresses.
UseCaseManager UseCaseManagerBuilderFixed::BuildUseCaseManager() {
  UseCaseManager manager;
  BuildOutputUseCases(manager);
  BuildInputUseCases(manager);
  BuildVoiceCallPorts(manager);
  BuildStaticPortConfigs(manager);
  return manager;
}

// Ids are taken in the order of the calls below, so inserting or reordering an entry changes the
// ids of those after it. Optional entries are arranged so that switching an option doesn't shift
// the others.
void UseCaseManagerBuilderFixed::BuildOutputUseCases(UseCaseManager& manager) {
  using F = AudioOutputFlags;
  IdGenerator ids(1, 1001);

  // The trailing 40 is the recommended mute duration in milliseconds; the other outputs keep the
  // default of 0.
  manager.AddUseCase(Output(ids.Acquire(), "primary-playback", OutputMask({F::PRIMARY, F::FAST}),
                            One(PcmType::FLOAT_32_BIT, {kStereo}, 48000), 40));
  manager.AddUseCase(Output(ids.Acquire(), "deep-buffer-playback", OutputMask({F::DEEP_BUFFER}),
                            One(PcmType::FLOAT_32_BIT, {kStereo}, 48000)));

  // Compressed formats come first, then the optional ones, then PCM. Opus is the exception among
  // the encoded formats: stereo at 48000 only, where the others take mono or stereo at all six
  // rates.
  std::vector<AudioProfile> offload = {
      Profile("mp3", Encoded(android::MEDIA_MIMETYPE_AUDIO_MPEG), {kMono, kStereo}, kSixRates),
      Profile("aac-lc", Encoded(android::MEDIA_MIMETYPE_AUDIO_AAC_LC), {kMono, kStereo},
              kSixRates),
      Profile("aac-he-v1", Encoded(android::MEDIA_MIMETYPE_AUDIO_AAC_HE_V1), {kMono, kStereo},
              kSixRates),
      Profile("aac-he-v2", Encoded(android::MEDIA_MIMETYPE_AUDIO_AAC_HE_V2), {kMono, kStereo},
              kSixRates)};
  if (options_.opus_offload) {
    offload.push_back(
        Profile("opus", Encoded(android::MEDIA_MIMETYPE_AUDIO_OPUS), {kStereo}, {48000}));
  }
  if (options_.vorbis_offload) {
    offload.push_back(Profile("vorbis", Encoded(android::MEDIA_MIMETYPE_AUDIO_VORBIS),
                              {kMono, kStereo}, kSixRates));
  }
  // The temporary vector lives until the loop ends, so its elements can be moved out instead of
  // copied.
  for (auto& profile : PcmOffloadProfiles()) offload.push_back(std::move(profile));
  // UseCaseManager::IsOpenable compares against this exact name; renaming it here alone would
  // disable the exclusion with MMAP PCM offload.
  manager.AddUseCase(Output(
      ids.Acquire(), "compress-offload-playback",
      OutputMask({F::DIRECT, F::COMPRESS_OFFLOAD, F::NON_BLOCKING, F::GAPLESS_OFFLOAD}),
      std::move(offload)));

  // No output flags are set, so this port is told apart by its layout, stereo plus one haptic
  // channel. It is kept in a local to be logged before the move empties it.
  AudioPort haptic = Output(ids.Acquire(), "haptic-playback", 0,
                            One(PcmType::INT_16_BIT,
                                {Layout(AudioChannelLayout::LAYOUT_STEREO_HAPTIC_A)}, 48000));
  LOG(DEBUG) << __func__ << ": adding: " << haptic.toString();
  manager.AddUseCase(std::move(haptic));

  manager.AddUseCase(Output(ids.Acquire(), "raw-playback", OutputMask({F::FAST, F::RAW}),
                            One(PcmType::INT_32_BIT, {kStereo}, 48000)));
  manager.AddUseCase(Output(ids.Acquire(), "voip-playback", OutputMask({F::VOIP_RX}),
                            One(PcmType::INT_16_BIT, {kStereo}, 48000)));
  // Both branches take exactly one id, so later ports keep theirs. The names differ, however, so a
  // lookup by name has to use the one that matches the option, and the format changes from 5.1
  // float to stereo 32-bit integer.
  if (options_.spatializer_offload) {
    manager.AddUseCase(Output(ids.Acquire(), "spatializer-offload-playback",
                              OutputMask({F::SPATIALIZER}),
                              One(PcmType::FLOAT_32_BIT,
                                  {Layout(AudioChannelLayout::LAYOUT_5POINT1)}, 48000)));
  } else {
    manager.AddUseCase(Output(ids.Acquire(), "spatializer-playback", OutputMask({F::SPATIALIZER}),
                              One(PcmType::INT_32_BIT, {kStereo}, 48000)));
  }
  manager.AddUseCase(Output(ids.Acquire(), "in-call-playback", OutputMask({F::INCALL_MUSIC}),
                            One(PcmType::INT_16_BIT, {kStereo}, 48000)));
  manager.AddUseCase(Output(ids.Acquire(), "mmap-playback",
                            OutputMask({F::DIRECT, F::MMAP_NOIRQ}),
                            One(PcmType::FLOAT_32_BIT, {kStereo}, 48000)));
  // Registered with no profiles, so readers of the descriptor must cope with an empty list.
  manager.AddUseCase(
      Output(ids.Acquire(), "hifi-playback", OutputMask({F::BIT_PERFECT}), {}));
  // Acquired even when the port is left out. This is the eleventh id taken, so
  // mmap-pcm-offload-playback gets the twelfth with or without ultrasound.
  const int32_t ultrasound_id = ids.Acquire();
  if (options_.ultrasound_playback) {
    manager.AddUseCase(Output(ultrasound_id, "ultrasound-playback", OutputMask({F::ULTRASOUND}),
                              One(PcmType::INT_32_BIT, {kStereo}, 96000)));
  }
  // The other name that IsOpenable matches. It offers the same PCM profiles as
  // compress-offload-playback but no encoded formats.
  manager.AddUseCase(Output(ids.Acquire(), "mmap-pcm-offload-playback",
                            OutputMask({F::DIRECT, F::COMPRESS_OFFLOAD, F::MMAP_NOIRQ}),
                            PcmOffloadProfiles()));
}

// Uses its own generator, so changes to the output list don't affect capture ids. Its ids must
// still not overlap those of the other two groups, because the manager indexes them all in one
// map.
void UseCaseManagerBuilderFixed::BuildInputUseCases(UseCaseManager& manager) {
  using F = AudioInputFlags;
  IdGenerator ids(1001, 2001);

  // Index masks describe channels by number instead of speaker position. The base set goes up to
  // three channels, and the speech enhancement option adds a fourth.
  std::vector<AudioChannelLayout> primary = {kMono, kStereo, Index(AudioChannelLayout::INDEX_MASK_3)};
  if (options_.speech_enhancement_microphones) {
    primary.push_back(Index(AudioChannelLayout::INDEX_MASK_4));
  }
  manager.AddUseCase(Input(ids.Acquire(), "primary-capture", 0,
                           One(PcmType::INT_16_BIT, std::move(primary), 48000), 1, 1));
  // The option changes just the name; flags, format and limits are the same, and one id is used
  // either way.
  manager.AddUseCase(Input(ids.Acquire(),
                           options_.speech_enhanced_voip ? "voip-gsenet-capture" : "voip-capture",
                           InputMask({F::VOIP_TX}), One(PcmType::INT_16_BIT, {kMono}, 48000), 1,
                           1));
  manager.AddUseCase(Input(ids.Acquire(), "fast-capture", InputMask({F::FAST, F::RAW}),
                           One(PcmType::INT_16_BIT, {kMono, kStereo}, 48000), 1, 1));
  // The zero limits fall outside UseCase's accepted range, so this port ends up with 20 open port
  // configs and 10 session slots, while its descriptor still says 0.
  manager.AddUseCase(Input(ids.Acquire(), "sound-trigger-capture", InputMask({F::HW_HOTWORD}),
                           One(PcmType::INT_16_BIT, {kMono, kStereo}, 16000), 0, 0));
  manager.AddUseCase(Input(ids.Acquire(), "mmap-capture", InputMask({F::MMAP_NOIRQ}),
                           One(PcmType::INT_32_BIT, {kMono, kStereo}, 48000), 1, 1));
  // Up to three port configs can be open at once, each with its own session; a fourth Open is
  // refused.
  manager.AddUseCase(Input(ids.Acquire(), "in-call-capture", 0,
                           One(PcmType::INT_16_BIT, {kMono}, 48000), 3, 3));
  manager.AddUseCase(Input(ids.Acquire(), "sound-trigger-tap-capture",
                           InputMask({F::HOTWORD_TAP}),
                           One(PcmType::INT_16_BIT, {kMono, kStereo}, 16000), 1, 1));
  manager.AddUseCase(Input(ids.Acquire(), "hotword-lookback-capture",
                           InputMask({F::HOTWORD_TAP, F::HW_LOOKBACK}),
                           One(PcmType::INT_16_BIT, {kMono, kStereo}, 16000), 1, 1));
  manager.AddUseCase(Input(ids.Acquire(), "echo-reference-capture", 0,
                           One(PcmType::INT_32_BIT, {kStereo}, 48000), 1, 1));
  manager.AddUseCase(Input(ids.Acquire(), "hifi-capture", 0, {}, 1, 1));
  // Taken before the option is tested, as for ultrasound playback, so a port added below would
  // keep the same id whether or not this one is registered.
  const int32_t ultrasound_id = ids.Acquire();
  if (options_.ultrasound_capture) {
    manager.AddUseCase(Input(ultrasound_id, "ultrasound-capture", InputMask({F::ULTRASOUND}),
                             One(PcmType::INT_32_BIT, {Index(AudioChannelLayout::INDEX_MASK_3)},
                                 96000),
                             1, 1));
  }
}

// These ports have no flags and no profiles; the rate, layout and format for them are supplied by
// BuildStaticPortConfigs, which finds them by these exact names.
void UseCaseManagerBuilderFixed::BuildVoiceCallPorts(UseCaseManager& manager) {
  IdGenerator ids(2001, 3001);
  manager.AddUseCase(Output(ids.Acquire(), "voice-call-downlink", 0, {}));
  manager.AddUseCase(Input(ids.Acquire(), "voice-call-uplink", 0, {}, 1, 1));
}

// Gives each voice-call port one ready-made configuration: 8000 Hz, stereo, 16-bit PCM. A port
// that isn't registered is logged and skipped, and the loop goes on with the other.
void UseCaseManagerBuilderFixed::BuildStaticPortConfigs(UseCaseManager& manager) {
  struct Entry {
    const char* name;
    const char* missing;
  };
  for (const Entry& entry : {Entry{"voice-call-downlink", "there is no voice call downlink."},
                             Entry{"voice-call-uplink", "there is no voice call uplink."}}) {
    UseCase* use_case = manager.GetUseCase(std::string_view(entry.name));
    if (use_case == nullptr) {
      LOG(WARNING) << __func__ << ": " << entry.missing;
      continue;
    }
    const AudioPort& port = use_case->port();
    AudioPortConfig config;
    // The configuration reuses the port's id because AddStaticPortConfig aborts when id and portId
    // differ.
    config.id = port.id;
    config.portId = port.id;
    config.sampleRate = Int{8000};
    config.channelMask = kStereo;
    config.format = Pcm(PcmType::INT_16_BIT);
    // Flags and mix extension are copied from the port, so direction and stream limits agree with
    // its descriptor.
    config.flags = port.flags;
    config.ext = port.ext;
    manager.AddStaticPortConfig(std::move(config));
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
