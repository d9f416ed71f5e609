/*
 * Runs the tuner with the real file parser and UKT adapter against the simulated DSP and checks
 * the exact commands that arrive. The fixture places a small tuning file under a temporary root,
 * and the helpers build the expected commands. Each test drives the tuner through its public
 * updates and then calls TakeCommands, which also empties the DSP's record, so every expectation
 * covers just the steps since the previous one.
 */
#include "audio/hal/aidl/audio/tuner/quenbirl/quenbirl.h"

#include <gtest/gtest.h>

#include <memory>

#include "audio/hal/aidl/audio/tuner/ukt/ukt_tuning_adapters.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/ukt_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quenbirl {
namespace {

using platform::sim::UktAddress;
using platform::sim::UktCommand;
using platform::sim::UktDsp;
using Bytes = std::vector<uint8_t>;

// Four bytes, which is the size that the refused-write warning is expected to report.
const Bytes kFile = {'q', 'c', 'f', 'g'};
constexpr UktAddress kSpeakerBlock{16, 25, 0};
constexpr UktAddress kUsbBlock{18, 25, 0};

UktCommand File(UktAddress address) {
  UktCommand command;
  command.kind = UktCommand::Kind::kSetGetBulk;
  command.address = address;
  command.bytes = kFile;
  return command;
}

// The expected value comes from the adapter's own conversion, so these comparisons check which
// volume is sent and where, while the conversion itself is pinned by the literal values in the
// tests.
UktCommand Volume(UktAddress address, float volume) {
  UktCommand command;
  command.kind = UktCommand::Kind::kSet;
  command.address = address;
  command.parameter_id = 17;
  command.value = ukt::UktQuenbirlTuningAdapter::MediaVolumeValue(volume);
  return command;
}

// A Quenbirl tuner over the UKT adapter on the simulated DSP.
class QuenbirlTest : public ::testing::Test {
 protected:
  QuenbirlTest() {
    root_.WriteFile(Quenbirl::kTuningFile, std::string(kFile.begin(), kFile.end()));
    // The simulated DSP is reached through a global accessor, so commands recorded by an earlier
    // test are dropped here.
    UktDsp::Get().ClearCommands();
  }

  std::unique_ptr<Quenbirl> MakeTuner(const std::string& arguments) {
    // The adapter keeps using the fixture's commands_ through a pointer. Tuners are locals of the
    // test bodies, so they are gone before that member is destroyed.
    auto tuner =
        std::make_unique<Quenbirl>(std::make_unique<tutils::FileConfigParser>(),
                                   std::make_unique<ukt::UktQuenbirlTuningAdapter>(&commands_));
    tuner->ParseConfig(arguments);
    return tuner;
  }

  std::vector<UktCommand> TakeCommands() {
    std::vector<UktCommand> commands = UktDsp::Get().Commands();
    UktDsp::Get().ClearCommands();
    return commands;
  }

  platform::testing::TempRoot root_;
  utils::ukt::UktTuningCommands commands_;
};

TEST_F(QuenbirlTest, FileOncePerPlayingPeriodAndTheLoudestVolumeOnChange) {
  auto tuner = MakeTuner("Sink=SPK,USB");
  tuner->UpdateUseCasesState("deep-buffer-playback", 0.2f, true);
  EXPECT_TRUE(TakeCommands().empty());  // nothing routed yet

  tuner->UpdateActiveDevices({}, {"speaker"});
  // The volume is written before the file for each sink.
  EXPECT_EQ(TakeCommands(), (std::vector{Volume(kSpeakerBlock, 0.2f), File(kSpeakerBlock)}));

  tuner->UpdateUseCasesState("primary-playback", 0.7f, true);
  // The maximum of 0.2 and 0.7 is now 0.7, and the speaker already has its file, so one command is
  // enough.
  EXPECT_EQ(TakeCommands(), (std::vector{Volume(kSpeakerBlock, 0.7f)}));

  // A second sink gets the file; the volume did not change.
  tuner->UpdateActiveDevices({}, {"usb-headset"});
  EXPECT_EQ(TakeCommands(), (std::vector{File(kUsbBlock)}));

  tuner->UpdateUseCasesState("primary-playback", 0.0f, false);
  // Without the louder use case the maximum falls back to 0.2, which counts as a change and goes
  // to both active sinks.
  EXPECT_EQ(TakeCommands(), (std::vector{Volume(kSpeakerBlock, 0.2f), Volume(kUsbBlock, 0.2f)}));

  // Idle forgets what was sent; playing again resends file and volume.
  tuner->UpdateUseCasesState("deep-buffer-playback", 0.0f, false);
  EXPECT_TRUE(TakeCommands().empty());
  tuner->UpdateUseCasesState("deep-buffer-playback", 0.5f, true);
  // The active sinks are kept in an ordered set, so the speaker's pair of commands comes before
  // the USB pair.
  EXPECT_EQ(TakeCommands(), (std::vector{Volume(kSpeakerBlock, 0.5f), File(kSpeakerBlock),
                                         Volume(kUsbBlock, 0.5f), File(kUsbBlock)}));
  // Pins the scale of the conversion: 2000 * log10(0.5) is about -602.
  EXPECT_EQ(Volume(kSpeakerBlock, 0.5f).value, -602);
}

TEST_F(QuenbirlTest, SilentActiveUseCaseWritesTheFloor) {
  auto tuner = MakeTuner("Sink=SPK");
  tuner->UpdateActiveDevices({}, {"speaker"});
  // A volume of 0.0 still makes the use case active, so the tuner writes instead of going idle.
  tuner->UpdateUseCasesState("deep-buffer-playback", 0.0f, true);
  const std::vector<UktCommand> commands = TakeCommands();
  ASSERT_FALSE(commands.empty());
  // The tuner raises 0.0 to 1e-06, and 2000 * log10(1e-06) is -12000. The volume is the first
  // command because it precedes the file.
  EXPECT_EQ(commands.front().value, -12000);
}

TEST_F(QuenbirlTest, SinkArguments) {
  struct Row {
    const char* arguments;
    const char* device;
    bool writes;
  };
  const Row rows[] = {
      {"Sink=SPK,BT", "usb-headset", false},
      {"Sink=SPK,BT", "speaker-earpiece", true},
      {"Mode Sink=SPK", "speaker", false},  // parsing stops at the malformed token
      {"Other=1 Sink=USB", "usb-dock", true},
      {"", "speaker", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.arguments) + " " + row.device);
    // A new tuner for each row starts with no enabled sinks and no record of sent files, so rows
    // do not affect each other.
    auto tuner = MakeTuner(row.arguments);
    tuner->UpdateUseCasesState("deep-buffer-playback", 0.5f, true);
    tuner->UpdateActiveDevices({}, {row.device});
    EXPECT_EQ(!TakeCommands().empty(), row.writes);
  }
}

TEST_F(QuenbirlTest, UnknownDeviceCountsAsSpeakerAndBluetoothIsRefused) {
  platform::testing::LogCapture log;
  auto tuner = MakeTuner("Sink=SPK,BT");
  tuner->UpdateUseCasesState("deep-buffer-playback", 0.5f, true);
  tuner->UpdateActiveDevices({}, {"hdmi"});
  // The two messages come from the two lookups of an added device: the first checks that its sink
  // is enabled, the second inserts it.
  EXPECT_TRUE(log.Contains(
      "GetTargetConfig: Non-handled device hdmi, sending default config (tablet stereo)",
      android::base::ERROR, "AHal::Quenbirl"));
  EXPECT_TRUE(log.Contains(
      "GetTuningConfig: Non-handled device hdmi, sending default config (tablet stereo)",
      android::base::ERROR, "AHal::Quenbirl"));
  EXPECT_EQ(TakeCommands(), (std::vector{Volume(kSpeakerBlock, 0.5f), File(kSpeakerBlock)}));

  // Removing "hdmi" maps to the speaker again and leaves no active sink, so the tuner goes idle.
  // Otherwise 0.5 would count as already sent and the Bluetooth volume write below would not be
  // tried.
  tuner->UpdateActiveDevices({"hdmi"}, {});
  tuner->UpdateActiveDevices({}, {"bluetooth-a2dp-headphone"});
  // The adapter refuses both Bluetooth writes, so nothing reaches the DSP and one warning is
  // logged for each.
  EXPECT_TRUE(TakeCommands().empty());
  EXPECT_TRUE(log.Contains("UpdateTuning: Failed to write volume 0.5", android::base::WARNING));
  EXPECT_TRUE(
      log.Contains("UpdateTuning: Failed to write tuning data. size : 4", android::base::WARNING));
}

TEST_F(QuenbirlTest, DumpListsSentFilesAndUseCases) {
  auto tuner = MakeTuner("Sink=SPK");
  tuner->UpdateActiveDevices({}, {"speaker"});
  tuner->UpdateUseCasesState("deep-buffer-playback", 0.5f, true);
  std::stringbuf out;
  utils::DumpsysInfo info;
  info.buffer = &out;
  tuner->Dump(info);
  const std::string text = out.str();
  // Looks for fragments rather than the whole text, so indentation and the order of sections can
  // change without breaking the test.
  EXPECT_NE(text.find("Playback Tuner: quenbirl"), std::string::npos);
  EXPECT_NE(text.find("Speaker: /vendor/etc/ukt/quenbirl_cfg.pb"), std::string::npos);
  EXPECT_NE(text.find("deep-buffer-playback, volume = 0.5"), std::string::npos);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quenbirl
