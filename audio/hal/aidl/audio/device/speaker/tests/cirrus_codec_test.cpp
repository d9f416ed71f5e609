/*
 * Runs the CS35L41 and CS35L43 codecs and health readers against a simulated sound card. Install
 * puts a card built from XML in place, opens the mixer and resets the route paths; tests that
 * touch controls call it first, since Ctl goes through the card it sets. They then preset controls
 * to what the firmware would report, call a codec or reader, and check the written controls, log,
 * dump or recorded metrics. Sleeps are replaced by hooks, so waits cost no time and can be counted
 * or used to play the firmware's part. Tests with a health thread tell it to exit before joining
 * it.
 */
#include "audio/hal/aidl/audio/device/speaker/cirrus_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <sstream>
#include <thread>

#include "audio/hal/aidl/audio/audio_route_path_controller.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "audio/hal/aidl/audio/device/speaker/testing/recording_metric.h"
#include "audio/hal/aidl/audio/device/testing/dump_text.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {
namespace {

using platform::sim::SoundCards;
using Unit = metric::SpeakerHealth::Unit;

// Indexed by amplifier number; amplifier 0 has no prefix, so index 1 with "PCM Source" names "R
// PCM Source".
const char* const kPrefixes[] = {"", "R ", "L2 ", "R2 "};

std::string Control(const std::string& name, const char* type, int count = 1) {
  std::string xml = "<control name=\"" + name + "\" type=\"" + type + "\"";
  // The full 32-bit range is needed because the CS35L41 codec writes byte-swapped words: 0x26CA
  // becomes 0xCA260000, which is negative as an int32_t.
  if (std::string(type) == "int") xml += " min=\"-2147483648\" max=\"2147483647\"";
  if (std::string(type) == "byte") xml += " count=\"" + std::to_string(count) + "\"";
  return xml + "/>";
}

// A card with both chips' controls for `amps` amplifiers (CS35L41 names
// and CS35L43 names differ except for the codec controls they share).
std::string CardXml(int amps) {
  std::string xml = R"(<sound_card number="0" id="ukt" name="zorbel,ukt-snd-card">
    <pcm device="5" direction="playback" formats="S16_LE" channels="1-2"/>)";
  // These four switches belong to no amplifier. The paths in kPaths set them, so a test can tell
  // from a switch which path was applied.
  for (const char* step : {"Load Start", "Load End", "Init After Load", "Calibration Route"}) {
    xml += Control(step, "bool");
  }
  for (int i = 0; i < amps; ++i) {
    const std::string p = kPrefixes[i];
    for (const char* name : {"DSP Booted", "Main AMP Enable Switch", "Hibernate Force Wake",
                             "DSP1 Preload Switch"}) {
      xml += Control(p + name, "bool");
    }
    xml += Control(p + "PCM Source", "int");
    for (const char* name : {"cd CAL_R", "cd CAL_STATUS", "cd CAL_CHECKSUM", "cd CAL_AMBIENT",
                             "cd CAL_SET_STATUS"}) {
      xml += Control(p + "DSP1 Protection " + name, "int");
    }
    for (const char* name :
         {"cd CSPL_STATE", "cd CSPL_ERRORNO", "cd CSPL_COMMAND", "cd RTLOG_ENABLE",
          "cd RTLOG_COUNT", "cd RTLOG_STATE", "cd BDLOG_MAX_TEMP", "cd BDLOG_MAX_EXC",
          "cd BDLOG_OVER_TEMP_COUNT", "cd BDLOG_OVER_EXC_COUNT", "cd BDLOG_ABNORMAL_MUTE",
          "400a4 HALO_HEARTBEAT", "cd SPK_OUTPUT_POWER", "5f210 CAL_R_SEL", "5f210 CAL_R",
          "5f210 CAL_R_INIT", "5f210 RE_AFTER_TR_RES", "5f21f MAX_TEMP", "5f21f MAX_EXC",
          "5f21f OVER_TEMP_COUNT", "5f21f OVER_EXC_COUNT", "5f21f ABNORMAL_MUTE",
          "1820d6 HALO_HEARTBEAT", "5f227 SPL_SM_PWR_EST", "5f227 SPL_PWR_SCALE"}) {
      xml += Control(p + "DSP1 Protection " + name, "byte", 4);
    }
    // Room for three 4-byte variable addresses, the number the real-time log test expects to find
    // here.
    xml += Control(p + "DSP1 Protection cd RTLOG_VARIABLE", "byte", 12);
    xml += Control(p + "DSP1 Protection cd RTLOG_DATA", "byte", 32);
  }
  return xml + "</sound_card>";
}

// The top-level values are the defaults that a mixer reset restores, and each path raises one
// switch to 1. After a reset the value of a switch no longer shows that its path ran, so tests
// look at WriteCount for those.
constexpr char kPaths[] = R"(<mixer>
  <ctl name="Load Start" value="0"/><ctl name="Load End" value="0"/>
  <ctl name="Init After Load" value="0"/><ctl name="Calibration Route" value="0"/>
  <path name="cs35l41-load-protection-firmware-start"><ctl name="Load Start" value="1"/></path>
  <path name="cs35l41-load-protection-firmware-end"><ctl name="Load End" value="1"/></path>
  <path name="cs35l43-load-protection-firmware-start"><ctl name="Load Start" value="1"/></path>
  <path name="cs35l43-load-protection-firmware-end"><ctl name="Load End" value="1"/></path>
  <path name="cs35l43-init-after-firmware-loaded"><ctl name="Init After Load" value="1"/></path>
  <path name="speaker"><ctl name="Calibration Route" value="1"/></path>
  <path name="deep-buffer-playback-0 -> speaker"><ctl name="Calibration Route" value="1"/></path>
</mixer>)";

// Most significant byte first, whatever the host order: 0x26CA gives 00 00 26 CA.
std::vector<uint8_t> BigEndian(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// Writes one 24-byte record per resistance. The third word is the resistance plus the second word,
// and the CS35L41 test finds it again in CAL_CHECKSUM; the fourth, 25, turns up in CAL_AMBIENT.
std::string CalibrationFile(std::initializer_list<uint32_t> cal_r) {
  std::string bytes;
  for (uint32_t r : cal_r) {
    const uint32_t words[6] = {r, 1, r + 1, 25, 0, 0};
    bytes.append(reinterpret_cast<const char*>(words), sizeof(words));
  }
  return bytes;
}



class CirrusCodecTest : public ::testing::Test {
 protected:
  // The order matters: the card has to exist before the mixer opens number 0, and the paths file
  // before the paths are reset from it. A failed ASSERT here only leaves Install, not the calling
  // test.
  void Install(int amps) {
    card_ = SoundCards::Install(CardXml(amps));
    ASSERT_NE(card_, nullptr);
    root_.WriteFile("/vendor/etc/mixer_paths_aidl.xml", kPaths);
    ASSERT_TRUE(mixer_.Open(0));
    ASSERT_TRUE(paths_.Reset(0));
  }
  void TearDown() override { SoundCards::Reset(); }

  template <typename Codec, typename... Args>
  std::unique_ptr<Codec> Make(Args&&... args) {
    auto codec = std::make_unique<Codec>(&mixer_, &paths_, 0, &metric_, args...);
    // Records the wait and returns at once, so a test can count the rounds of a polling loop by
    // their duration.
    codec->set_sleep([this](std::chrono::milliseconds ms) {
      sleeps_.push_back(ms);
      if (on_sleep_) on_sleep_(ms);
    });
    return codec;
  }
  platform::sim::MixerControl& Ctl(const std::string& name) { return card_->Control(name); }
  void SetBytes(const std::string& name, uint32_t value) { Ctl(name).SetBytes(BigEndian(value)); }
  // Both amplifiers play: the health readers' preconditions.
  void Play(int pcm_source, int amps = 2) {
    // The source that counts as playing depends on the chip: tests pass 9 for the CS35L43 and 1
    // for the CS35L41. Any amplifier past `amps` is left untouched, which matters when the card
    // has no controls for it.
    for (int i = 0; i < amps; ++i) {
      Ctl(std::string(kPrefixes[i]) + "PCM Source").Set(pcm_source);
      Ctl(std::string(kPrefixes[i]) + "Main AMP Enable Switch").Set(1);
    }
  }

  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> card_;
  utils::mixer::TinyalsaMixer mixer_;
  AudioRoutePathController paths_{"/vendor/etc/mixer_paths_aidl.xml"};
  testing::RecordingMetric metric_;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::function<void(std::chrono::milliseconds)> on_sleep_;
};

TEST_F(CirrusCodecTest, Cs35l43LoadsFirmwareAndWritesTheResistanceByteSwapped) {
  Install(2);
  root_.WriteFile(kCalibrationFile, CalibrationFile({0x26CA, 0x27E2}));
  // The amplifiers echo the resistance they took.
  SetBytes("DSP1 Protection 5f210 CAL_R_INIT", 0x26CA);
  SetBytes("R DSP1 Protection 5f210 CAL_R_INIT", 0x27E2);
  platform::testing::LogCapture log;
  // "DSP Booted" is not set here, so the firmware gets loaded; the CS35L41 test sets it and
  // expects no load.
  auto codec = Make<Cs35l43Codec>("");
  codec->ApplyCalibrationThread();

  // Both load paths ran (the mixer reset that follows puts them back).
  EXPECT_GT(Ctl("Load Start").WriteCount(), 0);
  EXPECT_GT(Ctl("Load End").WriteCount(), 0);
  // The resistance goes out through CAL_R_SEL and is confirmed through CAL_R_INIT, so the values
  // preset above can't satisfy this check by themselves.
  EXPECT_EQ(Ctl("DSP1 Protection 5f210 CAL_R_SEL").Bytes(), BigEndian(0x26CA));
  EXPECT_EQ(Ctl("R DSP1 Protection 5f210 CAL_R_SEL").Bytes(), BigEndian(0x27E2));
  // The calibration needs a running stream, opened once for both amplifiers and closed again at
  // the end.
  EXPECT_EQ(card_->Pcm(5, true).OpenCount(), 1);
  EXPECT_FALSE(card_->Pcm(5, true).IsOpen());
  EXPECT_EQ(Ctl("Calibration Route").Value(), 0);  // applied, then reset
  EXPECT_EQ(Ctl("Init After Load").Value(), 1);
  // One 10 ms round was enough: both amplifiers took their calibration.
  EXPECT_EQ(std::count(sleeps_.begin(), sleeps_.end(), std::chrono::milliseconds(10)), 1);
  // 10210 is 0x27E2 in decimal. The dump below shows it as 10210 * 5.857143 / 8192 = 7.29998 ohm.
  EXPECT_TRUE(log.Contains("IsApplyCalComplete: get ctl [R DSP1 Protection 5f210 CAL_R_INIT] = "
                           "10210 expected value = 10210"));
  EXPECT_TRUE(log.Contains("add new control[0x90]=DSP1 Protection 1820d6 HALO_HEARTBEAT"));
  const std::string dump = testing::DumpText(*codec);
  EXPECT_NE(dump.find("amp_index: 1 Cs35l43Codec amp R"), std::string::npos);
  EXPECT_NE(dump.find("cal_r: 27e2 (7.29998 ohm)"), std::string::npos);
}

TEST_F(CirrusCodecTest, Cs35l41WritesFourIntegerControlsAndSkipsALoadedFirmware) {
  Install(2);
  root_.WriteFile(kCalibrationFile, CalibrationFile({0x26CA, 0x27E2}));
  // Both amplifiers report a booted DSP, so the load paths must stay unused.
  Ctl("DSP Booted").Set(1);
  Ctl("R DSP Booted").Set(1);
  // One amplifier reports 2 and the other 3. The single 10 ms wait checked at the end shows that
  // neither value keeps the codec waiting.
  Ctl("DSP1 Protection cd CAL_SET_STATUS").Set(2);
  Ctl("R DSP1 Protection cd CAL_SET_STATUS").Set(3);
  platform::testing::LogCapture log;
  auto codec = Make<Cs35l41Codec>();
  codec->ApplyCalibrationThread();
  EXPECT_TRUE(log.Contains("LoadFirmware: the firmware has already loaded"));
  EXPECT_EQ(Ctl("Load Start").WriteCount(), 0);
  // This chip takes the words through integer controls, so the swap shows in the value itself:
  // 0x26CA reads back as 0xCA260000.
  EXPECT_EQ(Ctl("DSP1 Protection cd CAL_R").Value(),
            static_cast<int32_t>(__builtin_bswap32(0x26CA)));
  EXPECT_EQ(Ctl("R DSP1 Protection cd CAL_CHECKSUM").Value(),
            static_cast<int32_t>(__builtin_bswap32(0x27E3)));
  EXPECT_EQ(Ctl("R DSP1 Protection cd CAL_AMBIENT").Value(),
            static_cast<int32_t>(__builtin_bswap32(25)));
  EXPECT_EQ(std::count(sleeps_.begin(), sleeps_.end(), std::chrono::milliseconds(10)), 1);
}

TEST_F(CirrusCodecTest, MalformedCalibrationIsRefusedNamingTheFile) {
  const struct {
    std::optional<std::string> file;  // none: no file
    const char* log;
  } kCases[] = {
      {CalibrationFile({1, 2}).substr(0, 36),
       "invalid file size 36 (/mnt/vendor/persist/audio/speaker.cal refused)"},
      {CalibrationFile({1}),
       "read calibration data size not match 1 vs 2 (/mnt/vendor/persist/audio/speaker.cal "
       "refused)"},
      {std::nullopt, "calibration file /mnt/vendor/persist/audio/speaker.cal is not found"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.log);
    // Each case gets its own root, so a calibration file from an earlier case can't be found.
    // Install writes the paths file through the fixture's root, hence the second write and reset
    // below.
    platform::testing::TempRoot root;
    if (c.file.has_value()) root.WriteFile(kCalibrationFile, *c.file);
    Install(2);
    root.WriteFile("/vendor/etc/mixer_paths_aidl.xml", kPaths);
    ASSERT_TRUE(paths_.Reset(0));
    platform::testing::LogCapture log;
    auto codec = Make<Cs35l43Codec>("");
    codec->ApplyCalibrationThread();
    EXPECT_TRUE(log.Contains(c.log));
    EXPECT_TRUE(codec->calibration_missing());
    // A refused file must leave the amplifiers alone: not even the first, complete record is
    // written.
    EXPECT_EQ(Ctl("DSP1 Protection 5f210 CAL_R_SEL").WriteCount(), 0);
    EXPECT_NE(testing::DumpText(*codec).find("No calibration data"), std::string::npos);
    // The next pass installs a new card under the same number, so the old card and the mixer
    // opened on it are dropped first.
    SoundCards::Reset();
    mixer_.Close();
  }
}

TEST_F(CirrusCodecTest, Cs35l43HealthReadsScriptedControls) {
  Install(2);
  Play(9);
  Ctl("R Main AMP Enable Switch").Set(0);  // amplifier 1 is off
  SetBytes("DSP1 Protection 5f210 RE_AFTER_TR_RES", 10070);       // 7.2 ohm
  SetBytes("DSP1 Protection 5f21f MAX_TEMP", 31 * 16384 + 8192);  // 31.5 C
  SetBytes("DSP1 Protection 5f21f MAX_EXC", 131072);              // 0.25 mm
  SetBytes("DSP1 Protection 1820d6 HALO_HEARTBEAT", 0x1234);
  Cs35l43Health health(mixer_, 2);
  ASSERT_TRUE(health.Initialize());
  // Readings come back multiplied by 100000: 10070 * 5.857143 / 8192 = 7.19988 ohm gives 719988,
  // 516096 / 16384 = 31.5 gives 3150000 and 131072 / 524288 = 0.25 gives 25000. The heartbeat is
  // passed on unscaled. The amplifier that is off is left out, not listed as zero.
  EXPECT_EQ(health.GetImpedances(), (SpeakerHealthUnits{{0, 719988}}));
  EXPECT_EQ(health.GetTemperatures(), (SpeakerHealthUnits{{0, 3150000}}));
  EXPECT_EQ(health.GetExcursions(), (SpeakerHealthUnits{{0, 25000}}));
  EXPECT_EQ(health.GetHeartBeats(), (SpeakerHealthUnits{{0, 0x1234}}));
  // With no amplifier left playing the result is none rather than an empty list.
  Ctl("Main AMP Enable Switch").Set(0);
  EXPECT_EQ(health.GetTemperatures(), std::nullopt);
}

TEST_F(CirrusCodecTest, PrepareFailureStopsReadsButNotTheCs35l41Impedance) {
  Install(1);  // amplifier 1 has no controls at all
  Play(1, 1);
  platform::testing::LogCapture log;
  // The reader is asked for two amplifiers on a card with controls for one, so preparing them
  // fails for the second.
  Cs35l41Health health(mixer_, 2);
  health.set_sleep([](std::chrono::milliseconds) {});
  EXPECT_FALSE(health.PrepareAllControls());
  EXPECT_EQ(health.GetTemperatures(), std::nullopt);
  EXPECT_TRUE(log.Contains("GetTemperatures: all controls aren't ready.", android::base::ERROR));
  (void)health.GetImpedances();
  EXPECT_TRUE(log.Contains("GetImpedances: all controls aren't ready.", android::base::ERROR));
  // The real-time log was still set up with the names that were prepared.
  EXPECT_EQ(Ctl("DSP1 Protection cd RTLOG_COUNT").Bytes(), BigEndian(3));
}

TEST_F(CirrusCodecTest, ImpedanceRoundsAreSortedAndPicked) {
  // The expected picks follow from dropping the zeros and the open-circuit value 10000000, sorting
  // the rest and taking the element at half their count. For 700000, 710000, 720000 and 730000
  // that is index 2, so 720000. If only open-circuit readings remain, that value is the answer; if
  // all rounds are zero, there is none.
  const struct {
    std::vector<uint32_t> rounds;
    std::optional<int32_t> picked;
  } kCases[] = {
      {{0, 0, 0, 710000, 10000000}, 710000},
      {{10000000, 10000000, 10000000, 10000000, 10000000}, 10000000},
      {{0, 0, 0, 0, 0}, std::nullopt},
      {{720000, 700000, 710000, 730000, 690000}, 710000},
      {{0, 700000, 710000, 720000, 730000}, 720000},
      {{0, 700000, 10000000, 10000000, 10000000}, 700000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.rounds));
    EXPECT_EQ(Cs35l41Health::PickImpedance(c.rounds), c.picked);
  }
  // For raw 0xFFFFFD the voltage and current decide the result instead of the scaling, while
  // 0xFFFFFE gives 1 ohm even with both present. Ordinary values are scaled by 5.857143 / 8192 and
  // capped: 200000 would come to about 143 ohm and is reported as 100.
  const struct {
    uint32_t raw, voltage, current;
    double ohms;
  } kClasses[] = {
      {0xFFFFFD, 0, 0x80000, 3.0},   {0xFFFFFD, 0x80000, 0, 100.0}, {0xFFFFFD, 0, 0, 1.0},
      {0xFFFFFE, 0x80000, 0x80000, 1.0}, {10070, 0, 0, 10070 * 5.857143 / 8192},
      {200000, 0, 0, 100.0},
  };
  for (const auto& c : kClasses) {
    SCOPED_TRACE(c.raw);
    EXPECT_NEAR(Cs35l41Health::ClassifyImpedance(c.raw, c.voltage, c.current), c.ohms, 1e-4);
  }
}

TEST_F(CirrusCodecTest, Cs35l41ImpedanceComesFromTheRealTimeLog) {
  Install(2);
  Play(1);
  Cs35l41Health health(mixer_, 2);
  // The firmware answers each state reset with a log of one round:
  // amplifier 0 reads 7.1 ohm, amplifier 1 an open circuit.
  health.set_sleep([this](std::chrono::milliseconds ms) {
    // Only the 3 ms wait stands for the firmware working on a log; answering other waits would
    // fill in data before the reader has reset the state.
    if (ms != std::chrono::milliseconds(3)) return;
    for (int i = 0; i < 2; ++i) {
      const std::string p = kPrefixes[i];
      Ctl(p + "DSP1 Protection cd RTLOG_STATE").SetBytes(BigEndian(1));
      std::vector<uint8_t> data(32, 0);
      const std::vector<uint8_t> raw = BigEndian(i == 0 ? 9930 : 200000);
      // The raw impedance is the second word of the log; the words around it stay 0.
      std::copy(raw.begin(), raw.end(), data.begin() + 4);
      Ctl(p + "DSP1 Protection cd RTLOG_DATA").SetBytes(data);
    }
  });
  const auto units = health.GetImpedances();
  ASSERT_TRUE(units.has_value());
  ASSERT_EQ(units->size(), 2u);
  // 9930 * 5.857143 / 8192 = 7.09978 ohm. The tolerance of 2 absorbs floating-point rounding.
  EXPECT_NEAR((*units)[0].value, 709978, 2);
  EXPECT_EQ((*units)[1], (Unit{1, 10000000}));
  std::vector<uint8_t> variables;
  // The addresses are packed as three big-endian words, which fill the 12-byte control exactly.
  for (uint32_t v : {0x39D, 0x3B3, 0x3B4}) {
    for (uint8_t b : BigEndian(v)) variables.push_back(b);
  }
  EXPECT_EQ(Ctl("R DSP1 Protection cd RTLOG_VARIABLE").Bytes(), variables);
  EXPECT_EQ(Ctl("DSP1 Protection cd RTLOG_ENABLE").Bytes(), BigEndian(1));
}

TEST_F(CirrusCodecTest, HealthThreadPollsWhileEnabledAndPairsEachMetric) {
  Install(2);
  Play(9);
  SetBytes("DSP1 Protection 5f210 RE_AFTER_TR_RES", 10070);
  SetBytes("DSP1 Protection 5f21f MAX_EXC", 131072);
  SetBytes("DSP1 Protection 1820d6 HALO_HEARTBEAT", 0x1234);
  auto codec = Make<Cs35l43Codec>("");
  // With the two other intervals at an hour, the 1 ms one lets the first readings arrive quickly
  // without a stream of repeats.
  codec->set_intervals({std::chrono::hours(1), std::chrono::milliseconds(1),
                        std::chrono::hours(1)});
  std::mutex speaker_mutex;
  std::thread health([&] { codec->ProcessHealthDataThread(speaker_mutex); });
  {
    // Enable is called with the mutex that the health thread was given, so the state doesn't
    // change while that thread is examining it.
    std::lock_guard lock(speaker_mutex);
    codec->Enable("speaker");
  }
  // Waits for four lists, one for each kind of reading, before the thread is told to stop.
  ASSERT_TRUE(metric_.WaitFor(4));
  // Called without holding the mutex, which it receives as an argument. It must come before join,
  // since the loop doesn't end by itself.
  codec->ExitProcessHealthDataThread(speaker_mutex);
  health.join();
  // Each list reaches the metric of its own kind.
  EXPECT_EQ(metric_.Of("heartbeats"), (std::vector<Unit>{{0, 0x1234}, {1, 0}}));
  EXPECT_EQ(metric_.Of("excursion"), (std::vector<Unit>{{0, 25000}, {1, 0}}));
  const std::string dump = testing::DumpText(*codec);
  EXPECT_NE(dump.find("Index: 0 Impedance: 7.19988 ohms"), std::string::npos);
  // 4660 is 0x1234 in decimal.
  EXPECT_NE(dump.find("Index: 0 Heartbeats: 4660"), std::string::npos);
}

TEST_F(CirrusCodecTest, AWrongPcmSourceStopsPollingUntilTheNextEnable) {
  Install(2);
  Play(0);  // "PCM Source" is not 9
  platform::testing::LogCapture log;
  auto codec = Make<Cs35l43Codec>("");
  codec->set_intervals({std::chrono::hours(1), std::chrono::milliseconds(1),
                        std::chrono::milliseconds(1)});
  std::mutex speaker_mutex;
  std::thread health([&] { codec->ProcessHealthDataThread(speaker_mutex); });
  {
    std::lock_guard lock(speaker_mutex);
    codec->Enable("speaker");
  }
  // No metric will arrive to wait for, so the log is polled instead, for at most 1000 * 5 ms = 5
  // s.
  for (int i = 0; i < 1000 && !log.Contains("health data provider is not ready!"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(log.Contains("ProcessHealthDataThread: health data provider is not ready!",
                           android::base::ERROR));
  codec->ExitProcessHealthDataThread(speaker_mutex);
  health.join();
  EXPECT_TRUE(metric_.lists().empty());
  EXPECT_TRUE(log.Contains("ProcessHealthDataThread: Exit"));
}

TEST_F(CirrusCodecTest, AmplifierIndexesStayInsideTheChipsTable) {
  Install(4);
  platform::testing::LogCapture log;
  // An index beyond the table names no control (it used to fall back to
  // amplifier 0 and write another speaker's calibration there).
  EXPECT_EQ(FirmwareControlName(Cs35l41Chip(), "t", 5, kCs35l41CalR), "");
  EXPECT_TRUE(log.Contains("BuildControlName: invalid speaker index 5", android::base::ERROR));
  // Index 3 is the last valid one and takes the prefix "R2 ".
  EXPECT_EQ(FirmwareControlName(Cs35l41Chip(), "t", 3, kCs35l41CalR), "R2 DSP1 Protection cd CAL_R");

  root_.WriteFile(kCalibrationFile, CalibrationFile({1, 2, 3}));
  auto codec = Make<Cs35l43Codec>("");
  // Three speakers are more than the CS35L43 codec can address, though the card has controls for
  // four. The first amplifier still gets its calibration; speaker#2, counted from 0, fails without
  // a write, and the power list comes back empty.
  codec->UpdateSpeakerCount(3);
  codec->ApplyCalibrationThread();
  EXPECT_TRUE(log.Contains("ApplyCalibrationThread: set calibration failed for speaker#2"));
  EXPECT_EQ(Ctl("DSP1 Protection 5f210 CAL_R_SEL").Bytes(), BigEndian(1));
  EXPECT_EQ(Ctl("L2 DSP1 Protection 5f210 CAL_R_SEL").WriteCount(), 0);
  EXPECT_TRUE(codec->GetSpeakerPower().empty());

  auto cs35l41 = Make<Cs35l41Codec>();
  // The CS35L41 table has four entries, so a count of 6 is cut to 4 and later loops over the
  // speakers stay within it.
  cs35l41->UpdateSpeakerCount(6);
  EXPECT_EQ(cs35l41->speaker_count(), 4);
  EXPECT_TRUE(log.Contains("UpdateSpeakerCount: invalid speaker count 6, clamped to 4"));
}

TEST_F(CirrusCodecTest, SpeakerPowerOfSilenceIsTheFloorNotMinusInfinity) {
  Install(3);
  auto cs35l41 = Make<Cs35l41Codec>();
  cs35l41->UpdateSpeakerCount(3);
  SetBytes("DSP1 Protection cd SPK_OUTPUT_POWER", 8388608);  // ratio 1.0
  const std::vector<float> powers = cs35l41->GetSpeakerPower();
  ASSERT_EQ(powers.size(), 3u);
  // 8388608 is 2^23 and stands for a ratio of 1.0, so the formula gives about 44.1.
  EXPECT_NEAR(powers[0], 5 * std::log10(667.1889 / 1e-6), 1e-3);
  // The logarithm of 0 would be minus infinity; a raw 0 is reported as 0 instead.
  EXPECT_EQ(powers[1], 0.0f);  // raw 0
  EXPECT_TRUE(std::isfinite(powers[2]));

  auto cs35l43 = Make<Cs35l43Codec>("");
  SetBytes("DSP1 Protection 5f227 SPL_PWR_SCALE", 262144);
  SetBytes("DSP1 Protection 5f227 SPL_SM_PWR_EST", 524);
  const std::vector<float> l43 = cs35l43->GetSpeakerPower();
  ASSERT_EQ(l43.size(), 2u);
  // 524 / 524288 is about 0.001, a million times the reference of 1e-9, so the result is close to
  // 60.
  EXPECT_NEAR(l43[0], 10 * std::log10(524 / 524288.0 / 1e-9), 1e-3);
  EXPECT_EQ(l43[1], 0.0f);
}

TEST_F(CirrusCodecTest, Cs35l41HibernateWritesEveryAmplifier) {
  Install(2);
  auto codec = Make<Cs35l41Codec>();
  // True writes 1 and false writes 0. Checking the "R " control as well shows that the write goes
  // past the first amplifier.
  EXPECT_TRUE(codec->EnableHibernate(true));
  EXPECT_EQ(Ctl("Hibernate Force Wake").Value(), 1);
  EXPECT_EQ(Ctl("R Hibernate Force Wake").Value(), 1);
  EXPECT_TRUE(codec->EnableHibernate(false));
  EXPECT_EQ(Ctl("R Hibernate Force Wake").Value(), 0);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
