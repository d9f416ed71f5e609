/*
 * Feeds built reports to ParseMelReports and checks the result code together with the number of
 * reports parsed before a stop. One test covers a good sequence, the other a table of buffers that
 * end early or carry a bad field.
 */
#include "audio/hal/aidl/audio/sound_dose/ukt/mel_report.h"

#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/sound_dose/ukt/testing/mel_reports.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt {
namespace {

TEST(MelReportTest, ParsesReportsInOrder) {
  // The joined buffer is 22 + 502 = 524 bytes. That is more than one device read of 512, but the
  // parser goes by the size it is given.
  std::vector<uint8_t> bytes = TriggerReport(91.5f, 20);
  const std::vector<uint8_t> values = ValuesReport({80.0f, 81.0f}, 18);
  bytes.insert(bytes.end(), values.begin(), values.end());
  std::vector<RawMelReport> reports;
  ASSERT_EQ(ParseMelReports(bytes.data(), bytes.size(), &reports), 0);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_TRUE(reports[0].is_trigger);
  EXPECT_FLOAT_EQ(reports[0].level, 91.5f);
  EXPECT_EQ(reports[0].block, 20);
  EXPECT_EQ(reports[1].values, (std::vector<float>{80.0f, 81.0f}));
  EXPECT_EQ(reports[1].block, 18);
}

TEST(MelReportTest, RefusesWhatDoesNotParseOrDoesNotFit) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    // Reports parsed before the failure stay in the vector, so this can be 1 even when the result
    // is an error.
    size_t parsed;
  };
  std::vector<uint8_t> trailing = TriggerReport(90.0f, 20);
  // Five bytes remain after the 22 of the trigger, fewer than 8, so parsing ends with success.
  trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
  std::vector<uint8_t> short_header = TriggerReport(90.0f, 20);
  // Ten bytes remain: enough to pass the limit of 8, too few for the 16-byte header. The length
  // (502) and command (297) in them are valid, so the row is refused for its shortness, not its
  // content.
  short_header.insert(short_header.end(), {0, 0, 0xf6, 0x01, 0x29, 0x01, 0, 0, 0, 0});
  std::vector<uint8_t> cut = ValuesReport({70.0f}, 18);
  // 100 bytes hold the whole header, so the refusal comes from comparing 502 with what remains.
  cut.resize(100);  // the header declares 502 bytes
  const std::vector<Row> rows = {
      {"trailing bytes below 8 are ignored", trailing, 0, 1},
      {"a header cut short", short_header, kMelMalformedError, 1},
      {"a declared length beyond the read", cut, kMelMalformedError, 0},
      {"a count above 120", ValuesReport(std::vector<float>(3, 1.0f), 18, 121), kMelMalformedError, 0},
      {"a trigger of the wrong length", WithLength(TriggerReport(90.0f, 20), 24), kMelMalformedError, 0},
      {"an unknown command", WithCommand(TriggerReport(90.0f, 20), 300), kMelMalformedError, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<RawMelReport> reports;
    EXPECT_EQ(ParseMelReports(row.bytes.data(), row.bytes.size(), &reports), row.result);
    EXPECT_EQ(reports.size(), row.parsed);
  }
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt
