/*
 * Feeds Switch with hand-made graphs, transfers and card states and checks the exact values that
 * reach the simulated DSP through the UKT bridge. Reading the values also clears them, so each
 * check covers only what was written since the previous one. The switch keeps its selection
 * between steps of a test, which makes their order matter.
 */
#include "audio/hal/aidl/audio/tuner/postprocessing/switch.h"

#include <gtest/gtest.h>

#include <memory>

#include "audio/hal/aidl/audio/tuner/ukt/ukt_tuning_adapters.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/ukt_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::postprocessing {
namespace {

using platform::sim::UktDsp;

Edge MakeEdge(const std::string& use_case, const std::string& device) {
  Edge edge;
  edge.direction = Edge::Direction::kOutput;
  edge.use_case = use_case;
  edge.device_interface_name = device;
  return edge;
}

RoutingGraph Graph(const std::vector<Edge>& edges) {
  RoutingGraph graph;
  graph.edges = edges;
  return graph;
}

// The values the switch wrote to the DSP's post-processing selection.
std::vector<int32_t> TakeSelections() {
  // Takes the value of each logged command without looking at its address, which works because the
  // switch is the only writer in these tests.
  std::vector<int32_t> values;
  for (const auto& command : UktDsp::Get().Commands()) values.push_back(command.value);
  UktDsp::Get().ClearCommands();
  return values;
}

class SwitchTest : public ::testing::Test {
 protected:
  // The DSP is shared by the whole process. The members are built before this body runs, so
  // commands sent during their construction are dropped as well.
  SwitchTest() { UktDsp::Get().ClearCommands(); }
  platform::testing::TempRoot root_;
  utils::ukt::UktTuningCommands commands_;
  // The bridge keeps a pointer to commands_, which is therefore declared first and destroyed last.
  Switch switch_{std::make_unique<ukt::UktMultipleChannelPostProcessSwitchBridge>(&commands_)};
};

TEST_F(SwitchTest, OffloadSpatializerDevicesSelectTheVariant) {
  struct Row {
    const char* name;
    std::vector<Edge> edges;
    std::vector<int32_t> written;
  };
  // Each row starts from the selection the previous one left. The LE headset writes nothing
  // because A2dp is already selected. The usb row returns to Default, for which the bridge gets -1
  // and sends no command. That is why the last row writes 42 again, although the first row had
  // already selected the speaker.
  const Row rows[] = {
      {"headphone and speaker",
       {MakeEdge("spatializer-offload-playback", "bluetooth-a2dp-headphone"),
        MakeEdge("spatializer-offload-playback", "speaker")},
       {42}},
      {"headphone alone",
       {MakeEdge("spatializer-offload-playback", "bluetooth-a2dp-headphone")},
       {27}},
      {"LE headset: still A2dp",
       {MakeEdge("spatializer-offload-playback", "bluetooth-low-energy-headset")},
       {}},
      {"usb: Default, not written", {MakeEdge("spatializer-offload-playback", "usb-headset")}, {}},
      {"speaker on another use case", {MakeEdge("deep-buffer-playback", "speaker")}, {}},
      {"speaker", {MakeEdge("spatializer-offload-playback", "speaker")}, {42}},
  };
  platform::testing::LogCapture log;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    switch_.OnRoutingGraphChanged(Graph(row.edges));
    EXPECT_EQ(TakeSelections(), row.written);
  }
  EXPECT_TRUE(log.Contains("CheckUpdate: primary device Speaker -> A2dp", android::base::INFO,
                           "AHal::PostProcessingSwitch"));
}

TEST_F(SwitchTest, TransfersWithoutOffloadSpatializerChangeNothing) {
  switch_.OnRoutingGraphChanged(Graph({MakeEdge("spatializer-offload-playback", "speaker")}));
  // Drops the 42 from the setup so that the next check sees only the effect of the transfer.
  TakeSelections();
  const Edge music = MakeEdge("deep-buffer-playback", "bluetooth-a2dp-device");
  // The target is a Bluetooth device on another use case; if the use case were ignored, 27 would
  // be written here.
  switch_.OnHighestPriorityEdgesChanged({Transfer{nullptr, &music}});
  EXPECT_TRUE(TakeSelections().empty());
  const Edge offload = MakeEdge("spatializer-offload-playback", "bluetooth-a2dp-device");
  // Only the target of a transfer counts, so coming from the music edge makes no difference.
  switch_.OnHighestPriorityEdgesChanged({Transfer{&music, &offload}});
  EXPECT_EQ(TakeSelections(), (std::vector<int32_t>{27}));
}

TEST_F(SwitchTest, OfflineChangesAreWrittenWhenTheCardReturns) {
  switch_.OnSoundCardStateChanged(false);
  // The speaker is selected while the card is offline, so the 42 appears only after the card
  // returns.
  switch_.OnRoutingGraphChanged(Graph({MakeEdge("spatializer-offload-playback", "speaker")}));
  EXPECT_TRUE(TakeSelections().empty());
  switch_.OnSoundCardStateChanged(true);
  EXPECT_EQ(TakeSelections(), (std::vector<int32_t>{42}));
  switch_.OnSoundCardStateChanged(true);  // no transition
  EXPECT_TRUE(TakeSelections().empty());

  // Back to Default: nothing to rewrite after a restart.
  switch_.OnRoutingGraphChanged(Graph({}));
  // The check after this restart also covers the change to Default above, which sends no DSP
  // command either.
  switch_.OnSoundCardStateChanged(false);
  switch_.OnSoundCardStateChanged(true);
  EXPECT_TRUE(TakeSelections().empty());

  std::stringbuf out;
  utils::DumpsysInfo info;
  info.buffer = &out;
  switch_.Dump(info);
  // The two leading spaces check that this line is indented one level below the bridge line.
  EXPECT_NE(out.str().find("  primary_device: Default"), std::string::npos);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::postprocessing
