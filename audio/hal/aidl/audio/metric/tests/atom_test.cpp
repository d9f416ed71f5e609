/*
 * Checks the atoms by themselves, without the hub or statsd. A table builds one atom per row and
 * compares its vendor atoms, as text, with the expected ids and values. The other tests cover the
 * mappings from names to numbers, the building of a route from a graph edge, the rule for an
 * active call, the averaging of speaker powers and the log texts. The expected strings fix the
 * value order, which a reader of the atoms depends on.
 */
#include "audio/hal/aidl/audio/metric/atom/atom.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "audio/hal/aidl/audio/metric/testing/vendor_atom_values.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric::atom {
namespace {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::PcmType;
using ::testing::ElementsAre;
using testing::AtomTexts;

// Builds a route with a fixed format, which shows up as "48000 2 1 1" in the media playback rows.
// The encoding stays empty unless a row sets it.
RoutingInfo Route(AudioSource source, std::string device, std::string use_case,
                  float volume = 0) {
  RoutingInfo route;
  route.source = source;
  route.device = std::move(device);
  route.use_case = std::move(use_case);
  route.volume = volume;
  route.sample_rate = 48000;
  route.channel_count = 2;
  route.audio_format_type = 1;
  route.pcm_type = 1;
  return route;
}

// A null rotation stands for an orientation that is not known and is reported as -1.
DeviceStateInfo State(std::optional<int32_t> rotation, bool screen, int32_t camera,
                      int32_t folded) {
  return DeviceStateInfo{
      .rotation = rotation, .screen_state = screen, .camera_type = camera, .folded_type = folded};
}

// One row per atom kind: the atom and its statsd form (id, then values).
TEST(AtomTest, EveryAtomYieldsItsIdAndValueOrder) {
  // The expected list has one text per vendor atom: a capture or playback atom yields one for each
  // route, and an atom with nothing to report yields an empty list.
  struct Row {
    const char* name;
    std::function<std::unique_ptr<Atom>()> make;
    std::vector<std::string> expected;
  };
  // Value order can differ from argument order. The microphone row passes event 2, status 6 and
  // microphone 1, and expects "1 1 6 2": after the leading 1 come the microphone, the status and
  // the event. It shares id 105019 with the sound card rows.
  const std::vector<Row> rows = {
      {"sound card offline",
       [] {
         auto atom = std::make_unique<SoundcardStateAtom>();
         // State 1 is reported as 1, but the online state 2 in the next row is reported as 0, so
         // the stored state is not the value sent.
         atom->state = 1;
         return atom;
       },
       {"105019: 2 0 1 0"}},
      {"sound card online",
       [] {
         auto atom = std::make_unique<SoundcardStateAtom>();
         atom->state = 2;
         return atom;
       },
       {"105019: 2 0 0 0"}},
      {"microphone degraded",
       [] { return std::make_unique<MicBrokenDegradeAtom>(2, 6, 1); },
       {"105019: 1 1 6 2"}},
      {"voice clarity, active call",
       [] {
         // The duration 42 comes before the band 3 in the output, the reverse of the field order
         // here, and the last constructor argument, 7, comes first.
         PvxAtom::PellavoxStatus status{.source = 1,
                                        .is_ignored = false,
                                        .is_active = true,
                                        .is_ui_on = true,
                                        .band = 3,
                                        .duration_pvx_enabled_second = 42};
         return std::make_unique<PvxAtom>(status, 1, 7);
       },
       {"105041: 7 0 0 1 1 1 0 2 42 3"}},
      {"voice clarity, ignored",
       [] {
         // The active flag, band and duration are left at their defaults and are reported as 0.
         PvxAtom::PellavoxStatus status{.source = 0, .is_ignored = true, .is_ui_on = true};
         return std::make_unique<PvxAtom>(status, 1, 0);
       },
       {"105041: 0 0 0 0 1 0 0 2 0 0"}},
      {"capture, camcorder zeroes the camera",
       [] {
         auto atom = std::make_unique<DspRecordUsageAtom>();
         atom->duration_second = 12;
         // Both routes share the duration and device state but differ in the camera value: the
         // CAMCORDER route reports 0, while the MIC route reports 2 for camera type 1. Rotation 1
         // becomes 90 degrees in both.
         atom->capture.routes = {Route(AudioSource::CAMCORDER, "microphones", "primary-capture"),
                                 Route(AudioSource::MIC, "back-microphones", "fast-capture")};
         atom->device_state = State(1, true, 1, DeviceStateInfo::kOpen);
         atom->is_ended = true;
         return atom;
       },
       {"105085: 0 12 5 4 14 0 90 b1 3 b1", "105085: 0 12 1 5 15 2 90 b1 3 b1"}},
      {"media playback, shared maximum volume and speaker powers",
       [] {
         auto atom = std::make_unique<MediaPlaybackUsageAtom>();
         atom->duration_second = 30;
         // The volumes are 0.25 and 0.5, yet both atoms report 0.5, the maximum over the routes.
         atom->playback.routes = {
             Route(AudioSource::DEFAULT, "speaker", "deep-buffer-playback", 0.25f),
             Route(AudioSource::DEFAULT, "usb-headset", "compress-offload-playback", 0.5f)};
         // Only the second route has an encoding, reported as 8. The first has none and reports 1.
         atom->playback.routes[1].encoding = "audio/mpeg";
         atom->device_state = State(std::nullopt, false, 2, DeviceStateInfo::kClose);
         // The pairs are split into two parallel lists, powers and then durations, and repeated in
         // the atom of each route.
         atom->speaker_powers = {{1.5f, 10}, {2.5f, 20}};
         return atom;
       },
       {"105090: 1 0 3 -1 b0 30 2 b0 f0.5 f-1 48000 2 1 1 1 [f1.5 f2.5] [10 20]",
        "105090: 20 0 4 -1 b0 30 2 b0 f0.5 f-1 48000 2 1 1 8 [f1.5 f2.5] [10 20]"}},
      {"cellular call, rounded duration and noise shares",
       [] {
         auto atom = std::make_unique<CallUsageAtom>(300);
         // With a unit of 300 s the duration goes to the nearest multiple: 451 is closer to 600
         // than to 300. The next row's 149 falls below half a unit and gives 0.
         atom->duration_second = 451;
         atom->call.routing.uplink =
             Route(AudioSource::VOICE_CALL, "microphones", "voice-call-uplink");
         atom->call.routing.downlink =
             Route(AudioSource::VOICE_CALL, "speaker", "voice-call-downlink", 0.75f);
         // Noise is kept as seconds per level and sent as percentages in nine slots, with level -1
         // in slot 0 and level 3 in slot 4. Of 4 seconds in total, 1 gives 25 and 3 give 75.
         atom->background_noise = {{-1, 1}, {3, 3}};
         atom->is_ended = 1;
         return atom;
       },
       {"105091: 1 4 27 4 4 28 1 600 f0.75 f-1 f-1 [f25 f0 f0 f0 f75 f0 f0 f0 f0]"}},
      {"call with no noise time has zero shares",
       [] {
         // The noise map stays empty, so the total time is 0 and each share must come out as 0
         // rather than as the result of a division by zero.
         auto atom = std::make_unique<CallUsageAtom>(300);
         atom->duration_second = 149;
         atom->call.routing.uplink = Route(AudioSource::VOICE_CALL, "microphones", "voice-call-uplink");
         atom->call.routing.downlink =
             Route(AudioSource::VOICE_CALL, "speaker-earpiece", "voice-call-downlink");
         return atom;
       },
       {"105091: 2 4 27 4 4 28 0 0 f0 f-1 f-1 [f0 f0 f0 f0 f0 f0 f0 f0 f0]"}},
      {"mixed call routes are not a call",
       [] {
         auto atom = std::make_unique<CallUsageAtom>(300);
         // A VoIP uplink with a cellular downlink matches neither kind of call, so no atom is
         // produced.
         atom->call.routing.uplink = Route(AudioSource::MIC, "microphones", "voip-capture");
         atom->call.routing.downlink =
             Route(AudioSource::VOICE_CALL, "speaker", "voice-call-downlink");
         return atom;
       },
       {}},
      {"speaker power",
       [] {
         return std::make_unique<SpeakerPowerAtom>(
             std::vector<SpeakerPowerAtom::SpeakerPower>{{0.5f, 3}, {0.25f, 4}});
       },
       {"105087: [f0.5 f0.25] [3 4]"}},
      {"bluetooth usage",
       [] { return std::make_unique<BluetoothUsageAtom>(2, 61); },
       {"105064: 2 61"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto atom = row.make();
    // The atoms are built again for the loop below, so building them must leave the source atom
    // usable.
    EXPECT_EQ(AtomTexts(atom->GetStatsdVendorAtoms()), row.expected);
    for (const VendorAtom& vendor_atom : atom->GetStatsdVendorAtoms()) {
      EXPECT_EQ(vendor_atom.reverseDomainName, "");
    }
  }
}

// Names that are not in a table map to 0, and the lookup is case sensitive: "Speaker" gives 0
// although "speaker" is known.
TEST(AtomTest, ValueMappings) {
  EXPECT_EQ(GetStatsdAudioDeviceInterfaceValue("echo-reference"), 33);
  EXPECT_EQ(GetStatsdAudioDeviceInterfaceValue("Speaker"), 0);
  EXPECT_EQ(GetStatsdUsecaseValue("mmap-pcm-offload-playback"), 29);
  EXPECT_EQ(GetStatsdUsecaseValue("no-such-playback"), 0);
  // A missing encoding has its own value, 1, apart from the 0 of an encoding that is not in the
  // table.
  EXPECT_EQ(GetStatsdEncodingValue(""), 1);
  EXPECT_EQ(GetStatsdEncodingValue("audio/opus"), 13);
  EXPECT_EQ(GetStatsdEncodingValue("audio/flac"), 0);
  // Rotations count quarter turns, so 3 gives 270. Both 4, which is out of range, and null give
  // -1.
  EXPECT_EQ(GetStatsdOrientationValue(4), -1);
  EXPECT_EQ(GetStatsdOrientationValue(std::nullopt), -1);
  EXPECT_EQ(GetStatsdOrientationValue(3), 270);
  EXPECT_EQ(GetStatsdSourceValue(AudioSource::ECHO_REFERENCE), 1997);
  EXPECT_EQ(GetStatsdSourceValue(AudioSource::SYS_RESERVED_INVALID), 0);
}

TEST(AtomTest, RoutingInfoFromEdgeCountsChannelsOfAnyMaskKind) {
  Edge edge;
  edge.use_case = "deep-buffer-playback";
  edge.device_interface_name = "speaker";
  edge.device_extras.source = AudioSource::DEFAULT;
  edge.use_case_attributes.sample_rate = 44100;
  edge.use_case_attributes.format.type = AudioFormatType::PCM;
  edge.use_case_attributes.format.pcm = PcmType::FLOAT_32_BIT;
  // An index mask has one bit per channel: 0b10110 has three bits set, hence 3 channels.
  edge.use_case_attributes.channel_layout =
      AudioChannelLayout::make<AudioChannelLayout::Tag::indexMask>(0b10110);
  RoutingInfo route = RoutingInfo::FromEdge(edge);
  EXPECT_EQ(route.channel_count, 3);
  EXPECT_EQ(route.sample_rate, 44100);
  EXPECT_EQ(route.pcm_type, 4);
  // The text shows enum names where the fields hold numbers, such as FLOAT_32_BIT for 4. Volume
  // and activity are still 0 after FromEdge.
  EXPECT_EQ(route.ToString(),
            "Route: {DEFAULT, device: speaker, use_case: deep-buffer-playback}, volume: 0, "
            "is_active: 0, sample_rate: 44100, channel_count: 3, audio_format_type: PCM, "
            "pcm_type: FLOAT_32_BIT, encoding: ");
  // A layout without channels counts as 0 instead of failing.
  edge.use_case_attributes.channel_layout =
      AudioChannelLayout::make<AudioChannelLayout::Tag::none>(0);
  EXPECT_EQ(RoutingInfo::FromEdge(edge).channel_count, 0);
}

// The steps change one condition at a time, and each builds on the state left by the step before.
TEST(AtomTest, CallIsActiveForCellularOrVoipInCommunication) {
  CallInfo call;
  EXPECT_FALSE(call.IsCallActive());
  call.routing.uplink = Route(AudioSource::MIC, "microphones", "voip-capture");
  call.routing.downlink = Route(AudioSource::DEFAULT, "speaker", "voip-playback");
  EXPECT_FALSE(call.IsCallActive());
  // The VoIP routes were already complete, so it is the audio mode alone that makes the call
  // active.
  call.audio_mode = AudioMode::IN_COMMUNICATION;
  EXPECT_TRUE(call.IsCallActive());
  // The mode is still IN_COMMUNICATION, but a VoIP uplink with a cellular downlink is no call.
  // Once the uplink is cellular too, the call is active again.
  call.routing.downlink->use_case = "voice-call-downlink";
  EXPECT_FALSE(call.IsCallActive());
  call.routing.uplink->use_case = "voice-call-uplink";
  EXPECT_TRUE(call.IsCallActive());
}

TEST(AtomTest, SpeakerPowerUpdateWeighsByDurationAndSkipsZeroDurations) {
  MediaPlaybackUsageAtom atom;
  atom.Update({{2.0f, 2}, {1.0f, 1}});
  // Entries are matched by position. The first becomes (2 x 2 + 4 x 2) / 4 = 3 over a duration of
  // 4, the second is skipped for its zero duration, and the third, which has no earlier value, is
  // added as it is.
  atom.Update({{4.0f, 2}, {9.0f, 0}, {3.0f, 3}});
  ASSERT_EQ(atom.speaker_powers.size(), 3u);
  EXPECT_FLOAT_EQ(atom.speaker_powers[0].power, 3.0f);
  EXPECT_EQ(atom.speaker_powers[0].duration, 4);
  EXPECT_FLOAT_EQ(atom.speaker_powers[1].power, 1.0f);  // duration 0: unchanged
  EXPECT_EQ(atom.speaker_powers[1].duration, 1);
  EXPECT_FLOAT_EQ(atom.speaker_powers[2].power, 3.0f);
  // Without the reset the next update would average into the old entry, (3 x 4 + 5 x 1) / 5 = 3.4,
  // and keep three entries.
  atom.Reset();
  atom.Update({{5.0f, 1}});
  ASSERT_EQ(atom.speaker_powers.size(), 1u);
  EXPECT_FLOAT_EQ(atom.speaker_powers[0].power, 5.0f);
}

TEST(AtomTest, Texts) {
  SoundcardStateAtom sound_card;
  EXPECT_EQ(sound_card.ToString(), "SoundcardStateAtom: soundcard state changed: state: unknown (never set)");
  EXPECT_EQ(MicBrokenDegradeAtom(1, 1, 0).ToString(),
            "MicBrokenDegradeAtom: event: voice-call, mic status: broken, mic_id: 0");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((AdaptedInfoAtom{.feature = 2, .active_count = 1, .active_duration_ms = 50}.ToString()),
            "feature: media_playback_thermal_throttle, active_count: 1, active_duration_ms: 50");
  EXPECT_EQ((OffloadEffectsAtom{.uuid_msb = 0x1a, .uuid_lsb = 0x2b, .active_seconds = 3}.ToString()),
            "[uuid_msb: 0x1a, uuid_lsb: 0x2b, active_seconds: 3]");
  EXPECT_EQ(State(std::nullopt, true, 0, DeviceStateInfo::kClamshell).ToString(),
            "{camera_type: Front, screen_orientation: null, screen_state: on, folded_type: kClamshell}");
  // A call without routes must still be printable, so both missing sides appear as NULL.
  CallInfo call;
  EXPECT_EQ(call.ToString(), "RoutingInfo: Uplink: NULL, , Downlink: NULL, AudioMode: SYS_RESERVED_INVALID, ");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric::atom
