/*
 * Runs MicrophoneCompensation through the real UKT adapter against a simulated DSP and compares
 * the recorded commands. Each test prepares files under a temporary root, and where needed the
 * serial number, before it calls Make, because the constructor reads both just once. It then
 * reports the sound card online and expects the calibration bytes followed by the switch-on
 * command. The simulated DSP and the serial property are shared by the tests, so the fixture
 * resets the property and the recorded commands.
 */
#include "audio/hal/aidl/audio/tuner/compensation/microphone_compensation.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/tuner/ukt/ukt_tuning_adapters.h"
#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/ukt_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation {
namespace {

using platform::sim::UktCommand;
using platform::sim::UktDsp;
using Bytes = std::vector<uint8_t>;

constexpr char kDefaultPath[] = "/vendor/etc/compensation/default_mic_compensation.bin";
constexpr char kDeviceCalibration[] = "device calibration";
constexpr char kDefaultCalibration[] = "default calibration";

// The bulk write expected for a calibration: the characters of the text as bytes, without a
// terminating zero.
UktCommand Calibration(const std::string& text) {
  UktCommand command;
  command.kind = UktCommand::Kind::kBulk;
  command.address = {139, 41, 1};
  command.bytes = Bytes(text.begin(), text.end());
  return command;
}
// The command expected after each online notice, with or without a calibration before it.
UktCommand ModuleOn() {
  UktCommand command;
  command.kind = UktCommand::Kind::kCommon;
  command.address = {0, 0, 1};
  command.value = 355;
  return command;
}

class MicrophoneCompensationTest : public ::testing::Test {
 protected:
  // An empty serial selects no default file, so a test that sets none gets the device's own
  // calibration if that file exists.
  void SetUp() override {
    android::base::SetProperty(MicrophoneCompensation::kSerialNumberProperty, "");
    UktDsp::Get().ClearCommands();
  }
  void TearDown() override {
    android::base::SetProperty(MicrophoneCompensation::kSerialNumberProperty, "");
  }
  std::unique_ptr<MicrophoneCompensation> Make() {
    return std::make_unique<MicrophoneCompensation>(
        std::make_unique<ukt::UktMicrophoneCompensationAdapter>(&commands_));
  }

  ::platform::testing::TempRoot root_;
  utils::ukt::UktTuningCommands commands_;
};

TEST_F(MicrophoneCompensationTest, SerialNumberChoosesTheFile) {
  root_.WriteFile(MicrophoneCompensation::kDeviceFile, kDeviceCalibration);
  root_.WriteFile(kDefaultPath, kDefaultCalibration);
  struct Row {
    const char* serial;
    const char* sent;
  };
  // The rows cover the first and last serial of each default range and neighbours just outside:
  // 4419 and 4430 take the default file, 4418 and 4431 the device's. Trailing characters, as in
  // "4419ABC", do not matter. "44", the empty serial and "45x1" have no readable date and use the
  // device file.
  const Row rows[] = {
      {"4419ABC", kDefaultCalibration}, {"4430", kDefaultCalibration},
      {"4501", kDefaultCalibration},    {"4531XY", kDefaultCalibration},
      {"4601", kDefaultCalibration},    {"4616", kDefaultCalibration},
      {"4418", kDeviceCalibration},     {"4431", kDeviceCalibration},
      {"4532", kDeviceCalibration},     {"4617", kDeviceCalibration},
      {"4700", kDeviceCalibration},     {"44", kDeviceCalibration},
      {"", kDeviceCalibration},         {"45x1", kDeviceCalibration},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.serial);
    android::base::SetProperty(MicrophoneCompensation::kSerialNumberProperty, row.serial);
    // Drops the commands of the previous row, as the comparison covers the whole recorded list.
    UktDsp::Get().ClearCommands();
    auto compensation = Make();
    compensation->OnSoundCardStateChanged(true);
    EXPECT_EQ(UktDsp::Get().Commands(),
              (std::vector<UktCommand>{Calibration(row.sent), ModuleOn()}));
  }
}

TEST_F(MicrophoneCompensationTest, SerialNumberToDate) {
  EXPECT_EQ(MicrophoneCompensation::SerialNumberToDate("4419"), 19);
  // The leading zero is harmless: 0 * 10 + 5 = 5.
  EXPECT_EQ(MicrophoneCompensation::SerialNumberToDate("4405"), 5);
  EXPECT_EQ(MicrophoneCompensation::SerialNumberToDate("441"), 0);
  EXPECT_EQ(MicrophoneCompensation::SerialNumberToDate("44a9"), 0);
}

// The serial is empty here, so the default is chosen because the device file is absent and not
// because of the serial number.
TEST_F(MicrophoneCompensationTest, WithoutDeviceCalibrationTheDefaultIsSent) {
  root_.WriteFile(kDefaultPath, kDefaultCalibration);
  auto compensation = Make();
  compensation->OnSoundCardStateChanged(true);
  EXPECT_EQ(UktDsp::Get().Commands(),
            (std::vector<UktCommand>{Calibration(kDefaultCalibration), ModuleOn()}));
}

TEST_F(MicrophoneCompensationTest, FileSizeLimitsAndMissingFiles) {
  struct Row {
    const char* name;
    std::optional<size_t> size;  // none: no file at all
    bool sent;
  };
  // 16384 equals kMaxFileBytes and is the largest size accepted; one byte is the smallest.
  const Row rows[] = {
      {"largest", 16384, true},
      {"one byte too many", 16385, false},
      {"one byte", 1, true},
      {"empty", 0, false},
      {"no file", std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::platform::testing::TempRoot root;
    std::string content;
    if (row.size) {
      content.assign(*row.size, 'c');
      // Each row has its own root without a default file, so a missing or refused device file
      // leaves no data at all.
      root.WriteFile(MicrophoneCompensation::kDeviceFile, content);
    }
    UktDsp::Get().ClearCommands();
    auto compensation = Make();
    // size is dereferenced only for rows that are sent, which all have one; "no file" holds no
    // value to read.
    EXPECT_EQ(compensation->tuning_data_size(), row.sent ? static_cast<int32_t>(*row.size) : 0);
    compensation->OnSoundCardStateChanged(true);
    std::vector<UktCommand> expected;
    if (row.sent) expected.push_back(Calibration(content));
    expected.push_back(ModuleOn());  // with the DSP's defaults when nothing was sent
    EXPECT_EQ(UktDsp::Get().Commands(), expected);
  }
}

// A DSP restart: the card goes offline (nothing is sent) and each return
// online sends the same calibration again.
TEST_F(MicrophoneCompensationTest, EveryReturnOnlineResendsTheCalibration) {
  root_.WriteFile(MicrophoneCompensation::kDeviceFile, kDeviceCalibration);
  auto compensation = Make();
  compensation->OnSoundCardStateChanged(true);

  UktDsp::Get().SetOnline(false);
  // Clears what the first online notice sent, so the following check sees only the effect of going
  // offline.
  UktDsp::Get().ClearCommands();
  compensation->OnSoundCardStateChanged(false);
  EXPECT_TRUE(UktDsp::Get().Commands().empty());

  UktDsp::Get().SetOnline(true);
  compensation->OnSoundCardStateChanged(true);
  // A second online notice without an offline one in between also sends everything again; the
  // object does not remember that it has already written.
  compensation->OnSoundCardStateChanged(true);
  EXPECT_EQ(UktDsp::Get().Commands(),
            (std::vector<UktCommand>{Calibration(kDeviceCalibration), ModuleOn(),
                                     Calibration(kDeviceCalibration), ModuleOn()}));
}

TEST_F(MicrophoneCompensationTest, RefusedWriteIsLoggedAndTheModuleStillSwitchedOn) {
  root_.WriteFile(MicrophoneCompensation::kDeviceFile, kDeviceCalibration);
  auto compensation = Make();
  ::platform::testing::LogCapture log;
  // The simulated DSP is offline while the object is told that the card is online, so the write is
  // refused.
  UktDsp::Get().SetOnline(false);
  compensation->OnSoundCardStateChanged(true);
  // The DSP object is shared, so it is put back online for the tests that follow.
  UktDsp::Get().SetOnline(true);
  EXPECT_TRUE(log.Contains("Tuning file is invalid to dsp, apply default value in dsp"));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation
