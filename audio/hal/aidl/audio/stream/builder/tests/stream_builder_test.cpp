/*
 * Checks the builders' static lookups: buffer size and latency by name, stream type by name, and
 * device record by type. No builder object, sound card or mixer is needed, because these calls
 * work on names, types and a port configuration alone. Two tables drive the size queries, with and
 * without a sample rate, and log captures then confirm the errors for names or types that have no
 * answer.
 */
#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/stream/builder/input_stream_builder.h"
#include "audio/hal/aidl/audio/stream/builder/output_stream_builder.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::Int;
using input::InputStreamBuilder;
using output::OutputStreamBuilder;

// Only the rate is ever set; the size queries must manage without a channel mask or format. With
// no rate, a default for the use case applies: deep buffer playback gives 80 ms both with 48000
// and with none.
AudioPortConfig Config(std::optional<int32_t> rate) {
  AudioPortConfig config;
  if (rate.has_value()) config.sampleRate = Int{*rate};
  return config;
}

// `frames` and `latency` are compared only when `ok` is true, so refused rows leave them at zero.
struct Row {
  const char* name;
  std::optional<int32_t> rate;
  bool ok;
  int frames;
  int latency;
};

// Both voice call names are accepted here although they have no stream type, and the output
// builder even answers for the uplink. An ordinary capture name is refused. Where a rate is used,
// latency is the whole buffer's length: raw playback has 3 periods of 240 frames, 720 / 48000, or
// 15 ms.
TEST(StreamBuilderTest, OutputMinimumBufferSizeAndLatency) {
  const Row rows[] = {
      {"voice-call-downlink", {}, true, 48, 50},
      {"haptic-playback", {}, true, 480, 40},
      {"compress-offload-playback", {}, true, 1024, 40},
      {"mmap-playback", {}, true, 48, 10},
      {"deep-buffer-playback", 48000, true, 1920, 80},
      {"deep-buffer-playback", {}, true, 1920, 80},
      {"primary-playback", 48000, true, 480, 40},
      {"raw-playback", 48000, true, 240, 15},
      {"hifi-playback", 96000, true, 960, 40},
      {"ultrasound-playback", {}, true, 960, 30},
      {"spatializer-offload-playback", {}, true, 480, 30},
      {"mmap-pcm-offload-playback", {}, false, 0, 0},
      {"voice-call-uplink", {}, true, 48, 50},
      {"primary-capture", {}, false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int frames = 0, latency = 0;
    EXPECT_EQ(OutputStreamBuilder::GetMinimumBufferSizeAndLatency(row.name, Config(row.rate),
                                                                  frames, latency),
              row.ok);
    // The output values of a refused query are not examined, so callers shouldn't count on them.
    if (!row.ok) continue;
    EXPECT_EQ(frames, row.frames);
    EXPECT_EQ(latency, row.latency);
  }
  // Created after the loop, so it doesn't contain the errors logged for the refused rows above.
  platform::testing::LogCapture log;
  int frames = 0, latency = 0;
  EXPECT_FALSE(OutputStreamBuilder::GetMinimumBufferSizeAndLatency("nope", Config({}), frames,
                                                                   latency));
  EXPECT_FALSE(OutputStreamBuilder::GetMinimumBufferSizeAndLatency("mmap-pcm-offload-playback",
                                                                   Config({}), frames, latency));
  EXPECT_TRUE(log.Contains("can't find an output stream type by the name nope",
                           android::base::ERROR, "AHal::OutputStream"));
  // Unlike "nope", this name does have a type but no device record. The 12 is the numeric value of
  // kMmapPcmOffload, so renumbering the enum changes the expected text.
  EXPECT_TRUE(log.Contains("no device config for mmap-pcm-offload-playback, type 12",
                           android::base::ERROR));
}

// Primary capture is listed at two rates to show that the configured rate counts: 960 * 4 frames
// last 87 ms at 44100 and 80 ms at 48000. The frame count stays 960 in both.
TEST(StreamBuilderTest, InputMinimumBufferSizeAndLatency) {
  const Row rows[] = {
      {"voice-call-uplink", {}, true, 48, 50},
      {"mmap-capture", {}, true, 48, 10},
      {"sound-trigger-capture", {}, true, 1024, 64},
      {"hotword-lookback-capture", {}, true, 1024, 64},
      {"primary-capture", 44100, true, 960, 87},
      {"primary-capture", 48000, true, 960, 80},
      {"fast-capture", {}, true, 480, 480},
      {"in-call-capture", {}, true, 480, 40},
      {"sound-trigger-tap-capture", {}, true, 1024, 256},
      {"voip-gsenet-capture", {}, true, 960, 40},
      {"ultrasound-capture", {}, true, 960, 30},
      {"primary-playback", {}, false, 0, 0},
  };
  // As with the outputs, the name is traced and the sizes are compared only after a successful
  // query.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int frames = 0, latency = 0;
    EXPECT_EQ(InputStreamBuilder::GetMinimumBufferSizeAndLatency(row.name, Config(row.rate),
                                                                 frames, latency),
              row.ok);
    if (!row.ok) continue;
    EXPECT_EQ(frames, row.frames);
    EXPECT_EQ(latency, row.latency);
  }
  platform::testing::LogCapture log;
  int frames = 0, latency = 0;
  EXPECT_FALSE(InputStreamBuilder::GetMinimumBufferSizeAndLatency("nope", Config({}), frames,
                                                                  latency));
  EXPECT_TRUE(log.Contains("can't find an input stream type by the name nope",
                           android::base::ERROR, "AHal::InputStream"));
}

// The voice call names map to kUnknown here even though the size queries accept them, so a known
// size doesn't mean that a stream can be built.
TEST(StreamBuilderTest, TypeLookupsAndTable) {
  EXPECT_EQ(OutputStreamBuilder::GetStreamType("mmap-pcm-offload-playback"),
            output::OutputStreamType::kMmapPcmOffload);
  EXPECT_EQ(OutputStreamBuilder::GetStreamType("voice-call-downlink"),
            output::OutputStreamType::kUnknown);
  EXPECT_EQ(InputStreamBuilder::GetStreamType("hotword-lookback-capture"),
            input::InputStreamType::kHotwordLookback);
  EXPECT_EQ(InputStreamBuilder::GetStreamType("voice-call-uplink"),
            input::InputStreamType::kUnknown);

  const auto spatial =
      OutputStreamBuilder::GetDeviceConfig(output::OutputStreamType::kSpatializerOffload);
  ASSERT_TRUE(spatial.has_value());
  // True stands for playback and false for capture, as the in-call capture record below shows.
  EXPECT_TRUE(spatial->direction);
  EXPECT_EQ(spatial->pcm_device, 3);
  EXPECT_EQ(spatial->channels, 6);
  EXPECT_EQ(spatial->pcm_type, PcmType::FLOAT_32_BIT);
  // MMAP playback has a buffer size but no record in the PCM table, so callers must handle an
  // empty result for a valid type.
  EXPECT_FALSE(OutputStreamBuilder::GetDeviceConfig(output::OutputStreamType::kMmap).has_value());
  // Index 1 is the haptics device with its single channel; index 0 is the audio device.
  EXPECT_EQ(OutputStreamBuilder::GetHapticDeviceConfig(1).pcm_device, 7);
  EXPECT_EQ(OutputStreamBuilder::GetHapticDeviceConfig(1).channels, 1);

  const auto in_call = InputStreamBuilder::GetDeviceConfig(input::InputStreamType::kInCall);
  ASSERT_TRUE(in_call.has_value());
  EXPECT_FALSE(in_call->direction);
  // The lookup takes no session, so it gives device 20, the one that session 0 opens.
  EXPECT_EQ(in_call->pcm_device, 20);
  EXPECT_EQ(InputStreamBuilder::GetDeviceConfig(input::InputStreamType::kUltrasound)->pcm_type,
            PcmType::INT_32_BIT);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
