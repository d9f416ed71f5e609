/*
 * Checks, on hand-made edges with no real device behind them, how edges are sorted, compared and
 * named, how a change between two edge lists becomes transfers, and how a graph picks one winning
 * edge for an interface. Graph tests add edges first and call Complete before reading the winners.
 * Expected results are compared as ordered lists, so order counts as much as content. The tests
 * share no state.
 */
#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/router/routing_graph.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::media::audio::common::AudioSource;

// Builds a fake address that serves only as an identity: 1 gives address 16, 2 gives 32. Nothing
// may dereference it.
device::DeviceInterface* Interface(uintptr_t n) {
  return reinterpret_cast<device::DeviceInterface*>(n * 16);
}

// Edges with the same interface number also get the same device config id, for instance 101 for
// interface 1. Direction, id, extras and attributes keep their defaults, which the tests change
// where they matter.
Edge MakeEdge(const std::string& use_case, const std::string& device, uintptr_t interface,
              int32_t config = 1) {
  Edge edge;
  edge.use_case = use_case;
  edge.device_interface_name = device;
  edge.device_interface = Interface(interface);
  edge.use_case_config_id = config;
  edge.device_config_id = 100 + static_cast<int32_t>(interface);
  return edge;
}

// Flattens edges to "use case@device" so that a failed comparison prints readable names in order.
std::vector<std::string> Names(const std::vector<Edge>& edges) {
  std::vector<std::string> names;
  for (const Edge& edge : edges) names.push_back(edge.use_case + "@" + edge.device_interface_name);
  return names;
}

TEST(EdgeTest, SortEdgesMovesTheSpeakerFamilyAndKeepsTheRestInOrder) {
  std::vector<Edge> edges = {MakeEdge("a", "usb-device", 1), MakeEdge("b", "speaker", 2),
                             MakeEdge("c", "null-sink", 3), MakeEdge("d", "speaker-safe", 2),
                             MakeEdge("e", "speaker-earpiece", 2)};
  // Within each group the input order must survive: b, d, e stay in sequence, and so do a and c.
  Edge::SortEdges(Edge::SortStrategy::kSpeakerFirst, edges);
  EXPECT_EQ(Names(edges),
            (std::vector<std::string>{"b@speaker", "d@speaker-safe", "e@speaker-earpiece",
                                      "a@usb-device", "c@null-sink"}));
  // Sorts the result of the first call, not the original list, so the groups swap while their
  // inner order holds.
  Edge::SortEdges(Edge::SortStrategy::kSpeakerLast, edges);
  EXPECT_EQ(Names(edges),
            (std::vector<std::string>{"a@usb-device", "c@null-sink", "b@speaker",
                                      "d@speaker-safe", "e@speaker-earpiece"}));
}

TEST(EdgeTest, CompareEdgesIgnoresExtras) {
  Edge a = MakeEdge("a", "speaker", 1);
  Edge b = MakeEdge("b", "speaker", 1, 2);
  Edge c = MakeEdge("c", "usb-device", 2, 3);
  Edge b_with_extras = b;
  b_with_extras.device_extras.voice_call = true;
  b_with_extras.use_case_attributes.active_track = true;
  std::vector<Edge> removed, added, kept;
  // The new list puts b second and gives it other extras and attributes, yet b still has to match;
  // only a and c differ, and the result is true.
  EXPECT_TRUE(Edge::CompareEdges({a, b}, {c, b_with_extras}, removed, added, kept));
  EXPECT_EQ(Names(removed), std::vector<std::string>{"a@speaker"});
  EXPECT_EQ(Names(added), std::vector<std::string>{"c@usb-device"});
  // Stops the test here on a wrong size, since kept[0] would be out of range on an empty list.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], b);  // the old copy
}

TEST(EdgeTest, PathNamesAndDevicePathWithExtras) {
  Edge edge = MakeEdge("primary-playback", "speaker", 1);
  // The suffix is the edge's id, 0 by default, and an output path runs from use case to device.
  // Input reverses the two ends, as the next path shows.
  EXPECT_EQ(edge.ToPath(), "primary-playback-0 -> speaker");
  edge.direction = Edge::Direction::kInput;
  edge.use_case = "primary-capture";
  edge.id = 1;
  edge.device_interface_name = "microphones";
  EXPECT_EQ(edge.ToPath(), "microphones -> primary-capture-1");
  edge.device_interface_name = "speaker";
  edge.device_extras.source = AudioSource::VOICE_COMMUNICATION;
  edge.device_extras.voice_call = true;
  // The source comes before the voice flag inside the parentheses.
  EXPECT_EQ(edge.GetDeviceInterfaceNameWithExtras(), "speaker (VOICE_COMMUNICATION,VOICE)");
}

TEST(TransferTest, TransferringEdges) {
  const Edge music = MakeEdge("primary-playback", "speaker", 1);
  Edge music_other_use = music;
  music_other_use.use_case_attributes.active_track = true;  // same device side
  Edge voip = MakeEdge("voip-playback", "speaker", 1, 5);
  voip.device_extras.voice_call = true;  // another device side
  const Edge usb = MakeEdge("primary-playback", "usb-device", 2);

  struct Case {
    const char* name;
    std::vector<Edge> from, to;
    std::vector<std::pair<std::string, std::string>> expected;  // use case@device or "null"
  };
  // A transfer may lack either end, so a null pointer needs its own label.
  auto label = [](const Edge* e) {
    return e == nullptr ? std::string("null") : e->use_case + "@" + e->device_interface_name;
  };
  const std::vector<Case> cases = {
      {"same edges", {music, usb}, {music, usb}, {}},
      {"to empty", {music, usb}, {}, {{"primary-playback@speaker", "null"},
                                      {"primary-playback@usb-device", "null"}}},
      {"same device side", {music}, {music_other_use},
       {{"primary-playback@speaker", "primary-playback@speaker"}}},
      {"new device side", {music}, {voip},
       {{"primary-playback@speaker", "null"}, {"null", "voip-playback@speaker"}}},
      {"new interface", {}, {usb}, {{"null", "primary-playback@usb-device"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> got;
    // An edge whose device side stays the same yields one transfer with both ends set. When the
    // device side changes, as from music to voip, the old edge gets a transfer to null and the new
    // one a transfer from null, in that order. Unchanged edges yield nothing.
    for (const Transfer& t : Transfer::TransferringEdges(c.from, c.to)) {
      got.emplace_back(label(t.from), label(t.to));
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(RoutingGraphTest, CompletePicksThePriorityWinnerAndSharesItsDeviceSide) {
  RoutingGraph graph;
  Edge music = MakeEdge("primary-playback", "speaker", 1);
  Edge voip = MakeEdge("voip-playback", "speaker-safe", 1, 2);
  voip.use_case_attributes.active_track = true;
  voip.device_extras.voice_call = true;
  Edge later_music = MakeEdge("deep-buffer-playback", "speaker", 1, 3);
  Edge usb = MakeEdge("raw-playback", "usb-device", 2, 4);
  // The priority comes from the edge's own fields, so it can be read before the edge joins a
  // graph.
  EXPECT_EQ(voip.GetPriority(), 0x100);
  graph.AddEdge(music);
  // The winner is added between two plain edges of interface 1, so neither being first nor being
  // last can explain its win.
  graph.AddEdge(voip);
  graph.AddEdge(later_music);
  graph.AddEdge(usb);
  graph.Complete();
  // Four edges over two interfaces leave two winners, one for interface 1 and one for interface 2.
  ASSERT_EQ(graph.highest_priority_edges.size(), 2u);
  EXPECT_EQ(graph.highest_priority_edges[0].use_case, "voip-playback");
  EXPECT_EQ(graph.highest_priority_edges[1].use_case, "raw-playback");
  // Every edge of the interface carries the winner's device side.
  for (const Edge& edge : graph.edges) {
    // Interface 2 has a different winner, so its edge must not be held to voip's device side.
    if (edge.device_interface != Interface(1)) continue;
    SCOPED_TRACE(edge.use_case);
    EXPECT_EQ(edge.device_interface_name, "speaker-safe");
    EXPECT_TRUE(edge.device_extras.voice_call);
    EXPECT_EQ(edge.device_config_id, voip.device_config_id);
  }

  // Equal priorities: the later edge wins.
  RoutingGraph equal;
  equal.AddEdge(music);
  equal.AddEdge(later_music);
  equal.Complete();
  ASSERT_EQ(equal.highest_priority_edges.size(), 1u);
  EXPECT_EQ(equal.highest_priority_edges[0].use_case, "deep-buffer-playback");
  // The graph's id was never set, hence #0; only the start of the listing is matched.
  EXPECT_NE(equal.ToString().find("#0 Edges(2):\n  [direction: output"), std::string::npos);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
