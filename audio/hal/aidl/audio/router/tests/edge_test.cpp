/*
 * Checks how an edge is printed, ranked and compared, using one playback edge and one capture
 * edge.
 */
#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/router/edge.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::media::audio::common::AudioSource;

TEST(EdgeTest, PathsPriorityAndEqualityWithoutExtras) {
  Edge edge;
  edge.use_case = "primary-playback";
  edge.device_interface_name = "speaker";
  EXPECT_EQ(edge.ToPath(), "primary-playback-0 -> speaker");
  Edge input;
  input.direction = Edge::Direction::kInput;
  input.use_case = "voip-capture";
  input.id = 1;
  input.device_interface_name = "microphones";
  EXPECT_EQ(input.ToPath(), "microphones -> voip-capture-1");
  EXPECT_EQ(input.GetPriority(), 0);
  input.use_case_attributes.active_track = true;
  input.device_extras.source = AudioSource::VOICE_COMMUNICATION;
  input.device_extras.voice_call = true;
  // 256 + 10 = 266. The same edge ranked 0 before the three fields above were set.
  EXPECT_EQ(input.GetPriority(), (1 << 8) | 10);
  EXPECT_EQ(input.GetDeviceInterfaceNameWithExtras(), "microphones (VOICE_COMMUNICATION,VOICE)");

  Edge other = edge;
  other.device_extras.hac = true;
  EXPECT_FALSE(other == edge);
  EXPECT_TRUE(other.EqualsWithoutExtras(edge));
  std::vector<Edge> edges = {input, other};
  // The result points into the given vector, so it needs a named one that outlives the call.
  EXPECT_EQ(Edge::FindEdgeWithoutExtras(edges, edge), &edges[1]);
  // The device configuration is not one of the extras, so an edge that differs in it no longer
  // matches.
  other.device_config_id = 3;
  EXPECT_EQ(Edge::FindEdgeWithoutExtras({input, other}, edge), nullptr);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
