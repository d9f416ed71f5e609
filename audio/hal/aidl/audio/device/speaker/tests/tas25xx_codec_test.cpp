/*
 * Checks Tas25xxCodec and Tas25xxHealth against a simulated DSP that records each command it
 * receives. The helpers build the expected commands and the bytes of the tuning and calibration
 * files, which tests place under a temporary root. ApplyCalibrationThread sends the protection
 * setting, then one tuning block per channel, then the calibration from the file or the arguments,
 * and tests compare that sequence exactly. The DSP is shared by the whole process, so recorded
 * commands must be cleared before a new sequence is compared.
 */
#include "audio/hal/aidl/audio/device/speaker/tas25xx_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <thread>

#include "audio/hal/aidl/audio/device/speaker/testing/recording_metric.h"
#include "audio/hal/aidl/audio/device/testing/dump_text.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/ukt_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {
namespace {

using platform::sim::UktCommand;
using platform::sim::UktDsp;

// Part of every expected command, so a command sent to another address fails the comparison. The
// health test stores its DSP values under it too.
constexpr platform::sim::UktAddress kAddress{16, 29, 0};

// Packs the words in host byte order, four bytes each; three words give 12 bytes.
std::string Words(std::initializer_list<int32_t> words) {
  std::string bytes(words.size() * 4, '\0');
  size_t offset = 0;
  for (int32_t word : words) {
    memcpy(bytes.data() + offset, &word, 4);
    offset += 4;
  }
  return bytes;
}

// A bulk command as the DSP receives it: {id, size, payload}.
UktCommand Bulk(int32_t id, const std::string& payload) {
  UktCommand command;
  command.kind = UktCommand::Kind::kBulk;
  command.address = kAddress;
  // The size word counts the payload alone: a 32-byte block makes a command of 40 bytes.
  const std::string bytes = Words({id, static_cast<int32_t>(payload.size())}) + payload;
  command.bytes.assign(bytes.begin(), bytes.end());
  return command;
}

UktCommand Set(uint32_t id, int32_t value) {
  UktCommand command;
  command.kind = UktCommand::Kind::kSet;
  command.address = kAddress;
  command.parameter_id = id;
  command.value = value;
  return command;
}

// The tuning sample: 72 bytes of preamble, the header, one block per channel.
std::string TuningFile(uint32_t channels, uint32_t per_profile, size_t body) {
  std::string bytes(72, '\0');
  // The second word holds the channel count in its top byte and the bytes per profile in the lower
  // 24 bits, so 2 channels and 64 bytes give 0x02000040. With the preamble the body starts at 72 +
  // 16 = 88.
  bytes += Words({1, static_cast<int32_t>((channels << 24) | per_profile), 0, 0});
  // Counting bytes make a swapped or shifted block visible. The length is independent of the
  // header, so a test can make a file that is too short.
  for (size_t i = 0; i < body; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// Fixed point with 19 fractional bits, as 2^19 is 524288; the cast drops the rest. 7.5 becomes
// 3932160, or 0x3c0000, the value the dump test looks for.
int32_t Q19(double value) { return static_cast<int32_t>(value * 524288); }

class Tas25xxCodecTest : public ::testing::Test {
 protected:
  // The DSP outlives each test, so the commands of an earlier one would otherwise still be listed.
  void SetUp() override { UktDsp::Get().ClearCommands(); }
  std::vector<UktCommand> Commands() { return UktDsp::Get().Commands(); }
  std::unique_ptr<Tas25xxCodec> Make(const std::string& args) {
    return std::make_unique<Tas25xxCodec>(&tuning_, 0, &metric_, args);
  }

  platform::testing::TempRoot root_;
  utils::ukt::UktTuningCommands tuning_;
  metric::AudioMetric metric_;
};

TEST_F(Tas25xxCodecTest, DefaultCalibrationIsDownloadedAfterTheTuning) {
  root_.WriteFile(kTasTuningFile, TuningFile(2, 64, 64));
  auto codec = Make("EnableProtection DefaultReValues=6.1,6.3 DefaultTemperature=30");
  ASSERT_TRUE(codec->has_default_calibration());
  EXPECT_EQ(codec->calibration()[0].re, static_cast<uint32_t>(Q19(6.1)));
  EXPECT_EQ(codec->calibration()[1].temperature, static_cast<uint32_t>(Q19(30)));
  platform::testing::LogCapture log;
  codec->ApplyCalibrationThread();
  EXPECT_TRUE(log.Contains("ApplyCalibrationThread: using default calibration data"));
  // Skips preamble and header. The 64 bytes of the profile split into 32 per channel, sent as
  // parameters 18 and 19; the calibration follows as 20, with resistance, temperature and a 1 for
  // each channel.
  const std::string body = TuningFile(2, 64, 64).substr(88);
  EXPECT_EQ(Commands(),
            (std::vector<UktCommand>{
                Set(17, 2), Bulk(18, body.substr(0, 32)), Bulk(19, body.substr(32)),
                Bulk(20, Words({Q19(6.1), Q19(30), 1, Q19(6.3), Q19(30), 1}))}));
}

TEST_F(Tas25xxCodecTest, ArgumentsWithTooFewResistancesGiveNoDefault) {
  platform::testing::LogCapture log;
  // One resistance for two channels rejects the default as a whole; no half-filled calibration is
  // kept.
  auto codec = Make("EnableProtection DefaultReValues=6.1");
  EXPECT_FALSE(codec->has_default_calibration());
  EXPECT_TRUE(log.Contains("incorrect format for default re value", android::base::WARNING));
  // Without tuning file the protection is on but nothing is downloaded.
  codec->ApplyCalibrationThread();
  EXPECT_EQ(Commands(), std::vector<UktCommand>{Set(17, 2)});
  EXPECT_TRUE(log.Contains("unable to open tuning bin file /vendor/firmware/ti_sp_tuning.bin"));
}

TEST_F(Tas25xxCodecTest, TheCalibrationFileReplacesTheDefaults) {
  root_.WriteFile(kTasTuningFile, TuningFile(1, 16, 16));
  // An eight-character tag, then three words for each of two channels. Those 24 bytes are the
  // payload expected in the last command, in place of the 6.1 and 6.3 from the arguments.
  root_.WriteFile(kCalibrationFile, "TICALHDR" + Words({Q19(7.0), Q19(25), 1, Q19(7.5), Q19(26), 1}));
  auto codec = Make("EnableProtection DefaultReValues=6.1,6.3");
  codec->ApplyCalibrationThread();
  EXPECT_FALSE(codec->calibration_missing());
  EXPECT_EQ(Commands().back(), Bulk(20, Words({Q19(7.0), Q19(25), 1, Q19(7.5), Q19(26), 1})));
  const std::string dump = testing::DumpText(*codec);
  EXPECT_NE(dump.find("amp_index: 1 Tas25xxCodec amp RIGHT"), std::string::npos);
  EXPECT_NE(dump.find("cal_re: 3c0000 (7.5 ohms)"), std::string::npos);
  EXPECT_NE(dump.find("Speaker protection is Enabled"), std::string::npos);
}

// With two channels, 10000 bytes per profile give 5000 each, which is refused. A 40-byte body
// holds one full block of 32 and only 8 bytes of the second, and then not even the full block is
// sent. In the third row the protection setting and both tuning blocks go out, 3 commands, but the
// 12-byte calibration does not.
TEST_F(Tas25xxCodecTest, MalformedFilesAreRefusedNamingTheFile) {
  const struct {
    std::string tuning;
    std::string calibration;
    const char* log;
    size_t commands;  // what reaches the DSP
  } kCases[] = {
      {TuningFile(2, 10000, 0), "",
       "LoadBinToUkT: invalid profile data size 5000 (/vendor/firmware/ti_sp_tuning.bin refused)", 1},
      {TuningFile(2, 64, 40), "",
       "LoadBinToUkT: fread size not match 8 vs 32 (/vendor/firmware/ti_sp_tuning.bin refused)", 1},
      {TuningFile(2, 64, 64), "TICALHDR" + Words({1, 2, 3}),
       "read size not match 12 != 24 (/mnt/vendor/persist/audio/speaker.cal refused)", 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.log);
    // A new root for each row keeps the files of one row from being found by the next.
    platform::testing::TempRoot root;
    root.WriteFile(kTasTuningFile, c.tuning);
    if (!c.calibration.empty()) root.WriteFile(kCalibrationFile, c.calibration);
    // SetUp clears only once per test, while the counts here are per row.
    UktDsp::Get().ClearCommands();
    platform::testing::LogCapture log;
    auto codec = Make("EnableProtection");
    codec->ApplyCalibrationThread();
    EXPECT_TRUE(log.Contains(c.log, android::base::ERROR));
    EXPECT_EQ(Commands().size(), c.commands);
    EXPECT_TRUE(codec->calibration_missing());
  }
  // Three channels are taken as two.
  platform::testing::TempRoot root;
  root.WriteFile(kTasTuningFile, TuningFile(3, 96, 96));
  platform::testing::LogCapture log;
  Make("EnableProtection")->ApplyCalibrationThread();
  EXPECT_TRUE(log.Contains("LoadBinToUkT: invalid speaker number 3", android::base::WARNING));
  // The size per channel still comes from the count in the file, 96 / 3 = 32 and not 48; only the
  // number of channels used drops to 2.
  EXPECT_TRUE(log.Contains("binNumCh=2, perProfileDataBytes=96, binNumBytesPerProfPerCh=32"));
}

// Comparison is by order as well as content: where a bulk command is expected, it comes before the
// protection setting. The earpiece port gets the setting alone, with value 0.
TEST_F(Tas25xxCodecTest, EnableSendsTheDriverModeOfThePort) {
  const struct {
    const char* port;
    std::vector<UktCommand> commands;
  } kCases[] = {
      {"speaker-earpiece", {Set(17, 0)}},
      {"speaker-safe", {Bulk(25, Words({0x20010F0E, 2})), Set(17, 2)}},
      {"speaker", {Bulk(25, Words({0x20010F0E, 3})), Set(17, 2)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.port);
    auto codec = Make("EnableProtection");
    // Clearing after construction leaves only what Enable itself sends.
    UktDsp::Get().ClearCommands();
    EXPECT_TRUE(codec->Enable(c.port));
    EXPECT_EQ(Commands(), c.commands);
  }
}

TEST_F(Tas25xxCodecTest, AnOfflineCardGetsNothingAndTheSetUpIsResentOnReturn) {
  platform::testing::LogCapture log;
  auto codec = Make("DisableProtection");
  codec->UpdateSoundCardState(false);
  // Being offline is not a failure for the caller: Enable returns true, the driver mode is dropped
  // with an error in the log, and the setting is sent once the card returns.
  EXPECT_TRUE(codec->Enable("speaker"));
  EXPECT_TRUE(Commands().empty());
  EXPECT_TRUE(log.Contains("SetDriverOpMode: sound card is offline!", android::base::ERROR));
  codec->UpdateSoundCardState(true);
  EXPECT_TRUE(log.Contains("UpdateSoundCardState: is_online=1 need_to_resend=1"));
  EXPECT_EQ(Commands(), std::vector<UktCommand>{Set(17, 0)});
}

TEST_F(Tas25xxCodecTest, HealthComesFromTheDspAndOnlyImpedanceAndTemperatureAreWritten) {
  auto& dsp = UktDsp::Get();
  // Parameters 21 and 23 hold the impedance of channels 0 and 1, and 22 and 24 their temperatures.
  // Results are in steps of 1/100000, so 6.5 reads as 650000 and 40.25 as 4025000. A channel
  // without a value is left out instead of being reported as zero.
  dsp.SetParameterValue(kAddress, 21, Q19(6.5));
  dsp.SetParameterValue(kAddress, 22, Q19(40.25));
  dsp.SetParameterValue(kAddress, 24, Q19(41));
  Tas25xxHealth health(&tuning_);
  EXPECT_EQ(health.GetImpedances(), (SpeakerHealthUnits{{0, 650000}}));  // 23 unset
  EXPECT_EQ(health.GetTemperatures(), (SpeakerHealthUnits{{0, 4025000}, {1, 4100000}}));
  EXPECT_EQ(health.GetExcursions(), std::nullopt);

  testing::RecordingMetric metric;
  Tas25xxCodec codec(&tuning_, 0, &metric, "");
  // The first report comes quickly, and the hour-long intervals keep another from adding to the
  // two lists counted below.
  codec.set_intervals({std::chrono::hours(1), std::chrono::milliseconds(1), std::chrono::hours(1)});
  std::mutex speaker_mutex;
  std::thread thread([&] { codec.ProcessHealthDataThread(speaker_mutex); });
  {
    // Enable runs under the mutex that the health thread was given. The lock is released before
    // the exit call below, which takes the same mutex as its argument.
    std::lock_guard lock(speaker_mutex);
    codec.Enable("speaker");
  }
  ASSERT_TRUE(metric.WaitFor(2));
  // Has to come before the join, as the health thread runs until it is told to exit.
  codec.ExitProcessHealthDataThread(speaker_mutex);
  thread.join();
  // Impedance and temperature only.
  const auto lists = metric.lists();
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0], (std::pair<std::string, testing::RecordingMetric::Units>{
                          "impedance", {{0, 650000}}}));
  EXPECT_EQ(lists[1].first, "temperature");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
