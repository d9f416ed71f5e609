/*
 * Checks how the dump's playback and capture records follow transfers and capture tunings. One
 * dump object lives through the whole test, so each step builds on the state left by the one
 * before: construction, both use cases arriving, a tuning, the capture edge leaving and another
 * arriving.
 */
#include "audio/hal/aidl/audio/tuner/runtime_tuning_dump.h"

#include <gtest/gtest.h>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {
namespace {

Edge MakeEdge(Edge::Direction direction, const std::string& use_case) {
  Edge edge;
  edge.direction = direction;
  edge.use_case = use_case;
  // Only noise suppression is marked as attached, so the test can tell the two effect flags apart.
  edge.use_case_extras.ns_attached = true;
  edge.device_extras.source = ::aidl::android::media::audio::common::AudioSource::MIC;
  return edge;
}

TEST(RuntimeTuningDumpTest, FollowsTheHighestPriorityUseCasesAndTheCaptureTuning) {
  RuntimeTuningDump dump;
  EXPECT_EQ(dump.playback().block_ids, (std::vector<int>{16, -1, -1, -1}));
  EXPECT_TRUE(dump.playback().playback);
  EXPECT_EQ(dump.playback().capture_details, nullptr);
  EXPECT_EQ(dump.capture().block_ids, (std::vector<int>{134, 128, 137, -1}));
  // A fatal check, because the lines below dereference the pointer.
  ASSERT_NE(dump.capture().capture_details, nullptr);

  const Edge voip = MakeEdge(Edge::Direction::kInput, "voip-gsenet-capture");
  const Edge music = MakeEdge(Edge::Direction::kOutput, "deep-buffer-playback");
  dump.OnHighestPriorityEdgesChanged({{nullptr, &voip}, {nullptr, &music}});
  EXPECT_EQ(dump.capture().use_case, "voip-record");
  EXPECT_TRUE(dump.capture().capture_details->ns_enabled);
  EXPECT_FALSE(dump.capture().capture_details->aec_enabled);
  EXPECT_EQ(dump.capture().capture_details->source, "MIC");
  EXPECT_EQ(dump.playback().use_case, "deep-buffer-playback");

  // The file value needs more than 32 bits, so a narrowing copy on the way would show.
  dump.OnTuningChanged(
      {.tuning_id = 7, .channel_count = 4, .tuning_file = 1LL << 40, .zoom = 0.5f});
  EXPECT_EQ(dump.capture().channel_count, 4);
  EXPECT_EQ(dump.capture().capture_details->tuning_id, 7);
  EXPECT_EQ(dump.capture().capture_details->tuning_file, 1LL << 40);

  // A transfer without a target clears the capture record, channel count 4 and tuning id 7
  // included, but keeps its details object allocated and leaves playback alone.
  dump.OnHighestPriorityEdgesChanged({{&voip, nullptr}});
  EXPECT_EQ(dump.capture().use_case, "");
  EXPECT_EQ(dump.capture().channel_count, 0);
  EXPECT_EQ(dump.capture().capture_details->tuning_id, 0);
  EXPECT_EQ(dump.capture().capture_details->source, "");
  EXPECT_EQ(dump.playback().use_case, "deep-buffer-playback");

  const Edge primary = MakeEdge(Edge::Direction::kInput, "primary-capture");
  dump.OnHighestPriorityEdgesChanged({{nullptr, &primary}});
  EXPECT_EQ(dump.capture().use_case, "audio-record");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
