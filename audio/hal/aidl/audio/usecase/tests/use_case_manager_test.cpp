/*
 * Checks the table of use cases that the fixed builder produces and the lookups and rules of the
 * manager that holds them. `DefaultTable` spells out the expected ports as rows, and `ExpectTable`
 * walks the manager's port descriptors beside them, so both contents and order count. The options
 * test edits a copy of the same rows, which keeps the default and the optional layouts comparable.
 * The remaining tests cover failed lookups, the mutual exclusion of the two offload use cases, and
 * the registrations that abort the process.
 */
#include <gtest/gtest.h>
#include <media/stagefright/foundation/MediaDefs.h>

#include <string>
#include <vector>

#include "audio/hal/aidl/audio/usecase/use_case_manager.h"
#include "audio/hal/aidl/audio/usecase/use_case_manager_builder.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioIoFlags;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::PcmType;

AudioChannelLayout Layout(int32_t mask) {
  return AudioChannelLayout::make<AudioChannelLayout::Tag::layoutMask>(mask);
}
// An index mask numbers channels without giving them speaker positions, so `Index(0x7)` means
// three channels, numbered 0 to 2. It is a different union tag from a layout mask and never
// compares equal to one with the same bits.
AudioChannelLayout Index(int32_t mask) {
  return AudioChannelLayout::make<AudioChannelLayout::Tag::indexMask>(mask);
}

// Expected values for one mix port. `flags` is read as an output or an input mask depending on
// `output`, so the same bit means different things in the two directions. `layouts` and `rate` are
// compared only when `pcm` is not DEFAULT. `mute_ms` stays last because its default lets most rows
// leave it out.
struct Row {
  int32_t id;
  std::string name;
  bool output;
  int32_t flags;
  PcmType pcm;  // DEFAULT: no plain profile
  std::vector<AudioChannelLayout> layouts;
  int32_t rate;
  int32_t max_open;
  int32_t max_active;
  int32_t mute_ms = 0;
};

const AudioChannelLayout kMono = Layout(0x1);
const AudioChannelLayout kStereo = Layout(0x3);

// Rows stand in the order in which the manager reports its ports, because `ExpectTable` pairs them
// by position. Id 11 is absent here and 1011 does not follow 1010: those two use cases exist only
// when their options are on. A new use case needs its row at the matching place, and the positions
// used by the options test then shift.
std::vector<Row> DefaultTable() {
  return {
      {1, "primary-playback", true, 0x6, PcmType::FLOAT_32_BIT, {kStereo}, 48000, 1, 1, 40},
      {2, "deep-buffer-playback", true, 0x8, PcmType::FLOAT_32_BIT, {kStereo}, 48000, 1, 1},
      {3, "compress-offload-playback", true, 0x8031, PcmType::DEFAULT, {}, 0, 1, 1},
      {4, "haptic-playback", true, 0, PcmType::INT_16_BIT, {Layout(0x40000003)}, 48000, 1, 1},
      {5, "raw-playback", true, 0x104, PcmType::INT_32_BIT, {kStereo}, 48000, 1, 1},
      {6, "voip-playback", true, 0x2000, PcmType::INT_16_BIT, {kStereo}, 48000, 1, 1},
      {7, "spatializer-playback", true, 0x10000, PcmType::INT_32_BIT, {kStereo}, 48000, 1, 1},
      {8, "in-call-playback", true, 0x4000, PcmType::INT_16_BIT, {kStereo}, 48000, 1, 1},
      {9, "mmap-playback", true, 0x1001, PcmType::FLOAT_32_BIT, {kStereo}, 48000, 1, 1},
      {10, "hifi-playback", true, 0x40000, PcmType::DEFAULT, {}, 0, 1, 1},
      {12, "mmap-pcm-offload-playback", true, 0x1011, PcmType::DEFAULT, {}, 0, 1, 1},
      {1001, "primary-capture", false, 0, PcmType::INT_16_BIT, {kMono, kStereo, Index(0x7)}, 48000,
       1, 1},
      {1002, "voip-capture", false, 0x20, PcmType::INT_16_BIT, {kMono}, 48000, 1, 1},
      {1003, "fast-capture", false, 0x5, PcmType::INT_16_BIT, {kMono, kStereo}, 48000, 1, 1},
      {1004, "sound-trigger-capture", false, 0x2, PcmType::INT_16_BIT, {kMono, kStereo}, 16000, 0,
       0},
      {1005, "mmap-capture", false, 0x10, PcmType::INT_32_BIT, {kMono, kStereo}, 48000, 1, 1},
      {1006, "in-call-capture", false, 0, PcmType::INT_16_BIT, {kMono}, 48000, 3, 3},
      {1007, "sound-trigger-tap-capture", false, 0x200, PcmType::INT_16_BIT, {kMono, kStereo},
       16000, 1, 1},
      {1008, "hotword-lookback-capture", false, 0x600, PcmType::INT_16_BIT, {kMono, kStereo},
       16000, 1, 1},
      {1009, "echo-reference-capture", false, 0, PcmType::INT_32_BIT, {kStereo}, 48000, 1, 1},
      {1010, "hifi-capture", false, 0, PcmType::DEFAULT, {}, 0, 1, 1},
      {2001, "voice-call-downlink", true, 0, PcmType::DEFAULT, {}, 0, 1, 1},
      {2002, "voice-call-uplink", false, 0, PcmType::DEFAULT, {}, 0, 1, 1},
  };
}

// Returns void because the ASSERT macros leave the function with a plain return. Such a failure
// ends only this helper, and the calling test carries on with its next statement.
void ExpectTable(const UseCaseManager& manager, const std::vector<Row>& table) {
  const std::vector<AudioPort> ports = manager.GetAllUseCasePortDescriptors();
  // The loop indexes `ports` by table position, so a size mismatch has to stop here before it can
  // read past the end.
  ASSERT_EQ(ports.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const Row& row = table[i];
    const AudioPort& port = ports[i];
    // Adds the use case name to any failure below, which otherwise would not tell which row was
    // being compared.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(port.id, row.id);
    EXPECT_EQ(port.name, row.name);
    // The tag has to be right before the typed `get` below, since reading an AIDL union under
    // another tag aborts the whole test process.
    ASSERT_EQ(port.flags.getTag(), row.output ? AudioIoFlags::Tag::output : AudioIoFlags::Tag::input);
    EXPECT_EQ(row.output ? port.flags.get<AudioIoFlags::Tag::output>()
                         : port.flags.get<AudioIoFlags::Tag::input>(),
              row.flags);
    ASSERT_EQ(port.ext.getTag(), AudioPortExt::Tag::mix);
    const auto& mix = port.ext.get<AudioPortExt::Tag::mix>();
    EXPECT_EQ(mix.handle, 0);
    EXPECT_EQ(mix.maxOpenStreamCount, row.max_open);
    EXPECT_EQ(mix.maxActiveStreamCount, row.max_active);
    EXPECT_EQ(mix.recommendedMuteDurationMs, row.mute_ms);
    EXPECT_TRUE(port.gains.empty());
    // Rows with DEFAULT skip the profile check. Compress offload, for example, carries eight
    // profiles, and its test compares them by name instead.
    if (row.pcm != PcmType::DEFAULT) {
      ASSERT_EQ(port.profiles.size(), 1u);
      EXPECT_EQ(port.profiles[0].name, "profile-1");
      EXPECT_EQ(port.profiles[0].format.type, AudioFormatType::PCM);
      EXPECT_EQ(port.profiles[0].format.pcm, row.pcm);
      // This is a vector comparison, so the order of the masks matters as well: primary capture
      // has to list mono, stereo, then the three-channel index mask.
      EXPECT_EQ(port.profiles[0].channelMasks, row.layouts);
      EXPECT_EQ(port.profiles[0].sampleRates, std::vector<int32_t>{row.rate});
    }
    // Looking up by id and by name has to lead to the same object, not to two equal copies, or
    // sessions opened through one would be unseen through the other.
    EXPECT_EQ(manager.GetUseCase(row.id), manager.GetUseCase(std::string_view(row.name)));
    EXPECT_EQ(manager.GetUseCaseName(row.id), row.name);
  }
}

// Lists profile names in port order. The name must be a registered use case, because the lookup
// result is dereferenced without a null check.
std::vector<std::string> ProfileNames(const UseCaseManager& manager, std::string_view name) {
  std::vector<std::string> names;
  for (const auto& profile : manager.GetUseCase(name)->port().profiles) {
    names.push_back(profile.name);
  }
  return names;
}

TEST(UseCaseManagerBuilderTest, DefaultTableHoldsEveryUseCaseWithItsIdFlagsAndProfiles) {
  UseCaseManager manager = UseCaseManagerBuilderFixed().BuildUseCaseManager();
  ExpectTable(manager, DefaultTable());

  EXPECT_EQ(ProfileNames(manager, "compress-offload-playback"),
            (std::vector<std::string>{"mp3", "aac-lc", "aac-he-v1", "aac-he-v2", "opus",
                                      "int-16-bit-pcm", "int-32-bit-pcm", "float-32-bit-pcm"}));
  EXPECT_EQ(ProfileNames(manager, "mmap-pcm-offload-playback"),
            (std::vector<std::string>{"int-16-bit-pcm", "int-32-bit-pcm", "float-32-bit-pcm"}));
  const auto& offload = manager.GetUseCase(std::string_view("compress-offload-playback"))->port();
  // A compressed format is identified by its MIME encoding and leaves the type at DEFAULT; only
  // raw samples use the PCM type.
  EXPECT_EQ(offload.profiles[0].format.encoding, android::MEDIA_MIMETYPE_AUDIO_MPEG);
  EXPECT_EQ(offload.profiles[0].format.type, AudioFormatType::DEFAULT);
  EXPECT_EQ(offload.profiles[0].sampleRates,
            (std::vector<int32_t>{8000, 16000, 24000, 32000, 44100, 48000}));
  // The indexes follow the name list checked above: 0 is mp3, 4 is opus, 5 is 16-bit PCM and 7 is
  // float PCM.
  EXPECT_EQ(offload.profiles[4].channelMasks, std::vector<AudioChannelLayout>{kStereo});
  EXPECT_EQ(offload.profiles[5].sampleRates, (std::vector<int32_t>{44100, 48000}));
  EXPECT_EQ(offload.profiles[7].format.pcm, PcmType::FLOAT_32_BIT);

  // Voice-call static configurations: 8 kHz stereo 16-bit, id = port id.
  ASSERT_EQ(manager.static_port_configs().size(), 2u);
  // Downlink comes first and uplink second, so the position in the list is part of what is
  // checked.
  for (const auto& [index, id] : {std::pair{0, 2001}, std::pair{1, 2002}}) {
    const auto& config = manager.static_port_configs()[index];
    EXPECT_EQ(config.id, id);
    EXPECT_EQ(config.portId, id);
    EXPECT_EQ(config.sampleRate->value, 8000);
    EXPECT_EQ(*config.channelMask, kStereo);
    EXPECT_EQ(config.format->pcm, PcmType::INT_16_BIT);
    // The extension and flags must repeat those of the port the configuration refers to, so the
    // two cannot drift apart.
    EXPECT_EQ(config.ext, manager.GetUseCase(id)->port().ext);
    EXPECT_EQ(*config.flags, manager.GetUseCase(id)->port().flags);
  }
}

// Turns all these options on or off together and patches the default rows to match. A renamed use
// case keeps its id, as with 7 and 1002, and an added one takes an id that the default table
// leaves free.
TEST(UseCaseManagerBuilderTest, OptionsChangeNamesAndProfilesButNeverIds) {
  UseCaseManagerBuilderFixed::Options options;
  options.spatializer_offload = true;
  options.ultrasound_playback = true;
  options.ultrasound_capture = true;
  options.opus_offload = false;
  options.vorbis_offload = true;
  options.speech_enhancement_microphones = true;
  options.speech_enhanced_voip = true;
  UseCaseManager manager = UseCaseManagerBuilderFixed(options).BuildUseCaseManager();

  std::vector<Row> table = DefaultTable();
  table[6] = {7, "spatializer-offload-playback", true, 0x10000, PcmType::FLOAT_32_BIT,
              {Layout(0x3F)}, 48000, 1, 1};
  // Order matters from here on. Inserting id 11 at position 10, ahead of id 12, moves each later
  // row down by one, so primary capture goes from 11 to 12 and VoIP capture from 12 to 13.
  table.insert(table.begin() + 10,
               {11, "ultrasound-playback", true, 0x20000, PcmType::INT_32_BIT, {kStereo}, 96000, 1,
                1});
  table[12].layouts.push_back(Index(0xF));  // primary-capture
  table[13].name = "voip-gsenet-capture";
  // After the first insertion, position 22 holds the voice-call downlink, so id 1011 lands between
  // 1010 and 2001.
  table.insert(table.begin() + 22, {1011, "ultrasound-capture", false, 0x100, PcmType::INT_32_BIT,
                                    {Index(0x7)}, 96000, 1, 1});
  ExpectTable(manager, table);
  // Vorbis appears at index 4, where opus stood in the default list, and the PCM profiles keep
  // their places.
  EXPECT_EQ(ProfileNames(manager, "compress-offload-playback"),
            (std::vector<std::string>{"mp3", "aac-lc", "aac-he-v1", "aac-he-v2", "vorbis",
                                      "int-16-bit-pcm", "int-32-bit-pcm", "float-32-bit-pcm"}));
  // The renamed use case is not reachable under its former name, though id 1002 still finds it.
  EXPECT_EQ(manager.GetUseCase(std::string_view("voip-capture")), nullptr);
}

TEST(UseCaseManagerTest, LookupsOfUnknownUseCasesAreLoggedAndEmpty) {
  UseCaseManager manager = UseCaseManagerBuilderFixed().BuildUseCaseManager();
  platform::testing::LogCapture log;
  EXPECT_EQ(manager.GetUseCase(9999), nullptr);
  // Ids 11 and 1011 belong to the ultrasound use cases, which a manager built with default options
  // does not hold.
  EXPECT_EQ(manager.GetUseCase(11), nullptr);
  EXPECT_EQ(manager.GetUseCase(std::string_view("nope")), nullptr);
  EXPECT_TRUE(manager.GetUseCaseName(1011).empty());
  EXPECT_TRUE(log.Contains("GetUseCase: 9999 not found", android::base::ERROR));
  EXPECT_TRUE(log.Contains("GetUseCase: nope not found", android::base::ERROR));
  EXPECT_TRUE(log.Contains("GetUseCaseName: 1011 not found", android::base::ERROR));
}

// Opening one offload use case blocks both of them, while a use case outside the pair stays
// openable.
TEST(UseCaseManagerTest, OffloadUseCasesExcludeEachOther) {
  UseCaseManager manager = UseCaseManagerBuilderFixed().BuildUseCaseManager();
  UseCase& compress = *manager.GetUseCase(std::string_view("compress-offload-playback"));
  UseCase& mmap = *manager.GetUseCase(std::string_view("mmap-pcm-offload-playback"));
  UseCase& primary = *manager.GetUseCase(std::string_view("primary-playback"));
  EXPECT_TRUE(manager.IsOpenable(compress));
  EXPECT_TRUE(manager.IsOpenable(mmap));
  {
    // The inner scope sets how long the port configuration stays open: the holder closes it on
    // destruction, and the check after the scope relies on that to see MMAP offload openable
    // again.
    UseCase::SessionHolder holder(compress, 400001);
    ASSERT_TRUE(holder.Open());
    platform::testing::LogCapture log;
    EXPECT_FALSE(manager.IsOpenable(compress));
    EXPECT_FALSE(manager.IsOpenable(mmap));
    EXPECT_TRUE(manager.IsOpenable(primary));
    EXPECT_TRUE(log.Contains(
        "compress offload playback and MMAP PCM offload can't be opened at the same time",
        android::base::ERROR));
  }
  EXPECT_TRUE(manager.IsOpenable(mmap));
}

// Each EXPECT_DEATH statement runs in a child process, so the aborted calls leave this manager
// unchanged for the next check. The DeathTest suffix makes gtest run the suite ahead of the
// ordinary ones.
TEST(UseCaseManagerDeathTest, DuplicatesAndMismatchedStaticConfigsStop) {
  UseCaseManager manager = UseCaseManagerBuilderFixed().BuildUseCaseManager();
  AudioPort port = manager.GetUseCase(1)->port();
  // This port repeats both the name and the id of an existing use case. The message quotes the
  // name, so the name is tested first; with a fresh name below, the id alone is enough to abort.
  EXPECT_DEATH(manager.AddUseCase(port), "UseCaseManager has already contained primary-playback");
  port.name = "other";
  EXPECT_DEATH(manager.AddUseCase(port), "UseCaseManager has already contained 1");
  ::aidl::android::media::audio::common::AudioPortConfig config;
  // A static configuration must carry the id of its port, so 5 against 6 aborts.
  config.id = 5;
  config.portId = 6;
  EXPECT_DEATH(manager.AddStaticPortConfig(config),
               "static port config and ID is not the same. Port ID: 6, ID = 5");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
