// Golden DSP records of the A2DP and LE-audio conversions.
#include <android-base/properties.h>
#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/device/bt/a2dp_wrapper.h"
#include "audio/hal/aidl/audio/device/bt/ble_broadcast_wrapper.h"
#include "audio/hal/aidl/audio/device/bt/ble_input_wrapper.h"
#include "audio/hal/aidl/audio/device/bt/ble_output_wrapper.h"
#include "audio/hal/aidl/audio/device/bt/codec_utils.h"
#include "audio/hal/aidl/audio/device/bt/sco_wrapper.h"
#include "audio/hal/aidl/audio/device/bt/tests/bt_test_env.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {
namespace {

using testing::BtEnvironment;
namespace bta = ::aidl::android::hardware::bluetooth::audio;

using Bytes = std::vector<uint8_t>;

// Turns the fixed-size record into a vector, so that it can be compared with the tables' byte
// lists. The comparison covers the length too, which pins the size of the record.
template <size_t N>
Bytes ToBytes(const std::array<uint8_t, N>& record) {
  return Bytes(record.begin(), record.end());
}

class CodecRecordsTest : public BtEnvironment {
 protected:
  // Runs one conversion on the shared wrapper and returns a copy of its record. Because a2dp_
  // lives through the whole test, the record of an earlier call is still there when a later one is
  // refused; a caller that passes no result pointer does not learn of the refusal.
  A2dpEncoderRecord A2dpRecordOf(const bta::AudioConfiguration& config, int* result = nullptr) {
    auto session = Install(SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
    // The configuration has to be in the session before GetCodecConfig, which takes it from there.
    session->SetAudioConfig(config);
    const int r = a2dp_.GetCodecConfig();
    if (result != nullptr) *result = r;
    return a2dp_.encoder_record();
  }

  A2dpWrapper a2dp_{&mixer_, testing::ShortTimeouts()};
};

// Compares whole records, so a field that moves by one byte or changes its byte order fails. The
// inputs are the defaults of the builders in bt_test_env.h.
TEST_F(CodecRecordsTest, A2dpRecordsMatchTheDspLayout) {
  const struct {
    const char* name;
    bta::AudioConfiguration config;
    Bytes record;
    CodecSummary summary;
  } kCases[] = {
      {"SBC 44.1 kHz joint stereo", testing::SbcConfig(),
       {0x01, 0, 0, 0, 0x40, 0x01, 0x05, 0, 0x97, 0x02, 0x12, 0x51, 0x02, 0x35, 0, 0, 0, 0},
       {kFormatSbc, 3, 1, 44100}},
      {"AAC LTP 96 kHz", testing::AacConfig(),
       {0x02, 0, 0, 0, 0x00, 0xE2, 0x04, 0, 0xED, 0x03, 0x02, 0x00, 0x28, 0x01, 0x00, 0xE2, 0x04,
        0},
       {kFormatAacLtp, 3, 1, 96000}},
      {"Opus 48 kHz 10 ms", testing::OpusConfig(),
       {0x40, 0, 0, 0, 0x00, 0x71, 0x02, 0, 0xE8, 0x03, 0x09, 0x30, 0x02, 0x64, 0x00, 0x01, 0, 0},
       {kFormatOpus, 3, 1, 48000}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new wrapper for each case, so that bytes left by the codec before cannot make up or hide a
    // difference.
    A2dpWrapper a2dp(&mixer_);
    auto session = Install(SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
    session->SetAudioConfig(c.config);
    EXPECT_EQ(a2dp.GetCodecConfig(), 0);
    EXPECT_EQ(ToBytes(a2dp.encoder_record()), c.record);
    EXPECT_EQ(a2dp.codec_summary(), c.summary);
  }
}

TEST_F(CodecRecordsTest, A2dpCodeTables) {
  // AAC sampling codes and the SBC fallbacks, read back from the record.
  const struct {
    int rate;
    // The value expected in the low 12 bits of the two bytes at offset 11. The unsupported rate
    // 12345 gets 0x80, the code of 44100.
    uint32_t aac_code;
  } kAac[] = {{8000, 0x1}, {44100, 0x80}, {48000, 0x100}, {96000, 0x800}, {12345, 0x80}};
  for (const auto& c : kAac) {
    SCOPED_TRACE(c.rate);
    const auto record = A2dpRecordOf(testing::AacConfig(bta::AacObjectType::MPEG2_LC, c.rate));
    // Bytes 11 and 12 are read as one little-endian number and the mask drops its top four bits.
    // In the 96 kHz golden record they are 0x00 and 0x28, which gives 0x2800, and after the mask
    // 0x800, as in the table.
    EXPECT_EQ(GetLittleEndian(record.data(), 11, 2) & 0xFFF, c.aac_code);
  }
  platform::testing::LogCapture log;
  const auto record = A2dpRecordOf(testing::SbcConfig(22050));
  // The low half of byte 10 is 2 for 22050 Hz, the same as in the 44.1 kHz golden record, where
  // the byte is 0x12.
  EXPECT_EQ(record[10] & 0xF, 2);
  EXPECT_TRUE(log.Contains("ConvertToSbcSamplingFreq: unsupported sample rate 22050"));
}

// A refused configuration must leave the last good record untouched. The three refusals run one
// after the other on the same wrapper, each compared with the SBC record made first, so their
// order matters little but that first conversion has to succeed.
TEST_F(CodecRecordsTest, A2dpRefusalsKeepTheRecord) {
  int result = 0;
  const A2dpEncoderRecord sbc = A2dpRecordOf(testing::SbcConfig(), &result);
  ASSERT_EQ(result, 0);

  // Channel mode UNKNOWN: refused after the format is set to SBC.
  A2dpRecordOf(testing::SbcConfig(48000, bta::SbcChannelMode::UNKNOWN), &result);
  // The refused configuration asks for 48000 Hz where the stored record was made for 44100, so the
  // two inputs differ in more than the bad channel mode.
  EXPECT_EQ(result, kBadConfig);
  EXPECT_EQ(a2dp_.encoder_record(), sbc);
  EXPECT_EQ(a2dp_.codec_summary().format, kFormatSbc);

  // An Opus session without its Opus part.
  bta::CodecConfiguration empty_opus;
  empty_opus.codecType = bta::CodecType::OPUS;
  empty_opus.config.set<bta::CodecConfiguration::CodecSpecific::opusConfig>(std::nullopt);
  // Started after the SBC steps, so it holds the messages of the Opus refusal and what follows.
  platform::testing::LogCapture log;
  A2dpRecordOf(bta::AudioConfiguration::make<bta::AudioConfiguration::a2dpConfig>(empty_opus),
               &result);
  EXPECT_EQ(result, kBadConfig);
  EXPECT_TRUE(log.Contains("HalOpusToA2dpEncoder: opus_config is empty"));
  EXPECT_EQ(a2dp_.encoder_record(), sbc);

  // Not an A2DP configuration: the summary is zeroed.
  A2dpRecordOf(testing::TwoActiveStreams(), &result);
  EXPECT_EQ(result, kBadConfig);
  // Summary and record part ways here: the summary is cleared while the record still describes
  // SBC.
  EXPECT_EQ(a2dp_.codec_summary(), CodecSummary{});
  EXPECT_EQ(a2dp_.encoder_record(), sbc);
}

class LeRecordsTest : public BtEnvironment {
 protected:
  void TearDown() override {
    // The property outlives the fixture. An ASSERT that fails in the stream-index case returns
    // from the test with it still "true", so it is put back here and not at the end of the test.
    android::base::SetProperty("ro.vendor.audio_hal.ble_use_stream_id", "");
    BtEnvironment::TearDown();
  }
};

// Both conversions use the same wrapper on purpose: the second checks what remains of the first.
// The record is 27 bytes long, with the number of streams at offset 10 and 8 bytes for each of two
// streams from offset 11, so the entries start at 11 and 19.
TEST_F(LeRecordsTest, OutputLc3AndOpusRecords) {
  auto session = Install(SessionType::LE_AUDIO_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
  BleOutputWrapper output(&mixer_, link_);
  session->SetAudioConfig(testing::TwoActiveStreams());
  ASSERT_EQ(output.UpdateCodecConfig(), 0);
  EXPECT_EQ(ToBytes(output.encoder_config()),
            (Bytes{0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02,
                   0x09, 0x00, 0x64, 0x00, 0x01, 0x01, 0x40, 0x00,
                   0x09, 0x00, 0x64, 0x00, 0x01, 0x02, 0x41, 0x00}));
  EXPECT_EQ(output.codec_summary(), (CodecSummary{kFormatLc3, 3, 1, 0x2}));

  bta::LeAudioConfiguration le;
  le.codecType = bta::CodecType::OPUS;
  le.streamMap = {{u'\x40', 1, true}};
  le.leAudioCodecConfig.set<bta::LeAudioCodecConfiguration::opusConfig>(
      bta::OpusConfiguration{.samplingFrequencyHz = 48000,
                             .frameDurationUs = 10000,
                             .octetsPerFrame = 80,
                             .blocksPerSdu = 1,
                             .channelMode = bta::ChannelMode::MONO,
                             .pcmBitDepth = 16});
  session->SetAudioConfig(bta::AudioConfiguration::make<bta::AudioConfiguration::leAudioConfig>(le));
  // Has to follow the LC3 conversion above, whose second entry supplies the tail expected below.
  ASSERT_EQ(output.UpdateCodecConfig(), 0);
  // The Opus word replaces bytes 10-17; 18-26 keep the LC3 entry's tail.
  EXPECT_EQ(ToBytes(output.encoder_config()),
            (Bytes{0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x09, 0x10, 0x02, 0x50, 0x00, 0x01, 0x40,
                   0x00, 0x00, 0x09, 0x00, 0x64, 0x00, 0x01, 0x02, 0x41, 0x00}));
  EXPECT_EQ(output.codec_summary(), (CodecSummary{kFormatOpus, 1, 1, 48000}));
}

// Checks the first stream's entry for the choices that depend on the stream map, a property or the
// rate. A location of 0 becomes 4 when the stream is alone, handle 0x40 becomes index 0 when
// stream ids are on, and an unsupported rate is replaced.
TEST_F(LeRecordsTest, Lc3EntriesFollowTheStreamMap) {
  auto session = Install(SessionType::LE_AUDIO_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
  const struct {
    const char* name;
    bta::AudioConfiguration config;
    bool use_stream_id;
    Bytes first_entry;
    const char* log;
  } kCases[] = {
      {"single stream without allocation goes to the centre",
       testing::LeLc3Config({{u'\x40', 0, true}}), false,
       {0x09, 0x00, 0x64, 0x00, 0x01, 0x04, 0x40, 0x00},
       "One of handle is inactive, force handle 64 audio location to central for downmix"},
      {"stream indexes instead of handles", testing::TwoActiveStreams(), true,
       {0x09, 0x00, 0x64, 0x00, 0x01, 0x01, 0x00, 0x00}, "original_handle: 64"},
      {"44.1 kHz falls back to 16 kHz", testing::LeLc3Config({{u'\x40', 1, true}}, 44100), false,
       {0x01, 0x01, 0x64, 0x00, 0x01, 0x01, 0x40, 0x00},
       "unsupported sample rate 44100 use 16k instead"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Written before the wrapper is built, so the value holds whether it is read on construction
    // or on conversion.
    android::base::SetProperty("ro.vendor.audio_hal.ble_use_stream_id",
                               c.use_stream_id ? "true" : "false");
    platform::testing::LogCapture log;
    BleOutputWrapper output(&mixer_, link_);
    session->SetAudioConfig(c.config);
    ASSERT_EQ(output.UpdateCodecConfig(), 0);
    const EncoderConfig record = output.encoder_config();
    // Bytes 11 to 18 are the first entry. The end iterator is exclusive, so byte 19, where the
    // second entry starts, is left out.
    EXPECT_EQ(Bytes(record.begin() + 11, record.begin() + 19), c.first_entry);
    EXPECT_TRUE(log.Contains(c.log));
  }
}

// Three sessions of different types are installed side by side, and each wrapper has to take its
// configuration from its own. The results differ: input keeps location 0 where output would turn
// it into 4, and the broadcast wrapper finds the codec configuration inside the stream.
TEST_F(LeRecordsTest, InputBroadcastAndScoConversions) {
  auto input_session = Install(SessionType::LE_AUDIO_HARDWARE_OFFLOAD_DECODING_DATAPATH);
  auto broadcast_session =
      Install(SessionType::LE_AUDIO_BROADCAST_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
  auto sco_session = Install(SessionType::HFP_HARDWARE_OFFLOAD_DATAPATH);
  BleInputWrapper input(&mixer_, link_);
  BleBroadcastWrapper broadcast(&mixer_, link_);
  ScoWrapper sco(&mixer_, link_);

  // The decoder keeps the stream's own location even when it is 0.
  input_session->SetAudioConfig(testing::LeLc3Config({{u'\x44', 0, true}}));
  ASSERT_EQ(input.UpdateCodecConfig(), 0);
  EXPECT_EQ(ToBytes(input.encoder_config()),
            (Bytes{0x02, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0x01, 0x09, 0x00, 0x64, 0x00, 0x01, 0x00,
                   0x44, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));

  bta::LeAudioBroadcastConfiguration bc;
  bc.codecType = bta::CodecType::LC3;
  bta::LeAudioBroadcastConfiguration::BroadcastStreamMap stream;
  stream.streamHandle = u'\x50';
  stream.audioChannelAllocation = 3;
  // A rate of 24000 instead of the usual 48000, so the entry differs from those of the unicast
  // tests.
  stream.leAudioCodecConfig.set<bta::LeAudioCodecConfiguration::lc3Config>(testing::Lc3(24000));
  bc.streamMap = {stream};
  broadcast_session->SetAudioConfig(
      bta::AudioConfiguration::make<bta::AudioConfiguration::leAudioBroadcastConfig>(bc));
  ASSERT_EQ(broadcast.UpdateCodecConfig(), 0);
  EXPECT_EQ(ToBytes(broadcast.encoder_config()),
            (Bytes{0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x41, 0x00, 0x64, 0x00, 0x01, 0x03,
                   0x50, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));

  // An empty map, or a configuration of another kind, leaves the record.
  bc.streamMap.clear();
  broadcast_session->SetAudioConfig(
      bta::AudioConfiguration::make<bta::AudioConfiguration::leAudioBroadcastConfig>(bc));
  // Copied before the failing update, otherwise the comparison below would set the record against
  // itself.
  const EncoderConfig kept = broadcast.encoder_config();
  EXPECT_EQ(broadcast.UpdateCodecConfig(), kBadConfig);
  input_session->SetAudioConfig(testing::SbcConfig());
  EXPECT_EQ(input.UpdateCodecConfig(), kBadConfig);
  EXPECT_EQ(broadcast.encoder_config(), kept);
  EXPECT_EQ(input.codec_summary(), CodecSummary{});

  const struct {
    bta::CodecId id;
    int codec;
  } kSco[] = {{{bta::CodecId::Tag::core, bta::CodecId::Core::MSBC}, 2},
              {{bta::CodecId::Tag::core, bta::CodecId::Core::LC3}, 3},
              {{bta::CodecId::Tag::core, bta::CodecId::Core::CVSD}, 1},
              {{bta::CodecId::Tag::vendor, bta::CodecId::Core::MSBC, 7}, 1}};
  for (const auto& c : kSco) {
    SCOPED_TRACE(c.codec);
    bta::HfpConfiguration hfp;
    hfp.codecId = c.id;
    sco_session->SetAudioConfig(bta::AudioConfiguration::make<bta::AudioConfiguration::hfpConfig>(hfp));
    EXPECT_EQ(sco.UpdateCodecConfig(), 0);
    EXPECT_EQ(sco.codec(), c.codec);
  }
}

// A third entry would start at 11 + 2 * 8 = 27, just past the end of the 27-byte record. The
// update still succeeds, with the count cut to 2 and a message in the log.
TEST_F(LeRecordsTest, MoreStreamsThanTheRecordHoldsStayInside) {
  auto session = Install(SessionType::LE_AUDIO_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
  BleOutputWrapper output(&mixer_, link_);
  session->SetAudioConfig(
      testing::LeLc3Config({{u'\x40', 1, true}, {u'\x41', 2, true}, {u'\x42', 4, true}}));
  platform::testing::LogCapture log;
  ASSERT_EQ(output.UpdateCodecConfig(), 0);
  EXPECT_EQ(output.encoder_config()[10], 2);
  EXPECT_TRUE(log.Contains("3 streams, the record holds 2"));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
