/*
 * Builds energy reports of chosen sizes and checks the text file that the recorder writes from
 * them. The report version decides the smallest size accepted and how many values a record has.
 * Version and configuration are shared beyond a single recorder, so the fixture puts both back
 * after each test. A record needs logging enabled in the configuration and StartLogging called
 * before the report is parsed.
 */
#include "bthal/legacy/debug/bt_bqr_energy_recorder.h"

#include <gtest/gtest.h>

#include <sstream>

#include "bthal/legacy/conf/config.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"

namespace android::hardware::bluetooth::V1_1::velkhost {
namespace {

using Bytes = std::vector<uint8_t>;

// Lowest byte first: 0x10006 at offset 6 is stored as 06 00 01 00. There is no bounds check, so
// the caller must make sure that four bytes fit.
void Put32(Bytes& e, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) e[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// An energy report of `size` bytes; every time and count distinct.
Bytes Report(size_t size) {
  Bytes e(size, 0);
  e[0] = 0xFF;
  // The length byte leaves out the two header bytes.
  e[1] = static_cast<uint8_t>(size - 2);
  e[4] = 0x2C;  // 300 mA
  e[5] = 0x01;
  // The values exceed 16 bits, so a reader that takes too few bytes gives a wrong number. Offsets
  // 30 and 47 are left out because they hold single signed bytes, set below.
  for (size_t offset : {6, 14, 18, 22, 26, 31, 35, 39, 43, 48, 52, 56, 60, 64, 68, 72, 76, 80, 84}) {
    // A field that would cross the end is skipped: at size 52 the one at 48 just fits and the one
    // at 52 does not.
    if (offset + 4 <= size) Put32(e, offset, 0x10000 + offset);
  }
  e[30] = 0xF6;  // -10 dBm
  e[47] = 0xFB;  // -5 dBm
  return e;
}

// The lines after the file's creation stamp.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

class BtBqrEnergyRecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy must be taken before the switch below is changed, as TearDown restores from it.
    saved_ = conf::Config::Get();
    root_.MakeDir("/data/vendor/bluetooth");
    root_.WriteFile("/sys/class/power_supply/battery/capacity", "87");
    conf::Config::Get().BqrEnergyReportLogging = true;
  }
  void TearDown() override {
    recorder_.StopLogging();
    BtBqrEnergyRecoder::SetBqrVersion(0);
    conf::Config::Get() = saved_;
  }
  std::string File() {
    std::string text;
    platform::ReadPathToString(kBqrEnergyLogPath, &text);
    return text;
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  conf::Config saved_;
  BtBqrEnergyRecoder recorder_;
};

TEST_F(BtBqrEnergyRecoderTest, RecordsPerVersion) {
  struct Case {
    uint16_t version;
    size_t size;
    size_t values;  // per record: timestamp, battery and the numbers
  } cases[] = {{0x0103, 52, 16}, {0x0104, 80, 23}, {0x0105, 88, 23}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    BtBqrEnergyRecoder::SetBqrVersion(c.version);
    // Each round starts a fresh file, which is why one header and one record are expected every
    // time.
    recorder_.StartLogging();
    recorder_.ParseBqrEnergyMonitorEvt(Report(c.size));
    const auto lines = Lines(File());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("TimeStamp, Batt_Per, Avg_Cur_Pwr, BEr_Tx_Plv, Le_Tx_Plv"));
    std::vector<std::string> values;
    std::istringstream in(lines[1]);
    for (std::string v; std::getline(in, v, ',');) values.push_back(v[0] == ' ' ? v.substr(1) : v);
    ASSERT_EQ(values.size(), c.values);
    EXPECT_EQ(values[1], "87");
    EXPECT_EQ(values[2], "300");
    EXPECT_EQ(values[3], "-10");
    EXPECT_EQ(values[4], "-5");
    EXPECT_EQ(values[5], std::to_string(0x10000 + 6));  // all four bytes of the idle time
    // The last count lies at the minimum size: past the end, read as 0.
    EXPECT_EQ(values[15], c.size == 52 ? "0" : std::to_string(0x10000 + 52));
    if (c.values == 23) {
      EXPECT_EQ(values[22], c.size == 80 ? "0" : std::to_string(0x10000 + 80));
    }
    recorder_.StopLogging();
  }
  // This pair shows up in the log message, not in the record. For the 88-byte report the first is
  // 65536 + 84 = 65620, while the second would start at offset 88, past the end, and reads as 0.
  EXPECT_TRUE(capture_.Contains("BEr_Rx_Scan_total_Tm 65620, Le_Rx_Scan_total_Tm 0"));
}

TEST_F(BtBqrEnergyRecoderTest, ShortReportsAndDisabledLogging) {
  struct Case {
    uint16_t version;
    size_t size;
    const char* warning;
  } cases[] = {{0x0103, 51, "event size is mismatch: 51expect: 52"},
               {0x0104, 79, "event size is mismatch: 79expect: 80"},
               {0x0105, 87, "event size is mismatch v7: 87expect: 88"}};
  recorder_.StartLogging();
  for (const Case& c : cases) {
    // The version is changed while logging is already running, so it has to take effect at the
    // next report. Each report is one byte below the minimum.
    BtBqrEnergyRecoder::SetBqrVersion(c.version);
    recorder_.ParseBqrEnergyMonitorEvt(Report(c.size));
    EXPECT_TRUE(capture_.Contains(c.warning, android::base::WARNING)) << c.warning;
  }
  EXPECT_EQ(Lines(File()).size(), 1u);  // the header only
  recorder_.StopLogging();

  // The file is emptied first. Starting would normally write the creation stamp and the header, so
  // a file that stays empty shows that the switch stops even those.
  root_.WriteFile(kBqrEnergyLogPath, "");
  conf::Config::Get().BqrEnergyReportLogging = false;
  recorder_.StartLogging();
  recorder_.ParseBqrEnergyMonitorEvt(Report(52));
  EXPECT_EQ(File(), "");
}

TEST_F(BtBqrEnergyRecoderTest, ANewFileAfterTheLimit) {
  recorder_.StartLogging();
  const Bytes report = Report(56);
  for (int i = 0; i < BtBqrEnergyRecoder::kMaxPacketsPerFile_; ++i) {
    recorder_.ParseBqrEnergyMonitorEvt(report);
  }
  // The header and 7200 records. The full file stays in place until one more report arrives, which
  // moves it to the .last name and becomes the first record of a new file.
  EXPECT_EQ(Lines(File()).size(), 7201u);
  recorder_.ParseBqrEnergyMonitorEvt(report);
  EXPECT_EQ(Lines(File()).size(), 2u);
  std::string last;
  ASSERT_TRUE(platform::ReadPathToString(std::string(kBqrEnergyLogPath) + ".last", &last));
  EXPECT_EQ(Lines(last).size(), 7201u);
}

}  // namespace
}  // namespace android::hardware::bluetooth::V1_1::velkhost
