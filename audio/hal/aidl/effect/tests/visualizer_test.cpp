/*
 * Checks the visualizer at two levels: the effect made by OffloadEffectBuilder, driven through its
 * settings and queries, and a bare VisualizerProcessor that is handed blocks directly, without a
 * thread or device. The fixture holds both over one mocked mixer. The last test joins the levels:
 * it starts the effect, writes float frames into a FIFO at the device path under a temporary root,
 * and polls the capture until the reader thread has taken them in.
 */
#include "audio/hal/aidl/effect/visualizer.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "audio/hal/aidl/effect/offload_effect_builder.h"
#include "audio/hal/aidl/utils/mixer/testing/mock_mixer.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {
namespace {

namespace aidl_effect = ::aidl::android::hardware::audio::effect;
using AidlVisualizer = aidl_effect::Visualizer;
using Specific = Parameter::Specific;
using ::testing::_;
using ::testing::Return;

Specific Set(AidlVisualizer visualizer) {
  return Specific::make<Specific::visualizer>(std::move(visualizer));
}
Parameter::Id Get(aidl_effect::VisualizerTag tag) {
  return Parameter::Id::make<Parameter::Id::visualizerTag>(
      AidlVisualizer::Id::make<AidlVisualizer::Id::commonTag>(tag));
}

// `frames` stereo frames of one value on both channels.
std::vector<float> Frames(size_t frames, float value) { return std::vector<float>(2 * frames, value); }

class VisualizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A NiceMock returns false from a bool call by default, and the processor's SetUp gives up
    // when the mixer refuses, so the default here has to be true.
    ON_CALL(mixer_, SetIntegerValue(_, _)).WillByDefault(Return(true));
    effect_ = builder_.Build(Visualizer::GetDescriptor().common.id.uuid, tuning_, mixer_);
    ASSERT_NE(effect_, nullptr);
  }
  std::vector<uint8_t> Capture() {
    auto answer = effect_->GetSpecific(Get(aidl_effect::VisualizerTag::captureSampleBuffer));
    if (!answer) return {};
    return answer->get<Specific::visualizer>().get<AidlVisualizer::captureSampleBuffer>();
  }
  AidlVisualizer::Measurement Measure() {
    auto answer = effect_->GetSpecific(Get(aidl_effect::VisualizerTag::measurement));
    if (!answer) return {};
    return answer->get<Specific::visualizer>().get<AidlVisualizer::measurement>();
  }

  platform::testing::TempRoot root_;
  utils::ukt::UktTuningCommands tuning_;
  ::testing::NiceMock<utils::mixer::testing::MockMixer> mixer_;
  OffloadEffectBuilder builder_;
  std::unique_ptr<OffloadEffect> effect_;
  // Fed blocks as its reader thread would.
  VisualizerProcessor processor_{mixer_};
};

TEST_F(VisualizerTest, SettingsWithinTheirRangesAreAccepted) {
  struct Case {
    AidlVisualizer setting;
    bool accepted;
  } cases[] = {
      {AidlVisualizer::make<AidlVisualizer::latencyMs>(1001), false},
      {AidlVisualizer::make<AidlVisualizer::latencyMs>(-1), false},
      {AidlVisualizer::make<AidlVisualizer::latencyMs>(1000), true},
      {AidlVisualizer::make<AidlVisualizer::captureSamples>(127), false},
      {AidlVisualizer::make<AidlVisualizer::captureSamples>(1025), false},
      {AidlVisualizer::make<AidlVisualizer::captureSamples>(1024), true},
      {AidlVisualizer::make<AidlVisualizer::scalingMode>(AidlVisualizer::ScalingMode::AS_PLAYED),
       true},
      {AidlVisualizer::make<AidlVisualizer::measurementMode>(
           AidlVisualizer::MeasurementMode::PEAK_RMS),
       true},
      {AidlVisualizer::make<AidlVisualizer::measurement>(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.toString());
    EXPECT_EQ(effect_->SetSpecific(Set(c.setting)), c.accepted);
  }
  EXPECT_FALSE(effect_->SetSpecific(Specific::make<Specific::equalizer>()));
  // The block holds the last accepted value of each setting; AS_PLAYED packs as normalize 0 and
  // PEAK_RMS as measure 1.
  const auto* block = static_cast<const VisualizerBlock*>(effect_->PackParameters());
  EXPECT_EQ(block->latency_ms, 1000);
  EXPECT_EQ(block->capture_samples, 1024);
  EXPECT_EQ(block->normalize, 0);
  EXPECT_EQ(block->measure, 1);
  EXPECT_EQ(effect_->GetSpecific(Get(aidl_effect::VisualizerTag::scalingMode))
                ->get<Specific::visualizer>()
                .get<AidlVisualizer::scalingMode>(),
            AidlVisualizer::ScalingMode::AS_PLAYED);
  EXPECT_FALSE(effect_->GetSpecific(Parameter::Id::make<Parameter::Id::bassBoostTag>()));
}

// A processor that has received no block has capture_samples 0 and answers an empty vector, so 128
// bytes here mean that the effect's initial block has reached its processor.
TEST_F(VisualizerTest, AFreshCaptureIsSilenceAt128) {
  effect_->Invalidate(true);
  EXPECT_EQ(Capture(), std::vector<uint8_t>(128, 128));
  const VisualizerBlock block{.enable = 0, .normalize = 1, .capture_samples = 256};
  processor_.SetParameters(&block);
  EXPECT_EQ(processor_.GetSamples(), std::vector<uint8_t>(256, 128));
}

TEST_F(VisualizerTest, LatencyMovesTheCaptureBackInTime) {
  const VisualizerBlock block{.normalize = 0, .latency_ms = 100, .capture_samples = 1024};
  processor_.SetParameters(&block);
  // 30 blocks of 480 frames, block k holding value k / 64 (byte 128 + 2k).
  for (int k = 0; k < 30; ++k) {
    // k / 64 * 128 + 128 is exactly 128 + 2k, so a byte names the block it came from; block 29
    // gives 186, well below the clamp at 255.
    auto samples = Frames(480, static_cast<float>(k) / 64.f);
    processor_.ProcessBlock(samples.data(), 480);
  }
  const auto capture = processor_.GetSamples();
  ASSERT_EQ(capture.size(), 1024u);
  // The newest byte is 30 * 480 - 1; the capture ends 4800 bytes before it.
  const int end = 30 * 480 - 4800;  // one past the last byte captured
  // 100 ms at 48 bytes each is 4800, so end is 9600 and the capture covers bytes 8576 to 9599: the
  // tail of block 17 (162), block 18 (164) and block 19 (166).
  for (int i = 0; i < 1024; ++i) {
    const int index = end - 1024 + i;
    ASSERT_EQ(capture[i], 128 + 2 * (index / 480)) << i;
  }
}

TEST_F(VisualizerTest, NormalisedFullScaleStaysInsideTheByteRange) {
  const VisualizerBlock block{.normalize = 1, .capture_samples = 128};
  processor_.SetParameters(&block);
  std::vector<float> samples;
  for (int i = 0; i < 480; ++i) {
    const float x = i % 2 == 0 ? 1.f : -1.f;
    samples.push_back(x);
    samples.push_back(x);
  }
  processor_.ProcessBlock(samples.data(), 480);
  const auto capture = processor_.GetSamples();
  // Frames 478 and 479 are the last two. A maximum of 1 gives a scale of 0.99, so they become 0.99
  // * 128 + 128 = 254.72 and -0.99 * 128 + 128 = 1.28, cut to 254 and 1.
  EXPECT_EQ(capture[126], 254);
  EXPECT_EQ(capture[127], 1);
}

TEST_F(VisualizerTest, PeakAndRmsInMillibels) {
  VisualizerBlock block{.normalize = 0, .measure = 0, .capture_samples = 128};
  processor_.SetParameters(&block);
  auto half = Frames(480, 0.5f);
  processor_.ProcessBlock(half.data(), 480);
  // The block was measured although measure is 0. The flag gates the answer alone, so the same
  // block gives -602 once the flag is set, with no new audio.
  EXPECT_EQ(processor_.GetPeakAndRootMeanSquare(), std::make_pair(-9600, -9600));
  block.measure = 1;
  processor_.SetParameters(&block);
  // 2000 * log10(0.5) = -602.06
  EXPECT_EQ(processor_.GetPeakAndRootMeanSquare(), std::make_pair(-602, -602));

  VisualizerProcessor silent(mixer_);
  silent.SetParameters(&block);
  auto zeros = Frames(480, 0.f);
  silent.ProcessBlock(zeros.data(), 480);
  EXPECT_EQ(silent.GetPeakAndRootMeanSquare(), std::make_pair(-9600, -9600));

  // Old blocks leave the window.
  for (size_t i = 0; i < VisualizerProcessor::kMaxMeasurements; ++i) {
    silent.ProcessBlock(zeros.data(), 480);
  }
  half = Frames(480, 0.5f);
  silent.ProcessBlock(half.data(), 480);
  // The loud block is one of the 100 kept. The peak is their maximum and stays at -602, while the
  // rms is averaged down to sqrt(0.25 / 100) = 0.05, about -2602.
  EXPECT_EQ(silent.GetPeakAndRootMeanSquare().first, -602);
}

TEST_F(VisualizerTest, ReadsTheReferenceWhileEnabledAndProcessesOnlyTheFramesRead) {
  const std::string fifo = root_.HostPath(VisualizerProcessor::kDevicePath);
  root_.MakeDir("/dev");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    ::testing::InSequence sequence;
    // A failed read would make the reader switch the control off and on again, so one call of each
    // value also shows that empty reads were not taken for errors.
    EXPECT_CALL(mixer_, SetIntegerValue(std::string_view(VisualizerProcessor::kControl), 1))
        .WillOnce(Return(true));
    EXPECT_CALL(mixer_, SetIntegerValue(std::string_view(VisualizerProcessor::kControl), 0))
        .WillOnce(Return(true));
  }
  // With normalising on, 0.5 would be raised to 0.99 and show as 254 rather than 192.
  EXPECT_TRUE(effect_->SetSpecific(Set(AidlVisualizer::make<AidlVisualizer::scalingMode>(
      AidlVisualizer::ScalingMode::AS_PLAYED))));
  // No block of silence comes between the writes, however slowly the test runs.
  static_cast<Visualizer*>(effect_.get())
      ->visualizer_processor()
      ->set_empty_reads_before_silence_for_testing(std::numeric_limits<int>::max());
  // The reader thread copies the limit of empty reads when it starts, so the limit has to be set
  // before the effect is enabled.
  EXPECT_TRUE(effect_->SetOffloadThreadAttached(true));
  EXPECT_TRUE(effect_->Start());
  // Opening a FIFO for writing with O_NONBLOCK fails with ENXIO while nobody has it open for
  // reading, so the effect must be started first.
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  // 100 frames and half of the next: only the whole frames are processed.
  const auto frames = Frames(101, 0.5f);
  ASSERT_EQ(write(writer, frames.data(), 100 * 8 + 4), 100 * 8 + 4);
  std::vector<uint8_t> capture;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    capture = Capture();
    if (capture.size() == 128 && capture.back() != 128) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(capture.size(), 128u);
  // The 100 new bytes fill the end of the 128, so the first 28 are still silence; 0.5 * 128 + 128
  // = 192.
  for (int i = 0; i < 128; ++i) EXPECT_EQ(capture[i], i < 28 ? 128 : 192) << i;
  // The rest of the frame completes it.
  ASSERT_EQ(write(writer, reinterpret_cast<const uint8_t*>(frames.data()) + 804, 4), 4);
  // Byte 804 begins the right sample of frame 100. Once it has arrived the frame counts, the
  // capture moves on by one place, and index 27 turns from 128 to 192.
  while (std::chrono::steady_clock::now() < deadline && Capture()[27] != 192) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  capture = Capture();
  EXPECT_EQ(capture[26], 128);
  EXPECT_EQ(capture[27], 192);
  EXPECT_TRUE(effect_->Stop());
  close(writer);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::effect
